// A camera's pan/tilt range as an SVG drawing: the grid in degrees, the
// limits, the field of view and the point it aims at. Shared by the tools'
// pages; served at /range.js. The range comes as [min, max] in degrees
// (pan_range, tilt_range), as camsim's state gives it.

const svgNs = 'http://www.w3.org/2000/svg';

// An element, 'svg:' names one of SVG's; its attributes, and its text.
export function element(tag, attributes = {}, text) {
    const e = tag.startsWith('svg:') ? document.createElementNS(svgNs, tag.slice(4)) : document.createElement(tag);
    for (const [k, v] of Object.entries(attributes)) {
        e.setAttribute(k, v);
    }
    if (text !== undefined) {
        e.textContent = text;
    }
    return e;
}

// The pan/tilt range in degrees, one unit per degree: x grows with pan from
// the range's left end, y with tilt downwards from its top.
export function place(range) {
    const [panMin] = range.pan_range;
    const [, tiltMax] = range.tilt_range;
    return { x: (pan) => pan - panMin, y: (tilt) => tiltMax - tilt };
}

// The drawing of camera `number` on its range: { svg, limits, view, aim }.
export function rangeDrawing(range, number) {
    const [panMin, panMax] = range.pan_range;
    const [tiltMin, tiltMax] = range.tilt_range;
    const at = place(range);
    const svg = element('svg:svg', {
        class: 'range',
        viewBox: `-16 -6 ${panMax - panMin + 24} ${tiltMax - tiltMin + 16}`,
        role: 'img',
        'aria-label': `camera ${number}: pan and tilt range`,
    });
    for (let pan = Math.ceil(panMin / 30) * 30; pan <= panMax; pan += 30) {
        svg.append(element('svg:line', { class: pan === 0 ? 'zero' : 'grid', x1: at.x(pan), x2: at.x(pan), y1: 0, y2: tiltMax - tiltMin }));
        svg.append(element('svg:text', { x: at.x(pan), y: tiltMax - tiltMin + 7, 'text-anchor': 'middle' }, `${pan}°`));
    }
    for (let tilt = Math.ceil(tiltMin / 30) * 30; tilt <= tiltMax; tilt += 30) {
        svg.append(element('svg:line', { class: tilt === 0 ? 'zero' : 'grid', x1: 0, x2: panMax - panMin, y1: at.y(tilt), y2: at.y(tilt) }));
        svg.append(element('svg:text', { x: -2, y: at.y(tilt) + 2, 'text-anchor': 'end' }, `${tilt}°`));
    }
    svg.append(element('svg:rect', { class: 'frame', x: 0, y: 0, width: panMax - panMin, height: tiltMax - tiltMin }));
    const limits = element('svg:rect', { class: 'limits' });
    const view = element('svg:rect', { class: 'view' });
    const aim = element('svg:circle', { class: 'aim', r: 2.2, id: `aim-${number}` });
    svg.append(limits, view, aim);
    return { svg, limits, view, aim };
}

// Puts the aim at (pan, tilt) and the field of view, { horizontal,
// vertical } in degrees, around it.
export function pointAt(drawing, range, pan, tilt, fieldOfView) {
    const at = place(range);
    drawing.aim.setAttribute('cx', at.x(pan));
    drawing.aim.setAttribute('cy', at.y(tilt));
    drawing.aim.dataset.pan = pan;
    drawing.aim.dataset.tilt = tilt;
    if (fieldOfView) {
        const { horizontal, vertical } = fieldOfView;
        drawing.view.setAttribute('x', at.x(pan) - horizontal / 2);
        drawing.view.setAttribute('y', at.y(tilt) - vertical / 2);
        drawing.view.setAttribute('width', horizontal);
        drawing.view.setAttribute('height', vertical);
    }
}
