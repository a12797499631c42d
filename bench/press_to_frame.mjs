// Press to frame, measured in the browser: camsim on TCP as the camera,
// ptzhost --json --web driving it, and Debian's headless chromium on the
// control page. The pad is pressed and let go with the mouse and with the
// arrow keys, and the zoom rocker with the mouse and with its keys, many
// times each, at random moments and so at random phases of ptzhost's
// 200 ms tick. For each press it takes the time from the press in the page
// to the drive frame's arrival at camsim, and for each release the time to
// the stop's arrival, from camsim's own records (--json "message" events),
// and the parts of it: from the press to the page's request, and the
// request's answer. Then, without the browser, moves are posted a few
// milliseconds before a tick, to see whether their frames make that tick.
//
//   node bench/press_to_frame.mjs [PRESSES]   (PTZHOST, CAMSIM, NPM_PREFIX in the environment)
//
// PRESSES is the number of presses of each of the four controls (60 by
// default). A measurement, not a test: it prints a table and checks nothing.
//
// One time base: the wall clock in milliseconds since the epoch, to a
// fraction of a millisecond.
// - In the page, a listener on window in the capture phase, which the
//   browser calls before the page's own handlers, notes each press and
//   release as performance.timeOrigin + performance.now(); the page's
//   fetch() is wrapped to note when each /api/move leaves and is answered.
// - In this script, performance.timeOrigin + performance.now() as well.
//   The page's clock is read against it through page.evaluate(), taken
//   between two readings here: the offset is the middle of the tightest of
//   30 such brackets (both rest on the system's clock, and the offset comes
//   out within a fraction of a millisecond of 0).
// - camsim's records carry time_ms, whole milliseconds of its own steady
//   clock since it started. camsim also listens on UDP, and this script
//   sends it a power inquiry over VISCA over IP 40 times, before and after
//   the presses: each message's time_ms m was read by camsim after the
//   datagram left (t0 here) and before its answer came back (t1), and its
//   true time lies in [m, m + 1). So camsim's start on the wall clock lies
//   in [t0 - m - 1, t1 - m]; the intersection over every inquiry is the
//   calibration, its middle the offset used, and its half width is printed
//   as the uncertainty. The inquiries go to the camera that ptzhost drives
//   but take no socket and change nothing.
import dgram from 'node:dgram';
import { performance } from 'node:perf_hooks';
import { Child, launchBrowser, loadPuppeteer, openPanel, sleep } from '../tests/ptzhost/panel/web_session.mjs';

const presses = Number(process.argv[2] || 60);
const { PTZHOST, CAMSIM, NPM_PREFIX } = process.env;
const tickMs = 200;
const budgetMs = tickMs + 20;

const wallNow = () => performance.timeOrigin + performance.now();
const random = (lo, hi) => lo + Math.random() * (hi - lo);

async function startCameraAndHost() {
  const cam = new Child([CAMSIM, '--json', '--listen', 'tcp:127.0.0.1:0', '--listen', 'udp:127.0.0.1:0'], 'camsim');
  const tcp = await cam.waitFor(/"event":"listening","transport":"tcp".*?"port":(\d+)/, 10000);
  const udp = await cam.waitFor(/"event":"listening","transport":"udp".*?"port":(\d+)/, 10000);
  const host = new Child([PTZHOST, '--json', '--reply-timeout', '3000', '--port', `tcp:127.0.0.1:${tcp[1]}`,
    '--web', '0'], 'ptzhost');
  const url = (await host.waitFor(/control page at (http:\/\/\S+)/, 10000, 'err'))[1];
  return { cam, host, url, udpPort: Number(udp[1]) };
}

// camsim's records so far.
const camsimRecords = (cam) => cam.records();

