// What the browser tests and the tick measurement share: camsim as the
// camera on TCP, ptzhost driving it with --web, and Debian's chromium driven
// by puppeteer-core (which downloads no browser). Every process is started
// here and ended by its own pid.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function loadPuppeteer(prefix) {
  const require = createRequire(path.resolve(prefix) + path.sep);
  try {
    return require('puppeteer-core');
  } catch (e) {
    throw new Error(`puppeteer-core is not installed under ${prefix}: run scripts/setup (${e.message})`);
  }
}

// A child whose output lines are kept, so that a test can wait for one.
export class Child {
  constructor(argv, name) {
    this.name = name;
    this.out = '';
    this.err = '';
    this.exit = new Promise((resolve) => {
      this.proc = spawn(argv[0], argv.slice(1), { stdio: ['ignore', 'pipe', 'pipe'] });
      this.proc.on('exit', (code, signal) => resolve({ code, signal }));
    });
    this.proc.stdout.setEncoding('utf8');
    this.proc.stderr.setEncoding('utf8');
    this.proc.stdout.on('data', (d) => { this.out += d; });
    this.proc.stderr.on('data', (d) => { this.err += d; });
  }

  // The first match of pattern in its standard output or error, waiting
  // at most ms for it.
  async waitFor(pattern, ms, stream = 'out') {
    const until = Date.now() + ms;
    for (;;) {
      const m = (stream === 'out' ? this.out : this.err).match(pattern);
      if (m) return m;
      if (Date.now() > until) {
        throw new Error(`${this.name}: no ${pattern} within ${ms} ms\nstdout: ${this.out}\nstderr: ${this.err}`);
      }
      await sleep(20);
    }
  }

  // Sends the signal by pid and waits for the exit (SIGKILL after ms).
  async stop(signal = 'SIGTERM', ms = 5000) {
    if (this.proc.exitCode !== null || this.proc.signalCode !== null) return this.exit;
    this.proc.kill(signal);
    const timer = setTimeout(() => this.proc.kill('SIGKILL'), ms);
    const result = await this.exit;
    clearTimeout(timer);
    return result;
  }

  // ptzhost --json's records so far.
  records() {
    return this.out.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
  }
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// camsim on an ephemeral loopback port, with its own page when it has one
// (its GET /state reads the camera back), and ptzhost driving it with the
// control page on another ephemeral port.
export async function startRig({ camsim, ptzhost, cameras = 1, camsimWeb = true }) {
  const camArgs = [camsim, '--listen', 'tcp:127.0.0.1:0', '--cameras', String(cameras)];
  if (camsimWeb) camArgs.push('--web', '0');
  const cam = new Child(camArgs, 'camsim');
  const listening = await cam.waitFor(/listening on tcp 127\.0\.0\.1:(\d+)/, 10000);
  let stateUrl = null;
  if (camsimWeb) {
    const page = await Promise.race([
      cam.waitFor(/(http:\/\/127\.0\.0\.1:\d+\/)/, 10000, 'out').catch(() => null),
      cam.waitFor(/(http:\/\/127\.0\.0\.1:\d+\/)/, 10000, 'err').catch(() => null),
    ]);
    if (!page) throw new Error(`camsim printed no page address\n${cam.out}\n${cam.err}`);
    stateUrl = new URL('state', page[1]).href;
  }
  const host = new Child([ptzhost, '--json', '--cameras', String(cameras), '--reply-timeout', '3000',
    '--port', `tcp:127.0.0.1:${listening[1]}`, '--web', '0'], 'ptzhost');
  const url = (await host.waitFor(/control page at (http:\/\/\S+)/, 10000, 'err'))[1];
  return { cam, host, url, stateUrl };
}

// Chromium as the rules of this project start it: headless, nothing of
// its own fetched, a fresh profile, --no-sandbox only for root.
export async function launchBrowser(puppeteer) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ptzhost-web-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args,
    userDataDir: profile,
    protocolTimeout: 30000,
  });
  const close = async () => {
    await browser.close().catch(() => {});
    // Chromium's helpers may still be writing into the profile as the
    // browser exits: rmSync tries again rather than leaving it behind.
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  };
  return { browser, close };
}

// Opens the control page and waits until it is wired and its event stream
// is connected.
export async function openPanel(browser, url, viewport = { width: 1280, height: 860 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]', { timeout: 10000 });
  await page.waitForFunction(() => document.getElementById('connection').textContent === 'connected',
    { timeout: 10000 });
  return page;
}

// Holds the mouse down on an element's centre (or a point of it given as
// fractions of its box) until the returned function lets go.
export async function press(page, selector, fx = 0.5, fy = 0.5) {
  const box = await (await page.$(selector)).boundingBox();
  await page.mouse.move(box.x + box.width * fx, box.y + box.height * fy);
  await page.mouse.down();
  return () => page.mouse.up();
}
