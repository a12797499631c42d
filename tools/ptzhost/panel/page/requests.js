// The control page's requests to ptzhost: each names the page, so that
// ptzhost knows who holds what, and a channel sends one state of a kind at
// a time. The controls are in panel.js.
import { postJson } from '/events.js';

export const client = (() => {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return 'page-' + Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
})();

// Every request names the page, so that ptzhost knows who holds what.
export const post = (path, body) => postJson(path, Object.assign({ client }, body));

// One request of a kind at a time, in order: the newest state waits for
// the one in flight, and states in between are passed over. Requests on
// separate connections could otherwise overtake each other, and a stop
// arrive before the move it ends.
// A state that was refused or lost on the way (ptzhost busy, the network)
// is sent again until it gets through or a newer one takes its place: a
// stop that did not arrive must not leave the camera moving.
const RETRY_MS = 250;
// onAnswer(error | null) tells the page how each try went.
export class Channel {
  constructor(path, onAnswer) { this.path = path; this.busy = false; this.next = null; this.onAnswer = onAnswer; }
  send(body) { this.next = body; this.pump(); }
  async pump() {
    if (this.busy || this.next === null) return;
    const body = this.next;
    this.next = null;
    this.busy = true;
    let failed = false;
    try {
      await post(this.path, body);
      this.onAnswer(null);
    } catch (e) {
      failed = true;
      this.onAnswer(e);
    }
    this.busy = false;
    if (failed && this.next === null) {
      setTimeout(() => { if (this.next === null && !this.busy) this.send(body); }, RETRY_MS);
      return;
    }
    this.pump();
  }
}
// A refusal, or a request that got no answer, is shown beside the control
// that made it, until the next answer to that control.
// fetch() fails with a TypeError when no answer came at all.
export function refusal(out, error, what) {
  const why = error instanceof TypeError ? 'no answer from ptzhost' : error?.message;
  out.textContent = error ? `${what} not taken: ${why}` : '';
}
