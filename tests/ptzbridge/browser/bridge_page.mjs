// ptzbridge's web page in Debian's headless Chromium, driven by npm's
// puppeteer-core (which downloads no browser). First the built-in camera:
// two controllers, one on TCP that sees the chain as it is and one on UDP
// with the header that sees camera 2 as address 1, each shown with its
// transport, the camera it sees, its counts and each hop's time, their
// messages in the traffic; the report cards (none from the bridge yet, and
// a fixed card drawn by the shared renderer); a 390 px phone's view; every
// control named for a screen reader; nothing that writes. Then a TCP
// camera (camsim, its replies 300 ms late): the message on the line and
// those waiting, camsim killed (the camera away, a message answered "not
// executable") and started again on the same port (the camera back, the
// controller still connected and answered). Exit 0 when every check
// holds, 1 with the reason otherwise.
//
//   node bridge_page.mjs PTZBRIDGE CAMSIM NPM_PREFIX [--screenshot FILE.png]
//
// NPM_PREFIX is the folder puppeteer-core was installed into (npm --prefix;
// scripts/setup puts it in build/npm-puppeteer). With --screenshot the
// page of the built-in camera is also photographed for the documentation.
import dgram from 'node:dgram';
import net from 'node:net';
import { Child, launchBrowser, loadPuppeteer, sleep } from '../../ptzhost/panel/web_session.mjs';

const [bridgePath, camsimPath, prefix, ...rest] = process.argv.slice(2);
const screenshotAt = rest[0] === '--screenshot' ? rest[1] : undefined;
const updateBoundMs = 1500; // the page shows what happened within this (states come every 100 ms)

if (!bridgePath || !camsimPath || !prefix) {
    console.error('usage: node bridge_page.mjs PTZBRIDGE CAMSIM NPM_PREFIX [--screenshot FILE.png]');
    process.exit(2);
}

function fail(message) {
    throw new Error(message);
}
const ok = (what) => console.log(`ok: ${what}`);

const started = [];
function start(argv, name) {
    const child = new Child(argv, name);
    started.push(child);
    return child;
}

// A VISCA controller on TCP: send() writes a message and resolves with the
// replies up to its completion, error or answer.
function tcpController(port) {
    const socket = net.connect(port, '127.0.0.1');
    let pending = Buffer.alloc(0);
    socket.on('data', (data) => { pending = Buffer.concat([pending, data]); });
    const connected = new Promise((resolve, reject) => {
        socket.once('connect', resolve);
        socket.once('error', reject);
    });
    const hex = (b) => b.toString('hex').toUpperCase().match(/../g).join(' ');
    async function reply(timeoutMs) {
        const until = Date.now() + timeoutMs;
        for (;;) {
            const end = pending.indexOf(0xff);
            if (end >= 0) {
                const r = hex(pending.subarray(0, end + 1));
                pending = pending.subarray(end + 1);
                return r;
            }
            if (Date.now() > until) fail(`no reply within ${timeoutMs} ms`);
            await sleep(10);
        }
    }
    async function send(message, timeoutMs = 5000) {
        await connected;
        socket.write(Buffer.from(message.replace(/ /g, ''), 'hex'));
        const got = [];
        for (;;) {
            const r = await reply(timeoutMs);
            got.push(r);
            if (!/^[9A-F]0 4[0-9A-F] FF$/.test(r)) return got;
        }
    }
    return { send, socket, connected, reply, name: () => `tcp 127.0.0.1:${socket.localPort}` };
}

