// Shared set-up of the Linux end-to-end tests: a private X server (Xvfb) and session bus, a
// loopback web server standing in for a ttyd server, a temporary home per test, and the
// zelnory executable started in that world, with its window read and driven through X.
//
// Nothing leaves the machine: the web server listens on 127.0.0.1 only, and every address the
// tests type is on it. Every process started here is killed when its test ends (and, as a last
// resort, when the test process exits); every wait is bounded.

import { spawn, spawnSync } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { once } from 'node:events';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
} from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { X11Connection } from './x11.mjs';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const windowTitle = 'Zelnory';
export const userAgentToken = ' Zelnory/1.0.0';
export const screenshotDir = join(repoRoot, 'build/linux-tests');

// The build under test: ZELNORY_BINARY, else the default preset's.
export function binaryPath() {
  return resolve(repoRoot, process.env.ZELNORY_BINARY || 'build/default/zelnory');
}

// The real ImageMagick, not a wrapper that may stand before it on PATH.
const convert = existsSync('/usr/bin/convert') ? '/usr/bin/convert' : 'convert';
const importTool = existsSync('/usr/bin/import') ? '/usr/bin/import' : 'import';

// ---------------------------------------------------------------------------------------------
// Processes

const live = new Set();
process.on('exit', () => {
  for (const child of live) {
    try {
      process.kill(child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
});

function track(child) {
  live.add(child);
  child.once('exit', () => live.delete(child));
  return child;
}

function exited(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

async function waitExit(child, timeout) {
  if (exited(child)) return true;
  const timer = sleep(timeout).then(() => false);
  return Promise.race([once(child, 'exit').then(() => true), timer]);
}

// TERM, then KILL after a grace period.
async function stopChild(child, grace = 5_000) {
  if (!child || exited(child)) return;
  child.kill('SIGTERM');
  if (!(await waitExit(child, grace))) {
    child.kill('SIGKILL');
    await waitExit(child, 5_000);
  }
}

// A command-line tool run to completion, bounded in time.
export function run(command, args, { env = {}, timeout = 15_000, input } = {}) {
  const result = spawnSync(command, args, {
    env: { ...process.env, ...env },
    timeout,
    input,
    maxBuffer: 64 * 1024 * 1024,
  });
  if (result.error) throw new Error(`${command} ${args.join(' ')}: ${result.error.message}`);
  if (result.status !== 0) {
    throw new Error(
      `${command} ${args.join(' ')} exited with ${result.status ?? result.signal}: ${result.stderr}`,
    );
  }
  return result.stdout;
}

// Every process below `pid` (any depth: the engine's processes may sit under a sandbox
// launcher), as { pid, ppid, name } with the kernel's 15-character command name.
export function descendants(pid) {
  const table = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
    } catch {
      continue; // gone meanwhile
    }
    const open = stat.indexOf('(');
    const close = stat.lastIndexOf(')');
    const fields = stat.slice(close + 2).split(' ');
    table.push({ pid: Number(entry), ppid: Number(fields[1]), name: stat.slice(open + 1, close) });
  }
  const found = [];
  const parents = new Set([pid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const row of table) {
      if (parents.has(row.ppid) && !parents.has(row.pid)) {
        parents.add(row.pid);
        found.push(row);
        grew = true;
      }
    }
  }
  return found;
}

// Alive and not a zombie.
export function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

export const isWebProcess = (row) => row.name.startsWith('WebKitWebProces');

function killQuietly(pid, signal = 'SIGKILL') {
  try {
    process.kill(pid, signal);
    return true;
  } catch {
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// X server and session bus

export async function startXvfb() {
  // -displayfd: the server picks a free display number itself and writes it once it listens.
  const child = track(
    spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    }),
  );
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
  const number = await new Promise((resolveNumber, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`Xvfb did not start: ${stderr}`)), 15_000);
    child.stdio[3].setEncoding('utf8').on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolveNumber(Number(text.trim()));
      }
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(new Error(`cannot run Xvfb (Debian package xvfb): ${error.message}`));
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited with ${code}: ${stderr}`));
    });
  });
  const x11 = await X11Connection.open(number);
  return {
    number,
    display: `:${number}`,
    x11,
    async stop() {
      x11.close();
      await stopChild(child);
    },
  };
}

export async function startSessionBus(dir) {
  const child = track(
    spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=unix:dir=${dir}`, '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'pipe'],
    }),
  );
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
  const address = await new Promise((resolveAddress, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`dbus-daemon did not start: ${stderr}`)), 15_000);
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolveAddress(text.trim());
      }
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(new Error(`cannot run dbus-daemon: ${error.message}`));
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`dbus-daemon exited with ${code}: ${stderr}`));
    });
  });
  return { address, stop: () => stopChild(child) };
}

