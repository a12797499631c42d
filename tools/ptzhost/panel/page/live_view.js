// The control page's live view: ptzhost's records, as --json writes them,
// in the log, the status of each camera, the camera link's badge and the
// answer to the send box's line. The controls are in panel.js.
import { showPosition } from '/position.js';

const LOG_LINES = 400;
const $ = (id) => document.getElementById(id);

// The line the send box waits for the answer to; null when it waits for none.
export const sendBox = { asked: null };

const hex = (s) => s || '';
// A frame's class is the fate ptzhost decided for it, as its frame_end
// record says; a reply is only on its way, or answers no frame.
const FATE_CLASS = {
  completed: 'completion', error: 'error', cancelled: 'cancelled', unanswered: 'unanswered',
  'cut off': 'unanswered', 'not waited for': 'unanswered', ambiguous: 'error',
};
function replyClass(reply) {
  return reply.stray ? 'error' : 'ack';
}
function replyText(reply) { return `${hex(reply.bytes)} ${reply.meaning}`; }
const seconds = (ms) => (ms / 1000).toFixed(3).padStart(8, ' ');
// Why a frame ended as it did, from its frame_end record: the reply missing
// after how long a wait and what ended the wait, or who cancelled it.
function frameEndWhy(record) {
  if (record.missing) return `no ${record.missing} after ${record.waited_ms} ms (${record.wait_ended})`;
  if (record.fate === 'cancelled' && record.cancelled_by === 'camera') return 'by the camera';
  return '';
}

function logLine(record) {
  const cam = record.camera ? `camera ${record.camera} ` : '';
  switch (record.event) {
    case 'start':
      $('link').textContent = `${record.models.join(', ')} on ${record.camera}, tick ${record.interval_ms} ms`;
      return ['start', `ptzhost ${record.version}: ${record.camera}`];
    case 'call': {
      const from = record.line ? `line ${record.line}` : record.source;
      return ['call', `${cam}${from} ${record.command} => ${record.function}(${record.args.join(', ')}) = ` +
                      `${record.result} ${record.result_name}`];
    }
    case 'frame': {
      const replies = record.replies.map(replyText).join('; ');
      const worst = record.replies.map(replyClass).find((c) => c !== 'ack' && c !== 'completion') ||
                    (record.replies.length ? replyClass(record.replies[record.replies.length - 1]) : 'frame');
      answerLine(record);
      return [worst, `${cam}tick ${record.tick} ${record.bytes} ${record.meaning}` +
                     (replies ? `  <- ${replies}` : '') + (record.note ? `  (${record.note})` : '')];
    }
    case 'reply':
      answerReply(record);
      return [replyClass(record), `${cam}reply ${replyText(record)}` +
              (record.tick === null ? '  (no frame waiting for it)' : `  for tick ${record.tick} (${record.frame})`)];
    case 'frame_end': {
      answerFrameEnd(record);
      // The reply that ended a frame already shows a completion, error or the run's cancel.
      if (record.fate === 'completed' || record.fate === 'no reply expected' || record.fate === 'error' ||
          (record.fate === 'cancelled' && record.cancelled_by !== 'camera')) return null;
      const why = frameEndWhy(record);
      return [FATE_CLASS[record.fate] || 'error',
              `${cam}${record.fate} tick ${record.tick} (${record.frame})${why ? `: ${why}` : ''}`];
    }
    case 'warning':
      return ['error', `warning: ${record.message}`];
    case 'link':
      showCameraLink(record.state !== 'back');
      return [record.state === 'back' ? 'end' : 'error', `link ${record.state}: ${record.message}`];
    case 'ticks_skipped':
      return ['error', `${record.ticks} ticks skipped`];
    case 'end':
      return ['end', `end: ${record.ticks} ticks, ${record.frames} frames sent, ${record.completed} completed, ` +
                     `${record.errors} errors, ${record.unanswered} unanswered`];
    case 'error':
      return ['error', record.message];
    default:
      return null;
  }
}

// The send box shows the answer to its line: the frame that left with a
// note naming the page's line, the replies that answer that frame, and the
// frame's end as ptzhost decided it, from its frame_end record.
let lineFrame = null;
const GOOD_ENDS = new Set(['completed', 'no reply expected']);
function answerLine(frame) {
  if (sendBox.asked === null || !frame.note || !frame.note.endsWith(`: ${sendBox.asked}`)) return;
  lineFrame = frame.id;
  sendBox.asked = null;
  $('line-answer').className = '';
  $('line-answer').textContent = `${frame.bytes} ${frame.meaning}` +
    (frame.replies.length ? `  <- ${frame.replies.map(replyText).join('; ')}` : '');
}
function answerReply(reply) {
  if (lineFrame === null || reply.frame_id !== lineFrame) return;
  $('line-answer').textContent += `; ${replyText(reply)}`;
}
function answerFrameEnd(record) {
  if (lineFrame === null || record.frame_id !== lineFrame) return;
  const why = frameEndWhy(record);
  const out = $('line-answer');
  out.textContent += `; ended: ${record.fate}${why ? `, ${why}` : ''}`;
  out.className = GOOD_ENDS.has(record.fate) ? '' : 'bad';
}

let status = null;
let chosen = 1;
function drawStatus() {
  const box = $('status');
  box.textContent = '';
  if (!status) return;
  for (const c of status.cameras) {
    const el = document.createElement('div');
    el.className = 'cam' + (c.camera === chosen ? ' chosen' : '');
    el.dataset.camera = String(c.camera);
    const waiting = document.createElement('span');
    waiting.className = c.waiting.length ? 'waiting' : '';
    waiting.textContent = `${c.waiting.length} waiting`;
    el.append(`camera ${c.camera}: pan ${c.pan} tilt ${c.tilt} zoom ${c.zoom}, focus ${c.focus}, `, waiting);
    if (c.unanswered) {
      const lost = document.createElement('span');
      lost.className = 'bad';
      lost.textContent = `, ${c.unanswered} unanswered`;
      el.append(lost);
    }
    el.title = c.waiting.length ? `frames waiting: ${c.waiting.join(', ')}` : '';
    box.appendChild(el);
  }
}

// The camera the page drives, marked in the status.
export function chooseCamera(number) {
  chosen = number;
  drawStatus();
}

// ptzhost's link to the camera, told apart from the page's link to ptzhost.
function showCameraLink(away) {
  const badge = $('camera-link');
  badge.textContent = away ? 'the camera is away: ptzhost reconnects' : 'camera connected';
  badge.className = away ? 'connection' : 'connection up';
}

export function show(record) {
  if (record.event === 'status') {
    if (record.link) showCameraLink(record.link === 'away');
    status = record;
    drawStatus();
    return;
  }
  if (showPosition(record)) return;
  const line = logLine(record);
  if (!line) return;
  const log = $('log');
  const li = document.createElement('li');
  li.className = line[0];
  const time = document.createElement('span');
  time.className = 'time';
  time.textContent = record.time_ms !== undefined ? seconds(record.time_ms) : '';
  li.append(time, line[1]);
  const atBottom = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  log.appendChild(li);
  while (log.children.length > LOG_LINES) log.removeChild(log.firstChild);
  if (atBottom) log.scrollTop = log.scrollHeight;
}
