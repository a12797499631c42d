// camsim's web page in Debian's headless Chromium, driven by npm's
// puppeteer-core (which downloads no browser): a camera moved by a VISCA
// controller over TCP is drawn where camsim's GET /state says, the other
// camera stays where it was, and the message table names the controller and
// the replies, and the page fits a 390 px phone's view. Exit 0 when every
// check holds, 1 with the reason otherwise.
//
//   node camsim_page.mjs CAMSIM NPM_PREFIX [--screenshot FILE.png]
//
// NPM_PREFIX is the folder puppeteer-core was installed into (npm --prefix;
// scripts/setup puts it in build/npm-puppeteer).
// With --screenshot the page is also photographed for the documentation,
// after a few more moves that fill it.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const [camsimPath, prefix, ...rest] = process.argv.slice(2);
const screenshotAt = rest[0] === '--screenshot' ? rest[1] : undefined;
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const updateBoundMs = 1000; // the page shows what /state says within this (updates come every 100 ms)

function fail(message) {
    console.error(`camsim_page: ${message}`);
    process.exitCode = 1;
    throw new Error(message);
}

if (!camsimPath || !prefix) {
    console.error('usage: node camsim_page.mjs CAMSIM NPM_PREFIX [--screenshot FILE.png]');
    process.exit(2);
}
if (!fs.existsSync(chromium)) {
    console.error(`camsim_page: no browser at ${chromium}: install Debian's chromium (scripts/setup does)`);
    process.exit(1);
}
let puppeteer;
try {
    puppeteer = createRequire(path.resolve(prefix) + path.sep)('puppeteer-core');
} catch (e) {
    const why = e.code === 'MODULE_NOT_FOUND' ? 'not found' : e.message;
    console.error(`camsim_page: puppeteer-core is not installed in ${prefix} (${why}); run: bash scripts/setup ` +
        `(or: npm install --prefix ${prefix} --ignore-scripts puppeteer-core@24.43.1)`);
    process.exit(1);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// camsim started with its arguments; resolves with its TCP port and page URL.
function startCamsim(args) {
    const child = spawn(camsimPath, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const ready = new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`camsim did not start: ${out}`)), 10000);
        child.stdout.on('data', (chunk) => {
            out += chunk;
            const port = /listening on tcp 127\.0\.0\.1:(\d+)/.exec(out);
            const url = /web page at (http:\/\/\S+)/.exec(out);
            if (port && url) {
                clearTimeout(timer);
                resolve({ port: Number(port[1]), url: url[1] });
            }
        });
        child.on('exit', (code) => reject(new Error(`camsim ended (${code}): ${out}`)));
    });
    return { child, ready };
}

// A VISCA controller on TCP: send() writes a message and resolves with the
// replies up to its completion or error.
function controller(port) {
    const socket = net.connect(port, '127.0.0.1');
    let pending = Buffer.alloc(0);
    let waiter = null;
    socket.on('data', (data) => {
        pending = Buffer.concat([pending, data]);
        waiter?.();
    });
    const replies = [];
    const connected = new Promise((resolve, reject) => {
        socket.once('connect', resolve);
        socket.once('error', reject);
    });
    async function send(hex, timeoutMs = 15000) {
        await connected;
        socket.write(Buffer.from(hex.replace(/ /g, ''), 'hex'));
        const got = [];
        const until = Date.now() + timeoutMs;
        for (;;) {
            let end;
            while ((end = pending.indexOf(0xff)) >= 0) {
                const reply = pending.subarray(0, end + 1).toString('hex').toUpperCase().match(/../g).join(' ');
                pending = pending.subarray(end + 1);
                got.push(reply);
                replies.push(reply);
                // An ACK is followed by more; a completion, an error or an answer ends it.
                if (!/^[9A-F]0 4[0-9A-F] FF$/.test(reply)) {
                    return got;
                }
            }
            if (Date.now() > until) {
                fail(`no completion for ${hex}: got ${got.join(', ')}`);
            }
            await new Promise((resolve) => {
                waiter = resolve;
                setTimeout(resolve, 50);
            });
        }
    }
    return { send, socket, localPort: () => socket.localPort };
}

