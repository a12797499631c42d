// ptzhost's control page in headless chromium, against camsim as the camera
// on TCP: what the page's controls do to camsim's camera, read back from
// camsim itself (its GET /state when it has a page of its own, else a
// pan/tilt position inquiry that ptzhost sends to it).
//
//   node --test control_page_test.mjs   (PTZHOST, CAMSIM, NPM_PREFIX in the environment)
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, loadPuppeteer, openPanel, press, sleep, startRig } from './web_session.mjs';

const { PTZHOST, CAMSIM, NPM_PREFIX } = process.env;
const camsimHasPage = execFileSync(CAMSIM, ['--help'], { encoding: 'utf8' }).includes('--web');

let rig;
let browser;
let session; // the browser and its profile, which session.close() removes

const postTo = (route, body) => fetch(new URL(route, rig.url), {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body,
});

// Where camsim's camera points: its pan in degrees from its GET /state, or
// without its page the pan position it answers to an inquiry.
async function cameraPan() {
  if (rig.stateUrl) {
    const state = await (await fetch(rig.stateUrl)).json();
    return state.cameras[0].pan_degrees;
  }
  const asked = rig.host.records().length;
  const r = await postTo('api/line', JSON.stringify({ line: 'inquire pan-tilt-position' }));
  assert.equal(r.status, 200);
  for (let i = 0; i < 100; ++i) {
    for (const rec of rig.host.records().slice(asked)) {
      const replies = rec.event === 'frame' ? rec.replies : rec.event === 'reply' ? [rec] : [];
      for (const reply of replies) {
        if (reply.fields && reply.fields.pan_position !== undefined) return reply.fields.pan_position;
      }
    }
    await sleep(20);
  }
  throw new Error('no answer to the pan/tilt position inquiry');
}

// The pan while it keeps changing, and once it has stood still for a while.
async function panSettled(quietMs = 600, mostMs = 8000) {
  const until = Date.now() + mostMs;
  let last = await cameraPan();
  let stillSince = Date.now();
  while (Date.now() < until) {
    await sleep(150);
    const now = await cameraPan();
    if (now !== last) {
      last = now;
      stillSince = Date.now();
    } else if (Date.now() - stillSince >= quietMs) {
      return now;
    }
  }
  throw new Error(`the camera did not stand still within ${mostMs} ms (pan ${last})`);
}

// The first of ptzhost's records since index from that pred takes.
async function recordSince(from, pred, ms = 5000) {
  const until = Date.now() + ms;
  for (;;) {
    const found = rig.host.records().slice(from).find(pred);
    if (found) return found;
    assert.ok(Date.now() < until, `no such record within ${ms} ms: ${pred}`);
    await sleep(20);
  }
}

// The page's calls in ptzhost's records since index from.
const pageCalls = (from = 0) => rig.host.records().slice(from)
  .filter((r) => r.event === 'call' && (r.source === 'web' || r.source === 'host'));

