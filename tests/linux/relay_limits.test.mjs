// The login relay under abuse, in the zelnory executable on a private X server: once a login
// exists, any local process (and, by scanning, any page) can reach the relay, and the site's
// server or a man in the middle can send what it likes. Whatever they do, the relay holds a
// bounded number of connections for a bounded time, reads no body and keeps its memory flat,
// and the site's own page still gets its WebSocket afterwards.
//
// Descriptors and memory are read from /proc; no test asserts a time.

import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { readFileSync, readdirSync } from 'node:fs';
import net from 'node:net';
import tls from 'node:tls';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startShown, startWorld, token, typeAddress } from './harness.mjs';
import { startProbeSite } from './probe_site.mjs';
import { authTitle, logIn, poll, waitForFocusedDialog } from './terminal.mjs';

const descriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;

// The process's resident memory at its peak so far, in MiB.
function peakMiB(pid) {
  const match = /^VmHWM:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return Number(match[1]) / 1024;
}

// How much the peak may rise while the relay passes traffic it must not hold. A sanitizer build
// keeps freed memory in quarantine (up to 256 MiB), so there its peak grows with the relay's
// turnover (TLS records, steps) even when it holds nothing.
function passingBoundMiB(pid) {
  return readFileSync(`/proc/${pid}/maps`, 'utf8').includes('libasan') ? 96 : 12;
}

// A connection of our own to the relay, plain TCP or TLS (over `tcp`); it keeps its side open. `answer`
// resolves with the status of the first answer (or null if none came), `closed` once the relay
// closed the connection.
async function connectRelay(port, { secure = true } = {}) {
  const tcp = net.connect({ host: '127.0.0.1', port });
  tcp.on('error', () => {});
  const socket = secure ? tls.connect({ socket: tcp, rejectUnauthorized: false }) : tcp;
  socket.on('error', () => {});
  const closed = new Promise((resolveClosed) => socket.once('close', () => resolveClosed(true)));
  const opened = await Promise.race([
    once(socket, secure ? 'secureConnect' : 'connect').then(() => true, () => false),
    closed.then(() => false),
  ]);
  let text = '';
  socket.on('data', (chunk) => {
    text += chunk.toString('latin1');
  });
  const answer = closed.then(() => /^HTTP\/1\.1 (\d+)/.exec(text)?.[1] ?? null);
  return { socket, tcp, opened, closed, answer };
}

function handshakeHead(path, headers = {}, method = 'GET') {
  return [
    `${method} ${path} HTTP/1.1`,
    'Host: 127.0.0.1',
    'Upgrade: websocket',
    'Connection: Upgrade',
    `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}`,
    'Sec-WebSocket-Version: 13',
    ...Object.entries(headers).map(([name, value]) => `${name}: ${value}`),
  ].join('\r\n') + '\r\n\r\n';
}

// Resolves once every promise did, or fails naming how many did not within `timeout`.
async function allWithin(promises, what, timeout = 60_000) {
  let settled = 0;
  const counted = promises.map((promise) => promise.then(() => settled++));
  const timer = sleep(timeout).then(() => {
    throw new Error(`${what}: ${promises.length - settled} of ${promises.length} still open`);
  });
  await Promise.race([Promise.all(counted), timer]);
}

