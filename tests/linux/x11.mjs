// A minimal X11 protocol client over the display's local socket, for what the command-line
// tools cannot do or do too slowly: asking a window to close the way a window manager does
// (WM_DELETE_WINDOW), and reading window state and screen pixels in well under a millisecond
// while the program starts.
//
// Only the few core requests used here are implemented; the byte order is little-endian and
// the server is a local Xvfb without access control.

import { once } from 'node:events';
import net from 'node:net';

const pad4 = (n) => (4 - (n % 4)) % 4;

const MapState = ['unmapped', 'unviewable', 'viewable'];

export class X11Connection {
  static async open(displayNumber, { timeout = 10_000 } = {}) {
    const socket = net.connect({ path: `/tmp/.X11-unix/X${displayNumber}` });
    const timer = setTimeout(() => socket.destroy(new Error('X11 connection timed out')), timeout);
    try {
      await once(socket, 'connect');
      const connection = new X11Connection(socket);
      await connection.#handshake();
      return connection;
    } catch (error) {
      socket.destroy();
      throw error;
    } finally {
      clearTimeout(timer);
    }
  }

  #socket;
  #buffer = Buffer.alloc(0);
  #sequence = 0;
  #pending = new Map(); // sequence number (16 bits) -> { resolve, reject, name }
  #setupWaiter = null;
  #atoms = new Map();
  #closed = false;
  root = 0;
  rootDepth = 0;

