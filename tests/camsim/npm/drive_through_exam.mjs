// Drives camsim with the npm package visca-over-ip for as long as a
// recovery exam lasts: a zoom in, then its stop, every 400 ms, each sent
// as an application sends it, whatever became of the last one. Nothing
// here helps the package come back from a camera gone: what it does by
// itself is what the exam measures. Exit 0 once the time is up.
//
//   node drive_through_exam.mjs PORT NPM_PREFIX SECONDS
import { createRequire } from 'node:module';
import path from 'node:path';

const [portText, prefix, secondsText] = process.argv.slice(2);
const port = Number(portText);
const seconds = Number(secondsText);
if (!Number.isInteger(port) || port <= 0 || !prefix || !(seconds > 0)) {
    console.error('usage: node drive_through_exam.mjs PORT NPM_PREFIX SECONDS');
    process.exit(2);
}
const require = createRequire(path.resolve(prefix) + path.sep);
const { ViscaCamera, ViscaCommand } = require('visca-over-ip');

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function main() {
    const camera = new ViscaCamera('127.0.0.1', port);
    camera.on('error', () => {});
    await new Promise((resolve) => camera.client.once('connect', resolve));
    const until = Date.now() + seconds * 1000;
    for (let k = 0; Date.now() < until; ++k) {
        camera.sendCommand(k % 2 === 0 ? ViscaCommand.cameraZoomIn() : ViscaCommand.cameraZoomStop());
        await pause(400);
    }
    camera.client.close();
}

main().then(
    () => process.exit(0),
    (error) => {
        console.error(`drive_through_exam: ${error.message}`);
        process.exit(1);
    },
);
