// camsim's live view: a card per camera (where it points on its pan/tilt
// range, with the field of view of its zoom; lens, power, focus, sockets,
// drives), the last messages with their replies, and the notes. Drawn from
// the state records of /events (the first one comes at once), each a whole
// state as GET /state answers it. Every page of this camsim open in the
// browser follows one event stream (followEventsShared), so that any
// number of them leaves the browser connections to load by; a page whose
// stream camsim refuses (past its limit of streams) says why.
import { followEventsShared, getJson } from './events.js';
import { element, place, pointAt, rangeDrawing } from './range.js';
import { drawReportCards } from './cards.js';

const cards = new Map(); // camera number -> its elements

const seconds = (ms) => (ms / 1000).toFixed(3);
const hex4 = (n) => n.toString(16).toUpperCase().padStart(4, '0');

function bar(label) {
    const row = [element('span', {}, label), element('div', { class: 'bar' }), element('span', { class: 'mono' })];
    row[1].append(element('div'));
    return { row, fill: row[1].firstChild, text: row[2] };
}

function makeCard(camera) {
    const card = element('section', { class: 'camera card', 'data-camera': camera.camera });
    const title = element('h2');
    const name = element('span', {}, `Camera ${camera.camera}`);
    const address = element('span', { class: 'muted' });
    const power = element('span', { class: 'power' });
    title.append(name, address, power);
    const drawing = rangeDrawing(camera, camera.camera);
    const zoom = bar('zoom');
    const focus = bar('focus');
    const bars = element('div', { class: 'bars' });
    bars.append(...zoom.row, ...focus.row);
    const facts = element('dl', { class: 'facts' });
    const fact = (label) => {
        const dd = element('dd');
        facts.append(element('dt', {}, label), dd);
        return dd;
    };
    const c = {
        card, address, power, drawing, zoom, focus,
        position: fact('points at'),
        view: fact('field of view'),
        focusMode: fact('focus mode'),
        sockets: fact('busy sockets'),
        panTilt: fact('pan/tilt'),
        zoomDrive: fact('zoom'),
        focusDrive: fact('focus drive'),
        iris: fact('iris steps'),
        presets: fact('presets'),
        counts: fact('frames'),
    };
    card.append(title, drawing.svg, bars, facts);
    document.getElementById('cameras').append(card);
    return c;
}

function setBar(b, value, [min, max]) {
    b.fill.style.width = `${(100 * (value - min)) / (max - min)}%`;
    b.text.textContent = hex4(value);
}

function drawCamera(camera, timeMs) {
    let c = cards.get(camera.camera);
    if (!c) {
        c = makeCard(camera);
        cards.set(camera.camera, c);
    }
    const at = place(camera);
    const pan = camera.pan_degrees;
    const tilt = camera.tilt_degrees;
    const { horizontal, vertical } = camera.field_of_view;
    const d = c.drawing;
    pointAt(d, camera, pan, tilt, camera.field_of_view);
    d.aim.dataset.time = timeMs;
    const [pl, pr] = camera.pan_limits;
    const [tl, tu] = camera.tilt_limits;
    d.limits.setAttribute('x', at.x(pl));
    d.limits.setAttribute('y', at.y(tu));
    d.limits.setAttribute('width', pr - pl);
    d.limits.setAttribute('height', tu - tl);

    c.address.textContent = camera.address ? `address ${camera.address}` : 'no address';
    c.power.textContent = camera.power === 'standby' ? 'standby' : 'power on';
    c.power.classList.toggle('standby', camera.power === 'standby');
    setBar(c.zoom, camera.zoom_position, camera.zoom_range);
    setBar(c.focus, camera.focus_position, camera.focus_range);
    c.position.textContent = `pan ${pan.toFixed(2)}°, tilt ${tilt.toFixed(2)}°`;
    c.view.textContent = `${horizontal.toFixed(1)}° × ${vertical.toFixed(1)}°`;
    c.focusMode.textContent = camera.focus_mode;
    c.sockets.replaceChildren(
        ...[0, 1].map((i) => element('span', { class: i < camera.busy_sockets ? 'busy' : '' })),
        document.createTextNode(`${camera.busy_sockets} of 2`));
    c.panTilt.textContent = camera.pan_tilt;
    c.zoomDrive.textContent = camera.zoom;
    c.focusDrive.textContent = camera.focus_drive;
    c.iris.textContent = camera.iris_steps;
    const stored = camera.presets_stored.length ? camera.presets_stored.join(' ') : 'none';
    c.presets.textContent = `stored ${stored}; last recalled ${camera.last_recalled ?? 'none'}`;
    c.counts.textContent = `${camera.frames_accepted} accepted, ${camera.frames_rejected} rejected, ${camera.inquiries} inquiries`;
    const moving = !/pan stop.*tilt stop/.test(camera.pan_tilt) || camera.busy_sockets > 0;
    c.card.classList.toggle('moving', moving);
}

