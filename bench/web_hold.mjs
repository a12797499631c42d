// Another client's latency while slow and silent clients hold connections
// to a web server: camsim on TCP with its page (--web), ptzhost --web
// driving it, and for each of the two servers in turn, first no attack,
// then 100 trickling and 300 silent connections. Half the tricklers send a
// request head a byte a second, never ending it; half send a whole head
// with a Content-Length of 4000 and then the body a byte a second. Each
// attacker connects again 100 ms after the server closes it, so the
// pressure lasts the whole run. The good client asks the server's state
// route (camsim GET /state, ptzhost GET /api/session) on a new connection
// every 100 ms, and the time from its connect to the end of the answer is
// taken. The descriptors the server holds are counted from /proc.
//
//   node bench/web_hold.mjs SECONDS   (PTZHOST and CAMSIM in the environment)
//
// A measurement, not a test: it prints a table and checks nothing.
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { sleep, startRig } from '../tests/ptzhost/panel/web_session.mjs';

const seconds = Number(process.argv[2] || 20);
const { PTZHOST, CAMSIM } = process.env;

function attack(port, { trickling, silent }) {
  let stopped = false;
  const sockets = new Set();
  const counts = { opened: 0, closedByServer: 0, answers: {} };
  const open = (kind) => {
    if (stopped) return;
    const s = net.connect(port, '127.0.0.1');
    counts.opened += 1;
    sockets.add(s);
    let timer = null;
    s.setEncoding('latin1');
    s.on('error', () => {});
    s.on('data', (d) => {
      const m = d.match(/^HTTP\/1\.1 (\d+)/);
      if (m) counts.answers[m[1]] = (counts.answers[m[1]] || 0) + 1;
    });
    s.on('close', () => {
      sockets.delete(s);
      clearInterval(timer);
      if (!stopped) {
        counts.closedByServer += 1;
        setTimeout(() => open(kind), 100);
      }
    });
    s.on('connect', () => {
      if (kind === 'silent') return;
      s.write(kind === 'head'
        ? `GET /state HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: `
        : `POST /state HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n` +
          'Content-Length: 4000\r\n\r\n');
      timer = setInterval(() => s.write('a'), 1000);
    });
  };
  for (let i = 0; i < trickling; i += 1) open(i % 2 === 0 ? 'head' : 'body');
  for (let i = 0; i < silent; i += 1) open('silent');
  return {
    counts,
    stop() {
      stopped = true;
      for (const s of sockets) s.destroy();
    },
  };
}

function ask(url) {
  const t0 = process.hrtime.bigint();
  return new Promise((resolve) => {
    const req = http.get(url, { agent: false, timeout: 5000 }, (res) => {
      res.on('data', () => {});
      res.on('end', () => resolve({ status: res.statusCode, ms: Number(process.hrtime.bigint() - t0) / 1e6 }));
    });
    req.on('timeout', () => req.destroy(new Error('timeout')));
    req.on('error', (e) => resolve({ status: e.message, ms: Number(process.hrtime.bigint() - t0) / 1e6 }));
  });
}

function descriptors(pid) {
  try {
    return fs.readdirSync(`/proc/${pid}/fd`).length;
  } catch {
    return NaN;
  }
}

async function measure(name, url, pid, withAttack) {
  const port = Number(new URL(url).port);
  const a = withAttack ? attack(port, { trickling: 100, silent: 300 }) : null;
  if (a) await sleep(1500); // every attacker connected and under way
  const results = [];
  let mostFds = 0;
  const until = Date.now() + seconds * 1000;
  while (Date.now() < until) {
    results.push(await ask(url));
    mostFds = Math.max(mostFds, descriptors(pid));
    await sleep(100);
  }
  const counts = a ? a.counts : null;
  if (a) a.stop();
  const ok = results.filter((r) => r.status === 200).map((r) => r.ms).sort((x, y) => x - y);
  const at = (q) => ok[Math.min(ok.length - 1, Math.floor(q * ok.length))];
  const other = {};
  for (const r of results) if (r.status !== 200) other[r.status] = (other[r.status] || 0) + 1;
  const fmt = (v) => (v === undefined ? '-' : v.toFixed(2));
  const attackText = a ? `100 trickling, 300 silent (${counts.opened} connects, ${counts.closedByServer} closed by the server, answers ${JSON.stringify(counts.answers)})` : 'none';
  console.log(`| ${name} | ${attackText} | ${results.length} | ${ok.length} | ${JSON.stringify(other)} | ` +
    `${fmt(at(0.5))} | ${fmt(at(0.99))} | ${fmt(ok.at(-1))} | ${mostFds} |`);
  await sleep(a ? 6000 : 0); // the server lets the last attackers go
}

const rig = await startRig({ camsim: CAMSIM, ptzhost: PTZHOST });
try {
  console.log('| Server | Attack | Requests | Answered 200 | Otherwise | Median ms | 99th percentile ms | Most ms | Descriptors held, most |');
  console.log('|---|---|---|---|---|---|---|---|---|');
  for (const [name, url, child] of [['camsim --web', rig.stateUrl, rig.cam], ['ptzhost --web', new URL('api/session', rig.url).href, rig.host]]) {
    await measure(name, url, child.proc.pid, false);
    await measure(name, url, child.proc.pid, true);
  }
} finally {
  await rig.host.stop();
  await rig.cam.stop();
}