// A VISCA-over-IP controller: each message in the 8-byte header, its own numbers.
function udpController(port) {
    const socket = dgram.createSocket('udp4');
    let sequence = 0;
    const queue = [];
    socket.on('message', (m) => queue.push(m));
    const bound = new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
    async function send(message, type = 0x0110) {
        await bound;
        const payload = Buffer.from(message.replace(/ /g, ''), 'hex');
        const header = Buffer.alloc(8);
        header.writeUInt16BE(type, 0);
        header.writeUInt16BE(payload.length, 2);
        header.writeUInt32BE(++sequence, 4);
        socket.send(Buffer.concat([header, payload]), port, '127.0.0.1');
        // The replies up to the completion, error or answer, each with its number.
        const until = Date.now() + 5000;
        const got = [];
        for (;;) {
            while (queue.length === 0) {
                if (Date.now() > until) fail(`no UDP reply to ${message}`);
                await sleep(10);
            }
            const r = queue.shift();
            got.push(`${r.readUInt32BE(4)}: ${r.subarray(8).toString('hex').toUpperCase().match(/../g).join(' ')}`);
            if (!/^\d+: 90 4[0-9A-F] FF$/.test(got.at(-1))) return got.join(', ');
        }
    }
    return { send, socket, name: () => `udp 127.0.0.1:${socket.address().port}` };
}

async function until(page, fn, arg, what) {
    try {
        await page.waitForFunction(fn, { timeout: updateBoundMs, polling: 20 }, arg);
    } catch {
        const shown = await page.evaluate(() => document.querySelector('main').innerText);
        fail(`${what}; the page shows:\n${shown}`);
    }
    ok(what);
}

// A controller's card as the page shows it.
const card = (page, name) => page.evaluate((n) => {
    const c = [...document.querySelectorAll('article.controller')].find((a) => a.dataset.name === n);
    if (!c) return null;
    const text = (sel) => c.querySelector(sel)?.textContent ?? null;
    return {
        state: text('.state'), transport: text('dd.transport'), sees: text('dd.sees'), waiting: text('dd.waiting'),
        counts: text('dd.counts'), trouble: text('dd.trouble'),
        bridgeSamples: c.querySelector('.latency')?.innerText ?? '',
        bridgeLast: text('.bridge_ms.last'), cameraLast: text('.camera_ms.last'), cameraP99: text('.camera_ms.p99'),
    };
}, name);

async function freePort() {
    const server = net.createServer();
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address();
    await new Promise((resolve) => server.close(resolve));
    return port;
}

async function openPage(browser, url, problems) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    page.on('pageerror', (e) => problems.push(e.message));
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.getElementById('connection').classList.contains('up') &&
        document.body.dataset.stateTime !== undefined, { timeout: 10000 });
    return page;
}

