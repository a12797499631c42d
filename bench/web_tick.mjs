// The tick while the control page is open and a gamepad moves all the time:
// camsim on TCP as the camera, ptzhost --web --json driving it, chromium on
// the page with navigator.getGamepads replaced by a stick that turns on
// every animation frame (60 a second), so that the page sends a movement
// for each. Measures, from ptzhost's own records, how late each frame left
// against its tick's place on the 200 ms grid, and how many movements the
// page asked for.
//
//   node bench/web_tick.mjs SECONDS   (PTZHOST, CAMSIM, NPM_PREFIX in the environment)
//
// A measurement, not a test: it prints a table and checks nothing.
import { launchBrowser, loadPuppeteer, openPanel, sleep, startRig } from '../tests/ptzhost/panel/web_session.mjs';

const seconds = Number(process.argv[2] || 30);
const { PTZHOST, CAMSIM, NPM_PREFIX } = process.env;

function lateness(records, intervalMs) {
  // A tick after skipped ones restarts the grid; none is expected here.
  const skipped = records.filter((r) => r.event === 'ticks_skipped').length;
  const late = records.filter((r) => r.event === 'frame').map((r) => r.time_ms - r.tick * intervalMs);
  late.sort((a, b) => a - b);
  const at = (q) => late[Math.min(late.length - 1, Math.floor(q * late.length))];
  return { frames: late.length, skipped, median: at(0.5), p99: at(0.99), max: late.at(-1),
    over20: late.filter((v) => v > 20).length };
}

async function run(withPage) {
  const rig = await startRig({ camsim: CAMSIM, ptzhost: PTZHOST, camsimWeb: false });
  let browserSession = null;
  let moves = 0;
  try {
    if (withPage) {
      browserSession = await launchBrowser(loadPuppeteer(NPM_PREFIX));
      const page = await openPanel(browserSession.browser, rig.url);
      await page.evaluate(() => {
        // A stick that sweeps left and right, a new position on every read.
        const pad = { id: 'bench stick', connected: true, axes: [0, 0, 0, 0], buttons: [] };
        let n = 0;
        navigator.getGamepads = () => {
          n += 1;
          pad.axes = [0.6 + 0.35 * Math.sin(n / 20), 0.3 * Math.cos(n / 30), 0, 0];
          return [pad];
        };
      });
    }
    const from = rig.host.records().length;
    const t0 = Date.now();
    if (withPage) {
      await sleep(seconds * 1000);
    } else {
      // Without the page, a movement posted 5 times a second, so that a
      // frame leaves on every tick all the same.
      for (let n = 0; Date.now() - t0 < seconds * 1000; ++n) {
        await fetch(new URL('api/move', rig.url), {
          method: 'POST', headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ pan: 2000 + (n % 2) * 1000, tilt: 0, zoom: 0 }),
        });
        await sleep(200);
      }
    }
    const elapsed = (Date.now() - t0) / 1000;
    const records = rig.host.records().slice(from);
    moves = records.filter((r) => r.event === 'call' && r.source === 'web').length / elapsed;
    await browserSession?.close();
    await rig.host.stop('SIGTERM');
    await rig.cam.stop('SIGTERM');
    return { ...lateness(records, 200), moves };
  } finally {
    await browserSession?.close();
    await rig.host.stop('SIGKILL');
    await rig.cam.stop('SIGKILL');
  }
}

const idle = await run(false);
const busy = await run(true);
const row = (name, r) => `| ${name} | ${r.frames} | ${r.moves.toFixed(1)} | ${r.median} | ${r.p99} | ${r.max} | ` +
  `${r.over20} | ${r.skipped} |`;
console.log(`${seconds} s each, frame lateness = time_ms - tick x 200 ms, in ms\n`);
console.log('| Run | Frames | Page calls per s | Median | 99th percentile | Most | Over 20 ms | Skips |');
console.log('|---|---|---|---|---|---|---|---|');
console.log(row('no page, a movement posted 5 times a second', idle));
console.log(row('page open, gamepad at 60 Hz', busy));
