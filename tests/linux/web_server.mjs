// The loopback web server standing in for a ttyd server: the test page and its reports, HTTP
// Basic authentication as ttyd -c asks for it, and a WebSocket echo end with its framing
// written out by hand. It listens on 127.0.0.1 only.

import { createHash } from 'node:crypto';
import { once } from 'node:events';
import http from 'node:http';

// Sec-WebSocket-Accept of RFC 6455, section 4.2.2.
export function webSocketAccept(key) {
  return createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
}

// One frame from the start of `buffer`, or null while it is incomplete.
export function readFrame(buffer) {
  if (buffer.length < 2) return null;
  const fin = (buffer[0] & 0x80) !== 0;
  const opcode = buffer[0] & 0x0f;
  const masked = (buffer[1] & 0x80) !== 0;
  let length = buffer[1] & 0x7f;
  let at = 2;
  if (length === 126) {
    if (buffer.length < 4) return null;
    length = buffer.readUInt16BE(2);
    at = 4;
  } else if (length === 127) {
    if (buffer.length < 10) return null;
    length = Number(buffer.readBigUInt64BE(2));
    at = 10;
  }
  const mask = masked ? buffer.subarray(at, at + 4) : null;
  if (masked) at += 4;
  if (buffer.length < at + length) return null;
  const payload = Buffer.from(buffer.subarray(at, at + length));
  if (mask) for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i % 4];
  return { fin, opcode, masked, payload, size: at + length };
}

// A server frame: never masked.
export function writeFrame(opcode, payload) {
  let header;
  if (payload.length < 126) {
    header = Buffer.from([0x80 | opcode, payload.length]);
  } else if (payload.length < 65536) {
    header = Buffer.alloc(4);
    header[0] = 0x80 | opcode;
    header[1] = 126;
    header.writeUInt16BE(payload.length, 2);
  } else {
    header = Buffer.alloc(10);
    header[0] = 0x80 | opcode;
    header[1] = 127;
    header.writeBigUInt64BE(BigInt(payload.length), 2);
  }
  return Buffer.concat([header, payload]);
}

