// ptzbridge's live view: the camera line (present or away, the message on
// it), a card per controller (where it came in, the camera it sees, its
// counts, its messages waiting, the time its messages spend in the bridge
// and the camera's own time), the report cards, the last traffic and the
// notes. Drawn from the state records of /events (the first one comes at
// once), each a whole state as GET /state answers it. Nothing here sends
// anything to the bridge.
import { followEvents, getJson } from './events.js';
import { element } from './range.js';
import { drawReportCards } from './cards.js';

const seconds = (ms) => (ms / 1000).toFixed(3);
const ms = (n) => (n === null || n === undefined ? '–' : `${n} ms`);
let paused = false;
let lastTraffic = [];

function sees(c) {
    return c.camera ? `camera ${c.camera} as address 1` : 'the chain, addresses as they are';
}

function controllerCard(c) {
    const card = element('article', { class: `card controller ${c.connected ? 'connected' : 'gone'}`, 'data-name': c.name });
    const title = element('h3');
    title.append(element('span', { class: 'mono name' }, c.name),
        element('span', { class: `state ${c.connected ? 'connected' : 'gone'}` }, c.connected ? 'connected' : 'gone'));
    const facts = element('dl', { class: 'facts' });
    const fact = (label, value, cls) => facts.append(element('dt', {}, label), element('dd', cls ? { class: cls } : {}, value));
    const n = c.counts;
    fact('transport', c.transport, 'transport');
    fact('came in on', c.listener || '?');
    fact('sees', sees(c), 'sees');
    fact('waiting', c.connected ? `${c.waiting} message${c.waiting === 1 ? '' : 's'}` : '–', 'waiting');
    fact('messages', `${n.messages} taken, ${n.forwarded} forwarded, ${n.replies} replies (${n.unowned} unowned)`, 'counts');
    const trouble = [['garbage', n.garbage], ['refused', n.refused], ['overflow', n.overflow],
        ['replies dropped', n.replies_dropped], ['unanswered', n.timeouts], ['resets', n.resets],
        ['not executable while away', n.unavailable], ['abandoned', n.abandoned]].filter(([, v]) => v > 0);
    fact('also', trouble.length ? trouble.map(([k, v]) => `${v} ${k}`).join(', ') : 'nothing else', 'trouble');
    const latency = element('div', { class: 'latency', role: 'table', 'aria-label': `latency of ${c.name}` });
    const cell = (text, cls) => element('span', { role: 'cell', ...(cls ? { class: cls } : {}) }, text);
    const row = (...cells) => {
        const r = element('div', { role: 'row', style: 'display: contents' });
        r.append(...cells);
        latency.append(r);
    };
    row(...['hop', 'last', 'p50', 'p99'].map((h) => element('span', { role: 'columnheader' }, h)));
    for (const [label, key] of [['in the bridge', 'bridge_ms'], ['camera', 'camera_ms']]) {
        const l = c[key];
        row(element('span', { role: 'rowheader' }, `${label} (${l.samples})`),
            cell(ms(l.last), `${key} last`), cell(ms(l.p50), `${key} p50`), cell(ms(l.p99), `${key} p99`));
    }
    card.append(title, facts, latency);
    return card;
}

function drawCamera(state) {
    const cam = state.camera;
    const s = document.getElementById('camera-state');
    s.textContent = cam.state === 'away' ? `away (${seconds(cam.away_ms ?? 0)} s)` : cam.state;
    s.className = `state ${cam.state}`;
    document.getElementById('camera').dataset.state = cam.state;
    document.getElementById('camera-endpoint').textContent = cam.endpoint + (cam.lost ? `, lost ${cam.lost} time${cam.lost === 1 ? '' : 's'}` : '');
    const addressed = cam.addressed.length ? `addressed ${cam.addressed.join(', ')}` : 'none addressed yet';
    document.getElementById('camera-chain').textContent =
        cam.chain ? `${cam.chain} camera${cam.chain === 1 ? '' : 's'}, ${addressed}` : addressed;
    const onLine = document.getElementById('on-line');
    if (cam.on_line) {
        onLine.replaceChildren(element('span', { class: 'mono' }, cam.on_line.bytes),
            document.createTextNode(` ${cam.on_line.meaning}, from ${cam.on_line.controller || 'the bridge'}, for ${cam.on_line.for_ms} ms`));
    } else {
        onLine.textContent = 'nothing';
    }
    const waiting = state.controllers.filter((c) => c.connected && c.waiting > 0);
    document.getElementById('waiting-all').textContent = waiting.length === 0 ? 'nothing'
        : waiting.map((c) => `${c.waiting} from ${c.name}`).join(', ');
    document.getElementById('listening').textContent = state.listening.join('; ');
    document.getElementById('camera-counts').textContent =
        `${cam.unowned} replies nobody owned, ${cam.camera_garbage} no reply, ${cam.timeouts} messages unanswered`;
}

