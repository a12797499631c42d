// ptzhost's control page. Every control becomes one request to ptzhost,
// which makes the same driver call a script line makes; what the line
// carries comes back as ptzhost's own records on the event stream.
//
// Holding: the pad and the rockers drive while pressed and stop when let
// go. The page says it is there every heartbeat_ms; ptzhost stops what it
// holds when it goes quiet for lapse_ms (a closed tab, a lost network),
// and the page lets go of everything itself when it closes or is hidden.
// A page heard again after such a stop is told in the answer to its next
// heartbeat what was stopped, and asks again for what it still holds.
//
// Tabs: every page of this ptzhost open in the browser follows one event
// stream, held by one of them (followEventsShared), so that any number of
// them leaves the browser connections for their requests. A page whose
// stream ptzhost refuses (past its limit of streams), or whose own
// requests get no answer, says so in its connection badge, and a refused
// page drives nothing until it is let in.
//
// The requests are sent through requests.js, the keys read in keys.js, the
// gamepad in gamepad.js, and the records shown in live_view.js.
import { followEventsShared, getJson } from '/events.js';
import { GAMEPAD_READ_MS, pollGamepad } from '/gamepad.js';
import { keysOn } from '/keys.js';
import { chooseCamera, sendBox, show } from '/live_view.js';
import { Channel, client, post, refusal } from '/requests.js';

const PAD_CENTRE = 0.05;     // of the pad's radius, read as 0

const $ = (id) => document.getElementById(id);
let config = null;
let camera = 1;
const pad = { held: false, x: 0, y: 0 };       // -1..1, y positive up
const rockers = { zoom: 0, focus: 0 };          // -1..1 while held, else null
const stick = { id: '', pan: 0, tilt: 0, zoom: 0, buttons: [] };
const lastMove = new Map();                     // camera -> "pan tilt zoom" last asked
const lastFocus = new Map();                    // camera -> focus speed last asked

const moveChannel = new Channel('/api/move', (e) => refusal($('pad-refusal'), e, 'movement'));
const focusChannel = new Channel('/api/focus', (e) => refusal($('pad-refusal'), e, 'focus'));

const clamp = (v) => Math.max(-1, Math.min(1, v));

// The movement the page asks: the pad while held, else the stick; the
// zoom rocker while held, else the stick's zoom.
function movement() {
  const px = pad.held ? pad.x : stick.pan;
  const py = pad.held ? pad.y : stick.tilt;
  const z = rockers.zoom !== null && rockers.zoom !== 0 ? rockers.zoom : stick.zoom;
  return {
    pan: Math.round(clamp(px) * config.pan_most),
    tilt: Math.round(clamp(py) * config.tilt_most),
    zoom: Math.round(clamp(z) * config.zoom_most),
  };
}

// The event stream's state as the page last heard it, and when ptzhost
// last answered this page's own heartbeat.
const link = { up: false, why: '', answeredAt: 0 };
// ptzhost refused the stream: the page shows nothing of the line, and
// drives nothing.
const refused = () => !link.up && link.why !== '';
function drawConnection() {
  const deaf = link.up && performance.now() - link.answeredAt > config.lapse_ms;
  const badge = $('connection');
  badge.textContent = refused() ? `cannot connect: ${link.why}; this page drives nothing and tries again`
    : !link.up ? 'ptzhost is gone: connection lost, retrying'
      : deaf ? 'connected, but ptzhost does not answer this page\'s requests' : 'connected';
  badge.className = link.up && !deaf ? 'connection up' : 'connection';
  document.body.classList.toggle('refused', refused());
}

function sendMove(cam = camera) {
  if (!config || refused()) return;
  const m = movement();
  const key = `${m.pan} ${m.tilt} ${m.zoom}`;
  if ((lastMove.get(cam) || '0 0 0') === key) return;
  lastMove.set(cam, key);
  moveChannel.send(Object.assign({ camera: cam }, m));
}

// The focus drive the page asks: the focus rocker while held.
const focusSpeed = () => (rockers.focus ? Math.round(clamp(rockers.focus) * config.focus_most) : 0);

function sendFocus(speed, cam = camera) {
  if (refused() || (lastFocus.get(cam) || 0) === speed) return;
  lastFocus.set(cam, speed);
  focusChannel.send({ camera: cam, speed });
}

// Stops what this page drives on the camera, as letting go does.
function stopCamera(cam) {
  if ((lastMove.get(cam) || '0 0 0') !== '0 0 0') {
    lastMove.set(cam, '0 0 0');
    moveChannel.send({ camera: cam, pan: 0, tilt: 0, zoom: 0 });
  }
  if ((lastFocus.get(cam) || 0) !== 0) {
    lastFocus.set(cam, 0);
    focusChannel.send({ camera: cam, speed: 0 });
  }
}