// The UDP inquiries' brackets: [t0 - m - 1, t1 - m] for each.
async function calibrateCamsim(cam, port, count = 40) {
  const socket = dgram.createSocket('udp4');
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  const local = socket.address().port;
  const sent = [];
  let answered = null;
  socket.on('message', () => answered?.());
  for (let i = 0; i < count; ++i) {
    const sequence = Buffer.alloc(4);
    sequence.writeUInt32BE(calibrateCamsim.sequence++);
    const datagram = Buffer.concat([Buffer.from('01100005', 'hex'), sequence, Buffer.from('81090400FF', 'hex')]);
    const got = new Promise((resolve) => { answered = resolve; setTimeout(resolve, 500); });
    const t0 = wallNow();
    socket.send(datagram, port, '127.0.0.1');
    await got;
    sent.push({ t0, t1: wallNow(), sequence: sequence.readUInt32BE() });
    await sleep(random(3, 25)); // spread over camsim's millisecond boundaries
  }
  socket.close();
  await sleep(100);
  const from = `udp 127.0.0.1:${local}`;
  let lo = -Infinity;
  let hi = Infinity;
  for (const s of sent) {
    const m = camsimRecords(cam).find((r) => r.event === 'message' && r.controller === from && r.sequence === s.sequence);
    if (!m) continue;
    lo = Math.max(lo, s.t0 - m.time_ms - 1);
    hi = Math.min(hi, s.t1 - m.time_ms);
  }
  if (!(lo <= hi)) throw new Error(`camsim's clock: no consistent calibration (${lo}, ${hi})`);
  return { lo, hi };
}
calibrateCamsim.sequence = 1;

// The page's wall clock against this script's: the middle of the tightest
// bracket.
async function pageOffset(page) {
  let best = null;
  for (let i = 0; i < 30; ++i) {
    const before = wallNow();
    const there = await page.evaluate(() => performance.timeOrigin + performance.now());
    const after = wallNow();
    if (!best || after - before < best.width) best = { offset: there - (before + after) / 2, width: after - before };
  }
  return best;
}

// In the page: every press and release as the browser hands it over, and
// each /api/move as it leaves and is answered, on the page's wall clock.
function instrument() {
  const now = () => performance.timeOrigin + performance.now();
  window.benchEvents = [];
  for (const type of ['pointerdown', 'pointerup', 'keydown', 'keyup']) {
    window.addEventListener(type, (e) => window.benchEvents.push({ type, at: now(), key: e.key ?? '' }), true);
  }
  window.benchMoves = [];
  const fetchOf = window.fetch.bind(window);
  window.fetch = (resource, init) => {
    if (String(resource).endsWith('/api/move')) {
      const move = { body: init?.body, sent: now(), answered: null };
      window.benchMoves.push(move);
      return fetchOf(resource, init).then((r) => { move.answered = now(); return r; });
    }
    return fetchOf(resource, init);
  };
}

// camsim's pan/tilt and zoom drives, and their stops, by their bytes.
function kindOf(bytes) {
  const b = bytes.split(' ');
  if (b[1] === '01' && b[2] === '06' && b[3] === '01') return b[6] === '03' && b[7] === '03' ? 'pan stop' : 'pan drive';
  if (b[1] === '01' && b[2] === '04' && b[3] === '07') return b[4] === '00' ? 'zoom stop' : 'zoom drive';
  return null;
}

// The four controls: what a press and a release do, which frame each
// brings, and the two directions taken in turn (so that the camera stays
// near the middle of its range).
function controls(page) {
  const mouseAt = async (selector, fx) => {
    const box = await (await page.$(selector)).boundingBox();
    await page.mouse.move(box.x + box.width * fx, box.y + box.height * 0.5);
  };
  return [
    { name: 'pad, mouse', drive: 'pan', prepare: (n) => mouseAt('#pad', n % 2 ? 0.2 : 0.8),
      press: () => page.mouse.down(), release: () => page.mouse.up() },
    { name: 'pad, arrow keys', drive: 'pan', prepare: () => page.focus('#pad'),
      press: (n) => page.keyboard.down(n % 2 ? 'ArrowLeft' : 'ArrowRight'),
      release: (n) => page.keyboard.up(n % 2 ? 'ArrowLeft' : 'ArrowRight') },
    { name: 'zoom rocker, mouse', drive: 'zoom', prepare: (n) => mouseAt('#zoom', n % 2 ? 0.2 : 0.8),
      press: () => page.mouse.down(), release: () => page.mouse.up() },
    { name: 'zoom rocker, keys', drive: 'zoom', prepare: () => page.focus('#zoom'),
      press: (n) => page.keyboard.down(n % 2 ? 'ArrowLeft' : 'ArrowRight'),
      release: (n) => page.keyboard.up(n % 2 ? 'ArrowLeft' : 'ArrowRight') },
  ];
}

