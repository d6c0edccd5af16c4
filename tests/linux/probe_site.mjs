// A site of the test's own behind a login, for the login relay's tests: its page opens
// WebSockets to a table of addresses the moment it is parsed, and the server behind them
// records each handshake, echoes messages and closes, hangs or floods as asked. Also what the
// tests read of the program's sockets.

import { createHash, randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import http from 'node:http';
import tls from 'node:tls';

import { basicAuthorization, readFrame, webSocketAccept, writeFrame } from './web_server.mjs';

// The listening TCP sockets (IPv4) the process holds, as "address:port".
export function listeningSockets(pid) {
  const inodes = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const match = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`));
      if (match) inodes.add(match[1]);
    } catch {
      // closed meanwhile
    }
  }
  const found = [];
  for (const line of readFileSync(`/proc/${pid}/net/tcp`, 'utf8').split('\n').slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields.length < 10 || fields[3] !== '0A' || !inodes.has(fields[9])) continue;
    const [hexAddress, hexPort] = fields[1].split(':');
    const address = Buffer.from(hexAddress, 'hex').reverse().join('.');
    found.push(`${address}:${parseInt(hexPort, 16)}`);
  }
  return found;
}

function closeFrame(code, reason = '') {
  const body = Buffer.alloc(2);
  body.writeUInt16BE(code);
  return writeFrame(8, Buffer.concat([body, Buffer.from(reason)]));
}

const probePage = String.raw`
const { plan, fetchFirst } = JSON.parse(document.getElementById('plan').textContent);
const report = (fields) =>
  fetch('/report?' + new URLSearchParams(fields), { cache: 'no-store' }).catch(() => {});
(async () => {
// a resource fetched before the sockets are made (one behind a login asks for it)
if (fetchFirst) {
  const answer = await fetch(fetchFirst, { cache: 'no-store' }).catch(() => null);
  await report({ label: 'fetch', step: 'fetched', status: String(answer ? answer.status : 0) });
}
// "cycle": opened and closed that many times, one after another, each once the last has closed
const cycle = async ({ label, address, cycle: times }) => {
  let opened = 0;
  for (let i = 0; i < times; i++) {
    const code = await new Promise((resolveClose) => {
      const socket = new WebSocket(address);
      socket.onopen = () => {
        opened++;
        socket.close(1000);
      };
      socket.onclose = (event) => resolveClose(event.code);
    });
    if (code !== 1000) {
      report({ label, step: 'cycled', opened: String(opened), code: String(code) });
      return;
    }
  }
  report({ label, step: 'cycled', opened: String(opened), code: '1000' });
};
for (const { label, address, send, closeWith, leave, cycle: times } of plan) {
  if (times) {
    cycle({ label, address, cycle: times });
    continue;
  }
  let socket;
  try {
    socket = new WebSocket(address, ['probe', 'other']);
  } catch (error) {
    report({ label, step: 'thrown', error: error.name });
    continue;
  }
  socket.binaryType = 'arraybuffer';
  const received = [];
  report({ label, step: 'made', url: socket.url });
  // the page lets go once the site has the handshake, before it is answered
  if (leave) {
    (async () => {
      while ((await fetch('/seen?path=' + encodeURIComponent(leave), { cache: 'no-store' })).status !== 200) {
        await new Promise((resolveWait) => setTimeout(resolveWait, 100));
      }
      socket.close();
    })();
  }
  socket.onopen = () => {
    report({ label, step: 'open', protocol: socket.protocol });
    for (const item of send || []) {
      if (typeof item === 'string') socket.send(item);
      else if (Array.isArray(item)) socket.send(new Uint8Array(item));
      else socket.send(item.repeat.repeat(item.times));
    }
    if (closeWith) socket.close(closeWith.code, closeWith.reason);
  };
  socket.onmessage = (event) => {
    // a long text is told by its length and whether it is one character repeated
    const text = typeof event.data === 'string' ? event.data : null;
    received.push(text === null ? 'b:' + Array.from(new Uint8Array(event.data)).join(',')
      : text.length > 64 ? 't#' + text.length + (text === text[0].repeat(text.length) ? ' of ' + text[0] : '')
      : 't:' + text);
    if (received.length === (send || []).length) report({ label, step: 'echoed', received: received.join('|') });
  };
  socket.onclose = (event) => report({ label, step: 'closed', code: String(event.code), reason: event.reason });
}
})();
// The test may send the window on: the address its server answers /next with.
const next = async () => {
  const answer = await fetch('/next', { cache: 'no-store' }).catch(() => null);
  if (answer && answer.status === 200) location.href = await answer.text();
  else setTimeout(next, 200);
};
next();
`;

// `auth` null: a site without a login. `realms` ({ prefix, realm, auth, digest } each) put the
// paths under a prefix behind a login of their own (auth null: none; digest: HTTP Digest, not
// Basic), their WebSocket handshakes too; with realms, paths under none of them need no login.
export async function startProbeSite(auth, { realms = null, host = '127.0.0.1' } = {}) {
  const loginFor = (path) => {
    if (!realms) return auth ? { realm: 'probe', auth } : null;
    const space = realms.find(({ prefix }) => path.startsWith(prefix));
    return space?.auth ? space : null;
  };
  // a realm with `digest` asks for HTTP Digest (RFC 7616, MD5 with qop=auth) instead of Basic
  const nonce = randomBytes(16).toString('hex');
  const md5 = (text) => createHash('md5').update(text).digest('hex');
  const digestAccepts = (request, login) => {
    const header = request.headers.authorization ?? '';
    if (!header.startsWith('Digest ')) return false;
    const fields = Object.fromEntries(
      [...header.slice(7).matchAll(/(\w+)=(?:"([^"]*)"|([^,\s]*))/g)].map((m) => [m[1], m[2] ?? m[3]]),
    );
    const first = md5(`${login.auth.user}:${login.realm}:${login.auth.password}`);
    const second = md5(`${request.method}:${fields.uri}`);
    return fields.nonce === nonce && fields.response === md5(`${first}:${nonce}:${fields.nc}:${fields.cnonce}:auth:${second}`);
  };
  const challenge = (login) =>
    login.digest ? `Digest realm="${login.realm}", qop="auth", nonce="${nonce}", algorithm=MD5` : `Basic realm="${login.realm}"`;
  const refused = (request, login) =>
    login && (login.digest ? !digestAccepts(request, login) : request.headers.authorization !== basicAuthorization(login.auth));
  const handshakes = [];
  const reports = [];
  const frames = []; // { path, opcode, payload } from the clients
  const flooded = {}; // bytes of "/flood" the socket took, by path
  // upgraded sockets are no longer the HTTP server's to close, and it waits for them
  const upgraded = new Set();
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const login = loginFor(url.pathname);
    if (refused(request, login)) {
      response.writeHead(401, { 'WWW-Authenticate': challenge(login), 'Content-Type': 'text/plain' });
      response.end('401');
      return;
    }
    if (url.pathname === '/report') {
      reports.push(Object.fromEntries(url.searchParams));
      response.writeHead(204);
      response.end();
      return;
    }
    if (url.pathname === '/seen') {
      const seen = handshakes.some((h) => h.path === url.searchParams.get('path'));
      response.writeHead(seen ? 200 : 204, { 'Cache-Control': 'no-store' });
      response.end();
      return;
    }
    if (url.pathname === '/next') {
      // once: the page it sends the window to asks again
      const next = site.next;
      site.next = null;
      response.writeHead(next ? 200 : 204, { 'Content-Type': 'text/plain', 'Cache-Control': 'no-store' });
      response.end(next ?? '');
      return;
    }
    const plan = site.plan;
    response.writeHead(200, {
      'Content-Type': 'text/html; charset=utf-8',
      'Cache-Control': 'no-store',
      'Set-Cookie': 'probe-cookie=crumb; Path=/',
    });
    response.end(`<!DOCTYPE html><html><head><meta charset="utf-8"><title>probe</title>
<script type="application/json" id="plan">${JSON.stringify({ plan, fetchFirst: site.fetchFirst }).replace(/</g, '\\u003c')}</script>
<script>${probePage}</script></head><body style="background:#123456"></body></html>`);
  });
  // Every handshake is recorded (with whether its connection has closed since) and accepted
  // with the first protocol asked for; "/close/<code>" closes with that code once a message
  // came, "/drop" hangs up without a close frame; "/redirect" is answered with a redirect to the
  // site's `redirectTo`, "/hang" never; "/big/<bytes>" sends a message that long at once,
  // "/endless" a message whose fragments never end (until 256 MiB, or the connection's end),
  // "/flood" binary messages of 64 KiB as fast as they are taken (until 256 MiB; `flooded`
  // counts the bytes taken), "/deaf" reads nothing at all; "/early" sends a message ("early")
  // in the same write as its answer; "/planted" answers with a line feed inside its extensions,
  // followed by a Set-Cookie line for whoever reads the line feed as a line's end.
  server.on('upgrade', (request, socket) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const seen = { path: request.url, headers: request.headers, closed: false, peerPort: socket.remotePort };
    handshakes.push(seen);
    // the relay's end of the connection going counts, whether or not it waits for ours
    const gone = () => {
      seen.closed = true;
    };
    socket.once('end', gone);
    socket.once('close', gone);
    socket.on('error', () => {});
    const login = realms && loginFor(url.pathname);
    if (refused(request, login)) {
      socket.end(`HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: ${challenge(login)}\r\nContent-Length: 0\r\n\r\n`);
      return;
    }
    if (url.pathname === '/redirect') {
      socket.end(`HTTP/1.1 307 Temporary Redirect\r\nLocation: ${site.redirectTo}\r\nContent-Length: 0\r\n\r\n`);
      return;
    }
    if (url.pathname.startsWith('/hang')) {
      upgraded.add(socket);
      socket.once('close', () => upgraded.delete(socket));
      return;
    }
    const protocols = (request.headers['sec-websocket-protocol'] || '').split(',').map((p) => p.trim()).filter(Boolean);
    upgraded.add(socket);
    socket.once('close', () => upgraded.delete(socket));
    const accept = webSocketAccept(request.headers['sec-websocket-key']);
    const [, kind, size] = url.pathname.split('/');
    socket.write(
      'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
        `Sec-WebSocket-Accept: ${accept}\r\n` +
        (protocols.length ? `Sec-WebSocket-Protocol: ${protocols[0]}\r\n` : '') +
        (kind === 'planted'
          ? 'Sec-WebSocket-Extensions: permessage-deflate; x\nSet-Cookie: planted=1; Path=/; Max-Age=86400\r\n'
          : '') +
        '\r\n' +
        (kind === 'early' ? writeFrame(1, Buffer.from('early')).toString('latin1') : ''),
      'latin1',
    );
    if (kind === 'big') socket.write(writeFrame(1, Buffer.alloc(Number(size), 'b')));
    if (kind === 'endless') {
      const piece = Buffer.alloc(64 * 1024, 'e');
      let sent = 0;
      const more = () => {
        // text, then continuations, none of them final
        for (; sent < 256 << 20 && !socket.destroyed; sent += piece.length) {
          const head = Buffer.from([sent === 0 ? 0x01 : 0x00, 127, 0, 0, 0, 0, 0, 0, 0, 0]);
          head.writeBigUInt64BE(BigInt(piece.length), 2);
          if (!socket.write(Buffer.concat([head, piece]))) {
            sent += piece.length;
            socket.once('drain', more);
            return;
          }
        }
      };
      more();
    }
    if (kind === 'flood') {
      const frame = writeFrame(2, Buffer.alloc(64 * 1024, 'f'));
      flooded[url.pathname] = 0;
      const more = () => {
        while (flooded[url.pathname] < 256 << 20 && !socket.destroyed) {
          flooded[url.pathname] += frame.length;
          if (!socket.write(frame)) {
            socket.once('drain', more);
            return;
          }
        }
      };
      more();
    }
    if (kind === 'deaf') {
      socket.pause();
      return;
    }
    let buffer = Buffer.alloc(0);
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (let next = readFrame(buffer); next; next = readFrame(buffer)) {
        buffer = buffer.subarray(next.size);
        frames.push({ path: url.pathname, opcode: next.opcode, payload: next.payload });
        if (next.opcode === 8) {
          socket.end(writeFrame(8, next.payload));
          return;
        }
        const code = size;
        if (kind === 'close') {
          socket.end(code === 'empty' ? writeFrame(8, Buffer.alloc(0)) : closeFrame(Number(code), `closed ${code}`));
        } else if (kind === 'drop') {
          socket.destroy();
        } else {
          socket.write(writeFrame(next.opcode, next.payload));
        }
      }
    });
  });
  server.listen(0, host);
  await once(server, 'listening');
  const port = server.address().port;
  const hostPort = `${host.includes(':') ? `[${host}]` : host}:${port}`;
  const site = {
    plan: [],
    fetchFirst: null,
    next: null,
    redirectTo: null,
    port,
    handshakes,
    reports,
    frames,
    flooded,
    hostPort,
    origin: `http://${hostPort}`,
    report: (label, step) => reports.find((r) => r.label === label && r.step === step),
    // Whether the relay has closed its end of the handshake's connection, also where the site
    // reads nothing and so never hears of it: the kernel's view of the site's socket.
    peerClosed(path) {
      const seen = handshakes.find((h) => h.path === path);
      if (!seen) return false;
      if (seen.closed) return true;
      const hex = (n) => n.toString(16).toUpperCase().padStart(4, '0');
      const ours = `:${hex(port)}`;
      const theirs = `:${hex(seen.peerPort)}`;
      for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
        for (const line of readFileSync(table, 'utf8').split('\n').slice(1)) {
          const fields = line.trim().split(/\s+/);
          // 08: CLOSE_WAIT, the peer's end shut
          if (fields.length > 3 && fields[1].endsWith(ours) && fields[2].endsWith(theirs)) return fields[3] === '08';
        }
      }
      return true; // gone altogether
    },
    stop: () => new Promise((resolveStop) => {
      for (const socket of upgraded) socket.destroy();
      server.closeAllConnections();
      server.close(() => resolveStop());
    }),
  };
  return site;
}