// Part one: the built-in camera, two controllers.
async function builtInCamera(browser, problems) {
    const bridge = start([bridgePath, '--camera', 'sim', '--cameras', '2', '--listen', 'tcp:127.0.0.1:0',
        '--listen', 'udp:127.0.0.1:0@2', '--web', '127.0.0.1:0'], 'ptzbridge');
    const tcpPort = Number((await bridge.waitFor(/listening on tcp 127\.0\.0\.1:(\d+)\n/, 10000))[1]);
    const udpPort = Number((await bridge.waitFor(/listening on udp 127\.0\.0\.1:(\d+), camera 2 as address 1/, 10000))[1]);
    const url = (await bridge.waitFor(/web page at (http:\/\/\S+)/, 10000))[1];
    if (!url.startsWith('http://127.0.0.1:')) fail(`the page is not on the loopback: ${url}`);
    const page = await openPage(browser, url, problems);
    await until(page, () => document.querySelector('#controllers p')?.textContent === 'no controller has connected yet',
        undefined, 'no controller at first');

    const a = tcpController(tcpPort);
    const b = udpController(udpPort);
    const replies = [];
    replies.push((await a.send('81 01 04 07 02 FF')).join(', '));      // zoom tele to camera 1
    replies.push((await a.send('81 01 04 07 00 FF')).join(', '));      // zoom stop
    replies.push((await a.send('82 09 04 47 FF')).join(', '));         // camera 2's zoom position
    const u1 = await b.send('81 01 04 07 03 FF', 0x0100);              // zoom wide, to camera 2 as address 1
    const u2 = await b.send('81 09 04 47 FF');
    if (replies[0] !== '90 41 FF, 90 51 FF' || !/^A0 50/.test(replies[2]) || u1 !== '1: 90 41 FF, 1: 90 51 FF' ||
        !/^2: 90 50/.test(u2)) {
        fail(`the controllers were answered ${JSON.stringify({ replies, u1, u2 })}`);
    }
    ok('both controllers answered through the bridge');
    const tcpName = a.name();
    const udpName = b.name();
    await until(page, ([t, u]) => {
        const names = [...document.querySelectorAll('article.controller')].map((c) => c.dataset.name);
        return names.includes(t) && names.includes(u);
    }, [tcpName, udpName], `both controllers shown (${tcpName}, ${udpName})`);
    await until(page, ([t, u]) => {
        const get = (n) => [...document.querySelectorAll('article.controller')].find((c) => c.dataset.name === n);
        return get(t).querySelector('dd.counts').textContent.startsWith('3 taken, 3 forwarded') &&
            get(u).querySelector('dd.counts').textContent.startsWith('2 taken, 2 forwarded');
    }, [tcpName, udpName], 'their counts');
    const ta = await card(page, tcpName);
    const ub = await card(page, udpName);
    if (ta.transport !== 'tcp' || ta.sees !== 'the chain, addresses as they are' || ta.state !== 'connected' ||
        ta.waiting !== '0 messages' || ub.transport !== 'udp' || ub.sees !== 'camera 2 as address 1') {
        fail(`the controllers' cards: ${JSON.stringify({ ta, ub })}`);
    }
    ok('each controller with its transport, the camera it sees, connected');
    // Each hop's time: a number of ms for the last, and the samples counted
    // (3 messages in the bridge, and their 3 first answers).
    const latencyOk = (c, n) => /^\d+ ms$/.test(c.bridgeLast) && /^\d+ ms$/.test(c.cameraLast) && /^\d+ ms$/.test(c.cameraP99) &&
        c.bridgeSamples.includes(`in the bridge (${n})`) && c.bridgeSamples.includes(`camera (${n})`);
    if (!latencyOk(ta, 3) || !latencyOk(ub, 2)) fail(`the latencies: ${JSON.stringify({ ta, ub })}`);
    ok(`each hop's time: ${tcpName} in the bridge ${ta.bridgeLast}, camera ${ta.cameraLast} (p99 ${ta.cameraP99})`);

    // The traffic: the newest first, each message with its controller.
    const rows = await page.evaluate(() => [...document.querySelectorAll('#traffic tbody tr')].map((tr) =>
        [...tr.children].map((td) => td.textContent)));
    const has = (event, who, bytes) => rows.some((r) => r[1] === event && r[2] === who && r[3] === bytes);
    if (!has('forwarded', tcpName, '82 09 04 47 FF') || !has('forwarded', udpName, '82 09 04 47 FF') ||
        !has('reply', udpName, 'A0 41 FF') || !has('reply', tcpName, '90 51 FF')) {
        fail(`the traffic table: ${JSON.stringify(rows.slice(0, 12))}`);
    }
    if (!rows.find((r) => r[2] === udpName && r[1] === 'forwarded')[7].startsWith('sequence 2')) {
        fail('the UDP controller\'s message without its sequence number');
    }
    ok('the traffic names each message\'s controller, the UDP one\'s numbered');

    // The cards: the bridge's own, one for each controller: the TCP one
    // clean, the UDP one advised to RESET first, since it never did; then a
    // fixed one drawn by the shared renderer.
    await until(page, ([t, u]) => {
        const cards = [...document.querySelectorAll('#cards .report-card')];
        const of = (n) => cards.find((c) => c.querySelector('h3').textContent.startsWith(`${n}: `));
        const tc = of(t), uc = of(u);
        return tc && uc && tc.querySelector('h3').textContent.endsWith('clean') &&
            [...uc.querySelectorAll('td')].some((td) => td.textContent === 'no-reset');
    }, [tcpName, udpName], 'the bridge\'s report cards: TCP clean, UDP advised no-reset');
    const drawn = await page.evaluate(async () => {
        const { drawReportCards } = await import('/cards.js');
        const box = document.createElement('div');
        drawReportCards(box, [{
            controller: 'udp 127.0.0.1:50000', messages: 12, rules_broken: 1, times_broken: 2, advice_rules: 1, advice_times: 1,
            rules: [{ rule: 'one-message-at-a-time', severity: 'breach', count: 2,
                first: { time_ms: 1500, bytes: '81 01 04 07 02 FF', detail: 'sent before the ACK' }, advice: 'wait for the ACK' }],
            faults: { loss: 3 },
        }, { controller: 'tcp 127.0.0.1:40000', messages: 4 }]);
        return [...box.querySelectorAll('.report-card')].map((c) => ({
            title: c.querySelector('h3').textContent, verdict: c.querySelector('h3 span:last-child').className,
            cells: [...c.querySelectorAll('td')].map((td) => td.textContent), table: c.querySelector('table')?.getAttribute('aria-label') ?? null,
            faults: c.querySelector('p')?.textContent ?? null,
        }));
    });
    const want = [{
        title: 'udp 127.0.0.1:50000: 12 messages, 1 rule broken, 2 times; advice on 1 rule, 1 time', verdict: 'bad',
        cells: ['one-message-at-a-time', 'breach', '2', '1.500', '81 01 04 07 02 FF', 'sent before the ACK', 'wait for the ACK'],
        table: 'rules for udp 127.0.0.1:50000', faults: 'faults met: loss 3',
    }, { title: 'tcp 127.0.0.1:40000: 4 messages, clean', verdict: 'ok', cells: [], table: null, faults: null }];
    if (JSON.stringify(drawn) !== JSON.stringify(want)) {
        fail(`the shared renderer drew ${JSON.stringify(drawn)}`);
    }
    ok('a fixed card JSON drawn by the shared renderer (cards.js)');

    // Every control named for a screen reader, and the regions and tables too.
    const snapshot = await page.accessibility.snapshot({ interestingOnly: false });
    const unnamed = [];
    const controls = [];
    const walk = (n) => {
        if (['button', 'link', 'checkbox', 'textbox', 'combobox', 'slider', 'spinbutton', 'switch', 'table', 'region', 'img'].includes(n.role)) {
            controls.push(`${n.role} "${n.name ?? ''}"`);
            if (!n.name || !n.name.trim()) unnamed.push(n.role);
        }
        (n.children ?? []).forEach(walk);
    };
    walk(snapshot);
    if (unnamed.length > 0 || !controls.includes('button "Pause the list"')) {
        fail(`unnamed for a screen reader: ${unnamed.join(', ')} (of ${controls.join('; ')})`);
    }
    ok(`every control named for a screen reader (${controls.length}: ${controls.slice(0, 6).join('; ')}, ...)`);
    // The pause keeps the list as it is while more traffic comes.
    await page.click('#pause');
    const before = await page.$eval('#traffic tbody', (t) => t.innerText);
    await a.send('81 09 04 47 FF');
    await sleep(400);
    const after = await page.$eval('#traffic tbody', (t) => t.innerText);
    const pressed = await page.$eval('#pause', (b) => [b.getAttribute('aria-pressed'), b.textContent]);
    if (before !== after || pressed[0] !== 'true') fail(`the pause: ${pressed}, the list changed: ${before !== after}`);
    await page.click('#pause');
    await until(page, (b) => document.querySelector('#traffic tbody').innerText !== b &&
        document.getElementById('pause').getAttribute('aria-pressed') === 'false', before,
    'the list paused, and going on again');

    // Read only: the page's server takes no request that writes.
    const post = await fetch(new URL('state', url), { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
    const other = await fetch(new URL('camera', url), { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
    if (post.status !== 405 || other.status !== 404) fail(`POST answered ${post.status} and ${other.status}`);
    ok('nothing on the server writes (POST /state 405, POST /camera 404)');

    // A phone's view, 390 px wide: nothing wider than the window.
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    await sleep(300);
    const fit = await page.evaluate(() => {
        const width = document.documentElement.clientWidth;
        const outside = [];
        for (const el of document.querySelectorAll('header, main > *, article.controller, .latency, .facts, #cards')) {
            const r = el.getBoundingClientRect();
            if (r.left < -0.5 || r.right > width + 0.5) outside.push(`${el.tagName.toLowerCase()}.${el.className} ${r.left.toFixed(0)}..${r.right.toFixed(0)}`);
        }
        return { width, scrollWidth: document.documentElement.scrollWidth, cards: document.querySelectorAll('article.controller').length, outside };
    });
    if (fit.scrollWidth > fit.width || fit.outside.length > 0 || fit.cards !== 2) {
        fail(`the page does not fit a 390 px phone: ${fit.scrollWidth} px wide in ${fit.width} px, ${fit.cards} cards, outside: ${fit.outside.join('; ')}`);
    }
    ok(`fits a 390 px phone (${fit.scrollWidth} px in ${fit.width} px, both controllers whole)`);
    await page.setViewport({ width: 1280, height: 900 });

    // One leaves: shown gone, with its counts.
    a.socket.destroy();
    await until(page, (t) => {
        const c = [...document.querySelectorAll('article.controller')].find((x) => x.dataset.name === t);
        return c && c.querySelector('.state').textContent === 'gone' && c.querySelector('dd.counts').textContent.startsWith('4 taken');
    }, tcpName, 'a controller that leaves is shown gone, with its counts');
    if (screenshotAt) {
        const again = tcpController(tcpPort);
        await again.send('81 01 06 01 05 05 01 03 FF');
        await again.send('81 01 06 01 05 05 03 03 FF');
        await again.send('81 09 06 12 FF');
        await b.send('81 09 04 47 FF');
        await sleep(400);
        await page.screenshot({ path: screenshotAt, fullPage: true });
        ok(`screenshot in ${screenshotAt}`);
        again.socket.destroy();
    }
    b.socket.close();
    await page.close();
    const end = await bridge.stop();
    if (end.code !== 0) fail(`ptzbridge ended with ${JSON.stringify(end)}`);
}

// Part two: camsim on TCP, 300 ms late; killed and started again.
async function tcpCamera(browser, problems) {
    const port = await freePort();
    const camsimArgs = [camsimPath, '--listen', `tcp:127.0.0.1:${port}`, '--reply-delay', '300'];
    let camsim = start(camsimArgs, 'camsim');
    await camsim.waitFor(/listening on tcp/, 10000);
    const bridge = start([bridgePath, '--camera', `tcp:127.0.0.1:${port}`, '--listen', 'tcp:127.0.0.1:0',
        '--web', '127.0.0.1:0'], 'ptzbridge');
    const tcpPort = Number((await bridge.waitFor(/listening on tcp 127\.0\.0\.1:(\d+)\n/, 10000))[1]);
    const url = (await bridge.waitFor(/web page at (http:\/\/\S+)/, 10000))[1];
    const page = await openPage(browser, url, problems);
    await until(page, (p) => document.getElementById('camera-endpoint').textContent.includes(`127.0.0.1:${p}`) &&
        document.getElementById('camera').dataset.state === 'present', port, 'the TCP camera shown present');

    // Three inquiries at once: one on the line for 300 ms, two waiting.
    const c = tcpController(tcpPort);
    await c.connected;
    c.socket.write(Buffer.from('81090447FF81090447FF81090447FF', 'hex'));
    const name = c.name();
    await until(page, (n) => {
        const onLine = document.getElementById('on-line').textContent;
        const card = [...document.querySelectorAll('article.controller')].find((x) => x.dataset.name === n);
        return onLine.startsWith('81 09 04 47 FF') && onLine.includes(`from ${n}`) &&
            card?.querySelector('dd.waiting').textContent === '2 messages' &&
            document.getElementById('waiting-all').textContent === `2 from ${n}`;
    }, name, 'the message on the line, and two waiting for it');
    for (let i = 0; i < 3; ++i) {
        const r = await c.reply(3000);
        if (!/^90 50/.test(r)) fail(`inquiry ${i + 1} answered ${r}`);
    }
    await until(page, (n) => {
        const card = [...document.querySelectorAll('article.controller')].find((x) => x.dataset.name === n);
        const p50 = Number(card.querySelector('.camera_ms.p50').textContent.replace(' ms', ''));
        return document.getElementById('on-line').textContent === 'nothing' && card.querySelector('dd.waiting').textContent === '0 messages' &&
            p50 >= 290 && p50 < 1000 && Number(card.querySelector('.bridge_ms.last').textContent.replace(' ms', '')) >= 550;
    }, name, 'the line free again; the camera\'s own 300 ms and the last one\'s 600 ms in the bridge');

    // camsim killed: the camera away, the controller answered at once.
    camsim.proc.kill('SIGKILL');
    await camsim.exit;
    await until(page, () => document.getElementById('camera').dataset.state === 'away' &&
        document.querySelector('#notes li')?.dataset.event === 'camera-lost', undefined, 'camsim killed: the camera shown away');
    const away = await c.send('81 09 04 47 FF');
    if (away.join(', ') !== '90 60 41 FF') fail(`while away: ${away.join(', ')}`);
    await until(page, (n) => {
        const card = [...document.querySelectorAll('article.controller')].find((x) => x.dataset.name === n);
        return card.querySelector('dd.trouble').textContent.includes('1 not executable while away') &&
            card.querySelector('.state').textContent === 'connected' &&
            document.querySelector('#traffic tbody tr').dataset.event === 'unavailable';
    }, name, 'a message while away answered "not executable", the controller still connected');

    // camsim again on the same port: the camera back, the controller answered.
    camsim = start(camsimArgs, 'camsim');
    await camsim.waitFor(/listening on tcp/, 10000);
    try {
        await page.waitForFunction(() => document.getElementById('camera').dataset.state === 'present', { timeout: 10000, polling: 50 });
    } catch {
        fail(`the camera not shown back: ${await page.evaluate(() => document.querySelector('main').innerText)}`);
    }
    await until(page, () => document.getElementById('camera-endpoint').textContent.endsWith('lost 1 time') &&
        [...document.querySelectorAll('#notes li')].some((li) => li.dataset.event === 'camera-back'), undefined,
    'camsim started again: the camera shown back, lost once');
    const back = await c.send('81 09 04 47 FF');
    if (!/^90 50/.test(back.join(', '))) fail(`after the camera came back: ${back.join(', ')}`);
    await until(page, (n) => {
        const card = [...document.querySelectorAll('article.controller')].find((x) => x.dataset.name === n);
        return card.querySelector('dd.counts').textContent.startsWith('5 taken, 4 forwarded') && card.querySelector('.state').textContent === 'connected';
    }, name, 'the same controller answered again');
    c.socket.destroy();
    await page.close();
    await bridge.stop();
    await camsim.stop();
}

let browser;
let close = async () => {};
try {
    const puppeteer = loadPuppeteer(prefix);
    ({ browser, close } = await launchBrowser(puppeteer));
    const problems = [];
    await builtInCamera(browser, problems);
    await tcpCamera(browser, problems);
    if (problems.length > 0) fail(`the page reported errors: ${problems.join('; ')}`);
    console.log('bridge_page: every check passed');
} catch (e) {
    console.error(`bridge_page: ${e.stack || e.message}`);
    for (const c of started) {
        console.error(`--- ${c.name} stdout:\n${c.out.slice(-3000)}\n--- ${c.name} stderr:\n${c.err.slice(-2000)}`);
    }
    process.exitCode = 1;
} finally {
    await close();
    for (const c of started) {
        await c.stop('SIGTERM', 3000).catch(() => {});
    }
    process.exit(process.exitCode ?? 0); // sockets a failed check left open
}
