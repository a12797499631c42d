// ptzhost --web holds on when its camera goes: camsim killed while the pad
// is held and started again on the same port. The page says "the camera is
// away" while its own connection to ptzhost stays up, camsim's --record of
// the camera that came back shows IF_Clear, the stop of the pan, then the
// pan still held within 2 s of camsim's start; once ptzhost itself is gone
// the page says so instead.
//
//   node --test reconnect_page_test.mjs   (PTZHOST, CAMSIM, NPM_PREFIX in the environment)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Child, launchBrowser, loadPuppeteer, openPanel, press, sleep } from './web_session.mjs';

const { PTZHOST, CAMSIM, NPM_PREFIX } = process.env;

const badge = (page, id) => page.$eval(`#${id}`, (el) => el.textContent);
async function badgeSays(page, id, text, ms = 8000) {
  await page.waitForFunction((i, t) => document.getElementById(i).textContent.includes(t), { timeout: ms }, id, text);
}

function recorded(file) {
  return fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l))
    .filter((r) => r.direction === 'message');
}

describe('ptzhost --web when the camera goes and comes back', { timeout: 120000 }, () => {
  let cam;
  let host;
  let session;
  const record = path.join(os.tmpdir(), `ptzhost-reconnect-${process.pid}.jsonl`);

  before(async () => {
    cam = new Child([CAMSIM, '--listen', 'tcp:127.0.0.1:0'], 'camsim');
    const port = (await cam.waitFor(/listening on tcp 127\.0\.0\.1:(\d+)/, 10000))[1];
    host = new Child([PTZHOST, '--json', '--port', `tcp:127.0.0.1:${port}`, '--web', '0'], 'ptzhost');
    host.port = port;
    host.url = (await host.waitFor(/control page at (http:\/\/\S+)/, 10000, 'err'))[1];
    session = await launchBrowser(loadPuppeteer(NPM_PREFIX));
  });

  after(async () => {
    await session?.close();
    await host?.stop('SIGTERM');
    await cam?.stop('SIGTERM');
    fs.rmSync(record, { force: true });
  });

  test('the page tells the camera away from ptzhost gone, and the held pad drives again', async () => {
    const page = await openPanel(session.browser, host.url);
    assert.equal(await badge(page, 'camera-link'), 'camera connected');
    const letGo = await press(page, '#pad-right');
    await host.waitFor(/"bytes":"81 01 06 01 [0-9A-F]{2} [0-9A-F]{2} 02 03 FF"/, 5000);

    await cam.stop('SIGKILL');
    await badgeSays(page, 'camera-link', 'the camera is away');
    assert.equal(await badge(page, 'connection'), 'connected', 'the page still reaches ptzhost');
    await host.waitFor(/"event":"link","time_ms":\d+,"state":"lost"/, 5000);

    cam = new Child([CAMSIM, '--listen', `tcp:127.0.0.1:${host.port}`, '--record', record], 'camsim again');
    await cam.waitFor(/listening on tcp/, 10000);
    await badgeSays(page, 'camera-link', 'camera connected');
    await host.waitFor(/"state":"back"/, 5000);
    // The pan still held, sent again: camsim's record shows it after the stop.
    for (let i = 0; i < 100 && recorded(record).length < 3; ++i) await sleep(50);
    const got = recorded(record);
    assert.ok(got.length >= 3, JSON.stringify(got));
    assert.equal(got[0].bytes, '88 01 00 01 FF');
    assert.equal(got[1].bytes, '81 01 06 01 01 01 03 03 FF');
    assert.match(got[2].bytes, /^81 01 06 01 [0-9A-F]{2} [0-9A-F]{2} 02 03 FF$/);
    assert.ok(got[2].time_ms < 2000, `driven again ${got[2].time_ms} ms after camsim started`);
    await letGo();

    await host.stop('SIGTERM');
    await badgeSays(page, 'connection', 'ptzhost is gone');
    await page.close();
  });
});
