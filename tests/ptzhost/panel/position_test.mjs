// Where the camera points, on ptzhost's control page in headless chromium,
// against camsim as the camera on TCP: the page's drawing follows camsim's
// own GET /state within a second, and a reading that is no longer renewed
// is marked stale.
//
//   node --test position_test.mjs   (PTZHOST, CAMSIM, NPM_PREFIX in the environment)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, loadPuppeteer, openPanel, press, sleep, startRig } from './web_session.mjs';

const { PTZHOST, CAMSIM, NPM_PREFIX } = process.env;
const camsimHasPage = execFileSync(CAMSIM, ['--help'], { encoding: 'utf8' }).includes('--web');

// How far behind camsim the page may be; the sampling itself adds a little.
const followMs = 1000;
const slackMs = 150;

let rig;
let browser;
let session;

async function camsimState() {
  const state = await (await fetch(rig.stateUrl)).json();
  const c = state.cameras[0];
  return { pan: c.pan_degrees, tilt: c.tilt_degrees, zoom: c.zoom_position, view: c.field_of_view };
}

// What the page draws for camera 1: the aim's pan and tilt, the field of
// view's width, and whether it is marked stale.
const pageShows = (page) => page.evaluate(() => {
  const box = document.querySelector('#positions .position[data-camera="1"]');
  const aim = document.getElementById('aim-1');
  if (!box || !aim || aim.dataset.pan === undefined) return null;
  const view = box.querySelector('.view');
  return {
    pan: Number(aim.dataset.pan), tilt: Number(aim.dataset.tilt),
    width: view.hasAttribute('width') ? Number(view.getAttribute('width')) : null,
    stale: box.dataset.stale === 'true', text: box.querySelector('figcaption').textContent,
  };
});

// Samples camsim and the page side by side for ms; then() runs once,
// thenMs into it.
async function trace(page, ms, thenMs = Infinity, then = async () => {}) {
  const camera = [];
  const shown = [];
  const start = Date.now();
  const until = start + ms;
  let done = false;
  while (Date.now() < until) {
    if (!done && Date.now() - start >= thenMs) {
      await then();
      done = true;
    }
    const [s, p] = await Promise.all([camsimState(), pageShows(page)]);
    const t = Date.now();
    camera.push({ t, ...s });
    if (p) shown.push({ t, ...p });
    await sleep(50);
  }
  return { camera, shown };
}

// Every pan and tilt the page shows, unless marked stale, is one camsim
// reported within the last followMs: between the least and the most of them.
function assertFollows({ camera, shown }) {
  let checked = 0;
  for (const s of shown) {
    if (s.stale) continue;
    const recent = camera.filter((c) => c.t >= s.t - followMs - slackMs && c.t <= s.t);
    if (recent.length === 0) continue;
    for (const axis of ['pan', 'tilt']) {
      const values = recent.map((c) => c[axis]);
      const lo = Math.min(...values) - 0.01;
      const hi = Math.max(...values) + 0.01;
      assert.ok(s[axis] >= lo && s[axis] <= hi,
        `at ${s.t}: the page shows ${axis} ${s[axis]}, camsim had ${lo}..${hi} in the last ${followMs} ms`);
    }
    ++checked;
  }
  assert.ok(checked > 10, `only ${checked} samples of the page to check`);
}

describe('the control page shows where camsim\'s camera points', { timeout: 120000, skip: !camsimHasPage }, () => {
  before(async () => {
    rig = await startRig({ camsim: CAMSIM, ptzhost: PTZHOST });
    session = await launchBrowser(loadPuppeteer(NPM_PREFIX));
    ({ browser } = session);
  });

  after(async () => {
    await session?.close();
    rig?.cam.proc.kill('SIGCONT');
    const hostEnd = await rig?.host.stop('SIGTERM');
    await rig?.cam.stop('SIGTERM');
    assert.equal(hostEnd?.code, 143, rig?.host.err);
  });

  test('the drawing follows a pan, a tilt and a zoom within a second', async () => {
    const page = await openPanel(browser, rig.url);
    await page.waitForFunction(() => document.getElementById('aim-1')?.dataset.pan !== undefined, { timeout: 3000 });
    let letGo = await press(page, '#pad', 0.9, 0.2); // right and up
    const seen = await trace(page, 3300, 1800, letGo);
    assertFollows(seen);
    const still = await camsimState();
    assert.ok(still.pan > 0 && still.tilt > 0, JSON.stringify(still));
    const last = seen.shown.at(-1);
    assert.equal(last.pan, still.pan);
    assert.equal(last.tilt, still.tilt);
    assert.equal(last.stale, false, last.text);

    // The zoom rocker, held to tele: the field of view narrows as camsim's does.
    letGo = await press(page, '#zoom', 0.95, 0.5);
    await sleep(1200);
    await letGo();
    await sleep(600);
    const zoomed = await camsimState();
    assert.ok(zoomed.zoom > 0, JSON.stringify(zoomed));
    await page.waitForFunction((w) => Number(document.querySelector('#positions .view').getAttribute('width')) === w,
      { timeout: followMs + slackMs }, zoomed.view.horizontal);
    await page.close();
  });

  test('a reading that is not renewed is marked stale, and the mark goes once answers come again', async () => {
    const page = await openPanel(browser, rig.url);
    await page.waitForFunction(() => document.getElementById('aim-1')?.dataset.pan !== undefined, { timeout: 3000 });
    assert.equal((await pageShows(page)).stale, false);
    rig.cam.proc.kill('SIGSTOP'); // camsim answers nothing until SIGCONT
    const stoppedAt = Date.now();
    await page.waitForFunction(() => document.querySelector('#positions .position').dataset.stale === 'true',
      { timeout: 3000 });
    // A reading is at most a second old when it is shown unmarked.
    assert.ok(Date.now() - stoppedAt <= followMs + 600, `stale after ${Date.now() - stoppedAt} ms`);
    assert.match((await pageShows(page)).text, /stale, read \d+\.\d s ago/);
    rig.cam.proc.kill('SIGCONT');
    await page.waitForFunction(() => document.querySelector('#positions .position').dataset.stale === 'false',
      { timeout: 8000 });
    await page.close();
  });
});
