// The control page's gamepad. `page` gives the stick's state it writes,
// the session's config, and the page's calls that draw the pad, send the
// movement and recall a preset.
const $ = (id) => document.getElementById(id);
const DEAD_ZONE = 0.15;      // of a stick's travel, read as 0
const deadZone = (v, dead) => (Math.abs(v) < dead ? 0 : Math.sign(v) * (Math.abs(v) - dead) / (1 - dead));

// The gamepad: the left stick pans and
// tilts, the right stick's vertical axis zooms, buttons 0-5 recall.
function readGamepad(page) {
  const { stick, config } = page;
  const pads = navigator.getGamepads ? Array.from(navigator.getGamepads() || []) : [];
  const gp = pads.find((p) => p && p.connected !== false);
  const badge = $('gamepad');
  if (!gp) {
    if (stick.id) {
      stick.id = '';
      stick.pan = stick.tilt = stick.zoom = 0;
      badge.textContent = 'no gamepad';
      badge.className = 'badge off';
      page.drawPad();
      page.sendMove();
    }
    return;
  }
  if (stick.id !== gp.id) {
    stick.id = gp.id;
    badge.textContent = `gamepad: ${gp.id || 'connected'}`;
    badge.className = 'badge on';
  }
  const axis = (i) => deadZone(Number(gp.axes[i] || 0), DEAD_ZONE);
  stick.pan = axis(0);
  stick.tilt = -axis(1);
  stick.zoom = -axis(3);
  const first = config.preset_first;
  const count = Math.min(6, config.preset_last - first + 1);
  for (let i = 0; i < count; ++i) {
    const b = gp.buttons[i];
    const pressed = Boolean(b && (typeof b === 'object' ? b.pressed : b > 0.5));
    if (pressed && !stick.buttons[i]) {
      const n = first + i;
      page.execute('/api/preset', { action: 'recall', number: n }, $(`recall-${n}`), `recall preset ${n}`);
    }
    stick.buttons[i] = pressed;
  }
  page.drawPad();
  page.sendMove();
}

// Read at a steady 60 a second, not on animation frames, which a busy or
// headless browser may bunch together.
export const GAMEPAD_READ_MS = 1000 / 60;
export function pollGamepad(page) {
  if (page.config && document.visibilityState === 'visible') readGamepad(page);
}
