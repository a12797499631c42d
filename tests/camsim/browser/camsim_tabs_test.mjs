// camsim's page in many tabs of one headless chromium: the tabs share one
// event stream, so that each of eight follows the camera that a VISCA
// controller moves over TCP; a tab whose stream camsim refuses (its
// streams taken by clients elsewhere) says why, and follows once a stream
// is free.
//
//   node --test camsim_tabs_test.mjs   (CAMSIM, NPM_PREFIX in the environment)
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';

import { Child, launchBrowser, loadPuppeteer, sleep } from '../../ptzhost/panel/web_session.mjs';

const { CAMSIM, NPM_PREFIX } = process.env;
const followBoundMs = 1000; // a tab that follows shows what /state says within this

let cam;
let url;
let tcpPort;
let session;

const getState = async () => (await fetch(new URL('state', url))).json();

// Absolute position to pan/tilt in whole degrees at speed 50 50 (20 degrees a second), written
// on a connection of its own; resolves once camsim says the camera is there.
async function pointCamera(pan, tilt) {
  const nibbles = (deg) => {
    const word = (deg * 100 + 0x10000) & 0xffff;
    return [12, 8, 4, 0].map((s) => `0${((word >> s) & 0xf).toString(16)}`).join('');
  };
  const socket = net.connect(tcpPort, '127.0.0.1');
  await new Promise((resolve, reject) => { socket.once('connect', resolve); socket.once('error', reject); });
  socket.on('error', () => {});
  socket.write(Buffer.from(`8101060250 50${nibbles(pan)}${nibbles(tilt)}ff`.replace(/ /g, ''), 'hex'));
  const until = Date.now() + 15000;
  for (;;) {
    const c = (await getState()).cameras[0];
    if (c.pan_degrees === pan && c.tilt_degrees === tilt) break;
    assert.ok(Date.now() < until, `the camera never reached pan ${pan} tilt ${tilt}: ${c.pan_degrees} ${c.tilt_degrees}`);
    await sleep(50);
  }
  socket.destroy();
}

const badge = (page) => page.$eval('#connection', (c) => c.textContent);
const drawnPan = (page) => page.evaluate(() => Number(document.getElementById('aim-1')?.dataset.pan));

// Waits until the tab either follows the stream or says it cannot.
async function settled(page) {
  await page.waitForFunction(() => {
    const text = document.getElementById('connection').textContent;
    return text === 'live' || text.startsWith('cannot follow');
  }, { timeout: 10000 });
  return badge(page);
}

// Event streams opened here, as a browser elsewhere would, until camsim
// refuses one; each is kept open until it is aborted.
async function takeStreams(streams) {
  for (;;) {
    const stop = new AbortController();
    const r = await fetch(new URL('events', url), { signal: stop.signal });
    if (r.status !== 200) {
      assert.equal(r.status, 503);
      return (await r.json()).error;
    }
    streams.push({ abort: () => stop.abort(), r }); // kept: a response collected as garbage closes its stream
    assert.ok(streams.length <= 16, 'camsim sets no limit of streams');
  }
}

async function openTab(browser) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 700 });
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

describe('camsim\'s page in many tabs', { timeout: 120000 }, () => {
  before(async () => {
    cam = new Child([CAMSIM, '--listen', 'tcp:127.0.0.1:0', '--web', '0'], 'camsim');
    tcpPort = Number((await cam.waitFor(/listening on tcp 127\.0\.0\.1:(\d+)/, 10000))[1]);
    url = (await cam.waitFor(/web page at (http:\/\/\S+)/, 10000))[1];
    session = await launchBrowser(loadPuppeteer(NPM_PREFIX));
  });

  after(async () => {
    await session?.close();
    assert.equal((await cam.stop('SIGTERM')).code, 0);
  });

  test('eight tabs each follow the camera, on one event stream between them', async () => {
    const tabs = [];
    for (let i = 0; i < 8; ++i) tabs.push(await openTab(session.browser));
    const badges = [];
    for (const tab of tabs) badges.push(await settled(tab));
    assert.deepEqual(badges, Array(8).fill('live'));

    await pointCamera(30, 10);
    const until = Date.now() + followBoundMs;
    for (const [i, tab] of tabs.entries()) {
      while ((await drawnPan(tab)) !== 30) {
        assert.ok(Date.now() < until, `tab ${i + 1} draws pan ${await drawnPan(tab)}, the camera is at 30`);
        await sleep(20);
      }
    }
    // The eight hold one stream: seven more from elsewhere are let in.
    const streams = [];
    assert.match(await takeStreams(streams), /^too many pages follow this server: at most 8 event streams at once/);
    assert.equal(streams.length, 7);
    for (const s of streams) s.abort();
    for (const tab of tabs) await tab.close();
  });

  test('a tab whose stream camsim refuses says why, and follows once a stream is free', async () => {
    // The streams of tabs closed before are counted until a heartbeat
    // finds them gone (a second or two): all eight places are taken here.
    const streams = [];
    for (const until = Date.now() + 10000; streams.length < 8; await sleep(250)) {
      await takeStreams(streams);
      assert.ok(Date.now() < until, `only ${streams.length} streams let in`);
    }
    const tab = await openTab(session.browser);
    assert.equal(await settled(tab), 'cannot follow the camera: too many pages follow this server: at most 8 event ' +
      'streams at once; close one of them; this page tries again');
    assert.equal(await tab.evaluate(() => document.body.classList.contains('refused')), true);

    streams.pop().abort();
    await tab.waitForFunction(() => document.getElementById('connection').textContent === 'live', { timeout: 10000 });
    assert.equal(await tab.evaluate(() => document.body.classList.contains('refused')), false);
    await pointCamera(-20, 5);
    const until = Date.now() + followBoundMs;
    while ((await drawnPan(tab)) !== -20) {
      assert.ok(Date.now() < until, `the tab let in draws pan ${await drawnPan(tab)}, the camera is at -20`);
      await sleep(20);
    }
    for (const s of streams) s.abort();
    await tab.close();
  });
});