// ---------------------------------------------------------------------------------------------
// The loopback web server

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

export async function startWebServer() {
  const requests = []; // { method, path, headers, upgrade }
  const reports = []; // the fields of each /report request
  const socketMessages = []; // { text, masked } as received
  const pages = new Map();
  const waiters = new Set();
  const sockets = new Set();
  const notify = () => {
    for (const waiter of waiters) waiter();
  };

  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    requests.push({ method: request.method, path: request.url, headers: request.headers, upgrade: false });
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
        });
        response.end('401 Unauthorized');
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

// ---------------------------------------------------------------------------------------------
// Screenshots

// A PNG under build/linux-tests/ with its pixels read back through ImageMagick.
export class Screenshot {
  constructor(path) {
    this.path = path;
    const ppm = run(convert, [path, '-depth', '8', 'ppm:-']);
    // P6 <width> <height> 255 <data>
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 64).toString('latin1'));
    if (!header) throw new Error(`cannot read ${path}`);
    this.width = Number(header[1]);
    this.height = Number(header[2]);
    this.data = ppm.subarray(header[0].length);
  }

  pixel(x, y) {
    const at = 3 * (y * this.width + x);
    return [this.data[at], this.data[at + 1], this.data[at + 2]];
  }

  // ImageMagick's own reading of one pixel, for messages.
  describe(x, y) {
    return run(convert, [this.path, '-format', `%[pixel:p{${x},${y}}]`, 'info:']).toString().trim();
  }
}

