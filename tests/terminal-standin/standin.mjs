// Starting the terminal stand-in, and a raw WebSocket client that writes its own handshake and
// frames, so that every header and every bit on the wire is under the test's control.

import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { once } from 'node:events';
import net from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const serverPath = join(repoRoot, 'tools/terminal-standin/server.py');

const children = new Set();
process.on('exit', () => {
  for (const child of children) child.kill('SIGKILL');
});

// Resolves when `check()` returns a truthy value, polled as events arrive; rejects after
// `timeout` ms with `what` in the message.
function waitUntil(subscribe, check, what, timeout) {
  return new Promise((resolveWait, reject) => {
    const attempt = () => {
      const value = check();
      if (!value) return false;
      clearTimeout(timer);
      unsubscribe();
      resolveWait(value);
      return true;
    };
    const timer = setTimeout(() => {
      unsubscribe();
      reject(new Error(`timed out waiting for ${what}`));
    }, timeout);
    const unsubscribe = subscribe(attempt);
    attempt();
  });
}

// Starts server.py with `args`; its stdout events are collected in `events`.
export async function startStandIn(args, { port = 0 } = {}) {
  const child = spawn('python3', [serverPath, '-p', String(port), ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  children.add(child);
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
  const listeners = new Set();
  const events = [];
  const lines = createInterface({ input: child.stdout });
  const exited = new Promise((resolveExit) =>
    child.once('exit', (code, signal) => {
      children.delete(child);
      resolveExit({ code, signal });
    }),
  );
  const listening = await new Promise((resolveStart, reject) => {
    const timer = setTimeout(() => reject(new Error(`stand-in did not start: ${stderr}`)), 10_000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = /^Listening on http:\/\/127\.0\.0\.1:(\d+)\/$/.exec(line);
      if (match) resolveStart(Number(match[1]));
      else reject(new Error(`unexpected first line from the stand-in: ${line}`));
    });
    exited.then(({ code }) => {
      clearTimeout(timer);
      reject(new Error(`stand-in exited with ${code}: ${stderr}`));
    });
  });
  lines.on('line', (line) => {
    events.push(JSON.parse(line));
    for (const listener of listeners) listener();
  });
  const subscribe = (listener) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  };
  return {
    port: listening,
    events,
    exited,
    stderr: () => stderr,
    url: (path) => `http://127.0.0.1:${listening}${path}`,
    // The first event since index `from` that matches `fields` (each given field equal).
    waitForEvent(fields, { from = 0, timeout = 10_000 } = {}) {
      const matches = (entry) => Object.entries(fields).every(([key, value]) => entry[key] === value);
      return waitUntil(
        subscribe,
        () => events.slice(from).find(matches),
        `stand-in event ${JSON.stringify(fields)}; got ${JSON.stringify(events.slice(from))}`,
        timeout,
      );
    },
    // Resolves once the last event that counts clients says none is connected.
    idle(timeout = 10_000) {
      const clients = () => events.findLast((entry) => 'clients' in entry)?.clients ?? 0;
      return waitUntil(subscribe, () => clients() === 0, 'no client connected', timeout);
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await exited;
      }
    },
  };
}

export const basic = (credential) => `Basic ${Buffer.from(credential).toString('base64')}`;

