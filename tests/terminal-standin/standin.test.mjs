// The terminal stand-in on the wire, as a browser or a hand-made client meets it: basic
// authentication on every request and on the WebSocket handshake, the token, the "tty"
// protocol and its commands, flow control, framing, and how a session ends.

import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { hostname, tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { basic, encodeFrame, handshake, repoRoot, startStandIn } from './standin.mjs';

const probe = join(repoRoot, 'tests/terminal-standin/probe.py');
const credential = 'alice:s3cret';
const token = Buffer.from(credential).toString('base64');
const work = mkdtempSync(join(tmpdir(), 'standin-tests-'));
const marks = join(work, 'marks');

const servers = {};
before(async () => {
  // Writable, with credentials and client options, running the probe.
  servers.login = await startStandIn([
    '-c', credential, '-W',
    '-t', 'fontSize=20', '-t', 'theme={"background": "green"}', '-t', 'cursorStyle=bar',
    'python3', probe, marks,
  ]);
  // Read-only, no credentials, origin checked, one client at a time.
  servers.open = await startStandIn(['-O', '-m', '1', 'python3', probe]);
});
after(async () => {
  for (const server of Object.values(servers)) await server.stop();
  rmSync(work, { recursive: true, force: true });
});

const auth = { Authorization: basic(credential) };
// What a browser on the server's own page would send.
const headersFor = (server) =>
  server === servers.login ? auth : { Origin: `http://127.0.0.1:${server.port}` };

// An accepted, authenticated terminal session on the probe, ready for input.
async function session(t, server = servers.login, { columns = 80, rows = 24 } = {}) {
  if (server === servers.open) await server.idle(); // -m 1: one client at a time
  const answer = await handshake(server.port, { headers: headersFor(server) });
  assert.equal(answer.status, 101);
  const { client } = answer;
  t.after(() => client.destroy());
  client.hello({ AuthToken: server === servers.login ? token : '', columns, rows });
  await client.waitForOutput(/ready size:\S+\r\n/);
  return client;
}

describe('HTTP', () => {
  const cases = [
    // [path, Authorization header, status]
    ['/', undefined, 401],
    ['/token', undefined, 401],
    ['/xterm/xterm.js', undefined, 401],
    ['/nowhere', undefined, 401],
    ['/', basic('alice:wrong'), 401],
    ['/token', basic('mallory:s3cret'), 401],
    ['/token', 'Bearer YWxpY2U6czNjcmV0', 401],
    ['/', basic(credential), 200],
    ['/xterm/xterm.js', basic(credential), 200],
    ['/nowhere', basic(credential), 404],
  ];
  for (const [path, authorization, status] of cases) {
    test(`GET ${path} with ${authorization ?? 'no Authorization'} answers ${status}`, async () => {
      const answer = await fetch(servers.login.url(path), {
        headers: authorization ? { Authorization: authorization } : {},
      });
      assert.equal(answer.status, status);
      assert.equal(
        answer.headers.get('www-authenticate'),
        status === 401 ? 'Basic realm="ttyd"' : null,
      );
    });
  }

  test('/token answers the base64 of user:password, and an empty token without -c', async () => {
    const withCredential = await fetch(servers.login.url('/token'), { headers: auth });
    assert.match(withCredential.headers.get('content-type'), /^application\/json/);
    assert.deepEqual(await withCredential.json(), { token });
    const without = await fetch(servers.open.url('/token'));
    assert.deepEqual(await without.json(), { token: '' });
  });
});

describe('WebSocket handshake', () => {
  const same = (server) => `http://127.0.0.1:${server.port}`;
  const cases = [
    // [name, server, request, expected: 'hang-up' | protocol answered with 101 (null: none)]
    ['no Authorization', 'login', { headers: {} }, 'hang-up'],
    ['a wrong password', 'login', { headers: { Authorization: basic('alice:nope') } }, 'hang-up'],
    ['the right credentials', 'login', { headers: auth }, 'tty'],
    ['tty among other protocols', 'login', { headers: auth, protocols: ['chat', 'tty'] }, 'tty'],
    ['no protocol and no Authorization', 'login', { headers: {}, protocols: [] }, null],
    ['another protocol only', 'login', { headers: auth, protocols: ['chat'] }, 'hang-up'],
    ['a path other than /ws', 'login', { headers: auth, path: '/socket' }, 'hang-up'],
    ['-O and a foreign Origin', 'open', { headers: { Origin: 'http://evil.test' } }, 'hang-up'],
    ['-O and another port', 'open', { headers: { Origin: 'http://127.0.0.1:1' } }, 'hang-up'],
    ['-O and no Origin', 'open', { headers: {} }, 'hang-up'],
    ['-O and the same Origin', 'open', { headers: { Origin: '<same>' } }, 'tty'],
  ];
  for (const [name, serverName, request, expected] of cases) {
    test(`${name}: ${expected === 'hang-up' ? 'hung up without an answer' : `101 with ${expected}`}`, async (t) => {
      const server = servers[serverName];
      const headers = Object.fromEntries(
        Object.entries(request.headers).map(([k, v]) => [k, v === '<same>' ? same(server) : v]),
      );
      if (server === servers.open) await server.idle(); // -m 1: one client at a time
      const from = server.events.length;
      const answer = await handshake(server.port, { ...request, headers });
      t.after(() => answer.client?.destroy());
      if (expected === 'hang-up') {
        assert.equal(answer.status, null);
        assert.equal(answer.raw, '');
        await server.waitForEvent({ event: 'handshake', outcome: 'denied' }, { from });
        return;
      }
      assert.equal(answer.status, 101);
      assert.equal(answer.headers['sec-websocket-protocol'], expected ?? undefined);
      if (expected === null) {
        // Open, but no terminal behind it: a hello is not answered, a ping is.
        answer.client.hello({ AuthToken: token, columns: 80, rows: 24 });
        answer.client.send(9, 'still there?');
        await answer.client.waitFor(() => answer.client.frames.find((f) => f.opcode === 10), 'a pong');
        assert.deepEqual(answer.client.frames.map((f) => [f.opcode, f.payload.toString()]), [[10, 'still there?']]);
        assert.equal(server.events.slice(from).filter((e) => e.event === 'spawn').length, 0);
      }
    });
  }
});

describe('the tty protocol', () => {
  test('a wrong AuthToken is closed with 1008 and starts nothing', async (t) => {
    const from = servers.login.events.length;
    const { client } = await handshake(servers.login.port, { headers: auth });
    t.after(() => client.destroy());
    client.hello({ AuthToken: Buffer.from('alice:nope').toString('base64'), columns: 80, rows: 24 });
    assert.equal((await client.waitForClose()).code, 1008);
    assert.deepEqual(client.messages('0'), []);
    await servers.login.waitForEvent({ event: 'closed' }, { from });
    assert.equal(servers.login.events.slice(from).filter((e) => e.event === 'spawn').length, 0);
  });

  test('input before the JSON hello is closed with 1008 under -c', async (t) => {
    const { client } = await handshake(servers.login.port, { headers: auth });
    t.after(() => client.destroy());
    client.command('0', 'exit:0');
    assert.equal((await client.waitForClose()).code, 1008);
  });

  test('the right AuthToken brings the title, then the preferences, then the output', async (t) => {
    const client = await session(t);
    const kinds = client.frames.map((f) => String.fromCharCode(f.payload[0]));
    assert.deepEqual(kinds.slice(0, 2), ['1', '2']);
    assert.ok(kinds.slice(2).every((kind) => kind === '0'));
    assert.equal(client.messages('1')[0], `python3 ${probe} ${marks} (${hostname()})`);
    assert.deepEqual(JSON.parse(client.messages('2')[0]), {
      fontSize: 20,
      theme: { background: 'green' },
      cursorStyle: 'bar',
    });
    assert.ok(client.frames.every((f) => f.opcode === 2), 'every message is a binary frame');
  });

  test('the hello sets the terminal size and a resize command changes it', async (t) => {
    const client = await session(t, servers.login, { columns: 91, rows: 27 });
    assert.match(client.output(), /ready size:27x91\r\n/);
    for (const [columns, rows] of [[120, 40], [20, 5], [132, 43]]) {
      client.command('1', JSON.stringify({ columns, rows }));
      await client.waitForOutput(new RegExp(`size:${rows}x${columns}\\r\\n`));
    }
  });

  test('input reaches the command with -W, in binary and in text frames', async (t) => {
    const client = await session(t);
    client.command('0', 'héllo');
    await client.waitForOutput(/got:b'h\\xc3\\xa9llo'/);
    client.send(1, Buffer.from('0typed as text'));
    await client.waitForOutput(/got:b'typed as text'/);
  });

  test('without -W input is dropped while resizing still works', async (t) => {
    const client = await session(t, servers.open);
    client.command('0', 'dropped');
    client.command('1', JSON.stringify({ columns: 50, rows: 10 }));
    await client.waitForOutput(/size:10x50/);
    client.command('1', JSON.stringify({ columns: 60, rows: 12 }));
    await client.waitForOutput(/size:12x60/);
    assert.doesNotMatch(client.output(), /got:/);
  });

  test('pause stops reading the terminal and resume delivers what was held', async (t) => {
    const client = await session(t);
    client.command('2');
    client.command('0', 'held back');
    // The probe has written its line to the terminal once the marks file has it.
    const written = () => existsSync(marks) && readFileSync(marks, 'utf8').includes("got:b'held back'");
    for (let i = 0; i < 200 && !written(); i++) await new Promise((r) => setTimeout(r, 50));
    assert.ok(written(), 'the probe wrote its line within 10 s');
    client.send(9, 'sync');
    await client.waitFor(() => client.frames.find((f) => f.opcode === 10), 'a pong');
    await new Promise((r) => setTimeout(r, 300));
    assert.doesNotMatch(client.output(), /held back/);
    client.command('3');
    await client.waitForOutput(/got:b'held back'/);
  });
});

describe('framing', () => {
  const payload = (n) => randomBytes(n).toString('hex').slice(0, n).replace(/\./g, 'x');
  const sha = (text) => createHash('sha256').update(text).digest('hex');
  const cases = [
    // [name, size, how the input message is framed]
    ['a 7-bit length', 100, 'whole'],
    ['a 16-bit length', 1000, 'whole'],
    ['a 64-bit length', 70_000, 'whole'],
    ['three fragments with a ping between them', 70_000, 'fragments'],
    ['a text frame', 3000, 'text'],
  ];
  for (const [name, size, how] of cases) {
    test(`input in ${name} arrives whole`, async (t) => {
      const client = await session(t);
      client.command('0', '!count');
      await client.waitForOutput(/counting/);
      const data = payload(size);
      const message = Buffer.from('0' + data + '.');
      if (how === 'whole') client.send(2, message);
      if (how === 'text') client.send(1, message);
      if (how === 'fragments') {
        const third = Math.floor(message.length / 3);
        client.send(2, message.subarray(0, third), { fin: false });
        client.send(9, 'between');
        client.send(0, message.subarray(third, 2 * third), { fin: false });
        client.send(0, message.subarray(2 * third));
      }
      await client.waitForOutput(new RegExp(`count=${size} sha=${sha(data)}`));
      if (how === 'fragments') {
        assert.ok(client.frames.some((f) => f.opcode === 10 && f.payload.toString() === 'between'));
      }
    });
  }

  const broken = [
    // [name, raw bytes, close code]
    ['an unmasked frame', encodeFrame(2, '0abc', { mask: false }), 1002],
    ['a continuation with no message', encodeFrame(0, '0abc'), 1002],
    ['a fragmented ping', encodeFrame(9, 'x', { fin: false }), 1002],
    ['an unknown opcode', encodeFrame(3, 'x'), 1002],
    ['a text frame that is not UTF-8', encodeFrame(1, Buffer.from([0x30, 0xff, 0xfe])), 1007],
  ];
  for (const [name, bytes, code] of broken) {
    test(`${name} is closed with ${code}`, async (t) => {
      const client = await session(t);
      client.socket.write(bytes);
      assert.equal((await client.waitForClose()).code, code);
    });
  }
});

describe('the end of a session', () => {
  const cases = [
    // [how the command ends, close code in the server's close frame]
    ['exit:0', 1000],
    ['exit:3', 1006],
  ];
  for (const [input, code] of cases) {
    test(`the command's ${input} closes the socket with ${code}`, async (t) => {
      const from = servers.login.events.length;
      const client = await session(t);
      client.command('0', input);
      assert.equal((await client.waitForClose()).code, code);
      await servers.login.waitForEvent({ event: 'exit', code: Number(input.slice(5)), close: code }, { from });
    });
  }

  test('a client close is answered in kind and hangs up the command', async (t) => {
    const from = servers.login.events.length;
    const client = await session(t);
    client.send(8, Buffer.from([0x03, 0xe8]));
    assert.equal((await client.waitForClose()).code, 1000);
    // SIGHUP: no exit status of the command's own.
    await servers.login.waitForEvent({ event: 'exit', code: -1, close: null }, { from });
  });

  test('-m 1 refuses a second client until the first has gone', async (t) => {
    const first = await session(t, servers.open);
    let from = servers.open.events.length;
    const second = await handshake(servers.open.port, { headers: headersFor(servers.open) });
    assert.equal(second.status, null);
    await servers.open.waitForEvent({ event: 'handshake', reason: 'max clients' }, { from });
    from = servers.open.events.length;
    first.destroy();
    await servers.open.waitForEvent({ event: 'closed', clients: 0 }, { from });
    const third = await handshake(servers.open.port, { headers: headersFor(servers.open) });
    t.after(() => third.client?.destroy());
    assert.equal(third.status, 101);
  });

  test('-o serves one client and exits when it disconnects', async (t) => {
    const server = await startStandIn(['-o', 'python3', probe]);
    t.after(() => server.stop());
    const client = await session(t, server);
    assert.equal((await handshake(server.port)).status, null);
    client.destroy();
    assert.deepEqual(await server.exited, { code: 0, signal: null });
  });
});