describe('ptzhost --web against camsim', { timeout: 120000 }, () => {
  before(async () => {
    rig = await startRig({ camsim: CAMSIM, ptzhost: PTZHOST, camsimWeb: camsimHasPage });
    session = await launchBrowser(loadPuppeteer(NPM_PREFIX));
    ({ browser } = session);
  });

  after(async () => {
    await session?.close();
    const hostEnd = await rig?.host.stop('SIGTERM');
    await rig?.cam.stop('SIGTERM');
    // The way out is that of every mode: a signal gives 128 + its number.
    assert.equal(hostEnd?.code, 143, rig?.host.err);
  });

  test('holding the pad\'s right arrow pans right, and letting go stops it', async () => {
    const page = await openPanel(browser, rig.url);
    const before = await panSettled();
    const letGo = await press(page, '#pad-right');
    await sleep(1500);
    const moving = await cameraPan();
    assert.ok(moving > before, `pan ${before} -> ${moving} while held`);
    await letGo();
    const stopped = await panSettled();
    await sleep(600);
    assert.equal(await cameraPan(), stopped, 'still once let go');
    const calls = pageCalls().filter((c) => c.function === 'kovax_movePtz');
    assert.ok(calls.some((c) => c.args[0] > 0 && c.args[1] === 0), JSON.stringify(calls));
    assert.deepEqual(calls.at(-1).args, [0, 0, 0]);
    await page.close();
  });

  test('a preset recall moves the camera back to the stored position', async () => {
    const page = await openPanel(browser, rig.url);
    const store = await panSettled();
    const from = rig.host.records().length;
    await page.click('#store-2');
    // The driver sends a waiting pan/tilt frame before a preset store: the
    // camera is moved only once the store has left.
    await recordSince(from, (r) => r.event === 'frame' && r.meaning === 'preset store: 2');
    let letGo = await press(page, '#pad-left');
    await sleep(1200);
    await letGo();
    const away = await panSettled();
    assert.ok(away < store, `pan ${store} -> ${away} to the left`);
    await page.click('#recall-2');
    const back = await panSettled(800, 15000);
    assert.equal(back, store);
    const recalls = pageCalls().filter((c) => c.command === 'preset recall 2');
    assert.equal(recalls.at(-1).result_name, 'resultOk');
    await page.close();
  });

  test('a gamepad stick moves the camera, and the page shows the pad', async () => {
    const page = await openPanel(browser, rig.url);
    const before = await panSettled();
    await page.evaluate(() => {
      window.fakePad = { id: 'test pad', connected: true, axes: [0.9, 0, 0, 0], buttons: [] };
      navigator.getGamepads = () => [window.fakePad];
    });
    await page.waitForFunction(() => document.getElementById('gamepad').textContent.includes('test pad'),
      { timeout: 3000 });
    await sleep(1200);
    const moving = await cameraPan();
    assert.ok(moving > before, `pan ${before} -> ${moving} with the stick right`);
    // Inside the dead zone is no movement.
    await page.evaluate(() => { window.fakePad.axes = [0.1, -0.1, 0, 0.05]; });
    const stopped = await panSettled();
    await sleep(500);
    assert.equal(await cameraPan(), stopped);
    // Button 0 recalls the first preset, once for each press.
    const from = rig.host.records().length;
    await page.evaluate(() => { window.fakePad.buttons = [{ pressed: true }]; });
    await recordSince(from, (r) => r.event === 'call' && r.source === 'web' && r.command === 'preset recall 1');
    await page.evaluate(() => { window.fakePad.buttons = [{ pressed: false }]; });
    await sleep(300);
    assert.equal(pageCalls(from).filter((c) => c.command === 'preset recall 1').length, 1);
    await panSettled(800, 15000);
    await page.close();
  });

  test('closing the page while it holds the pad stops the camera', async () => {
    const page = await openPanel(browser, rig.url);
    const from = rig.host.records().length;
    await press(page, '#pad-right');
    await sleep(800);
    const moving = await cameraPan();
    await page.close({ runBeforeUnload: false });
    const stopped = await panSettled(600, 4000);
    assert.ok(stopped > moving - 1, 'it moved right until the page closed');
    const last = pageCalls(from).filter((c) => c.function === 'kovax_movePtz').at(-1);
    assert.deepEqual(last.args, [0, 0, 0]);
  });

  test('a page that loses its connection while holding stops the camera within the heartbeat\'s lapse', async () => {
    const page = await openPanel(browser, rig.url);
    const from = rig.host.records().length;
    await press(page, '#pad-up', 0.5, 0.5);
    await sleep(600);
    // Offline: no heartbeat, no stop and no beacon reach ptzhost any more.
    await page.setOfflineMode(true);
    // ptzhost stops the camera by itself once the heartbeat lapses.
    await recordSince(from, (r) => r.event === 'call' && r.command === 'stop: the page went quiet', 3000);
    await panSettled();
    await page.close();
  });

  test('a pad held through a lapse stop drives again once the page is heard again', async () => {
    const page = await openPanel(browser, rig.url);
    await page.setRequestInterception(true);
    let quiet = false;
    page.on('request', (r) => (quiet && r.url().endsWith('/api/heartbeat') ? r.abort() : r.continue()));
    const from = rig.host.records().length;
    const letGo = await press(page, '#pad-left', 0.5, 0.5);
    await recordSince(from, (r) => r.event === 'call' && r.source === 'web' && r.function === 'kovax_movePtz' &&
      r.args[0] < 0);
    // The heartbeats fail while the event stream and the finger stay.
    quiet = true;
    const lapseStop = (r) => r.event === 'call' && r.command === 'stop: the page went quiet';
    await recordSince(from, lapseStop, 3000);
    const stoppedAt = from + rig.host.records().slice(from).findIndex(lapseStop);
    const still = await panSettled();
    const badge = () => page.$eval('#connection', (b) => b.textContent);
    assert.equal(await badge(), 'connected, but ptzhost does not answer this page\'s requests');
    quiet = false;
    const again = await recordSince(stoppedAt, (r) => r.event === 'call' && r.source === 'web' &&
      r.function === 'kovax_movePtz' && r.args[0] < 0, 3000);
    assert.equal(again.result_name, 'resultOk');
    await sleep(800);
    assert.ok(await cameraPan() < still, 'it pans left again with the finger still');
    assert.equal(await badge(), 'connected');
    await letGo();
    await recordSince(stoppedAt, (r) => r.event === 'call' && r.source === 'web' && r.function === 'kovax_movePtz' &&
      r.args.every((v) => v === 0));
    await page.close();
  });

  test('at a phone\'s width every control is on the page without scrolling sideways', async () => {
    const page = await openPanel(browser, rig.url, { width: 390, height: 844, isMobile: true, hasTouch: true });
    const fit = await page.evaluate(() => {
      const ids = ['pad', 'zoom', 'focus', 'focus-auto', 'iris-up', 'recall-6', 'store-6', 'line', 'camera', 'log'];
      const wide = ids.filter((id) => {
        const box = document.getElementById(id).getBoundingClientRect();
        return box.width === 0 || box.left < 0 || box.right > window.innerWidth;
      });
      return { wide, scroll: document.documentElement.scrollWidth, width: window.innerWidth };
    });
    assert.deepEqual(fit.wide, []);
    assert.ok(fit.scroll <= fit.width, `${fit.scroll} > ${fit.width}`);
    await page.close();
  });

  test('the pad and the rockers take the focus and answer the keys of --interactive', async () => {
    const page = await openPanel(browser, rig.url);
    const before = await panSettled();
    let from = rig.host.records().length;
    // Left: the tests before have panned right, maybe to the end.
    await page.focus('#pad');
    await page.keyboard.down('ArrowLeft');
    await sleep(1200);
    assert.ok(await cameraPan() < before, 'the left arrow held pans left');
    await page.keyboard.up('ArrowLeft');
    await panSettled();
    let moves = pageCalls(from).filter((c) => c.function === 'kovax_movePtz');
    assert.ok(moves.some((c) => c.args[0] < 0 && c.args[1] === 0), JSON.stringify(moves));
    assert.deepEqual(moves.at(-1).args, [0, 0, 0], 'let go, it stops');

    // On the zoom rocker the right arrow is tele; + is tele anywhere.
    from = rig.host.records().length;
    await page.focus('#zoom');
    await page.keyboard.down('ArrowRight');
    await recordSince(from, (r) => r.event === 'call' && r.function === 'kovax_movePtz' && r.args[2] > 0);
    assert.equal(await page.$eval('#zoom', (z) => z.getAttribute('aria-valuetext')), 'tele at 50 %');
    await page.keyboard.up('ArrowRight');
    await recordSince(from, (r) => r.event === 'call' && r.function === 'kovax_movePtz' && r.args[2] === 0 &&
      r.time_ms !== undefined);
    assert.equal(await page.$eval('#zoom', (z) => z.getAttribute('aria-valuetext')), 'stopped');

    // n on the focus rocker focuses near while held; 2 recalls preset 2.
    from = rig.host.records().length;
    await page.focus('#focus');
    await page.keyboard.down('n');
    const near = await recordSince(from, (r) => r.event === 'call' && r.source === 'web' && /focus/.test(r.command) &&
      r.args[1] > 0);
    await page.keyboard.up('n');
    await recordSince(from, (r) => r.event === 'call' && r.source === 'web' && r.function === near.function &&
      r.args[0] === near.args[0] && r.args[1] === 0);
    await page.keyboard.press('2');
    await recordSince(from, (r) => r.event === 'call' && r.command === 'preset recall 2');
    await panSettled(800, 15000);
    await page.close();
  });

  test('every control has a name of its own for a screen reader', async () => {
    const page = await openPanel(browser, rig.url);
    const named = await page.evaluate(() => {
      const controls = [...document.querySelectorAll('button, select, input, [role="slider"], [role="application"]')];
      return controls.map((el) => ({ id: el.id, name: el.getAttribute('aria-label') || el.labels?.[0]?.textContent.trim() || el.textContent.trim(),
        focusable: el.tabIndex >= 0 }));
    });
    const names = named.map((n) => n.name);
    assert.deepEqual(names.filter((n, i) => names.indexOf(n) !== i), [], 'no two controls share a name');
    assert.deepEqual(named.filter((n) => !n.name || /^\d+$/.test(n.name)).map((n) => n.id), []);
    assert.ok(names.includes('recall preset 1') && names.includes('store preset 6'), names.join(', '));
    assert.deepEqual(named.filter((n) => !n.focusable).map((n) => n.id), []);
    await page.close();
  });

  test('a refused or unanswered button shows it beside the button', async () => {
    const page = await openPanel(browser, rig.url);
    await page.setOfflineMode(true);
    await page.click('#recall-3');
    const shown = await page.waitForFunction(() => {
      const out = document.getElementById('recall-3').closest('.buttons').querySelector('output.refusal');
      return out && out.textContent;
    }, { timeout: 5000 });
    assert.equal(await shown.jsonValue(), 'recall preset 3 not taken: no answer from ptzhost');
    await page.setOfflineMode(false);
    const from = rig.host.records().length;
    await page.click('#iris-reset');
    await recordSince(from, (r) => r.event === 'frame' && r.meaning === 'iris: reset');
    await page.waitForFunction(() => document.getElementById('iris-reset').closest('.buttons')
      .querySelector('output.refusal').textContent === '', { timeout: 5000 });
    await page.close();
  });

  test('a standby frame from the send box leaves only once the operator confirms it', async () => {
    const page = await openPanel(browser, rig.url);
    const from = rig.host.records().length;
    const standbyFrames = () => rig.host.records().slice(from)
      .filter((r) => r.event === 'frame' && r.bytes === '81 01 04 00 03 FF');
    await page.type('#line', 'send 81 01 04 00 03 FF');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#line-confirm:not([hidden])', { timeout: 2000 });
    const asked = await page.evaluate(() => ({
      text: document.getElementById('line-confirm-text').textContent,
      focused: document.activeElement.id,
    }));
    assert.match(asked.text, /^81 01 04 00 03 FF puts the camera at address 1 in standby \(power off\): send it\?$/);
    assert.equal(asked.focused, 'line-confirm-cancel', 'a second Enter does not send it');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#line-confirm', { hidden: true, timeout: 2000 });
    assert.equal(await page.$eval('#line-answer', (o) => o.textContent), 'not sent');
    await sleep(400);
    assert.deepEqual(standbyFrames(), [], 'cancelled: nothing left');

    // Written without blanks, to every camera: asked too, and confirmed.
    await page.$eval('#line', (i) => { i.value = ''; });
    await page.type('#line', 'send 8801040003ff');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#line-confirm:not([hidden])', { timeout: 2000 });
    assert.match(await page.$eval('#line-confirm-text', (t) => t.textContent), /puts every camera in standby/);
    await page.$eval('#line', (i) => { i.value = ''; });
    await page.type('#line', 'send 81 01 04 00 03 FF');
    assert.equal(await page.$eval('#line-confirm', (b) => b.hidden), true, 'a changed line drops the question');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#line-confirm:not([hidden])', { timeout: 2000 });
    await page.click('#line-confirm-send');
    await recordSince(from, (r) => r.event === 'frame' && r.bytes === '81 01 04 00 03 FF');
    assert.equal(standbyFrames().length, 1);

    // Power on asks nothing.
    const on = rig.host.records().length;
    await page.$eval('#line', (i) => { i.value = ''; });
    await page.type('#line', 'send 81 01 04 00 02 FF');
    await page.keyboard.press('Enter');
    await recordSince(on, (r) => r.event === 'frame' && r.bytes === '81 01 04 00 02 FF');
    assert.equal(await page.$eval('#line-confirm', (b) => b.hidden), true);
    await page.close();
  });

  // A browser keeps six connections to one server: the pages share one
  // event stream, and each has connections left for its requests.
  test('eight pages in one browser each drive the camera', async () => {
    const pages = [];
    for (let i = 0; i < 8; ++i) pages.push(await openPanel(browser, rig.url));
    for (const [i, page] of pages.entries()) {
      await page.bringToFront();
      const from = rig.host.records().length;
      const letGo = await press(page, i % 2 ? '#pad-right' : '#pad-left');
      const moved = await recordSince(from, (r) => r.event === 'call' && r.source === 'web' &&
        r.function === 'kovax_movePtz' && r.args[0] !== 0, 3000);
      assert.equal(moved.result_name, 'resultOk', `page ${i + 1}`);
      await letGo();
      await recordSince(from, (r) => r.event === 'call' && r.source === 'web' && r.function === 'kovax_movePtz' &&
        r.args.every((v) => v === 0), 3000);
      assert.equal(await page.$eval('#connection', (b) => b.textContent), 'connected', `page ${i + 1}`);
    }
    // Every page shows the line: the records reach the pages that do not
    // hold the stream too.
    const shown = await Promise.all(pages.map((p) => p.$$eval('#log li', (lis) => lis.length)));
    assert.ok(shown.every((n) => n > 0), JSON.stringify(shown));
    for (const page of pages) await page.close();
    await panSettled();
  });

  // Streams from elsewhere (other browsers) past ptzhost's limit: a page
  // refused says why, drives nothing, and is let in once a place is free.
  test('a page whose event stream ptzhost refuses says so plainly, and is let in once one closes', async () => {
    const streams = [];
    const fill = async () => {
      for (;;) {
        const stop = new AbortController();
        const r = await fetch(new URL('api/events', rig.url), { signal: stop.signal });
        if (r.status !== 200) {
          assert.equal(r.status, 503);
          assert.match((await r.json()).error, /^too many pages follow this server: at most \d+ event streams at once/);
          return;
        }
        // Kept: a response collected as garbage would close its stream.
        streams.push({ abort: () => stop.abort(), r });
        assert.ok(streams.length <= 16, 'no limit of streams');
      }
    };
    await fill();
    // The streams of pages closed before are counted until their next
    // heartbeat finds them gone (a second): their places are taken too.
    await sleep(1500);
    await fill();
    const page = await browser.newPage();
    await page.goto(rig.url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.getElementById('connection').textContent.startsWith('cannot connect'),
      { timeout: 10000 });
    assert.match(await page.$eval('#connection', (b) => b.textContent),
      /^cannot connect: too many pages follow this server: at most \d+ event streams at once; close one of them; this page drives nothing and tries again$/);
    const from = rig.host.records().length;
    const letGo = await press(page, '#pad-right');
    await sleep(600);
    await letGo();
    assert.deepEqual(pageCalls(from), [], 'a refused page drives nothing');
    streams.pop().abort();
    await page.waitForFunction(() => document.getElementById('connection').textContent === 'connected',
      { timeout: 10000 });
    const again = await press(page, '#pad-right');
    await recordSince(from, (r) => r.event === 'call' && r.source === 'web' && r.args[0] > 0, 3000);
    await again();
    for (const s of streams) s.abort();
    await page.close();
    await panSettled();
  });

  // Where the line was sent, the box shows how its frame ended, as
  // ptzhost's records say: a frame to an address where no camera answers,
  // one the camera refuses, one it completes.
  test('the send box shows the end of the frame it sent', async () => {
    const page = await openPanel(browser, rig.url);
    const cases = [
      ['send 82 01 04 07 02 FF', /^82 01 04 07 02 FF .*; ended: unanswered, no ack after 3000 ms \(timeout\)$/, 'bad'],
      ['send 81 01 04 7F 7F FF', /^81 01 04 7F 7F FF .*90 60 02 FF .*syntax error; ended: error$/, 'bad'],
      ['send 81 01 04 07 00 FF', /^81 01 04 07 00 FF .*; ended: completed$/, ''],
    ];
    for (const [line, shown, className] of cases) {
      await page.$eval('#line', (i) => { i.value = ''; });
      await page.type('#line', line);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('line-answer').textContent.includes('ended:'),
        { timeout: 6000 }).catch(() => {});
      const answer = await page.$eval('#line-answer', (o) => ({ text: o.textContent, className: o.className }));
      assert.match(answer.text, shown, line);
      assert.equal(answer.className, className, line);
    }
    await page.close();
  });

  test('a bad request is refused with a JSON error and reaches no camera', async () => {
    const from = rig.host.records().length;
    const bad = [
      ['api/move', '{"pan":', 400],
      ['api/move', '{"pan":9000,"tilt":0,"zoom":0}', 400],
      ['api/move', '{"camera":2,"pan":0,"tilt":0,"zoom":0}', 400],
      ['api/preset', '{"action":"recall","number":9}', 400],
      ['api/line', '{"line":"send 81 01 FF FF"}', 400],
      ['api/nothing', '{}', 404],
    ];
    for (const [route, body, status] of bad) {
      const r = await postTo(route, body);
      assert.equal(r.status, status, `${route} ${body}`);
      const answer = await r.json();
      assert.equal(typeof answer.error, 'string', `${route} ${body}`);
    }
    await sleep(300);
    // The host's own position inquiries go on; nothing else leaves.
    const polled = (r) => r.event === 'frame' && r.note?.startsWith('from the host: position: ');
    assert.deepEqual(rig.host.records().slice(from).filter((r) => (r.event === 'call' || r.event === 'frame') && !polled(r)), []);
  });
});