export function hex([r, g, b]) {
  return '#' + [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('');
}

export function near(actual, expected, tolerance = 4) {
  return actual.every((value, i) => Math.abs(value - expected[i]) <= tolerance);
}

// ---------------------------------------------------------------------------------------------
// One test's world: display, bus, web server and a home shared by the runs of that test

let screenshotCount = 0;
// Each test file runs in a process of its own and writes to a folder of its own, which it
// empties before its first screenshot: build/linux-tests/<file name less .test.mjs>/.
const screenshotFolder = join(
  screenshotDir,
  basename(process.argv[1] ?? 'run').replace(/(\.test)?\.m?js$/, ''),
);

// Stopped by world.stop(), which kills whatever is still running and removes the home.
export async function startWorld() {
  if (!existsSync(binaryPath())) {
    throw new Error(`zelnory not found at ${binaryPath()}; build it or set ZELNORY_BINARY`);
  }
  const root = mkdtempSync(join(tmpdir(), 'zelnory-linux-test-'));
  const stops = [() => rmSync(root, { recursive: true, force: true })];
  const world = { root, runs: [] };
  let stopped = false;
  const stopAll = async () => {
    if (stopped) return;
    stopped = true;
    for (const run of world.runs) await run.stop();
    for (const stop of stops.reverse()) {
      try {
        await stop();
      } catch {
        // keep stopping the rest
      }
    }
  };
  world.stop = stopAll;
  try {
    const home = join(root, 'home');
    world.home = home;
    world.dataHome = join(home, '.local/share');
    world.cacheHome = join(home, '.cache');
    world.configHome = join(home, '.config');
    world.runtimeDir = join(root, 'runtime');
    for (const dir of [home, world.dataHome, world.cacheHome, world.configHome, world.runtimeDir]) {
      mkdirSync(dir, { recursive: true });
    }
    chmodSync(world.runtimeDir, 0o700);

    world.xvfb = await startXvfb();
    stops.push(() => world.xvfb.stop());
    world.x11 = world.xvfb.x11;
    world.display = world.xvfb.display;
    world.bus = await startSessionBus(world.runtimeDir);
    stops.push(() => world.bus.stop());
    world.server = await startWebServer();
    stops.push(() => world.server.stop());
  } catch (error) {
    await stopAll();
    throw error;
  }

  world.env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    DISPLAY: world.display,
    HOME: world.home,
    XDG_DATA_HOME: world.dataHome,
    XDG_CACHE_HOME: world.cacheHome,
    XDG_CONFIG_HOME: world.configHome,
    XDG_RUNTIME_DIR: world.runtimeDir,
    DBUS_SESSION_BUS_ADDRESS: world.bus.address,
    NO_AT_BRIDGE: '1',
    GSK_RENDERER: 'cairo',
    LIBGL_ALWAYS_SOFTWARE: '1',
    // a sanitizer build reads its options (suppressions of the libraries' own leaks) from here
    ...Object.fromEntries(
      ['ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS']
        .filter((name) => process.env[name] !== undefined)
        .map((name) => [name, process.env[name]]),
    ),
  };

  // A copy of the executable under another file name, inside this world.
  world.copyBinary = (name) => {
    const path = join(root, 'bin', name);
    mkdirSync(dirname(path), { recursive: true });
    copyFileSync(binaryPath(), path);
    chmodSync(path, 0o755);
    return path;
  };

  // Another HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME, new and empty, with XDG_DATA_HOME kept.
  let homes = 0;
  world.otherHome = () => {
    const other = join(root, `home-${++homes}`);
    const env = {
      HOME: other,
      XDG_CACHE_HOME: join(other, '.cache'),
      XDG_CONFIG_HOME: join(other, '.config'),
    };
    for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
    return env;
  };

  world.start = (binary = binaryPath(), env = {}) => {
    const zelnory = startZelnory(world, binary, { ...world.env, ...env });
    world.runs.push(zelnory);
    return zelnory;
  };

  world.xdotool = (...args) => run('xdotool', args, { env: { DISPLAY: world.display } }).toString();

  // Keys go through XTEST to whichever window has the keyboard focus, as a person's would.
  world.type = (text) => world.xdotool('type', '--delay', '40', '--', text);
  world.key = (...keys) => world.xdotool('key', '--delay', '40', '--', ...keys);
  // Out of every window the program may open, so that only the keyboard focus directs keys.
  world.parkPointer = () => world.xdotool('mousemove', '1919', '1079');

  world.screenshot = (name) => {
    if (screenshotCount === 0) rmSync(screenshotFolder, { recursive: true, force: true });
    mkdirSync(screenshotFolder, { recursive: true });
    const path = join(screenshotFolder, `${String(++screenshotCount).padStart(2, '0')}-${name}.png`);
    run(importTool, ['-window', 'root', path], { env: { DISPLAY: world.display } });
    return new Screenshot(path);
  };

  // The windows titled "Zelnory", polled until one is viewable.
  world.waitForWindow = async ({ timeout = 30_000, run: zelnory } = {}) => {
    const deadline = Date.now() + timeout;
    for (;;) {
      const windows = await world.x11.windowsNamed(windowTitle);
      const shown = windows.filter((w) => w.state === 'viewable');
      if (shown.length > 0) return shown[0].id;
      if (zelnory && zelnory.exited) {
        throw new Error(`zelnory exited before showing a window: ${zelnory.describeExit()}`);
      }
      if (Date.now() > deadline) {
        throw new Error(
          `no viewable window titled "${windowTitle}" after ${timeout} ms; seen: ${JSON.stringify(windows)}` +
            (zelnory ? `; stderr: ${zelnory.stderr}` : ''),
        );
      }
      await sleep(20);
    }
  };

  world.windowInfo = async (id) => ({
    id,
    title: await world.x11.title(id),
    state: await world.x11.mapState(id),
    ...(await world.x11.geometry(id)),
  });

  // Every viewable top-level window with a title of any kind.
  world.shownWindows = async () => {
    const { children } = await world.x11.children(world.x11.root);
    const shown = [];
    for (const id of children) {
      try {
        if ((await world.x11.mapState(id)) !== 'viewable') continue;
        const title = await world.x11.title(id);
        if (title !== null) shown.push({ id, title });
      } catch {
        // gone meanwhile
      }
    }
    return shown;
  };

  // Every viewable child of the root window, titled or not: top-level windows and popups.
  world.mappedWindows = async () => {
    const { children } = await world.x11.children(world.x11.root);
    const mapped = [];
    for (const id of children) {
      try {
        const { mapState, overrideRedirect } = await world.x11.attributes(id);
        if (mapState !== 'viewable') continue;
        mapped.push({ id, title: await world.x11.title(id), overrideRedirect });
      } catch {
        // gone meanwhile
      }
    }
    return mapped;
  };

  // The first viewable top-level window titled `title` and not in `except`, polled for.
  world.waitForShownTitled = async (title, { except = [], timeout = 30_000, run: zelnory } = {}) => {
    const deadline = Date.now() + timeout;
    for (;;) {
      const shown = await world.shownWindows();
      const found = shown.find((w) => w.title === title && !except.includes(w.id));
      if (found) return found.id;
      if (zelnory && zelnory.exited) {
        throw new Error(`zelnory exited before showing "${title}": ${zelnory.describeExit()}`);
      }
      if (Date.now() > deadline) {
        throw new Error(
          `no window titled "${title}" was shown within ${timeout} ms; shown: ${JSON.stringify(shown)}` +
            (zelnory ? `; stderr: ${zelnory.stderr}` : ''),
        );
      }
      await sleep(20);
    }
  };

  return world;
}