function drawMessages(state) {
    const body = document.querySelector('#messages tbody');
    const rows = state.messages.slice().reverse().map((m) => {
        const tr = element('tr', { class: m.waiting ? 'waiting' : '' });
        const replies = element('td', { class: 'replies' });
        for (const r of m.replies) {
            const line = element('div');
            line.append(element('span', { class: 'mono' }, r.bytes), document.createTextNode(`  ${r.meaning}`));
            replies.append(line);
        }
        if (m.waiting) {
            replies.append(element('div', { class: 'muted' }, `waiting for its ${m.waiting}`));
        } else if (!m.answered) {
            replies.append(element('div', { class: 'muted' }, 'no camera answers'));
        }
        tr.append(
            element('td', { class: 'mono' }, seconds(m.time_ms)),
            element('td', { class: 'mono' }, m.controller),
            element('td', {}, m.camera === 8 ? 'all' : String(m.camera)),
            element('td', { class: 'bytes' }, m.bytes),
            element('td', {}, m.meaning),
            replies);
        return tr;
    });
    body.replaceChildren(...rows);
    document.getElementById('unmatched').textContent =
        state.unmatched_replies ? `(${state.unmatched_replies} replies matched no message shown)` : '';
}

// The controllers' report cards, when the state has them (cards.js).
function drawControllers(controllers) {
    const section = document.getElementById('controllers');
    section.hidden = controllers === undefined;
    if (controllers !== undefined) {
        drawReportCards(document.getElementById('controller-cards'), controllers);
    }
}

let lastTime = -1;
function drawState(state) {
    if (state.time_ms < lastTime) {
        return; // an older answer than what is shown
    }
    lastTime = state.time_ms;
    const l = state.line;
    document.getElementById('line').textContent =
        `${(l.listening ?? [`${l.transport} ${l.address}`]).join(', ')}, ${l.cameras} camera${l.cameras === 1 ? '' : 's'}, ` +
        `reply delay ${l.reply_delay_ms} ms, fault ${l.fault}`;
    for (const camera of state.cameras) {
        drawCamera(camera, state.time_ms);
    }
    drawMessages(state);
    drawControllers(state.controllers);
    document.body.dataset.stateTime = state.time_ms;
}

function addNote(record) {
    const notes = document.getElementById('notes');
    notes.prepend(element('li', {}, `${seconds(record.time_ms)}  ${record.text}`));
    while (notes.children.length > 50) {
        notes.lastChild.remove();
    }
}

// The stream as the page last heard of it: up, or down with camsim's
// reason when it refused the stream ('' when nothing answered).
function setConnection(up, why = '') {
    const c = document.getElementById('connection');
    c.classList.toggle('up', up);
    c.textContent = up ? 'live' : why ? `cannot follow the camera: ${why}; this page tries again` : 'not connected';
    document.body.classList.toggle('refused', !up && why !== '');
}

followEventsShared('/events', `camsim events ${location.host}`, (record) => {
    if (record.event === 'state') {
        drawState(record);
    } else if (record.event === 'note') {
        addNote(record);
    } else if (record.event === 'end') {
        setConnection(false);
    }
}, setConnection, (record) => record.event === 'state');
getJson('/state').then(drawState).catch(() => {});