describe('the relay under abuse', { timeout: 900_000 }, () => {
  const auth = { user: token('user'), password: token('password') };
  let world;
  let site;
  let zelnory;
  let port;
  let secret;
  let baseline; // the program's descriptors with the page's one socket relayed
  let plans = 0;
  after(async () => {
    await zelnory?.stop();
    await site?.stop();
    await world?.stop();
  });

  // Sends the window to a fresh page of the site with this plan; resolves once each socket
  // has echoed or closed.
  async function runPlan(plan, timeout = 90_000) {
    const labels = plan.map(({ label }) => label);
    site.plan = plan;
    site.next = `${site.origin}/plan-${++plans}`;
    await poll(
      () => (labels.every((label) => site.report(label, 'echoed') || site.report(label, 'closed')) ? true : undefined),
      `the sockets ${labels.join(', ')}`,
      timeout,
    ).catch((error) => {
      throw new Error(`${error.message}; reports ${JSON.stringify(site.reports.filter((r) => labels.includes(r.label)))}; ` +
        `handshakes ${JSON.stringify(site.handshakes.map((h) => [h.path, h.closed]))}; stderr ${zelnory.ownStderrLines().slice(-10).join(' / ')}`);
    });
  }
  const same = () => site.origin.replace('http://', 'ws://');
  const theSiteStillConnects = async (label) => {
    await runPlan([{ label, address: `${same()}/echo/${label}`, send: ['still here'] }]);
    assert.equal(site.report(label, 'echoed')?.received, 't:still here', JSON.stringify(site.report(label, 'closed')));
  };

  before(async () => {
    world = await startWorld();
    site = await startProbeSite(auth);
    site.plan = [{ label: 'first', address: `${site.origin.replace('http://', 'ws://')}/echo/first`, send: ['hi'] }];
    const shown = await startShown(world);
    zelnory = shown.zelnory;
    typeAddress(world, `${site.origin}/page`);
    await waitForFocusedDialog(world, authTitle, zelnory, shown.windowId);
    logIn(world, auth.user, auth.password);
    await poll(() => site.report('first', 'echoed'), 'the first relayed socket');
    [, port, secret] = /^wss:\/\/127\.0\.0\.1:(\d+)\/([0-9a-f]{64})\//.exec(site.report('first', 'made').url);
    port = Number(port);
    baseline = descriptors(zelnory.pid);
  });

  test('a refusal ends its connection, and no body is read', async () => {
    const cases = [
      { what: 'a wrong token', head: handshakeHead(`/${'0'.repeat(64)}/x`, { Origin: site.origin }), status: '403' },
      { what: 'no Origin', head: handshakeHead(`/${secret}/x`), status: '403' },
      { what: 'not a WebSocket handshake', head: `GET /${secret}/x HTTP/1.1\r\nHost: a\r\nOrigin: ${site.origin}\r\n\r\n`, status: '400' },
      { what: 'a head past its limit', head: handshakeHead(`/${secret}/x`, { Origin: site.origin, 'X-Pad': 'p'.repeat(20_000) }), status: '431' },
      { what: 'data after the head', head: handshakeHead(`/${secret}/x`, { Origin: site.origin }) + 'more', status: '400' },
      { what: 'a POST of 512 MiB', head: handshakeHead(`/${secret}/x`, { Origin: site.origin, 'Content-Length': String(512 << 20) }, 'POST'), status: '405', body: true },
      { what: 'a chunked body', head: handshakeHead(`/${secret}/x`, { Origin: site.origin, 'Transfer-Encoding': 'chunked' }), status: '400', body: true },
    ];
    const peak = peakMiB(zelnory.pid);
    const all = 256 << 20;
    for (const { what, head, status, body } of cases) {
      const connection = await connectRelay(port);
      assert.ok(connection.opened, `${what}: no TLS`);
      connection.socket.write(head);
      if (body) {
        // as fast as the relay takes it, until it closes (or all of it went)
        const piece = Buffer.alloc(1 << 20, 'x');
        let closed = false;
        connection.closed.then(() => (closed = true));
        let sent = 0;
        for (; !closed && sent < all; sent += piece.length) {
          if (!connection.socket.write(piece)) {
            await Promise.race([once(connection.socket, 'drain').catch(() => {}), connection.closed]);
          }
        }
        assert.ok(sent < all, `${what}: the relay took all ${sent >> 20} MiB`);
      }
      await allWithin([connection.closed], what, 30_000);
      // with a body still coming, the closing connection may reset before the answer is read
      if (!body) assert.equal(await connection.answer, status, what);
    }
    assert.ok(peakMiB(zelnory.pid) - peak < 48, `memory rose from ${peak} to ${peakMiB(zelnory.pid)} MiB`);
    await theSiteStillConnects('after-refusals');
  });

  test('many refused connections leave no descriptor behind', async () => {
    const connections = [];
    for (let i = 0; i < 200; i++) {
      const connection = await connectRelay(port);
      if (connection.opened) connection.socket.write(handshakeHead(`/${randomBytes(32).toString('hex')}/x`, { Origin: site.origin }));
      connections.push(connection);
    }
    await allWithin(connections.map((c) => c.closed), 'refused connections left open by the relay');
    // a few stay with the worker threads the TLS handshakes woke
    await poll(() => (descriptors(zelnory.pid) <= baseline + 16 ? true : undefined),
      `the descriptors back to ${baseline}`, 30_000).catch(() => {
      throw new Error(`${descriptors(zelnory.pid)} descriptors, ${baseline} before`);
    });
    await theSiteStillConnects('after-many');
  });

  test('connections that say nothing or too little are dropped, and past the limit at once', async () => {
    const silent = [];
    for (let i = 0; i < 150; i++) silent.push(await connectRelay(port, { secure: false }));
    // a TLS hello begun, and a handshake head begun
    const hello = await connectRelay(port, { secure: false });
    hello.socket.write(Buffer.from([0x16, 0x03, 0x01, 0x02, 0x00, 0x01]));
    const head = await connectRelay(port);
    head.socket.write(`GET /${secret}/x HTTP/1.1\r\nHost: 127.0.0.1\r\n`);
    // a connection and its TLS handshake's wakeup at most, for each the relay takes
    const held = descriptors(zelnory.pid);
    assert.ok(held <= baseline + 2 * 64 + 8, `${held} descriptors held, ${baseline} before`);
    await allWithin([...silent, hello, head].map((c) => c.closed), 'idle connections never dropped');
    assert.equal(await head.answer, null, 'a half head was answered');
    const refusedAtOnce = zelnory.ownStderrLines().filter((line) => line.includes('refused a connection: too many are open')).length;
    assert.ok(refusedAtOnce >= 152 - 64, `${refusedAtOnce} closed on arrival`);
    await poll(() => (descriptors(zelnory.pid) <= baseline + 16 ? true : undefined), 'the descriptors back', 30_000);
    await theSiteStillConnects('after-idle');
  });

  test('a site that never answers the handshake is given up, and the page that leaves takes it along', async () => {
    await runPlan([
      { label: 'hang', address: `${same()}/hang/waits` },
      { label: 'leave', address: `${same()}/hang/leaves`, leave: '/hang/leaves' },
    ]);
    assert.equal(site.report('hang', 'open'), undefined);
    assert.equal(site.report('hang', 'closed')?.code, '1006');
    const upstream = (path) => site.handshakes.find((h) => h.path === path);
    // a client of our own with the page's token and Origin, that leaves while the site is silent
    const client = await connectRelay(port);
    client.socket.write(handshakeHead(`/${secret}/hang/client`, { Origin: site.origin }));
    await poll(() => (upstream('/hang/client') ? true : undefined), 'the handshake at the site');
    client.socket.destroy();
    await poll(() => (upstream('/hang/client')?.closed ? true : undefined), "the relay to drop the handshake the client left");
    await poll(() => (upstream('/hang/leaves')?.closed ? true : undefined), "the relay to drop the handshake the page left");
    await poll(() => (upstream('/hang/waits')?.closed ? true : undefined), 'the relay to drop the handshake it gave up');
    // libsoup's connections to the site are free again: ttyd's reconnect would work
    await theSiteStillConnects('after-hang');
  });

  test('a message past the limit either way, or one that never ends, closes both ends with 1009', async () => {
    const peak = peakMiB(zelnory.pid);
    await runPlan([
      { label: 'big-in', address: `${same()}/big/${64 << 20}` },
      { label: 'big-out', address: `${same()}/echo/big-out`, send: [{ repeat: 'o', times: 17 << 20 }] },
      { label: 'endless', address: `${same()}/endless/in` },
    ]);
    for (const label of ['big-in', 'big-out', 'endless']) {
      assert.equal(site.report(label, 'echoed'), undefined, label);
      assert.equal(site.report(label, 'closed')?.code, '1009', label);
    }
    // the site is told too, and its connection goes
    for (const path of ['/big/' + (64 << 20), '/echo/big-out', '/endless/in']) {
      await poll(() => (site.handshakes.find((h) => h.path === path)?.closed ? true : undefined), `the site's ${path} closed`);
    }
    const told = (path) => site.frames.find((f) => f.path === path && f.opcode === 8)?.payload.readUInt16BE(0);
    assert.equal(told('/echo/big-out'), 1009);
    assert.equal(told('/endless/in'), 1009);
    // the relay holds a buffer each way, never a message
    assert.ok(peakMiB(zelnory.pid) - peak < passingBoundMiB(zelnory.pid), `memory rose from ${peak} to ${peakMiB(zelnory.pid)} MiB`);
    await theSiteStillConnects('after-big');
  });

  // A relayed WebSocket of our own, with the page's token and Origin, once the relay answered
  // 101 (or with the answer's status, if another).
  async function relayedSocket(path) {
    const connection = await connectRelay(port);
    assert.ok(connection.opened, 'no TLS');
    let head = '';
    const answered = new Promise((resolveAnswer) => {
      const onData = (chunk) => {
        head += chunk.toString('latin1');
        if (head.includes('\r\n\r\n')) {
          connection.socket.off('data', onData);
          resolveAnswer(/^HTTP\/1\.1 (\d+)/.exec(head)?.[1]);
        }
      };
      connection.socket.on('data', onData);
    });
    connection.socket.write(handshakeHead(`/${secret}${path}`, { Origin: site.origin, 'Sec-WebSocket-Protocol': 'probe' }));
    assert.equal(await Promise.race([answered, connection.closed.then(() => 'closed')]), '101', path);
    return connection;
  }

  // Resolves with `count()` once it stopped growing for two seconds.
  async function stalled(count, what) {
    let last = -1;
    for (let round = 0; round < 120; round++) {
      const now = count();
      if (now === last) return now;
      last = now;
      await sleep(2_000);
    }
    throw new Error(`${what} never stalled: ${last >> 20} MiB`);
  }

  test('an end that reads nothing stops the other, and nothing piles up in between', async () => {
    const peak = peakMiB(zelnory.pid);
    const all = 256 << 20;
    // the site floods a client of ours that reads nothing
    const reader = await relayedSocket('/flood/no-reader');
    reader.socket.pause();
    const flooded = await stalled(() => site.flooded['/flood/no-reader'] ?? 0, "the site's flood");
    assert.ok(flooded < 64 << 20, `the relay let ${flooded >> 20} MiB through to a client that reads nothing`);
    // our client floods a site that reads nothing
    const writer = await relayedSocket('/deaf/writer');
    const frame = Buffer.concat([Buffer.from([0x82, 0xff, 0, 0, 0, 0, 0, 1, 0, 0, 1, 2, 3, 4]), Buffer.alloc(64 * 1024)]);
    let written = 0;
    let closed = false;
    writer.closed.then(() => (closed = true));
    const flow = (async () => {
      while (!closed && written < all) {
        written += frame.length;
        if (!writer.socket.write(frame)) {
          await Promise.race([once(writer.socket, 'drain').catch(() => {}), writer.closed]);
        }
      }
    })();
    const taken = await stalled(() => written, 'our flood');
    assert.ok(taken < 64 << 20, `the relay took ${taken >> 20} MiB for a site that reads nothing`);
    assert.ok(peakMiB(zelnory.pid) - peak < passingBoundMiB(zelnory.pid), `memory rose from ${peak} to ${peakMiB(zelnory.pid)} MiB`);
    // either client leaving ends its site connection, though the relay's last bytes to the site
    // can never be written. A client that leaves with bytes still unsent resets its connection
    // (its end would wait behind them for as long as the relay reads nothing).
    reader.socket.destroy();
    writer.tcp.resetAndDestroy();
    await flow;
    for (const path of ['/flood/no-reader', '/deaf/writer']) {
      await poll(() => (site.peerClosed(path) ? true : undefined), `the relay to close the site's ${path}`);
    }
    await theSiteStillConnects('after-floods');
  });
});