describe('ptzhost --web --cameras 2 against a chain of two', { timeout: 60000 }, () => {
  let chain;
  let chainBrowser;
  let chainSession;
  before(async () => {
    chain = await startRig({ camsim: CAMSIM, ptzhost: PTZHOST, cameras: 2, camsimWeb: camsimHasPage });
    chainSession = await launchBrowser(loadPuppeteer(NPM_PREFIX));
    ({ browser: chainBrowser } = chainSession);
  });
  after(async () => {
    await chainSession?.close();
    await chain?.host.stop('SIGTERM');
    await chain?.cam.stop('SIGTERM');
  });

  test('the tab order begins at the camera choice, then the pad and the rockers', async () => {
    const page = await openPanel(chainBrowser, chain.url);
    const order = [];
    for (let i = 0; i < 8; ++i) {
      await page.keyboard.press('Tab');
      order.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.deepEqual(order, ['camera', 'pad', 'zoom', 'focus', 'focus-auto', 'focus-manual', 'iris-down', 'iris-reset']);
    await page.close();
  });

  test('the camera chosen is the one the pad moves', { skip: !camsimHasPage && 'camsim has no page' }, async () => {
    const pans = async () => (await (await fetch(chain.stateUrl)).json()).cameras.map((c) => c.pan_degrees);
    const page = await openPanel(chainBrowser, chain.url);
    assert.deepEqual(await page.$$eval('#camera option', (os) => os.map((o) => o.value)), ['1', '2']);
    await page.select('#camera', '2');
    const letGo = await press(page, '#pad-right');
    await sleep(1200);
    await letGo();
    await sleep(800);
    const [one, two] = await pans();
    assert.equal(one, 0, 'camera 1 stays');
    assert.ok(two > 0, `camera 2 panned right to ${two}`);
    const calls = chain.host.records().filter((r) => r.event === 'call' && r.source === 'web');
    assert.ok(calls.length > 0 && calls.every((c) => c.camera === 2), JSON.stringify(calls));
    await page.close();
  });
});