// The tick's grid on the wall clock: the moment of tick 0, from the
// frames' arrivals. ptzhost's frames and camsim's messages on the TCP line
// are the same, in order, and each arrives just after its tick began.
function tickGrid(rig, camStart) {
  const sent = rig.host.records().filter((r) => r.event === 'frame');
  const got = camsimRecords(rig.cam).filter((r) => r.event === 'message' && r.controller?.startsWith('tcp'));
  let grid = Infinity;
  for (let i = 0; i < Math.min(sent.length, got.length); ++i) {
    if (sent[i].bytes !== got[i].bytes) throw new Error(`frame ${i}: ptzhost sent ${sent[i].bytes}, camsim got ${got[i].bytes}`);
    grid = Math.min(grid, camStart + got[i].time_ms + 0.5 - sent[i].tick * tickMs);
  }
  return grid;
}

// Moves posted from here 2 to 8 ms before a tick (without the browser, a
// request reaches ptzhost's queue within a millisecond or two), a drive
// and then its stop in turn: whether each frame leaves on that tick shows
// whether ptzhost hands a request that came just before a tick to that
// tick's driver calls.
async function justBeforeTicks(rig, grid, count) {
  const posts = [];
  const post = (body) => fetch(new URL('api/move', rig.url), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  }).then((r) => r.text());
  await post({ pan: 0, tilt: 0, zoom: 0 }); // a connection to keep
  for (let n = 0; n < 2 * count; ++n) {
    const lead = random(2, 8);
    const next = grid + Math.ceil((wallNow() + 60 - grid) / tickMs) * tickMs;
    await sleep(next - lead - wallNow() - 5);
    while (wallNow() < next - lead) { /* on time to a fraction of a millisecond */ }
    const at = wallNow();
    const stop = n % 2 === 1;
    await post({ pan: stop ? 0 : (n % 4 === 0 ? 3000 : -3000), tilt: 0, zoom: 0 });
    posts.push({ at, tick: next, kind: stop ? 'pan stop' : 'pan drive' });
    await sleep(random(100, 300));
  }
  return posts;
}

function quantiles(values) {
  const v = values.slice().sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
  return { n: v.length, p50: at(0.5), p99: at(0.99), max: v.at(-1) };
}