  constructor(socket) {
    this.#socket = socket;
    socket.on('data', (chunk) => {
      this.#buffer = Buffer.concat([this.#buffer, chunk]);
      this.#drain();
    });
    const fail = (error) => {
      this.#closed = true;
      const reason = error ?? new Error('X11 connection closed');
      for (const { reject } of this.#pending.values()) reject(reason);
      this.#pending.clear();
      this.#setupWaiter?.reject(reason);
    };
    socket.on('error', fail);
    socket.on('close', () => fail());
  }

  async #handshake() {
    const request = Buffer.alloc(12);
    request.write('l', 0, 'latin1');
    request.writeUInt16LE(11, 2);
    request.writeUInt16LE(0, 4);
    this.#socket.write(request);
    const setup = await new Promise((resolve, reject) => (this.#setupWaiter = { resolve, reject }));
    this.#setupWaiter = null;
    if (setup[0] !== 1) {
      const reason = setup.subarray(8, 8 + setup[1]).toString('latin1');
      throw new Error(`X server refused the connection: ${reason}`);
    }
    const vendorLength = setup.readUInt16LE(24);
    const formatCount = setup[29];
    const screen = 40 + vendorLength + pad4(vendorLength) + 8 * formatCount;
    this.root = setup.readUInt32LE(screen);
    this.rootDepth = setup[screen + 38];
  }

  #drain() {
    for (;;) {
      if (this.#setupWaiter) {
        if (this.#buffer.length < 8) return;
        const total = 8 + 4 * this.#buffer.readUInt16LE(6);
        if (this.#buffer.length < total) return;
        const setup = this.#buffer.subarray(0, total);
        this.#buffer = this.#buffer.subarray(total);
        this.#setupWaiter.resolve(setup);
        continue;
      }
      if (this.#buffer.length < 32) return;
      const kind = this.#buffer[0];
      const total = kind === 1 ? 32 + 4 * this.#buffer.readUInt32LE(4) : 32;
      if (this.#buffer.length < total) return;
      const message = this.#buffer.subarray(0, total);
      this.#buffer = this.#buffer.subarray(total);
      if (kind === 0 || kind === 1) {
        const sequence = message.readUInt16LE(2);
        const waiter = this.#pending.get(sequence);
        if (!waiter) continue;
        this.#pending.delete(sequence);
        if (kind === 1) waiter.resolve(message);
        else {
          const error = new Error(`X11 error ${message[1]} for ${waiter.name}`);
          error.x11Code = message[1];
          waiter.reject(error);
        }
      }
      // events are not selected; anything else is ignored
    }
  }

  // Sends one request; `reply` tells whether the server answers it. Requests without a reply
  // are followed by nothing here: use sync() to wait until the server has handled them.
  #request(name, opcode, data, body, reply) {
    if (this.#closed) return Promise.reject(new Error('X11 connection closed'));
    const length = 4 + body.length;
    const header = Buffer.alloc(4);
    header[0] = opcode;
    header[1] = data;
    header.writeUInt16LE(length / 4, 2);
    this.#sequence = (this.#sequence + 1) & 0xffff;
    const sequence = this.#sequence;
    this.#socket.write(Buffer.concat([header, body]));
    if (!reply) return Promise.resolve();
    return new Promise((resolve, reject) => this.#pending.set(sequence, { resolve, reject, name }));
  }

  async sync() {
    await this.#request('GetInputFocus', 43, 0, Buffer.alloc(0), true);
  }

  async inputFocus() {
    const reply = await this.#request('GetInputFocus', 43, 0, Buffer.alloc(0), true);
    return reply.readUInt32LE(8); // 0 None, 1 PointerRoot, else a window
  }

  async atom(name) {
    if (this.#atoms.has(name)) return this.#atoms.get(name);
    const bytes = Buffer.from(name, 'latin1');
    const body = Buffer.alloc(4 + bytes.length + pad4(bytes.length));
    body.writeUInt16LE(bytes.length, 0);
    bytes.copy(body, 4);
    const reply = await this.#request('InternAtom', 16, 0, body, true);
    const atom = reply.readUInt32LE(8);
    this.#atoms.set(name, atom);
    return atom;
  }

  async children(window) {
    const body = Buffer.alloc(4);
    body.writeUInt32LE(window, 0);
    const reply = await this.#request('QueryTree', 15, 0, body, true);
    const count = reply.readUInt16LE(16);
    const list = [];
    for (let i = 0; i < count; i++) list.push(reply.readUInt32LE(32 + 4 * i));
    return { parent: reply.readUInt32LE(12), children: list };
  }

  async property(window, name, type = 0) {
    const body = Buffer.alloc(20);
    body.writeUInt32LE(window, 0);
    body.writeUInt32LE(await this.atom(name), 4);
    body.writeUInt32LE(type, 8);
    body.writeUInt32LE(0, 12);
    body.writeUInt32LE(4096, 16);
    const reply = await this.#request('GetProperty', 20, 0, body, true);
    const format = reply[1];
    if (format === 0) return null;
    const units = reply.readUInt32LE(16);
    return reply.subarray(32, 32 + units * (format / 8));
  }

  // The window's title as a window manager reads it: _NET_WM_NAME, else WM_NAME.
  async title(window) {
    const utf8 = await this.property(window, '_NET_WM_NAME');
    if (utf8) return utf8.toString('utf8');
    const legacy = await this.property(window, 'WM_NAME');
    return legacy ? legacy.toString('latin1') : null;
  }

  async mapState(window) {
    return (await this.attributes(window)).mapState;
  }

  // The map state, and whether the window is override-redirect (as menus and other popups
  // are: placed by the program itself, never by a window manager).
  async attributes(window) {
    const body = Buffer.alloc(4);
    body.writeUInt32LE(window, 0);
    const reply = await this.#request('GetWindowAttributes', 3, 0, body, true);
    return { mapState: MapState[reply[26]], overrideRedirect: reply[27] !== 0 };
  }

  // A property of 32-bit items (WINDOW, ATOM, CARDINAL) as numbers; [] when it is not set.
  async property32(window, name) {
    const bytes = await this.property(window, name);
    const items = [];
    for (let i = 0; bytes && i + 4 <= bytes.length; i += 4) items.push(bytes.readUInt32LE(i));
    return items;
  }

  // Position relative to the root window, and size.
  async geometry(window) {
    const body = Buffer.alloc(4);
    body.writeUInt32LE(window, 0);
    const reply = await this.#request('GetGeometry', 14, 0, body, true);
    const geometry = {
      x: reply.readInt16LE(12),
      y: reply.readInt16LE(14),
      width: reply.readUInt16LE(16),
      height: reply.readUInt16LE(18),
    };
    const translate = Buffer.alloc(12);
    translate.writeUInt32LE(window, 0);
    translate.writeUInt32LE(this.root, 4);
    const where = await this.#request('TranslateCoordinates', 40, 0, translate, true);
    geometry.x = where.readInt16LE(12);
    geometry.y = where.readInt16LE(14);
    return geometry;
  }

  // Every window named exactly `name` among the root's children and grandchildren (the
  // latter in case something reparents), with its map state. Windows that disappear while
  // being looked at are left out.
  async windowsNamed(name) {
    const found = [];
    const { children } = await this.children(this.root);
    const candidates = [...children];
    for (const child of children) {
      try {
        candidates.push(...(await this.children(child)).children);
      } catch {
        // gone meanwhile
      }
    }
    for (const window of candidates) {
      try {
        if ((await this.title(window)) === name) {
          found.push({ id: window, state: await this.mapState(window) });
        }
      } catch {
        // gone meanwhile
      }
    }
    return found;
  }

  // Whether `window` is `ancestor` or lies inside it.
  async isWithin(window, ancestor) {
    for (let current = window; current && current !== this.root; ) {
      if (current === ancestor) return true;
      try {
        current = (await this.children(current)).parent;
      } catch {
        return false;
      }
    }
    return false;
  }

  // Screen pixels of a rectangle of the root window, as [r, g, b] rows.
  async pixels(x, y, width, height) {
    if (this.rootDepth !== 24) throw new Error(`unexpected root depth ${this.rootDepth}`);
    const body = Buffer.alloc(16);
    body.writeUInt32LE(this.root, 0);
    body.writeInt16LE(x, 4);
    body.writeInt16LE(y, 6);
    body.writeUInt16LE(width, 8);
    body.writeUInt16LE(height, 10);
    body.writeUInt32LE(0xffffffff, 12);
    const reply = await this.#request('GetImage', 73, 2 /* ZPixmap */, body, true);
    const data = reply.subarray(32);
    const stride = data.length / height;
    const rows = [];
    for (let row = 0; row < height; row++) {
      const line = [];
      for (let col = 0; col < width; col++) {
        const at = row * stride + 4 * col; // 32 bits per pixel: blue, green, red, unused
        line.push([data[at + 2], data[at + 1], data[at]]);
      }
      rows.push(line);
    }
    return rows;
  }

  async pixel(x, y) {
    return (await this.pixels(x, y, 1, 1))[0][0];
  }

  // What a window manager sends when the user closes a window: a WM_PROTOCOLS client message
  // carrying WM_DELETE_WINDOW, addressed to the window itself.
  async requestClose(window) {
    const protocols = await this.atom('WM_PROTOCOLS');
    const deleteWindow = await this.atom('WM_DELETE_WINDOW');
    const advertised = await this.property(window, 'WM_PROTOCOLS');
    const list = [];
    for (let i = 0; advertised && i + 4 <= advertised.length; i += 4) list.push(advertised.readUInt32LE(i));
    if (!list.includes(deleteWindow)) {
      throw new Error(`window 0x${window.toString(16)} does not take WM_DELETE_WINDOW`);
    }
    const body = Buffer.alloc(40);
    body.writeUInt32LE(window, 0); // destination
    body.writeUInt32LE(0, 4); // event mask: none, the owner of the window gets it
    const event = body.subarray(8);
    event[0] = 33; // ClientMessage
    event[1] = 32; // format
    event.writeUInt32LE(window, 4);
    event.writeUInt32LE(protocols, 8);
    event.writeUInt32LE(deleteWindow, 12);
    event.writeUInt32LE(0, 16); // CurrentTime
    await this.#request('SendEvent', 25, 0, body, false);
    await this.sync();
  }

  close() {
    this.#closed = true;
    this.#socket.destroy();
  }
}
