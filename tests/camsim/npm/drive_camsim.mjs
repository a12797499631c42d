// Drives camsim with the npm package visca-over-ip, a VISCA-over-IP
// controller written elsewhere that sends bare VISCA datagrams, through the
// package's own calls. One line per call; exit 0 only if every call got its
// ACK and completion (or its answer) and no error came back.
//
//   node drive_camsim.mjs PORT NPM_PREFIX
//
// NPM_PREFIX is the folder the package was installed into (npm --prefix).
import { createRequire } from 'node:module';
import path from 'node:path';

const [portText, prefix] = process.argv.slice(2);
const port = Number(portText);
if (!Number.isInteger(port) || port <= 0 || !prefix) {
    console.error('usage: node drive_camsim.mjs PORT NPM_PREFIX');
    process.exit(2);
}
const require = createRequire(path.resolve(prefix) + path.sep);
const { ViscaCamera, ViscaCommand, Constants: C } = require('visca-over-ip');

const replyMs = 3000;
const arrivalMs = 20000; // travelling commands complete on arrival
const silentCallsToGiveUp = 3;
const wholeRunMs = 120000;

const hex = (bytes) => bytes.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');

// The package builds no inquiries; its own command class and constants do.
const inquiry = (dataType, data) => new ViscaCommand({ messageType: C.MSGTYPE_INQUIRY, dataType, data });
const cameraInquiry = (item) => inquiry(C.DATATYPE_CAMERA, [item]);
const operationInquiry = (item) => inquiry(C.DATATYPE_OPERATION, [item]);
const versionInquiry = () => inquiry(0, C.OP_VERSION_INQUIRY.slice(1));