// ---------------------------------------------------------------------------------------------
// The program

// A GLib message of another process on the program's stderr, with the blank line GLib puts
// before it.
const sandboxedGlib = /\n?\*\* \(process:\d+\): [A-Z-]+ \*\*: [^\n]*\n\n?/g;

function startZelnory(world, binary, env) {
  const child = track(spawn(binary, [], { env, cwd: env.HOME, stdio: ['ignore', 'pipe', 'pipe'] }));
  const zelnory = {
    binary,
    name: basename(binary),
    pid: child.pid,
    child,
    stdout: '',
    stderr: '',
    get exited() {
      return exited(child);
    },
    get exitCode() {
      return child.exitCode;
    },
    get exitSignal() {
      return child.signalCode;
    },
    describeExit() {
      return `status ${child.exitCode}, signal ${child.signalCode}, stderr ${JSON.stringify(zelnory.stderr)}`;
    },
    // The stderr lines that are not GLib's own "(name:pid): ..." warnings of this process,
    // nor those of WebKit's sandboxed processes, which share its stderr and print
    // "\n** (process:N): WARNING **: ..." (about buses the sandbox cannot reach).
    ownStderrLines() {
      const prefix = `(${zelnory.name}:`;
      return zelnory.stderr.replace(sandboxedGlib, '').split('\n').filter((line) => !line.startsWith(prefix));
    },
    glibStderrLines() {
      const prefix = `(${zelnory.name}:`;
      return [...zelnory.stderr.matchAll(sandboxedGlib)].map((match) => match[0].trim())
        .concat(zelnory.stderr.split('\n').filter((line) => line.startsWith(prefix)));
    },
  };
  const outputWaiters = new Set();
  child.stdout.setEncoding('utf8').on('data', (text) => (zelnory.stdout += text));
  child.stderr.setEncoding('utf8').on('data', (text) => {
    zelnory.stderr += text;
    for (const waiter of outputWaiters) waiter();
  });
  child.once('error', (error) => {
    zelnory.stderr += `\n[harness] cannot start ${binary}: ${error.message}\n`;
  });
  const streamsClosed = Promise.all([once(child.stdout, 'close'), once(child.stderr, 'close')]);

  // The exit status once the process has ended and its output is read to the end (the
  // engine's own processes may keep the pipes open a little longer; the wait is bounded).
  zelnory.waitForExit = async (timeout = 30_000) => {
    if (!(await waitExit(child, timeout))) {
      throw new Error(`zelnory still running after ${timeout} ms; stderr: ${zelnory.stderr}`);
    }
    await Promise.race([streamsClosed, sleep(10_000)]);
    return { code: child.exitCode, signal: child.signalCode };
  };

  zelnory.waitForStderr = (text, timeout = 30_000) =>
    new Promise((resolveWait, reject) => {
      const check = () => {
        if (!zelnory.stderr.includes(text)) return false;
        finish();
        resolveWait();
        return true;
      };
      const timer = setTimeout(() => {
        finish();
        reject(new Error(`stderr never contained ${JSON.stringify(text)}: ${JSON.stringify(zelnory.stderr)}`));
      }, timeout);
      const finish = () => {
        clearTimeout(timer);
        outputWaiters.delete(check);
      };
      if (!check()) outputWaiters.add(check);
    });

  zelnory.signal = (name) => killQuietly(child.pid, name);

  zelnory.descendants = () => descendants(child.pid);

  // SIGKILL for the program and everything it started, whatever state it is in.
  zelnory.stop = async () => {
    const family = zelnory.descendants();
    if (!exited(child)) {
      child.kill('SIGKILL');
      await waitExit(child, 10_000);
    }
    for (const row of family) killQuietly(row.pid);
    const deadline = Date.now() + 5_000;
    while (family.some((row) => running(row.pid)) && Date.now() < deadline) await sleep(50);
  };

  return zelnory;
}

