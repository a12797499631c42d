// The page's side of the web layer: the event stream, read as JSON records,
// reconnected when it drops, and small JSON requests. Shared by the tools'
// pages; served at /events.js.

// How often a page whose stream the server refused asks again.
const REFUSED_RETRY_MS = 5000;

// Calls onRecord(record) for each JSON record of the stream at path, and
// onConnection(up, why) as the stream opens (true) and drops (false). The
// browser's EventSource reconnects by itself after a drop. A server that
// refuses the stream (503 past its limit of streams) makes EventSource
// give up without a word: the server's reason is fetched and given as
// why, and the stream is asked for again every REFUSED_RETRY_MS. A record
// that is not JSON is skipped.
export function followEvents(path, onRecord, onConnection = () => {}) {
    const open = () => {
        const source = new EventSource(path);
        source.onopen = () => onConnection(true);
        source.onerror = () => {
            if (source.readyState !== EventSource.CLOSED) {
                onConnection(false);
                return;
            }
            refusal(path).then((why) => {
                onConnection(false, why || '');
                setTimeout(open, why === '' ? 0 : REFUSED_RETRY_MS);
            });
        };
        source.onmessage = (e) => {
            let record;
            try {
                record = JSON.parse(e.data);
            } catch {
                return;
            }
            onRecord(record);
        };
    };
    open();
}

// Why the server refuses the stream at path: its "error" text; '' when it
// no longer does (the stream that answers is let go at once); null when
// nothing answers.
async function refusal(path) {
    const stop = new AbortController();
    try {
        const r = await fetch(path, { cache: 'no-store', signal: stop.signal });
        if (r.ok) return '';
        const json = await r.json().catch(() => ({}));
        return json.error || `HTTP ${r.status}`;
    } catch {
        return null;
    } finally {
        stop.abort();
    }
}

// followEvents for every page of this server open in the browser at once,
// on one stream: a browser keeps six connections to a server, and a stream
// held by each page would leave the sixth page's requests no connection
// and a seventh page none to load by. The page that holds the Web Lock
// named name (the first, then the oldest left once it closes) follows the
// stream and hands each record and each change of the connection to the
// others on a BroadcastChannel of that name. A page that joins is handed
// the connection's state and the last record that kept(record) took (a
// snapshot the server sends each new stream first). Records published
// while the lead passes from a closed page to the next are not seen.
// Without Web Locks (a page served over plain HTTP beyond the loopback is
// not a secure context) each page follows a stream of its own. Returns
// 'shared' or 'own'.
export function followEventsShared(path, name, onRecord, onConnection = () => {}, kept = () => false) {
    if (!globalThis.navigator?.locks || typeof BroadcastChannel !== 'function') {
        followEvents(path, onRecord, onConnection);
        return 'own';
    }
    const channel = new BroadcastChannel(name);
    let leading = false;
    let connection = null; // the leader's: { up, why }
    let last = null;       // the leader's: the last record kept() took
    channel.onmessage = ({ data }) => {
        if (leading) {
            if (data.type !== 'hello') return;
            if (connection) channel.postMessage(Object.assign({ type: 'connection' }, connection));
            if (last) channel.postMessage({ type: 'record', record: last });
        } else if (data.type === 'connection') {
            onConnection(data.up, data.why);
        } else if (data.type === 'record') {
            onRecord(data.record);
        }
    };
    channel.postMessage({ type: 'hello' });
    // The lock is held until the page goes: the request never settles.
    navigator.locks.request(name, () => new Promise(() => {
        leading = true;
        followEvents(path, (record) => {
            if (kept(record)) last = record;
            channel.postMessage({ type: 'record', record });
            onRecord(record);
        }, (up, why = '') => {
            connection = { up, why };
            channel.postMessage(Object.assign({ type: 'connection' }, connection));
            onConnection(up, why);
        });
    }));
    return 'shared';
}

// GET path as JSON; throws an Error with the server's "error" text on a
// status other than 2xx.
export async function getJson(path) {
    return answer(await fetch(path, { cache: 'no-store' }));
}

// POST body (an object) as JSON; the answer as getJson's.
export async function postJson(path, body) {
    return answer(await fetch(path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
    }));
}

async function answer(response) {
    const json = await response.json().catch(() => ({}));
    if (!response.ok) {
        throw new Error(json.error || `HTTP ${response.status}`);
    }
    return json;
}