// Signed hundredths of a degree as the four nibbles of a position field.
function nibbles(hundredths) {
    const word = (hundredths + 0x10000) & 0xffff;
    return [12, 8, 4, 0].map((s) => `0${((word >> s) & 0xf).toString(16).toUpperCase()}`).join(' ');
}
const absolute = (speed, panDeg, tiltDeg) =>
    `81 01 06 02 ${speed} ${speed} ${nibbles(panDeg * 100)} ${nibbles(tiltDeg * 100)} FF`;

async function getState(url) {
    const r = await fetch(new URL('state', url));
    if (r.status !== 200) {
        fail(`GET /state answered ${r.status}`);
    }
    return r.json();
}

// What the page draws for a camera: the aim's centre and data, the field of view.
async function drawn(page, camera) {
    return page.evaluate((n) => {
        const aim = document.getElementById(`aim-${n}`);
        const view = aim?.parentNode.querySelector('.view');
        if (!aim || !view) {
            return null;
        }
        return {
            cx: Number(aim.getAttribute('cx')), cy: Number(aim.getAttribute('cy')),
            pan: Number(aim.dataset.pan), tilt: Number(aim.dataset.tilt),
            viewWidth: Number(view.getAttribute('width')), viewHeight: Number(view.getAttribute('height')),
            viewX: Number(view.getAttribute('x')),
        };
    }, camera);
}

// True when the page draws the camera where the state puts it: the aim at
// (pan - pan minimum, tilt maximum - tilt) on the range, the field of view
// centred on it, as wide and high as the state's.
function drawnAsState(d, camera) {
    const near = (a, b) => Math.abs(a - b) < 1e-6;
    return d !== null && near(d.pan, camera.pan_degrees) && near(d.tilt, camera.tilt_degrees) &&
        near(d.cx, camera.pan_degrees - camera.pan_range[0]) && near(d.cy, camera.tilt_range[1] - camera.tilt_degrees) &&
        near(d.viewWidth, camera.field_of_view.horizontal) && near(d.viewHeight, camera.field_of_view.vertical) &&
        near(d.viewX, d.cx - camera.field_of_view.horizontal / 2);
}

async function expectDrawnAsState(page, url, what) {
    const state = await getState(url);
    const until = Date.now() + updateBoundMs;
    for (const camera of state.cameras) {
        let d;
        while (!drawnAsState((d = await drawn(page, camera.camera)), camera)) {
            if (Date.now() > until) {
                fail(`${what}: camera ${camera.camera} is drawn at ${JSON.stringify(d)}, /state says pan ` +
                    `${camera.pan_degrees} tilt ${camera.tilt_degrees}, view ${JSON.stringify(camera.field_of_view)}`);
            }
            await sleep(20);
        }
    }
    console.log(`ok: ${what}: drawn where /state says (${state.cameras.map((c) => `pan ${c.pan_degrees} tilt ${c.tilt_degrees}`).join('; ')})`);
    return state;
}