// The test page. Its options (set per page by the test) say what it does once loaded; it
// reports each step to /report, which the test waits for.
//   cookie: the server sets cookie zelnory-test to this value with the page
//   store:  the page writes this value to localStorage key zelnory-test
//   socket: text the page sends over a WebSocket to /socket, expecting it echoed
//   post:   [{ via: 'chrome' | 'external', text }] messages the page posts to the host
//   locate: the page asks for the location and reports the outcome (step 'located')
//   watchContextMenu: the page reports each contextmenu event it sees (step 'contextmenu')
//   auth:   { user, password }: the server answers 401 with a Basic challenge of realm "ttyd"
//           until a request for the page brings these credentials (as ttyd -c does)
//   dropAuthorized: with auth, the first request that brings the credentials is not answered:
//           its connection, a fresh one, is closed under it (the race a client loses now and
//           then when ttyd's server closes the connection it answered 401 on)
//   frames: addresses the page shows in frames, one after another, each once the one before
//           has loaded (step 'framed' with its index); raising 'reload-<index>' loads the
//           frame again while it has not loaded
//   goTo:   an address the page then sends the window to
//   askPageOrigin: { address, sizes }: the page sends POST requests with a body to that address
//           (the program's own page origin), each body kind (blob, form, stream, text) in each
//           size, one after another, and reports each outcome (step 'asked'); before the text
//           bodies it reports step 'asked-files' and waits for the flag 'text'; at the end step
//           'asked-all'
const pageScript = String.raw`
const options = JSON.parse(document.getElementById('options').textContent);
const report = (fields) =>
  fetch('/report?' + new URLSearchParams({ page: location.pathname, ...fields }), { cache: 'no-store' })
    .catch(() => {});
(async () => {
  const stored = localStorage.getItem('zelnory-test');
  await report({ step: 'loaded', storage: stored === null ? '(none)' : stored, cookie: document.cookie });
  if (options.store) {
    localStorage.setItem('zelnory-test', options.store);
    await report({ step: 'stored', storage: localStorage.getItem('zelnory-test') });
  }
  if (options.socket) {
    const socket = new WebSocket('ws://' + location.host + '/socket');
    socket.onopen = () => socket.send(options.socket);
    socket.onmessage = (event) => {
      report({ step: 'socket-message', data: String(event.data) });
      socket.close(1000);
    };
    socket.onerror = () => report({ step: 'socket-error' });
  }
  if (options.watchContextMenu) {
    document.addEventListener('contextmenu', (event) =>
      report({ step: 'contextmenu', button: String(event.button), prevented: String(event.defaultPrevented) }));
    await report({ step: 'watching' });
  }
  if (options.locate) {
    if (!navigator.geolocation) {
      await report({ step: 'located', outcome: 'no-geolocation', secure: String(isSecureContext) });
    } else {
      await report({ step: 'locating' });
      navigator.geolocation.getCurrentPosition(
        () => report({ step: 'located', outcome: 'position' }),
        (error) => report({ step: 'located', outcome: 'error', code: String(error.code), message: error.message }),
        { timeout: 10000, maximumAge: 0 },
      );
    }
  }
  for (const [index, address] of (options.frames || []).entries()) {
    const frame = document.createElement('iframe');
    let loaded = false;
    frame.addEventListener('load', () => { loaded = true; });
    frame.src = address;
    document.body.append(frame);
    // The test may ask for the frame to be loaded again (flag 'reload-<index>'), as a person
    // would reload a frame the engine lost just after a login, with no event.
    for (let reloads = 0; !loaded; ) {
      await new Promise((resolveWait) => setTimeout(resolveWait, 500));
      const flag = await fetch('/flag?name=reload-' + index, { cache: 'no-store' }).then((r) => r.text());
      if (!loaded && Number(flag) > reloads) {
        reloads = Number(flag);
        await report({ step: 'frame-reloaded', index: String(index) });
        frame.src = address;
      }
    }
    await report({ step: 'framed', index: String(index) });
  }
  if (options.post) {
    const webview = window.chrome && window.chrome.webview;
    await report({
      step: 'bridge',
      webview: typeof webview,
      postMessage: typeof (webview && webview.postMessage),
      addEventListener: typeof (webview && webview.addEventListener),
      invoke: typeof (window.external && window.external.invoke),
    });
    if (webview && webview.addEventListener) {
      webview.addEventListener('message', (event) =>
        report({ step: 'host-message', data: String(event.data) }));
    }
    for (const { via, text } of options.post) {
      try {
        if (via === 'chrome') webview.postMessage(text);
        else window.external.invoke(text);
        await report({ step: 'posted', via, text });
      } catch (error) {
        await report({ step: 'post-failed', via, error: String(error) });
      }
    }
  }
  if (options.askPageOrigin) {
    const { address, sizes } = options.askPageOrigin;
    const bodies = {
      blob: (size) => new Blob([new Uint8Array(size)]),
      form: (size) => {
        const form = new FormData();
        form.append('file', new Blob([new Uint8Array(size)]), 'file.bin');
        return form;
      },
      stream: (size) =>
        new ReadableStream({
          start(controller) {
            for (let sent = 0; sent < size; sent += 65536) {
              controller.enqueue(new Uint8Array(Math.min(65536, size - sent)));
            }
            controller.close();
          },
        }),
      text: (size) => 'x'.repeat(size),
    };
    for (const [kind, make] of Object.entries(bodies)) {
      if (kind === 'text') {
        // the test reads the program's memory here, with no body in flight
        await report({ step: 'asked-files' });
        while ((await fetch('/flag?name=text', { cache: 'no-store' }).then((r) => r.text())) === '0') {
          await new Promise((resolveWait) => setTimeout(resolveWait, 100));
        }
      }
      for (const size of sizes) {
        let outcome;
        try {
          // a page of another origin may send a POST with a body without asking first
          const init = { method: 'POST', mode: 'no-cors', body: make(size) };
          if (kind === 'stream') init.duplex = 'half';
          const response = await fetch(address, init);
          outcome = 'answered ' + response.type;
        } catch (error) {
          outcome = 'failed ' + error.name;
        }
        await report({ step: 'asked', kind, size: String(size), outcome });
      }
    }
    await report({ step: 'asked-all' });
  }
  if (options.goTo) location.href = options.goTo;
})();
`;

export const remotePageColour = [0x7a, 0x3e, 0x9d];