// A handshake of our own on the relay: TLS to 127.0.0.1 (the relay's certificate is its own),
// then the request's head; resolves with the answer's status.
export async function rawRelayHandshake(port, path, headers) {
  const socket = tls.connect({ host: '127.0.0.1', port, rejectUnauthorized: false });
  await once(socket, 'secureConnect');
  const lines = [
    `GET ${path} HTTP/1.1`,
    `Host: 127.0.0.1:${port}`,
    'Upgrade: websocket',
    'Connection: Upgrade',
    `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}`,
    'Sec-WebSocket-Version: 13',
    'Sec-WebSocket-Protocol: probe',
    ...Object.entries(headers).map(([name, value]) => `${name}: ${value}`),
  ];
  socket.write(lines.join('\r\n') + '\r\n\r\n');
  let text = '';
  const status = await new Promise((resolveStatus, reject) => {
    const timer = setTimeout(() => reject(new Error(`no answer from the relay: ${text}`)), 15_000);
    socket.on('data', (chunk) => {
      text += chunk.toString('latin1');
      const match = /^HTTP\/1\.1 (\d+)/.exec(text);
      if (match && text.includes('\r\n\r\n')) {
        clearTimeout(timer);
        resolveStatus(Number(match[1]));
      }
    });
    socket.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
  socket.destroy();
  return status;
}