// [what, the package's call, answer data bytes (inquiries) or 'done' / 'travels']
const calls = [
    ['pan/tilt drive right and down', () => ViscaCommand.cameraPanTilt(0x18, 0x14), 'done'],
    ['pan/tilt drive left and up', () => ViscaCommand.cameraPanTilt(-0x18, -0x14), 'done'],
    ['pan/tilt stop', () => ViscaCommand.cameraPanTilt(0, 0), 'done'],
    ['power on', () => ViscaCommand.cameraPower(true), 'travels'],
    ['absolute position', () => ViscaCommand.cameraPanTiltDirect(0x18, 0x14, 0x100, 0x100), 'travels'],
    ['relative position', () => ViscaCommand.cameraPanTiltDirect(0x18, 0x14, -0x80, -0x80, true), 'travels'],
    ['home', () => ViscaCommand.cameraPanTiltHome(), 'travels'],
    ['pan/tilt reset', () => ViscaCommand.cameraPanTiltReset(), 'travels'],
    ['pan/tilt limit up-right', () => ViscaCommand.cameraPanTiltLimitSet(C.DATA_PANTILT_UR, 0x700, 0x300), 'done'],
    ['zoom tele', () => ViscaCommand.cameraZoomIn(), 'done'],
    ['zoom stop', () => ViscaCommand.cameraZoomStop(), 'done'],
    ['zoom wide', () => ViscaCommand.cameraZoomOut(), 'done'],
    ['zoom stop', () => ViscaCommand.cameraZoomStop(), 'done'],
    ['zoom direct', () => ViscaCommand.cameraZoomDirect(0x1000), 'travels'],
    ['digital zoom on', () => ViscaCommand.cameraDigitalZoom(true), 'done'],
    ['digital zoom off', () => ViscaCommand.cameraDigitalZoom(false), 'done'],
    ['focus manual', () => ViscaCommand.cameraFocusAuto(false), 'done'],
    ['focus far', () => ViscaCommand.cameraFocusFar(), 'done'],
    ['focus stop', () => ViscaCommand.cameraFocusStop(), 'done'],
    ['focus near', () => ViscaCommand.cameraFocusNear(), 'done'],
    ['focus stop', () => ViscaCommand.cameraFocusStop(), 'done'],
    ['focus direct', () => ViscaCommand.cameraFocusDirect(0x2000), 'travels'],
    ['zoom and focus direct', () => ViscaCommand.cameraZoomFocus(0x800, 0x1800), 'travels'],
    ['one-push focus', () => ViscaCommand.cameraFocusTrigger(), 'done'],
    ['focus to infinity', () => ViscaCommand.cameraFocusInfinity(), 'travels'],
    ['focus near limit', () => ViscaCommand.cameraFocusSetNearLimit(0x4000), 'done'],
    ['AF sensitivity low', () => ViscaCommand.cameraFocusAutoSensitivity(false), 'done'],
    ['AF sensitivity normal', () => ViscaCommand.cameraFocusAutoSensitivity(true), 'done'],
    ['focus toggle', () => ViscaCommand.cameraFocusAutoToggle(), 'done'],
    ['focus auto', () => ViscaCommand.cameraFocusAuto(true), 'done'],
    ['white balance one-push', () => ViscaCommand.cameraWBMode(3), 'done'],
    ['white balance trigger', () => ViscaCommand.cameraWBTrigger(), 'done'],
    ['white balance manual', () => ViscaCommand.cameraWBMode(5), 'done'],
    ['R gain up', () => ViscaCommand.cameraGainRUp(), 'done'],
    ['R gain down', () => ViscaCommand.cameraGainRDown(), 'done'],
    ['R gain reset', () => ViscaCommand.cameraGainRReset(), 'done'],
    ['R gain direct', () => ViscaCommand.cameraGainRDirect(0x40), 'done'],
    ['B gain up', () => ViscaCommand.cameraGainBUp(), 'done'],
    ['B gain down', () => ViscaCommand.cameraGainBDown(), 'done'],
    ['B gain reset', () => ViscaCommand.cameraGainBReset(), 'done'],
    ['B gain direct', () => ViscaCommand.cameraGainBDirect(0x80), 'done'],
    ['white balance auto', () => ViscaCommand.cameraWBMode(0), 'done'],
    ['AE full auto', () => ViscaCommand.cameraExposureMode(0x00), 'done'],
    ['exposure compensation on', () => ViscaCommand.cameraExposureCompensationEnable(true), 'done'],
    ['exposure compensation up', () => ViscaCommand.cameraExposureCompensationUp(), 'done'],
    ['exposure compensation down', () => ViscaCommand.cameraExposureCompensationDown(), 'done'],
    ['exposure compensation reset', () => ViscaCommand.cameraExposureCompensationReset(), 'done'],
    ['exposure compensation direct', () => ViscaCommand.cameraExposureCompensationDirect(7), 'done'],
    ['exposure compensation off', () => ViscaCommand.cameraExposureCompensationEnable(false), 'done'],
    ['backlight on', () => ViscaCommand.cameraBacklightCompensation(true), 'done'],
    ['backlight off', () => ViscaCommand.cameraBacklightCompensation(false), 'done'],
    ['slow shutter manual', () => ViscaCommand.cameraShutterSlow(false), 'done'],
    ['slow shutter auto', () => ViscaCommand.cameraShutterSlow(true), 'done'],
    ['AE shutter priority', () => ViscaCommand.cameraExposureMode(0x0a), 'done'],
    ['shutter up', () => ViscaCommand.cameraShutterUp(), 'done'],
    ['shutter down', () => ViscaCommand.cameraShutterDown(), 'done'],
    ['shutter reset', () => ViscaCommand.cameraShutterReset(), 'done'],
    ['shutter direct', () => ViscaCommand.cameraShutterDirect(5), 'done'],
    ['AE iris priority', () => ViscaCommand.cameraExposureMode(0x0b), 'done'],
    ['iris up', () => ViscaCommand.cameraIrisUp(), 'done'],
    ['iris down', () => ViscaCommand.cameraIrisDown(), 'done'],
    ['iris reset', () => ViscaCommand.cameraIrisReset(), 'done'],
    ['iris direct', () => ViscaCommand.cameraIrisDirect(8), 'done'],
    ['AE manual', () => ViscaCommand.cameraExposureMode(0x03), 'done'],
    ['gain up', () => ViscaCommand.cameraGainUp(), 'done'],
    ['gain down', () => ViscaCommand.cameraGainDown(), 'done'],
    ['gain reset', () => ViscaCommand.cameraGainReset(), 'done'],
    ['AE full auto', () => ViscaCommand.cameraExposureMode(0x00), 'done'],
    ['aperture up', () => ViscaCommand.cameraApertureUp(), 'done'],
    ['aperture down', () => ViscaCommand.cameraApertureDown(), 'done'],
    ['aperture reset', () => ViscaCommand.cameraApertureReset(), 'done'],
    ['aperture direct', () => ViscaCommand.cameraApertureDirect(2), 'done'],
    ['picture effect negative', () => ViscaCommand.cameraEffectNegative(), 'done'],
    ['picture effect black and white', () => ViscaCommand.cameraEffectBW(), 'done'],
    ['picture effect off', () => ViscaCommand.cameraEffectOff(), 'done'],
    ['freeze on', () => ViscaCommand.cameraFreeze(true), 'done'],
    ['freeze off', () => ViscaCommand.cameraFreeze(false), 'done'],
    ['IR cut filter removed', () => ViscaCommand.cameraICR(true), 'done'],
    ['IR cut filter in', () => ViscaCommand.cameraICR(false), 'done'],
    ['camera ID write', () => ViscaCommand.cameraIDWrite(0x0102), 'done'],
    ['memory set 1', () => ViscaCommand.cameraPresetSet(1), 'done'],
    ['memory recall 1', () => ViscaCommand.cameraPresetRecall(1), 'travels'],
    ['memory reset 1', () => ViscaCommand.cameraPresetReset(1), 'done'],

    ['version inquiry', versionInquiry, 7],
    ['power inquiry', () => cameraInquiry(C.CAM_POWER), 1],
    ['digital zoom inquiry', () => cameraInquiry(C.CAM_DZOOM), 1],
    ['zoom position inquiry', () => cameraInquiry(C.CAM_ZOOM_DIRECT), 4],
    ['focus mode inquiry', () => cameraInquiry(C.CAM_FOCUS_AUTO), 1],
    ['focus position inquiry', () => cameraInquiry(C.CAM_FOCUS_DIRECT), 4],
    ['focus near limit inquiry', () => cameraInquiry(C.CAM_FOCUS_NEAR_LIMIT_POS), 4],
    ['AF sensitivity inquiry', () => cameraInquiry(C.CAM_FOCUS_SENSE_HIGH), 1],
    ['white balance mode inquiry', () => cameraInquiry(C.CAM_WB_MODE), 1],
    ['R gain inquiry', () => cameraInquiry(C.CAM_RGAIN_DIRECT), 4],
    ['B gain inquiry', () => cameraInquiry(C.CAM_BGAIN_DIRECT), 4],
    ['AE mode inquiry', () => cameraInquiry(C.CAM_EXPOSURE_MODE), 1],
    ['slow shutter inquiry', () => cameraInquiry(C.CAM_SHUTTER_SLOW_AUTO), 1],
    ['shutter position inquiry', () => cameraInquiry(C.CAM_SHUTTER_DIRECT), 4],
    ['iris position inquiry', () => cameraInquiry(C.CAM_IRIS_DIRECT), 4],
    ['gain position inquiry', () => cameraInquiry(C.CAM_GAIN_DIRECT), 4],
    ['bright position inquiry', () => cameraInquiry(C.CAM_BRIGHT_DIRECT), 4],
    ['exposure compensation mode inquiry', () => cameraInquiry(C.CAM_EXP_COMP_ENABLE), 1],
    ['exposure compensation position inquiry', () => cameraInquiry(C.CAM_EXP_COMP_DIRECT), 4],
    ['backlight inquiry', () => cameraInquiry(C.CAM_BACKLIGHT), 1],
    ['aperture inquiry', () => cameraInquiry(C.CAM_APERTURE_DIRECT), 4],
    ['picture effect inquiry', () => cameraInquiry(C.CAM_EFFECT), 1],
    ['freeze inquiry', () => cameraInquiry(C.CAM_FREEZE), 1],
    ['IR cut filter inquiry', () => cameraInquiry(C.CAM_ICR), 1],
    ['memory inquiry', () => cameraInquiry(C.CAM_MEMORY), 1],
    ['camera ID inquiry', () => cameraInquiry(C.CAM_ID_WRITE), 4],
    ['datascreen inquiry', () => operationInquiry(C.OP_MENU_SCREEN), 1],
    ['video system inquiry', () => operationInquiry(C.OP_VIDEO_FORMAT_I_NOW), 1],
    ['pan/tilt status inquiry', () => operationInquiry(C.OP_PAN_STATUS), 2],
    ['pan/tilt maximum speed inquiry', () => operationInquiry(C.OP_PAN_MAX_SPEED), 2],
    ['pan/tilt position inquiry', () => operationInquiry(C.OP_PAN_POS), 8],
];