// ptzhost stopped these drives while it did not hear the page: they are no
// longer what the page last asked, and what the page still holds is asked
// for again.
function stoppedWhileQuiet(answer) {
  const stopped = Array.isArray(answer?.stopped) ? answer.stopped : [];
  for (const s of stopped) {
    if (s.movement) lastMove.delete(s.camera);
    if (s.focus) lastFocus.delete(s.camera);
  }
  if (stopped.length === 0) return;
  $('pad-refusal').textContent = `stopped by ptzhost: it did not hear this page for ${config.lapse_ms} ms`;
  if (stopped.some((s) => s.camera === camera)) {
    sendMove();
    sendFocus(focusSpeed());
  }
}

function letGoOfEverything() {
  pad.held = false;
  rockers.zoom = null;
  rockers.focus = null;
  stick.pan = stick.tilt = stick.zoom = 0;
  for (const cam of lastMove.keys()) stopCamera(cam);
  for (const cam of lastFocus.keys()) stopCamera(cam);
  drawPad();
}

// The pad: the speed grows with the distance from the centre.
function padPoint(event) {
  const box = $('pad').getBoundingClientRect();
  const x = clamp(((event.clientX - box.left) / box.width) * 2 - 1);
  const y = clamp(1 - ((event.clientY - box.top) / box.height) * 2);
  pad.x = Math.abs(x) < PAD_CENTRE ? 0 : x;
  pad.y = Math.abs(y) < PAD_CENTRE ? 0 : y;
}

function drawPad() {
  const el = $('pad');
  el.classList.toggle('held', pad.held);
  const x = pad.held ? pad.x : stick.pan;
  const y = pad.held ? pad.y : stick.tilt;
  $('pad-dot').style.left = `${50 + x * 50}%`;
  $('pad-dot').style.top = `${50 - y * 50}%`;
}

function holdPad() {
  const el = $('pad');
  el.addEventListener('pointerdown', (e) => {
    el.setPointerCapture(e.pointerId);
    pad.held = true;
    padPoint(e);
    drawPad();
    sendMove();
  });
  el.addEventListener('pointermove', (e) => {
    if (!pad.held) return;
    padPoint(e);
    drawPad();
    sendMove();
  });
  const release = () => {
    if (!pad.held) return;
    pad.held = false;
    pad.x = pad.y = 0;
    drawPad();
    sendMove();
  };
  el.addEventListener('pointerup', release);
  el.addEventListener('pointercancel', release);
  el.addEventListener('lostpointercapture', release);
}

// A rocker: left of its centre one way, right the other, faster towards
// its ends; 0 when let go.
function holdRocker(id, changed) {
  const el = $(id);
  const read = (e) => {
    const box = el.getBoundingClientRect();
    return clamp(((e.clientX - box.left) / box.width) * 2 - 1);
  };
  const [minus, plus] = Array.from(el.children, (c) => c.textContent);
  const tell = (v) => {
    el.setAttribute('aria-valuenow', String(v === null ? 0 : Math.round(v * 100)));
    el.setAttribute('aria-valuetext', !v ? 'stopped' : `${v < 0 ? minus : plus} at ${Math.round(Math.abs(v) * 100)} %`);
    changed(v);
  };
  el.addEventListener('pointerdown', (e) => {
    el.setPointerCapture(e.pointerId);
    el.classList.add('held');
    tell(read(e));
  });
  el.addEventListener('pointermove', (e) => { if (el.classList.contains('held')) tell(read(e)); });
  const release = () => {
    if (!el.classList.contains('held')) return;
    el.classList.remove('held');
    tell(null);
  };
  el.addEventListener('pointerup', release);
  el.addEventListener('pointercancel', release);
  el.addEventListener('lostpointercapture', release);
  return tell;
}

function execute(path, body, control, what) {
  const out = control.closest('.buttons').querySelector('output.refusal');
  if (refused()) {
    out.textContent = `${what} not sent: ${link.why}`;
    return Promise.resolve();
  }
  return post(path, Object.assign({ camera }, body))
    .then(() => refusal(out, null, what), (e) => refusal(out, e, what));
}

function presetButtons() {
  for (const action of ['recall', 'store']) {
    const row = $(action);
    for (let n = config.preset_first; n <= config.preset_last; ++n) {
      const b = document.createElement('button');
      b.type = 'button';
      b.id = `${action}-${n}`;
      b.textContent = String(n);
      b.title = `${action} preset ${n}`;
      b.setAttribute('aria-label', `${action} preset ${n}`);
      b.addEventListener('click', () => execute('/api/preset', { action, number: n }, b, `${action} preset ${n}`));
      row.appendChild(b);
    }
  }
}

