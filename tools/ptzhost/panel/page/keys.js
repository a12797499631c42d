// The control page's keys. `page` gives what they drive: the pad and the
// rockers' state, the session's config, and the page's calls that draw the
// pad, send the movement, move the rockers and let go of everything.
const $ = (id) => document.getElementById(id);

// The keys of --interactive, on the pad and the rockers once one has the
// focus. The pad and the rockers drive while pressed, and so do their
// keys: held, an arrow (or + - n f) drives at the key speed; let go, it
// stops. [ ] change the key speed, space stops everything.
const KEY_SPEEDS = [0.125, 0.25, 0.5, 0.75, 1];
let keySpeed = 2;
const held = new Set();  // the driving keys held down: 'left', 'tele', ...
function keysDrive(page) {
  const { pad, rockers } = page;
  const s = KEY_SPEEDS[keySpeed];
  const axis = (plus, minus) => ((held.has(plus) ? 1 : 0) - (held.has(minus) ? 1 : 0)) * s;
  const panKeys = held.has('left') || held.has('right') || held.has('up') || held.has('down');
  if (panKeys || pad.keys) {
    pad.keys = panKeys;
    pad.held = panKeys;
    pad.x = axis('right', 'left');
    pad.y = axis('up', 'down');
    page.drawPad();
  }
  const zoom = axis('tele', 'wide');
  const focus = axis('near', 'far');
  if (zoom !== 0 || rockers.keyZoom) {
    rockers.keyZoom = zoom !== 0;
    page.tellZoom(zoom === 0 ? null : zoom);
  }
  if (focus !== 0 || rockers.keyFocus) {
    rockers.keyFocus = focus !== 0;
    page.tellFocus(focus === 0 ? null : focus);
  }
  page.sendMove();
}
function keyMeaning(e, on) {
  const arrows = on === 'pad' ? { ArrowLeft: 'left', ArrowRight: 'right', ArrowUp: 'up', ArrowDown: 'down' }
    : on === 'zoom' ? { ArrowLeft: 'wide', ArrowRight: 'tele' } : { ArrowLeft: 'far', ArrowRight: 'near' };
  if (arrows[e.key]) return arrows[e.key];
  const digit = /^Digit([1-6])$/.exec(e.code);
  if (digit) return { preset: Number(digit[1]), action: e.shiftKey ? 'store' : 'recall' };
  return { '+': 'tele', '=': 'tele', '-': 'wide', _: 'wide', n: 'near', f: 'far', a: 'auto', m: 'manual',
    '[': 'slower', ']': 'faster', ' ': 'stop' }[e.key];
}
export function keysOn(el, on, page) {
  el.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    const k = keyMeaning(e, on);
    if (!k) return;
    e.preventDefault();
    if (e.repeat) return;
    if (typeof k === 'object') {
      const n = k.preset;
      if (n >= page.config.preset_first && n <= page.config.preset_last) $(`${k.action}-${n}`).click();
    } else if (k === 'auto' || k === 'manual') {
      $(`focus-${k}`).click();
    } else if (k === 'slower' || k === 'faster') {
      keySpeed = Math.max(0, Math.min(KEY_SPEEDS.length - 1, keySpeed + (k === 'faster' ? 1 : -1)));
      keysDrive(page);
    } else if (k === 'stop') {
      held.clear();
      keysDrive(page);
      page.letGoOfEverything();
    } else {
      held.add(k);
      keysDrive(page);
    }
  });
  el.addEventListener('keyup', (e) => {
    const k = keyMeaning(e, on);
    if (typeof k === 'string' && held.delete(k)) keysDrive(page);
  });
  // Keys let go when the focus leaves: their keyup would go elsewhere.
  el.addEventListener('blur', () => {
    if (held.size === 0) return;
    held.clear();
    keysDrive(page);
  });
}