function pageDocument(options) {
  const json = JSON.stringify(options).replace(/</g, '\\u003c');
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Remote test page</title>
<link rel="icon" href="data:,">
<style>html, body { margin: 0; height: 100%; background: #7a3e9d; color: #fff; }</style>
</head>
<body>
<p>remote test page</p>
<script type="application/json" id="options">${json}</script>
<script>${pageScript}</script>
</body>
</html>
`;
}

// The Authorization header value of HTTP Basic authentication (RFC 7617).
export function basicAuthorization({ user, password }) {
  return 'Basic ' + Buffer.from(`${user}:${password}`, 'utf8').toString('base64');
}

// A port nothing listens on (for now).
export async function freePort() {
  const probe = http.createServer();
  probe.listen(0, '127.0.0.1');
  await once(probe, 'listening');
  const { port } = probe.address();
  probe.close();
  await once(probe, 'close');
  return port;
}

export async function startWebServer() {
  const requests = []; // { method, path, headers, upgrade }
  const reports = []; // the fields of each /report request
  const socketMessages = []; // { text, masked } as received
  const pages = new Map();
  const flags = new Map(); // name → how many times the test raised it
  const waiters = new Set();
  const sockets = new Set();
  const notify = () => {
    for (const waiter of waiters) waiter();
  };

  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    requests.push({ method: request.method, path: request.url, headers: request.headers, upgrade: false });
    if (url.pathname === '/flag') {
      response.writeHead(200, { 'Content-Type': 'text/plain', 'Cache-Control': 'no-store' });
      response.end(String(flags.get(url.searchParams.get('name')) ?? 0));
      return;
    }
    if (url.pathname === '/report') {
      reports.push(Object.fromEntries(url.searchParams));
      response.writeHead(204, { 'Cache-Control': 'no-store' });
      response.end();
    } else if (pages.has(url.pathname)) {
      const options = pages.get(url.pathname);
      if (options.auth && request.headers.authorization !== basicAuthorization(options.auth)) {
        response.writeHead(401, {
          'Content-Type': 'text/plain',
          'Cache-Control': 'no-store',
          'WWW-Authenticate': 'Basic realm="ttyd"',
          // the login then goes out on a fresh connection, which no client retries on by itself
          ...(options.dropAuthorized ? { Connection: 'close' } : {}),
        });
        response.end('401 Unauthorized');
        notify();
        return;
      }
      if (options.auth && options.dropAuthorized) {
        options.dropAuthorized = false;
        request.socket.destroy();
        notify();
        return;
      }
      const headers = { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' };
      if (options.cookie) headers['Set-Cookie'] = `zelnory-test=${options.cookie}; Path=/; Max-Age=86400`;
      response.writeHead(200, headers);
      response.end(pageDocument(options));
    } else {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found');
    }
    notify();
  });

  // The WebSocket end, written out by hand: handshake, then each masked text frame echoed back
  // in an unmasked one; a close is answered and ends the connection.
  server.on('upgrade', (request, socket, head) => {
    requests.push({ method: request.method, path: request.url, headers: request.headers, upgrade: true });
    sockets.add(socket);
    socket.once('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    const key = request.headers['sec-websocket-key'];
    if (
      request.url !== '/socket' ||
      (request.headers.upgrade || '').toLowerCase() !== 'websocket' ||
      request.headers['sec-websocket-version'] !== '13' ||
      !key
    ) {
      socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      notify();
      return;
    }
    socket.write(
      'HTTP/1.1 101 Switching Protocols\r\n' +
        'Upgrade: websocket\r\n' +
        'Connection: Upgrade\r\n' +
        `Sec-WebSocket-Accept: ${webSocketAccept(key)}\r\n\r\n`,
    );
    let buffer = Buffer.from(head);
    const consume = () => {
      for (let frame = readFrame(buffer); frame; frame = readFrame(buffer)) {
        buffer = buffer.subarray(frame.size);
        if (frame.opcode === 0x1) {
          socketMessages.push({ text: frame.payload.toString('utf8'), masked: frame.masked });
          if (!frame.masked) {
            // a client must mask: protocol error
            socket.end(writeFrame(0x8, Buffer.from([0x03, 0xea])));
            return;
          }
          socket.write(writeFrame(0x1, frame.payload));
        } else if (frame.opcode === 0x9) {
          socket.write(writeFrame(0xa, frame.payload));
        } else if (frame.opcode === 0x8) {
          socket.end(writeFrame(0x8, frame.payload.subarray(0, 2)));
          return;
        }
      }
    };
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      consume();
      notify();
    });
    consume();
    notify();
  });

  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  let pageCount = 0;

  return {
    port,
    origin: `http://127.0.0.1:${port}`,
    requests,
    reports,
    socketMessages,
    // Raises a flag a page polls (see the page options).
    raise(name) {
      flags.set(name, (flags.get(name) ?? 0) + 1);
    },
    // A new page with these options; returns its full address.
    page(options = {}) {
      const path = `/p${++pageCount}`;
      pages.set(path, options);
      return `http://127.0.0.1:${port}${path}`;
    },
    // Resolves with the first value `probe` returns that is not undefined; rejects after
    // `timeout` with `what` and the server's record.
    waitFor(probe, what, timeout = 30_000) {
      return new Promise((resolveValue, reject) => {
        const check = () => {
          const value = probe();
          if (value === undefined) return false;
          finish();
          resolveValue(value);
          return true;
        };
        const timer = setTimeout(() => {
          finish();
          reject(
            new Error(
              `timed out waiting for ${what}; requests: ${JSON.stringify(requests.map((r) => `${r.method} ${r.path}`))}; ` +
                `reports: ${JSON.stringify(reports)}`,
            ),
          );
        }, timeout);
        const finish = () => {
          clearTimeout(timer);
          waiters.delete(check);
        };
        if (!check()) waiters.add(check);
      });
    },
    waitForReport(match, what, timeout) {
      return this.waitFor(
        () => reports.find((fields) => Object.entries(match).every(([k, v]) => fields[k] === v)),
        what ?? `report ${JSON.stringify(match)}`,
        timeout,
      );
    },
    async stop() {
      for (const socket of sockets) socket.destroy();
      server.closeAllConnections();
      server.close();
      await once(server, 'close');
    },
  };
}