// A frame that puts a camera in standby (power off, 8x 01 04 00 03 FF, or
// to every camera at 88) leaves the send box only once the operator has
// confirmed it with the box's own button: the Enter that sent the line
// does not, and the focus goes to "cancel".
let confirmedLine = null;
function standbyOf(line) {
  const m = /^send ([0-9a-f ]+)$/i.exec(line);
  const frame = m && /^8([1-8])01040003FF$/.exec(m[1].replace(/ /g, '').toUpperCase());
  if (!frame) return null;
  return frame[1] === '8' ? 'every camera' : `the camera at address ${frame[1]}`;
}
function askToConfirm(line, standby) {
  $('line-confirm-text').textContent = `${line.slice(5)} puts ${standby} in standby (power off): send it?`;
  $('line-confirm').hidden = false;
  $('line-confirm').dataset.line = line;
  $('line-answer').className = '';
  $('line-answer').textContent = 'not sent: waiting for your word';
  $('line-confirm-cancel').focus();
}
function wireConfirm() {
  const box = $('line-confirm');
  const dismiss = (why) => {
    if (box.hidden) return;
    box.hidden = true;
    confirmedLine = null;
    $('line-answer').textContent = why;
  };
  $('line-confirm-send').addEventListener('click', () => {
    confirmedLine = box.dataset.line;
    $('line').value = confirmedLine;
    $('line-form').requestSubmit();
    $('line').focus();
  });
  $('line-confirm-cancel').addEventListener('click', () => { dismiss('not sent'); $('line').focus(); });
  box.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') { dismiss('not sent'); $('line').focus(); }
  });
  $('line').addEventListener('input', () => dismiss(''));
}

function wireButtons() {
  wireConfirm();
  for (const group of document.querySelectorAll('.controls .buttons')) {
    const out = document.createElement('output');
    out.className = 'refusal';
    out.setAttribute('role', 'status');
    group.appendChild(out);
  }
  const button = (id, path, body, what) => $(id).addEventListener('click', () => execute(path, body, $(id), what));
  button('focus-auto', '/api/focus', { mode: 'auto' }, 'focus auto');
  button('focus-manual', '/api/focus', { mode: 'manual' }, 'focus manual');
  button('iris-up', '/api/iris', { value: 1 }, 'iris up');
  button('iris-down', '/api/iris', { value: -1 }, 'iris down');
  button('iris-reset', '/api/iris', { value: 0 }, 'iris reset');
  const select = $('camera');
  for (let n = 1; n <= config.cameras; ++n) {
    const o = document.createElement('option');
    o.value = String(n);
    o.textContent = String(n);
    select.appendChild(o);
  }
  select.disabled = config.cameras === 1;
  select.addEventListener('change', () => {
    // What the previous camera was doing stops before the next one is driven.
    const previous = camera;
    letGoOfEverything();
    stopCamera(previous);
    camera = Number(select.value);
    chooseCamera(camera);
  });
  $('line-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    // As the script's parser gives it back in the frame's note.
    const line = $('line').value.replace(/#.*/, '').trim().replace(/\s+/g, ' ');
    const out = $('line-answer');
    if (!line) return;
    if (refused()) {
      out.className = 'bad';
      out.textContent = `not sent: ${link.why}`;
      return;
    }
    const standby = standbyOf(line);
    if (standby && confirmedLine !== line) {
      askToConfirm(line, standby);
      return;
    }
    confirmedLine = null;
    $('line-confirm').hidden = true;
    out.className = '';
    out.textContent = '...';
    try {
      sendBox.asked = line;
      await post('/api/line', { camera, line });
      if (sendBox.asked === line) out.textContent = 'sent; waiting for the answer';
    } catch (err) {
      sendBox.asked = null;
      out.className = 'bad';
      out.textContent = err.message;
    }
  });
}

function connect() {
  followEventsShared('/api/events', `ptzhost events ${location.host}`, show, (up, why = '') => {
    link.up = up;
    link.why = up ? '' : why;
    drawConnection();
    // Nothing the page holds may go on moving unseen.
    if (!up) letGoOfEverything();
  }, (record) => record.event === 'status');
}

async function start() {
  config = await getJson('/api/session');
  if (config.start) show(config.start);
  presetButtons();
  wireButtons();
  holdPad();
  const keys = {
    pad, rockers, config, drawPad, sendMove, letGoOfEverything,
    tellZoom: holdRocker('zoom', (v) => { rockers.zoom = v; sendMove(); }),
    tellFocus: holdRocker('focus', (v) => { rockers.focus = v; sendFocus(focusSpeed()); }),
  };
  keysOn($('pad'), 'pad', keys);
  keysOn($('zoom'), 'zoom', keys);
  keysOn($('focus'), 'focus', keys);
  link.answeredAt = performance.now();
  setInterval(() => {
    post('/api/heartbeat', {}).then((answer) => {
      link.answeredAt = performance.now();
      stoppedWhileQuiet(answer);
    }, () => {});
    drawConnection();
  }, config.heartbeat_ms);
  // Closing or hiding the page lets go: what it holds stops at once,
  // before the heartbeat would lapse. A keepalive request outlives the page.
  const release = () => fetch('/api/release', {
    method: 'POST', keepalive: true, headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ client }),
  }).catch(() => {});
  window.addEventListener('pagehide', () => { letGoOfEverything(); release(); });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') { letGoOfEverything(); release(); }
  });
  window.addEventListener('blur', () => { if (pad.held) letGoOfEverything(); });
  connect();
  const gamepad = { stick, config, drawPad, sendMove, execute };
  setInterval(() => pollGamepad(gamepad), GAMEPAD_READ_MS);
  document.body.dataset.ready = 'true';
}

start().catch((e) => {
$('connection').textContent = `cannot reach ptzhost: ${e.message}`;
$('connection').className = 'connection';
});