function drawControllers(list) {
    const live = list.filter((c) => c.connected).length;
    document.getElementById('controller-count').textContent = `(${live} connected${list.length > live ? `, ${list.length - live} gone` : ''})`;
    const box = document.getElementById('controllers');
    if (list.length === 0) {
        box.replaceChildren(element('p', { class: 'muted' }, 'no controller has connected yet'));
        return;
    }
    box.replaceChildren(...list.map(controllerCard));
}

function drawCards(cards) {
    const box = document.getElementById('cards');
    if (!Array.isArray(cards) || cards.length === 0) {
        box.replaceChildren(element('p', { class: 'muted empty' }, 'no report cards yet'));
        return;
    }
    drawReportCards(box, cards);
}

function drawTraffic(traffic) {
    lastTraffic = traffic;
    if (paused) {
        return;
    }
    const rows = traffic.slice().reverse().map((t) => {
        const bad = ['garbage', 'overflow', 'outbox-full', 'timeout', 'undelivered', 'camera-garbage'].includes(t.event);
        const lost = ['unavailable', 'abandoned'].includes(t.event);
        const tr = element('tr', { class: bad ? 'refused' : lost ? 'lost' : '', 'data-event': t.event });
        tr.append(element('td', { class: 'mono' }, seconds(t.t_ms)), element('td', {}, t.event),
            element('td', { class: 'mono' }, t.controller || (t.event === 'forwarded' || t.event === 'reply' ? 'the bridge' : '')),
            element('td', { class: 'bytes' }, t.bytes), element('td', {}, t.meaning),
            element('td', { class: 'mono' }, t.bridge_ms === null ? '' : `${t.bridge_ms} ms`),
            element('td', { class: 'mono' }, t.camera_ms === null ? '' : `${t.camera_ms} ms`),
            element('td', {}, t.sequence !== undefined ? `sequence ${t.sequence}${t.detail ? `; ${t.detail}` : ''}` : t.detail));
        return tr;
    });
    document.querySelector('#traffic tbody').replaceChildren(...rows);
}

function drawNotes(notes) {
    document.getElementById('notes').replaceChildren(...notes.slice().reverse().map((n) =>
        element('li', { 'data-event': n.event }, `${seconds(n.t_ms)}  ${n.text}`)));
}

let lastTime = -1;
function drawState(state) {
    if (state.time_ms < lastTime) {
        return; // an older answer than what is shown
    }
    lastTime = state.time_ms;
    const live = state.controllers.filter((c) => c.connected).length;
    document.getElementById('summary').textContent =
        `camera ${state.camera.endpoint} ${state.camera.state}, ${live} controller${live === 1 ? '' : 's'}`;
    drawCamera(state);
    drawControllers(state.controllers);
    drawCards(state.cards);
    drawTraffic(state.traffic);
    drawNotes(state.notes);
    document.body.dataset.stateTime = state.time_ms;
}

function setConnection(up, why) {
    const c = document.getElementById('connection');
    c.classList.toggle('up', up);
    c.textContent = up ? 'live' : why ? `not connected: ${why}` : 'not connected';
}

document.getElementById('pause').addEventListener('click', (e) => {
    paused = !paused;
    e.target.setAttribute('aria-pressed', String(paused));
    drawTraffic(lastTraffic);
});

followEvents('/events', (record) => {
    if (record.event === 'state') {
        drawState(record);
    }
}, setConnection);
getJson('/state').then(drawState).catch(() => {});