// Sends a WebSocket opening handshake of our own making. Resolves with
// { status, headers, raw } once the answer's head arrived, with status null when the server
// hung up without answering; with a `client` when the answer was 101.
export async function handshake(port, { path = '/ws', protocols = ['tty'], headers = {} } = {}) {
  const socket = net.connect(port, '127.0.0.1');
  await once(socket, 'connect');
  const key = randomBytes(16).toString('base64');
  const lines = [
    `GET ${path} HTTP/1.1`,
    `Host: 127.0.0.1:${port}`,
    'Upgrade: websocket',
    'Connection: Upgrade',
    `Sec-WebSocket-Key: ${key}`,
    'Sec-WebSocket-Version: 13',
  ];
  if (protocols.length) lines.push(`Sec-WebSocket-Protocol: ${protocols.join(', ')}`);
  for (const [name, value] of Object.entries(headers)) lines.push(`${name}: ${value}`);
  socket.write(lines.join('\r\n') + '\r\n\r\n');

  let buffer = Buffer.alloc(0);
  const head = await new Promise((resolveHead, reject) => {
    const timer = setTimeout(() => reject(new Error('no handshake answer and no hang-up')), 10_000);
    const onData = (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      const end = buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      clearTimeout(timer);
      socket.off('data', onData);
      socket.off('end', onEnd);
      const text = buffer.subarray(0, end).toString('latin1');
      buffer = buffer.subarray(end + 4);
      resolveHead(text);
    };
    const onEnd = () => {
      clearTimeout(timer);
      socket.off('data', onData);
      resolveHead(null);
    };
    socket.on('data', onData);
    socket.once('end', onEnd);
    socket.once('error', onEnd);
  });
  if (head === null) {
    socket.destroy();
    return { status: null, headers: {}, raw: buffer.toString('latin1') };
  }
  const [statusLine, ...headerLines] = head.split('\r\n');
  const status = Number(statusLine.split(' ')[1]);
  const answerHeaders = {};
  for (const line of headerLines) {
    const colon = line.indexOf(':');
    answerHeaders[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  const result = { status, headers: answerHeaders };
  if (status === 101) {
    const expected = createHash('sha1')
      .update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11')
      .digest('base64');
    if (answerHeaders['sec-websocket-accept'] !== expected) {
      throw new Error(`wrong Sec-WebSocket-Accept ${answerHeaders['sec-websocket-accept']}`);
    }
    result.client = new RawClient(socket, buffer);
  } else {
    socket.destroy();
  }
  return result;
}

export function encodeFrame(opcode, payload = Buffer.alloc(0), { fin = true, mask = true } = {}) {
  const data = Buffer.from(payload);
  const length = data.length;
  let header;
  if (length < 126) header = Buffer.from([0, length]);
  else if (length < 65536) {
    header = Buffer.alloc(4);
    header[1] = 126;
    header.writeUInt16BE(length, 2);
  } else {
    header = Buffer.alloc(10);
    header[1] = 127;
    header.writeBigUInt64BE(BigInt(length), 2);
  }
  header[0] = (fin ? 0x80 : 0) | opcode;
  if (!mask) return Buffer.concat([header, data]);
  header[1] |= 0x80;
  const key = randomBytes(4);
  const masked = Buffer.alloc(length);
  for (let i = 0; i < length; i++) masked[i] = data[i] ^ key[i % 4];
  return Buffer.concat([header, key, masked]);
}

// The client end of an open WebSocket: every frame the server sends is kept in `frames`.
export class RawClient {
  constructor(socket, leftover) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.frames = [];
    this.ended = false;
    this.listeners = new Set();
    socket.on('data', (chunk) => this.receive(chunk));
    socket.on('end', () => this.notify(() => (this.ended = true)));
    socket.on('close', () => this.notify(() => (this.ended = true)));
    socket.on('error', () => {});
    if (leftover.length) this.receive(leftover);
  }

  notify(change) {
    change();
    for (const listener of this.listeners) listener();
  }

  receive(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    for (;;) {
      if (this.buffer.length < 2) return;
      const opcode = this.buffer[0] & 0x0f;
      const masked = this.buffer[1] & 0x80;
      let length = this.buffer[1] & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (this.buffer.length < 4) return;
        length = this.buffer.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (this.buffer.length < 10) return;
        length = Number(this.buffer.readBigUInt64BE(2));
        offset = 10;
      }
      if (masked) throw new Error('the server masked a frame');
      if (this.buffer.length < offset + length) return;
      const payload = this.buffer.subarray(offset, offset + length);
      this.buffer = this.buffer.subarray(offset + length);
      this.notify(() =>
        this.frames.push({ opcode, payload, fin: true, lengthForm: offset === 2 ? 7 : offset === 4 ? 16 : 64 }),
      );
    }
  }

  send(opcode, payload, options) {
    this.socket.write(encodeFrame(opcode, payload, options));
  }

  // A ttyd client command: one byte of command, then the payload, in a binary frame.
  command(command, payload = '') {
    this.send(2, Buffer.concat([Buffer.from(command), Buffer.from(payload)]));
  }

  hello(fields) {
    this.send(2, Buffer.from(JSON.stringify(fields)));
  }

  // Server messages of a kind ('0' output, '1' title, '2' preferences), payload as text.
  messages(kind) {
    return this.frames
      .filter((f) => f.opcode === 2 && f.payload.length && String.fromCharCode(f.payload[0]) === kind)
      .map((f) => f.payload.subarray(1).toString('utf8'));
  }

  output() {
    return this.messages('0').join('');
  }

  closeFrame() {
    const close = this.frames.find((f) => f.opcode === 8);
    if (!close) return null;
    return {
      code: close.payload.length >= 2 ? close.payload.readUInt16BE(0) : null,
      reason: close.payload.subarray(2).toString('utf8'),
    };
  }

  waitFor(check, what, timeout = 10_000) {
    return waitUntil(
      (listener) => {
        this.listeners.add(listener);
        return () => this.listeners.delete(listener);
      },
      check,
      `${what}; output so far: ${JSON.stringify(this.output().slice(-400))}`,
      timeout,
    );
  }

  waitForOutput(pattern, timeout) {
    return this.waitFor(() => pattern.exec(this.output()), `output matching ${pattern}`, timeout);
  }

  waitForClose(timeout) {
    return this.waitFor(() => this.closeFrame() ?? (this.ended && { code: null }), 'a close', timeout);
  }

  waitForEnd(timeout) {
    return this.waitFor(() => this.ended, 'the end of the connection', timeout);
  }

  destroy() {
    this.socket.destroy();
  }
}