async function run() {
  const rig = await startCameraAndHost();
  let session = null;
  try {
    session = await launchBrowser(loadPuppeteer(NPM_PREFIX));
    const page = await openPanel(session.browser, rig.url);
    await page.evaluate(instrument);
    const clockBefore = await pageOffset(page);
    const camBefore = await calibrateCamsim(rig.cam, rig.udpPort);
    const trials = [];
    const all = controls(page);
    // The first move of a run also brings the driver's first frame: one
    // press of each control is left out.
    const order = [];
    for (const [c] of all.entries()) for (let n = 0; n <= presses; ++n) order.push({ c, n });
    for (const { c, n } of order) {
      const control = all[c];
      await control.prepare(n);
      await sleep(random(250, 650));
      const mark = await page.evaluate(() => window.benchEvents.length);
      await control.press(n);
      await sleep(random(250, 650));
      await control.release(n);
      if (n > 0) trials.push({ control: c, mark });
    }
    await sleep(600);
    const justBefore = await justBeforeTicks(rig, tickGrid(rig, (camBefore.lo + camBefore.hi) / 2), presses / 2);
    await sleep(600);
    const clockAfter = await pageOffset(page);
    const camAfter = await calibrateCamsim(rig.cam, rig.udpPort);
    const events = await page.evaluate(() => window.benchEvents);
    const moves = await page.evaluate(() => window.benchMoves);
    await session.close();
    session = null;
    await rig.host.stop('SIGTERM');
    await rig.cam.stop('SIGTERM');

    // Both calibrations together: camsim's start on the wall clock.
    const lo = Math.max(camBefore.lo, camAfter.lo);
    const hi = Math.min(camBefore.hi, camAfter.hi);
    const camStart = lo <= hi ? (lo + hi) / 2 : (camBefore.lo + camBefore.hi + camAfter.lo + camAfter.hi) / 4;
    const pageToHere = (clockBefore.offset + clockAfter.offset) / 2;
    const arrivals = camsimRecords(rig.cam).filter((r) => r.event === 'message' && r.controller?.startsWith('tcp'))
      .map((r) => ({ at: camStart + r.time_ms + 0.5, kind: kindOf(r.bytes) })).filter((a) => a.kind);
    const firstAfter = (t, kind) => arrivals.find((a) => a.at >= t && a.kind === kind);

    const grid = tickGrid(rig, camStart);
    // The page's move for a press or a release: when it left, and how long
    // until ptzhost answered it.
    const moveAfter = (eventAt) => {
      const move = moves.find((m) => m.sent >= eventAt && m.answered);
      return move && { left: move.sent - eventAt, trip: move.answered - move.sent };
    };
    const made = justBefore.filter((p) => {
      const frame = firstAfter(p.at, p.kind);
      return frame && frame.at - p.tick < tickMs / 2;
    }).length;

    const rows = all.map(() => ({ press: [], release: [], left: [], trip: [], missing: 0 }));
    for (const t of trials) {
      const control = all[t.control];
      const mine = events.slice(t.mark);
      const down = mine.find((e) => e.type === 'pointerdown' || e.type === 'keydown');
      const up = mine.find((e) => e.type === 'pointerup' || e.type === 'keyup');
      const row = rows[t.control];
      if (!down || !up) { row.missing += 1; continue; }
      const pressAt = down.at - pageToHere;
      const releaseAt = up.at - pageToHere;
      const drive = firstAfter(pressAt, `${control.drive} drive`);
      const stop = firstAfter(releaseAt, `${control.drive} stop`);
      if (!drive || !stop || drive.at > releaseAt) { row.missing += 1; continue; }
      row.press.push(drive.at - pressAt);
      row.release.push(stop.at - releaseAt);
      const pressed = moveAfter(down.at);
      const released = moveAfter(up.at);
      for (const m of [pressed, released]) {
        if (!m) continue;
        row.left.push(m.left);
        row.trip.push(m.trip);
      }
    }
    return {
      rows: rows.map((r, i) => ({ name: all[i].name, ...r })),
      uncertainty: lo <= hi ? (hi - lo) / 2 : null,
      pageOffset: pageToHere,
      pageBracket: Math.max(clockBefore.width, clockAfter.width),
      justBefore: { posted: justBefore.length, made },
    };
  } finally {
    await session?.close();
    await rig.host.stop('SIGKILL');
    await rig.cam.stop('SIGKILL');
  }
}

const result = await run();
const f = (v) => (v === undefined ? '' : `${v.toFixed(1)} ms`);
console.log(`${presses} presses of each control at random phases of the ${tickMs} ms tick; ` +
  `one tick plus 20 ms = ${budgetMs} ms`);
console.log(`camsim's clock to the wall clock within ±${result.uncertainty?.toFixed(2) ?? '?'} ms; the page's clock ` +
  `${result.pageOffset.toFixed(2)} ms from this script's (bracket ${result.pageBracket.toFixed(2)} ms)\n`);
console.log('| Control | Presses | Press to frame: median | 99th percentile | most | Release to stop: median | ' +
  '99th percentile | most | Press or release to the move leaving: median | most | Move answered: median | most |');
console.log('|---|---|---|---|---|---|---|---|---|---|---|---|');
for (const r of result.rows) {
  const p = quantiles(r.press);
  const s = quantiles(r.release);
  const l = quantiles(r.left);
  const t = quantiles(r.trip);
  const over = [...r.press, ...r.release].filter((v) => v > budgetMs).length;
  console.log(`| ${r.name} | ${p.n}${r.missing ? ` (${r.missing} unmatched)` : ''} | ${f(p.p50)} | ${f(p.p99)} | ` +
    `${f(p.max)} | ${f(s.p50)} | ${f(s.p99)} | ${f(s.max)} | ${f(l.p50)} | ${f(l.max)} | ${f(t.p50)} | ${f(t.max)} |` +
    (over ? ` ${over} over ${budgetMs} ms` : ''));
}
console.log(`\nMoves posted from this script 2 to 8 ms before a tick: ${result.justBefore.made} of ` +
  `${result.justBefore.posted} frames left on that tick`);