// Random text safe in a URL, a cookie and a query string.
export function token(prefix) {
  return `${prefix}-${randomBytes(6).toString('hex')}`;
}

// ---------------------------------------------------------------------------------------------
// The launcher page, addresses typed into it, and what the window shows

export const launcherBackground = [0x1b, 0x26, 0x36];
export const isLight = ([r, g, b]) => r >= 200 && g >= 200 && b >= 200;

// Points of the launcher page, relative to the window: the prompt area away from the prompt's
// text, the address field right of its text, and a box around the centred prompt.
export const promptArea = { x: 200, y: 500 };
export const addressField = { x: 600, y: 20 };
export const promptBox = { x: 600, y: 370, width: 400, height: 60 };

export async function launcherLooks(world, geometry) {
  const at = (point) => world.x11.pixel(geometry.x + point.x, geometry.y + point.y);
  const box = await world.x11.pixels(
    geometry.x + promptBox.x,
    geometry.y + promptBox.y,
    promptBox.width,
    promptBox.height,
  );
  return {
    background: await at(promptArea),
    field: await at(addressField),
    promptPixels: box.flat().filter(isLight).length,
  };
}

export const launcherComplete = (looks) =>
  near(looks.background, launcherBackground) && isLight(looks.field) && looks.promptPixels > 0;

// Waits until the window shows the whole launcher page.
export async function waitForLauncher(world, geometry, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const looks = await launcherLooks(world, geometry);
    if (launcherComplete(looks)) return;
    if (Date.now() > deadline) throw new Error(`the launcher never showed completely: ${JSON.stringify(looks)}`);
    await sleep(20);
  }
}

// Starts the program and waits until its window shows the whole launcher.
export async function startShown(world, binary, env) {
  const zelnory = world.start(binary, env);
  const windowId = await world.waitForWindow({ run: zelnory, timeout: 60_000 });
  const geometry = await world.x11.geometry(windowId);
  await waitForLauncher(world, geometry);
  return { zelnory, windowId, geometry };
}

// What a person does: the keys go to whichever window has the keyboard focus, the pointer
// is out of the way, nothing is clicked.
export function typeAddress(world, address, { screenshot } = {}) {
  world.parkPointer();
  world.key('ctrl+a');
  world.type(address);
  if (screenshot) world.screenshot(screenshot);
  world.key('Return');
}

// Polls the screen until `done` holds for the window's pixel at `point`.
export async function waitForPixel(world, geometry, point, done, what, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await world.x11.pixel(geometry.x + point.x, geometry.y + point.y);
    if (done(last)) return last;
    await sleep(50);
  }
  throw new Error(`${what}: pixel (${point.x}, ${point.y}) of the window is still ${hex(last)}`);
}

// The program's stderr less GLib's own "(zelnory:<pid>): ..." lines, which are reported.
export function ownStderr(t, zelnory) {
  const glib = zelnory.glibStderrLines();
  if (glib.length > 0) t.diagnostic(`GLib lines on stderr: ${JSON.stringify(glib)}`);
  return zelnory.ownStderrLines().join('\n');
}
