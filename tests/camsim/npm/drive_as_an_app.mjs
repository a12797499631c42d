// Drives camsim with the npm package visca-over-ip as an application does:
// calls made one after the other, without waiting for the camera between
// them (a joystick's pan and zoom together, a stop of both, three moves to
// a position). The package sends each command at once, whether the last
// one has been acknowledged or not, and keeps no count of the camera's two
// sockets; what that breaks is for camsim's report card to say. Exit 0
// once every call has been made.
//
//   node drive_as_an_app.mjs PORT NPM_PREFIX
import { createRequire } from 'node:module';
import path from 'node:path';

const [portText, prefix] = process.argv.slice(2);
const port = Number(portText);
if (!Number.isInteger(port) || port <= 0 || !prefix) {
    console.error('usage: node drive_as_an_app.mjs PORT NPM_PREFIX');
    process.exit(2);
}
const require = createRequire(path.resolve(prefix) + path.sep);
const { ViscaCamera, ViscaCommand } = require('visca-over-ip');

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Each group's calls are made together, then the application waits.
const groups = [
    ['pan and zoom together', [() => ViscaCommand.cameraPanTilt(0x18, 0x14), () => ViscaCommand.cameraZoomIn()]],
    ['stop both', [() => ViscaCommand.cameraPanTilt(0, 0), () => ViscaCommand.cameraZoomStop()]],
    ['three moves', [
        () => ViscaCommand.cameraPanTiltDirect(0x18, 0x14, 0x100, 0x100),
        () => ViscaCommand.cameraZoomDirect(0x4000),
        () => ViscaCommand.cameraFocusDirect(0x2000),
    ]],
];

async function main() {
    const camera = new ViscaCamera('127.0.0.1', port);
    camera.on('error', () => {});
    await new Promise((resolve) => camera.client.once('connect', resolve));
    for (const [what, calls] of groups) {
        for (const make of calls) {
            camera.sendCommand(make());
        }
        console.log(`sent: ${what}`);
        await pause(300);
    }
    camera.client.close();
}

main().then(
    () => process.exit(0),
    (error) => {
        console.error(`drive_as_an_app: ${error.message}`);
        process.exit(1);
    },
);