const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'camsim-page-'));
const { child, ready } = startCamsim(['--listen', 'tcp:127.0.0.1:0', '--cameras', '2', '--web', '0']);
let browser;
try {
    const { port, url } = await ready;
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', `--user-data-dir=${userDataDir}`];
    if (process.getuid?.() === 0) {
        args.push('--no-sandbox');
    }
    browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, userDataDir });
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForSelector('#aim-1[data-time]', { timeout: 10000 });
    await page.waitForFunction(() => document.getElementById('connection').classList.contains('up'), { timeout: 10000 });
    await expectDrawnAsState(page, url, 'at the start');

    // Pan 40 deg, tilt 20 deg at 0x50 (20 deg/s): two seconds on the way.
    const visca = controller(port);
    const moving = visca.send(absolute('50', 40, 20));
    const seen = new Set();
    const sampleUntil = Date.now() + 1500;
    while (Date.now() < sampleUntil) {
        const d = await drawn(page, 1);
        if (d && d.pan > 0 && d.pan < 40) {
            seen.add(d.pan);
        }
        await sleep(50);
    }
    if (seen.size < 2) {
        fail(`the page did not follow the move live: drawn pans on the way ${[...seen].join(', ')}`);
    }
    console.log(`ok: followed the move live (${seen.size} positions drawn on the way)`);
    const replies = await moving;
    if (replies.join(', ') !== '90 41 FF, 90 51 FF') {
        fail(`absolute position answered ${replies.join(', ')}`);
    }
    const state = await expectDrawnAsState(page, url, 'after the absolute position');
    const one = state.cameras[0];
    if (one.pan_degrees !== 40 || one.tilt_degrees !== 20 || state.cameras[1].pan_degrees !== 0) {
        fail(`/state after the move: ${JSON.stringify(state.cameras.map((c) => [c.pan_degrees, c.tilt_degrees]))}`);
    }

    // Zoom to the middle: the field of view narrows on the page as in /state.
    await visca.send('81 01 04 47 02 00 00 00 FF');
    const zoomed = await expectDrawnAsState(page, url, 'after zoom direct 2000');
    if (!(zoomed.cameras[0].field_of_view.horizontal < 48)) {
        fail(`the field of view did not narrow: ${JSON.stringify(zoomed.cameras[0].field_of_view)}`);
    }

    // The message table: the newest first, with the controller and the replies.
    const from = `tcp 127.0.0.1:${visca.localPort()}`;
    await page.waitForFunction((who) => {
        const row = document.querySelector('#messages tbody tr');
        return row && row.children[1].textContent === who && row.children[3].textContent === '81 01 04 47 02 00 00 00 FF' &&
            row.children[5].textContent.includes('90 51 FF');
    }, { timeout: updateBoundMs }, from).catch(() => fail('the message table does not show the zoom direct from ' + from));
    console.log(`ok: the message table names ${from} and the replies`);
    await page.waitForFunction((who) => {
        const card = document.querySelector('#controller-cards .report-card h3');
        return !document.getElementById('controllers').hidden && card && card.textContent.startsWith(who);
    }, { timeout: updateBoundMs }, from).catch(() => fail(`no report card for ${from} on the page`));
    console.log(`ok: the report card of ${from} is shown`);

    // A phone's view, 390 px wide: nothing wider than the window, each
    // camera's card and its drawing whole within it.
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    await sleep(200);
    const fit = await page.evaluate(() => {
        const width = document.documentElement.clientWidth;
        const outside = [];
        for (const el of document.querySelectorAll('header, main > *, .camera, .camera svg.range, .camera .bars, .camera .facts')) {
            const r = el.getBoundingClientRect();
            if (r.left < -0.5 || r.right > width + 0.5) {
                outside.push(`${el.tagName.toLowerCase()}.${el.className.baseVal ?? el.className} ${r.left.toFixed(0)}..${r.right.toFixed(0)}`);
            }
        }
        return { width, scrollWidth: document.documentElement.scrollWidth, cards: document.querySelectorAll('.camera').length, outside };
    });
    if (fit.scrollWidth > fit.width || fit.outside.length > 0 || fit.cards !== 2) {
        fail(`the page does not fit a 390 px phone: ${fit.scrollWidth} px wide in ${fit.width} px, ` +
            `${fit.cards} cards, outside: ${fit.outside.join('; ')}`);
    }
    console.log(`ok: fits a 390 px phone (${fit.scrollWidth} px in ${fit.width} px, both cards whole)`);
    await page.setViewport({ width: 1280, height: 900 });

    if (screenshotAt) {
        // A second camera somewhere else and some settings, for the picture.
        await visca.send(absolute('60', -70, 35).replace(/^81/, '82'));
        await visca.send('82 01 04 47 03 08 00 00 FF');
        await visca.send('81 01 04 38 03 FF');
        await visca.send('81 09 06 12 FF');
        await visca.send('81 01 06 01 20 00 01 03 FF');
        // Zoom tele to every camera: neither carried out nor answered, and a
        // rule on the report card.
        visca.socket.write(Buffer.from('8801040702FF', 'hex'));
        await sleep(600);
        await page.screenshot({ path: screenshotAt, fullPage: true });
        console.log(`ok: screenshot in ${screenshotAt}`);
    }
    if (problems.length > 0) {
        fail(`the page reported errors: ${problems.join('; ')}`);
    }
    visca.socket.destroy();
    console.log('camsim_page: every check passed');
} catch (e) {
    if (!process.exitCode) {
        console.error(`camsim_page: ${e.stack || e.message}`);
        process.exitCode = 1;
    }
} finally {
    await browser?.close().catch(() => {});
    child.kill('SIGTERM');
    fs.rmSync(userDataDir, { recursive: true, force: true });
}
