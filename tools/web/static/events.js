// The page's side of the web layer: the event stream, read as JSON records,
// reconnected when it drops, and small JSON requests. Shared by the tools'
// pages; served at /events.js.

// Calls onRecord(record) for each JSON record of the stream at path, and
// onConnection(true | false) as the stream opens and drops. The browser's
// EventSource reconnects by itself; a record that is not JSON is skipped.
export function followEvents(path, onRecord, onConnection = () => {}) {
    const source = new EventSource(path);
    source.onopen = () => onConnection(true);
    source.onerror = () => onConnection(false);
    source.onmessage = (e) => {
        let record;
        try {
            record = JSON.parse(e.data);
        } catch {
            return;
        }
        onRecord(record);
    };
    return source;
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
