// Where each camera points: its pan/tilt range with the point it aims at and
// the field of view of its zoom, drawn as camsim's page draws them, from
// the position records ptzhost makes of the answers to its position
// inquiries. A reading older than the session's stale_ms is marked stale,
// its age counted from when the page got it. The inquiries' own frames and
// replies stay out of the page's log unless one of them fails.
import { getJson } from '/events.js';
import { element, pointAt, rangeDrawing } from '/range.js';

const session = getJson('/api/session').then((s) => s.position);
const cameras = new Map(); // camera number -> its card and readings
const pollFrames = new Set(); // ids of the position inquiries' frames
const POLL_NOTE = 'from the host: position: ';
const STALE_CHECK_MS = 100;

function card(number, range) {
    let c = cameras.get(number);
    if (c) return c;
    const box = element('figure', { class: 'position', 'data-camera': number });
    const drawing = rangeDrawing(range, number);
    const caption = element('figcaption');
    const aim = element('span', { class: 'points' }, 'not read yet');
    const view = element('span', { class: 'field' });
    const age = element('span', { class: 'age' });
    caption.append(element('span', {}, `camera ${number}: `), aim, view, age);
    box.append(drawing.svg, caption);
    const list = document.getElementById('positions');
    const after = [...list.children].find((e) => Number(e.dataset.camera) > number);
    list.insertBefore(box, after || null);
    list.hidden = false;
    c = { box, drawing, aim, view, age, range, panTilt: null, fieldOfView: null, panTiltAt: 0, zoomAt: 0 };
    cameras.set(number, c);
    return c;
}

function draw(c) {
    if (!c.panTilt) return;
    const { pan, tilt } = c.panTilt;
    pointAt(c.drawing, c.range, pan, tilt, c.fieldOfView);
    c.aim.textContent = `pan ${pan.toFixed(2)}°, tilt ${tilt.toFixed(2)}°`;
    if (c.fieldOfView) {
        c.view.textContent = `, field of view ${c.fieldOfView.horizontal.toFixed(1)}° × ${c.fieldOfView.vertical.toFixed(1)}°`;
    }
}

const secondsAgo = (ms) => `${(ms / 1000).toFixed(1)} s ago`;

function markStale(staleMs) {
    const now = performance.now();
    for (const c of cameras.values()) {
        if (!c.panTilt) continue;
        const old = now - c.panTiltAt;
        const stale = old > staleMs;
        c.box.classList.toggle('stale', stale);
        c.box.dataset.stale = String(stale);
        const zoomOld = c.fieldOfView ? now - c.zoomAt : 0;
        c.age.textContent = stale ? `: stale, read ${secondsAgo(old)}` :
            zoomOld > staleMs ? ` (zoom read ${secondsAgo(zoomOld)})` : '';
    }
}

async function position(record) {
    const range = await session;
    const c = card(record.camera, range);
    const now = performance.now();
    if (record.pan_degrees !== undefined) {
        c.panTilt = { pan: record.pan_degrees, tilt: record.tilt_degrees };
        c.panTiltAt = now;
    }
    if (record.field_of_view !== undefined) {
        c.fieldOfView = record.field_of_view;
        c.zoomAt = now;
    }
    draw(c);
    markStale(range.stale_ms);
}

// Takes the position records, and the inquiries' own frames, replies and
// ends; true when the record is the poll's alone and the log need not show
// it. A poll frame that does not complete is left to the log.
export function showPosition(record) {
    switch (record.event) {
        case 'position':
            position(record);
            return true;
        case 'frame':
            if (!record.note || !record.note.startsWith(POLL_NOTE)) return false;
            pollFrames.add(record.id);
            return true;
        case 'reply':
            return pollFrames.has(record.frame_id) && !record.stray;
        case 'frame_end': {
            if (!pollFrames.delete(record.frame_id)) return false;
            return record.fate === 'completed';
        }
        default:
            return false;
    }
}

session.then((s) => setInterval(() => markStale(s.stale_ms), STALE_CHECK_MS));