const isError = (r) => r.length >= 3 && (r[1] & 0xf0) === 0x60;
const isAck = (r) => r.length === 3 && r[0] === 0x90 && (r[1] & 0xf0) === 0x40 && (r[1] & 0x0f) !== 0 && r[2] === 0xff;

// What the replies of one call must be; an empty string when they are right.
function judge(kind, replies) {
    if (replies.some(isError)) {
        return 'an error came back';
    }
    if (typeof kind === 'number') {
        const a = replies[0];
        const right = replies.length === 1 && a.length === kind + 3 && a[0] === 0x90 && a[1] === 0x50 && a.at(-1) === 0xff;
        return right ? '' : `90 50 with ${kind} data bytes expected`;
    }
    const [ack, completion] = replies;
    const right = replies.length === 2 && isAck(ack) && hex(completion) === `90 5${ack[1] & 0x0f} FF`;
    return right ? '' : 'ACK 90 4y FF, then completion 90 5y FF expected';
}

async function main() {
    const camera = new ViscaCamera('127.0.0.1', port);
    // The raw replies, seen after the package has read them: only for the checks.
    let replies = [];
    camera.client.on('message', (data) => replies.push([...data]));
    // An error on socket 0 (a syntax error) reaches no command of the
    // package's: it reports it on the camera.
    let settleCurrent = () => {};
    camera.on('error', (args) => settleCurrent(String(args[0])));
    await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('the UDP socket did not connect')), replyMs);
        camera.client.once('connect', () => {
            clearTimeout(timer);
            resolve();
        });
    });

    let failed = 0;
    let silent = 0;
    const giveUpAt = Date.now() + wholeRunMs;
    for (const [what, make, kind] of calls) {
        if (silent >= silentCallsToGiveUp || Date.now() > giveUpAt) {
            const why = silent >= silentCallsToGiveUp ? `camsim answered nothing ${silent} times in a row` : 'out of time';
            console.log(`FAIL ${what}: not sent, ${why}`);
            ++failed;
            continue;
        }
        const command = make();
        replies = [];
        const outcome = await new Promise((resolve) => {
            let acked = false;
            const settle = (result) => {
                clearTimeout(timer);
                // The package reads each datagram before the listener above: let it see it too.
                setImmediate(() => resolve(result));
            };
            const timer = setTimeout(
                () => resolve(acked ? 'ACK but no completion in time' : 'no answer in time'),
                kind === 'travels' ? arrivalMs : replyMs,
            );
            command.on('ack', () => {
                acked = true;
            });
            command.on('complete', () => settle(typeof kind === 'number' || acked ? '' : 'completion without ACK'));
            command.on('error', (args) => settle(String(args[0])));
            settleCurrent = settle;
            camera.sendCommand(command);
        });
        settleCurrent = () => {};
        const fault = outcome || judge(kind === 'travels' ? 'done' : kind, replies);
        silent = replies.length === 0 ? silent + 1 : 0;
        const line = `${what}: ${hex(command.toPacket())} -> ${replies.map(hex).join(', ') || '(nothing)'}`;
        if (fault) {
            // The package matches ACKs to its commands in order and keeps a
            // command that got an error: forget it, or every later ACK goes
            // to the wrong call.
            camera._clear();
            ++failed;
            console.log(`FAIL ${line}: ${fault}`);
        } else {
            console.log(`ok   ${line}`);
        }
    }
    camera.client.close();
    console.log(`${calls.length - failed} passed, ${failed} failed`);
    return failed === 0 ? 0 : 1;
}

main().then(
    (status) => process.exit(status),
    (error) => {
        console.error(`drive_camsim: ${error.message}`);
        process.exit(1);
    },
);
