// A terminal behind a login, in the zelnory executable on a private X server: the real ttyd
// started as `ttyd -W -O -c user:password bash`, which refuses a WebSocket handshake that does
// not carry the credential. WebKit never sends it on a handshake; the program's loopback relay
// does. Then the relay seen from a site of the test's own, which records every handshake.
//
// What the shell received is read from its own history file (written after each command),
// what the page drew from the screen. Screenshots go to build/linux-tests/login_terminal/.

import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  basicAuthorization,
  ownStderr,
  startShown,
  startWorld,
  token,
  typeAddress,
  userAgentToken,
  windowTitle,
} from './harness.mjs';
import { listeningSockets, rawRelayHandshake, startProbeSite } from './probe_site.mjs';
import {
  authTitle,
  countColour as countColourIn,
  logIn as logInAs,
  mainWindow as mainWindowOf,
  makeShellFolder,
  poll,
  runInShell as runIn,
  waitForFocusedDialog,
} from './terminal.mjs';
import { startTtyd } from '../ttyd/ttyd.mjs';

describe('a terminal behind a login', { timeout: 600_000 }, () => {
  let world;
  after(() => world?.stop());
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
  });

  const waitForDialog = (zelnory, windowId, { except = [] } = {}) =>
    waitForFocusedDialog(world, authTitle, zelnory, windowId, { except });
  const logIn = (user, password) => logInAs(world, user, password);
  const mainWindow = (opened) => mainWindowOf(world, opened);
  const runInShell = (shell, line, opened) => runIn(world, shell, line, opened);
  const countColour = (opened, colour) => countColourIn(world, opened, colour);

  // What ttyd logs for a WebSocket it served, and for a shell it started.
  const served = /WS {3}\/ws - 127\.0\.0\.1, clients: \d+/;
  const spawned = /started process, pid: \d+/;

  // Starts ttyd and the program, types the address and logs in; resolves once the terminal's
  // WebSocket was served and the shell answers.
  async function openTerminal(t, { credential = true, ttydArgs = [] } = {}) {
    const shell = makeShellFolder();
    t.after(() => shell.remove());
    const auth = { user: token('user'), password: token('password') };
    const args = ['-W', '-O', ...(credential ? ['-c', `${auth.user}:${auth.password}`] : []), ...ttydArgs];
    const ttyd = await startTtyd([...args, ...shell.command]);
    t.after(() => ttyd.stop());
    const shown = await startShown(world);
    // a failed test leaves no window behind to take the next one's keys
    t.after(() => shown.zelnory.stop());
    typeAddress(world, ttyd.url('/'));
    let dialog = null;
    if (credential) {
      dialog = await waitForDialog(shown.zelnory, shown.windowId);
      logIn(auth.user, auth.password);
    }
    await ttyd.waitForLog(served, { timeout: 30_000 });
    await ttyd.waitForLog(spawned, { timeout: 30_000 });
    await runInShell(shell, `echo ready-${token('r')}`, shown);
    return { ...shown, shell, ttyd, args, auth, dialog };
  }

  async function close(t, opened) {
    assert.ok(!opened.zelnory.exited, opened.zelnory.describeExit());
    const stderr = ownStderr(t, opened.zelnory);
    await opened.zelnory.stop();
    await opened.ttyd.stop();
    opened.shell.remove();
    return stderr;
  }

  test('the login opens a working terminal: keys reach the shell, output reaches the screen', async (t) => {
    const opened = await openTerminal(t);
    world.screenshot('terminal-logged-in');
    // ttyd checked the login and the Origin on the handshake, and served one WebSocket
    assert.doesNotMatch(opened.ttyd.log, /refuse|not authenticated|authentication failed/);
    assert.equal(opened.ttyd.log.match(new RegExp(served, 'g')).length, 1, opened.ttyd.log);
    // the relay: one listener, on loopback only
    const listeners = listeningSockets(opened.zelnory.pid);
    assert.equal(listeners.length, 1, JSON.stringify(listeners));
    assert.match(listeners[0], /^127\.0\.0\.1:\d+$/);

    // Output: a bar in a colour nothing else on the page has.
    const magenta = [0xff, 0x00, 0xff];
    assert.equal(await countColour(opened, magenta), 0);
    await runInShell(opened.shell, "printf '\\e[48;2;255;0;255m%40s\\e[0m\\n'", opened);
    await poll(async () => ((await countColour(opened, magenta)) > 400 ? true : undefined), 'the bar on the screen');
    world.screenshot('terminal-output');

    // Line editing is the shell's own: Ctrl+W rubs out a word, Ctrl+R searches the history.
    const word = token('word');
    world.type(`echo ${word} wrong`);
    world.key('ctrl+w');
    await runInShell(opened.shell, 'right', opened);
    assert.ok(opened.shell.history().includes(`echo ${word} right`), JSON.stringify(opened.shell.history()));
    const before = opened.shell.history().filter((line) => line === `echo ${word} right`).length;
    world.key('ctrl+r');
    world.type(word);
    world.key('Return');
    await poll(
      () =>
        opened.shell.history().filter((line) => line === `echo ${word} right`).length === before + 1 ? true : undefined,
      'the command found by Ctrl+R to run again',
    );
    assert.equal(await close(t, opened), '');
  });

  test('a wrong password is asked for again and connects nothing', async (t) => {
    const shell = makeShellFolder();
    const auth = { user: token('user'), password: token('password') };
    t.after(() => shell.remove());
    const ttyd = await startTtyd(['-W', '-c', `${auth.user}:${auth.password}`, ...shell.command]);
    t.after(() => ttyd.stop());
    const { zelnory, windowId } = await startShown(world);
    t.after(() => zelnory.stop());
    typeAddress(world, ttyd.url('/'));
    const first = await waitForDialog(zelnory, windowId);
    logIn(auth.user, token('wrong'));
    const again = await waitForDialog(zelnory, windowId, { except: [first] });
    world.screenshot('asked-again');
    world.key('Escape');
    await poll(async () => ((await world.shownWindows()).some((w) => w.id === again) ? undefined : true), 'the dialog to go');
    await sleep(2_000); // for anything the page might still try
    assert.doesNotMatch(ttyd.log, /WS {3}|started process|\/token/, 'the terminal connected');
    assert.equal(shell.starts(), 0);
    assert.equal(await close(t, { zelnory, ttyd, shell }), '');
  });

  test('copy on select lands in the clipboard, and pasting it types it', async (t) => {
    const opened = await openTerminal(t);
    const word = token('copied');
    await runInShell(opened.shell, `clear; echo ${word}`, opened);
    await sleep(500); // the screen drawn anew
    // a double click on the first row's word selects it; the page copies the selection
    const { x, y } = opened.geometry;
    world.xdotool('mousemove', String(x + 40), String(y + 12), 'click', '--repeat', '2', '--delay', '80', '1');
    await sleep(1_000);
    world.screenshot('selected');
    world.parkPointer();
    for (let attempt = 1; ; attempt++) {
      world.type('echo pasted:');
      world.key('shift+Insert');
      world.key('Return');
      try {
        await poll(
          () => (opened.shell.history().includes(`echo pasted:${word}`) ? true : undefined),
          `"echo pasted:${word}" in the shell`,
          5_000,
        );
        break;
      } catch (error) {
        if (attempt === 4) throw new Error(`${error.message}; history ${JSON.stringify(opened.shell.history())}`);
        world.key('ctrl+u');
      }
    }
    assert.equal(await close(t, opened), '');
  });

  test("resizing the window reaches the shell's terminal size", async (t) => {
    const opened = await openTerminal(t);
    const columns = async (name) => {
      await runInShell(opened.shell, `tput cols > ${join(opened.shell.folder, name)}`, opened);
      return poll(() => {
        const text = opened.shell.file(name);
        return text && text.endsWith('\n') ? Number(text.trim()) : undefined;
      }, name);
    };
    const wide = await columns('wide');
    world.xdotool('windowsize', '--sync', mainWindow(opened), '640', '480');
    await sleep(1_000);
    const narrow = await columns('narrow');
    world.screenshot('resized');
    assert.ok(wide > narrow && narrow > 20, `columns ${wide} then ${narrow}`);
    assert.ok(narrow < 640 / 6, `${narrow} columns in 640 pixels`);
    assert.equal(await close(t, opened), '');
  });

  test('the server restarts and the page connects again, through the relay', async (t) => {
    const opened = await openTerminal(t);
    const port = opened.ttyd.port;
    await opened.ttyd.stop();
    await sleep(2_000); // the page gives up on its own reconnect and waits for Enter
    world.screenshot('server-gone');
    const restarted = await startTtyd([...opened.args, ...opened.shell.command], { port });
    t.after(() => restarted.stop());
    opened.ttyd = restarted;
    const starts = opened.shell.starts();
    for (let attempt = 1; opened.shell.starts() === starts; attempt++) {
      world.key('Return'); // "Press ⏎ to Reconnect"
      try {
        await restarted.waitForLog(spawned, { timeout: 10_000 });
      } catch {
        if (attempt === 6) throw new Error(`no new shell; ttyd logged ${restarted.log}`);
      }
    }
    assert.doesNotMatch(restarted.log, /refuse|not authenticated|authentication failed/);
    await runInShell(opened.shell, `echo again-${token('a')}`, opened);
    world.screenshot('reconnected');
    assert.equal(await close(t, opened), '');
  });

  test('a server without a login works as before, and no relay is made', async (t) => {
    const opened = await openTerminal(t, { credential: false });
    await runInShell(opened.shell, `echo plain-${token('p')}`, opened);
    assert.deepEqual(
      (await world.shownWindows()).map((w) => w.title),
      [windowTitle],
      'a dialog was shown',
    );
    assert.deepEqual(listeningSockets(opened.zelnory.pid), []);
    assert.equal(await close(t, opened), '');
  });
});

describe("the relay, seen from a site's own server", { timeout: 300_000 }, () => {
  let world;
  let site;
  let other;
  let open;
  let opened;
  const auth = { user: token('user'), password: token('pass:word') };
  after(async () => {
    // the program first: its page's sockets would keep the sites from closing
    await opened?.zelnory.stop();
    await site?.stop();
    await other?.stop();
    await open?.stop();
    await world?.stop();
  });

  // One page, its WebSockets opened while it is parsed: the document the login unlocks.
  before(async () => {
    world = await startWorld();
    site = await startProbeSite(auth);
    other = await startProbeSite(auth);
    open = await startProbeSite(null);
    site.redirectTo = `${other.origin}/redirected`;
    const same = site.origin.replace('http://', 'ws://');
    const plan = [
      { label: 'absolute', address: `${same}/app/ws?x=1&y=2`, send: ['one', [1, 2, 255], 'three'] },
      { label: 'relative', address: 'rel/ws' },
      { label: 'rooted', address: '/rooted' },
      { label: 'encoded', address: `${same}/a%2Fb%3Fc%23d%25e%20f?q=%2F%3F%23` },
      { label: 'http-form', address: `${site.origin}/http-form` },
      { label: 'other-host', address: `ws://localhost:${site.port}/other-host` },
      { label: 'other-port', address: `ws://127.0.0.1:${other.port}/other-port` },
      { label: 'close-4001', address: `${same}/close/4001`, send: ['x'] },
      { label: 'close-1011', address: `${same}/close/1011`, send: ['x'] },
      { label: 'close-1006', address: `${same}/close/1006`, send: ['x'] },
      { label: 'close-empty', address: `${same}/close/empty`, send: ['x'] },
      { label: 'drop', address: `${same}/drop`, send: ['x'] },
      { label: 'page-close', address: `${same}/page-close`, closeWith: { code: 4002, reason: 'from the page' } },
      { label: 'redirect', address: `${same}/redirect` },
      // a paste of a few MiB, and as much output back
      { label: 'large', address: `${same}/large`, send: [{ repeat: 'z', times: 3 << 20 }] },
      { label: 'early', address: `${same}/early`, send: ['x'] },
      { label: 'planted', address: `${same}/planted` },
      // more one after another than a site may have at once
      { label: 'cycle', address: `${same}/cycle`, cycle: 24 },
    ];
    site.plan = plan;
    const shown = await startShown(world);
    typeAddress(world, `${site.origin}/app/page`);
    await waitForFocusedDialog(world, authTitle, shown.zelnory, shown.windowId);
    logInAs(world, auth.user, auth.password);
    await poll(() => (plan.filter((item) => !item.cycle).every(({ label }) => site.report(label, 'closed') || other.report(label, 'closed') || site.report(label, 'echoed') || site.report(label, 'open')) ? true : undefined), 'every socket to open or close');
    await poll(() => (site.report('drop', 'closed') && site.report('page-close', 'closed') ? true : undefined), 'the closes');
    await poll(() => site.report('redirect', 'closed') ?? site.report('redirect', 'open'), 'the redirected socket');
    await poll(() => site.report('large', 'echoed') ?? site.report('large', 'closed'), 'the large message back');
    await poll(() => site.report('early', 'echoed') ?? site.report('early', 'closed'), 'the early message');
    await poll(() => site.report('planted', 'open') ?? site.report('planted', 'closed'), 'the planted answer');
    await poll(() => site.report('cycle', 'cycled'), 'the sockets one after another', 60_000);
    opened = shown;
  });

  // The handshake each address reached its server with.
  const handshake = (server, path) => server.handshakes.find((h) => h.path.startsWith(path));

  test("the page's WebSockets to its own site go through the relay with the login; others go direct", () => {
    const relayBase = /^wss:\/\/127\.0\.0\.1:(\d+)\/([0-9a-f]{64})\//;
    const cases = [
      { label: 'absolute', server: site, path: '/app/ws?x=1&y=2', relayed: true },
      { label: 'relative', server: site, path: '/app/rel/ws', relayed: true },
      { label: 'rooted', server: site, path: '/rooted', relayed: true },
      // encoded separators stay encoded: the site may tell them from plain ones
      { label: 'encoded', server: site, path: '/a%2Fb%3Fc%23d%25e%20f?q=%2F%3F%23', relayed: true },
      { label: 'http-form', server: site, path: '/http-form', relayed: true },
      { label: 'other-host', server: site, path: '/other-host', relayed: false },
      { label: 'other-port', server: other, path: '/other-port', relayed: false },
    ];
    for (const { label, server, path, relayed } of cases) {
      const made = server.report(label, 'made') ?? site.report(label, 'made');
      assert.ok(made, `${label}: no socket was made; reports ${JSON.stringify(site.reports)}`);
      assert.equal(relayBase.test(made.url), relayed, `${label}: ${made.url}`);
      const seen = handshake(server, path);
      assert.ok(seen, `${label}: the server saw no handshake for ${path}: ${JSON.stringify(server.handshakes.map((h) => h.path))}`);
      assert.equal(seen.path, path, label);
      if (relayed) {
        assert.equal(seen.headers.authorization, basicAuthorization(auth), label);
        assert.equal(seen.headers.origin, site.origin, label);
        assert.ok(seen.headers['user-agent'].endsWith(userAgentToken), `${label}: ${seen.headers['user-agent']}`);
        assert.match(seen.headers.cookie ?? '', /(^|; )probe-cookie=crumb($|;)/, label);
        assert.equal(seen.headers['sec-websocket-protocol'], 'probe, other', label);
      } else {
        assert.equal(seen.headers.authorization, undefined, label);
      }
    }
    // the server chose the first protocol; the page was told exactly that
    assert.equal(site.report('absolute', 'open')?.protocol, 'probe');
  });

  test('messages pass both ways in order, text and binary', () => {
    assert.equal(site.report('absolute', 'echoed')?.received, 't:one|b:1,2,255|t:three');
    assert.deepEqual(
      site.frames.filter((f) => f.path === '/app/ws').map((f) => [f.opcode, [...f.payload]]),
      [
        [1, [...Buffer.from('one')]],
        [2, [1, 2, 255]],
        [1, [...Buffer.from('three')]],
      ],
    );
    // a message far past libsoup's default limit of 128 KiB, both ways
    assert.equal(site.report('large', 'echoed')?.received, `t#${3 << 20} of z`,
                 `closed: ${JSON.stringify(site.report('large', 'closed'))}`);
    assert.deepEqual(site.frames.filter((f) => f.path === '/large').map((f) => f.payload.length), [3 << 20]);
  });

  test("the site's first message, sent with its answer, is the page's first", () => {
    assert.equal(site.report('early', 'echoed')?.received, 't:early', JSON.stringify(site.report('early', 'closed')));
  });

  test('a relayed WebSocket that closed is no longer counted against its site', () => {
    assert.deepEqual(
      { opened: site.report('cycle', 'cycled').opened, code: site.report('cycle', 'cycled').code },
      { opened: '24', code: '1000' },
    );
  });

  // The relay's answer to the page comes from 127.0.0.1: a header planted there by a site would
  // set a cookie for every port of 127.0.0.1, sites that never met it among them.
  test("a line end in the site's answer refuses the WebSocket and plants nothing", () => {
    assert.ok(handshake(site, '/planted'), 'the site never saw the handshake');
    assert.equal(site.report('planted', 'open'), undefined);
    assert.equal(site.report('planted', 'closed')?.code, '1006');
    // every handshake made after it, on any port of 127.0.0.1, came without the cookie
    const after = [site, other, open].flatMap((server) => server.handshakes).filter((h) => h.path !== '/planted');
    for (const seen of after) assert.doesNotMatch(seen.headers.cookie ?? '', /planted/, seen.path);
  });

  test('a handshake the server redirects fails, and the login is not taken where it points', () => {
    assert.equal(handshake(site, '/redirect')?.headers.authorization, basicAuthorization(auth));
    assert.equal(site.report('redirect', 'open'), undefined);
    assert.equal(site.report('redirect', 'closed')?.code, '1006');
    assert.deepEqual(other.handshakes.filter((h) => h.path.startsWith('/redirected')), []);
  });

  test('closes pass with their code and reason; what no frame may carry arrives as 1006', () => {
    const cases = [
      { label: 'close-4001', code: '4001', reason: 'closed 4001' },
      { label: 'close-1011', code: '1011', reason: 'closed 1011' },
      { label: 'close-1006', code: '1006', reason: '' },
      { label: 'close-empty', code: '1005', reason: '' },
      { label: 'drop', code: '1006', reason: '' },
    ];
    for (const { label, code, reason } of cases) {
      const closed = site.report(label, 'closed');
      assert.deepEqual({ code: closed?.code, reason: closed?.reason }, { code, reason }, label);
    }
    const fromPage = site.frames.find((f) => f.path === '/page-close' && f.opcode === 8);
    assert.ok(fromPage, 'the page\'s close never reached the server');
    assert.equal(fromPage.payload.readUInt16BE(0), 4002);
    assert.equal(fromPage.payload.subarray(2).toString(), 'from the page');
  });

  test('the relay listens on loopback only and refuses a wrong token or a foreign Origin', async (t) => {
    const made = site.report('absolute', 'made');
    const [, port, secret] = /^wss:\/\/127\.0\.0\.1:(\d+)\/([0-9a-f]{64})\//.exec(made.url);
    // 256 random bits show all but a few of the sixteen digits; a wiped secret shows one
    assert.ok(new Set(secret).size >= 8, `the token ${secret} is not random`);
    assert.deepEqual(listeningSockets(opened.zelnory.pid), [`127.0.0.1:${port}`]);
    const before = site.handshakes.length;
    const cases = [
      { what: 'the right token from the site', path: `/${secret}/raw`, origin: site.origin, status: 101 },
      { what: 'a wrong token', path: `/${randomBytes(32).toString('hex')}/raw`, origin: site.origin, status: 403 },
      { what: 'no token', path: '/raw', origin: site.origin, status: 403 },
      { what: 'a foreign Origin', path: `/${secret}/raw`, origin: 'http://evil.test', status: 403 },
      { what: 'another port of the host', path: `/${secret}/raw`, origin: other.origin, status: 403 },
      { what: 'no Origin', path: `/${secret}/raw`, origin: undefined, status: 403 },
    ];
    for (const { what, path, origin, status } of cases) {
      const got = await rawRelayHandshake(Number(port), path, origin ? { Origin: origin } : {});
      assert.equal(got, status, what);
    }
    // only the allowed one reached the site
    assert.deepEqual(site.handshakes.slice(before).map((h) => h.path), ['/raw']);
    // the program's stderr is read as it comes: the last refusal may still be on its way
    const refusalLines = () => ownStderr(t, opened.zelnory).split('\n')
      .filter((line) => line.includes('refused a handshake'));
    for (let waited = 0; refusalLines().length < 5 && waited < 10_000; waited += 100) await sleep(100);
    const stderr = ownStderr(t, opened.zelnory);
    const refusals = refusalLines();
    assert.equal(refusals.length, 5, stderr);
    for (const secretText of [secret, auth.password, basicAuthorization(auth)]) {
      assert.ok(!stderr.includes(secretText), 'a secret was logged');
    }
  });

  // The site's script is in every page of its host (the engine's patterns know no ports); a
  // page on another port keeps the engine's own WebSocket. Last: it sends the window on.
  test("a page on another port of the site's host gets no relay", async () => {
    open.plan = [{ label: 'own', address: `ws://127.0.0.1:${open.port}/mine`, send: ['hello'] }];
    site.next = `${open.origin}/page`;
    await poll(() => open.report('own', 'echoed') ?? open.report('own', 'closed'), 'the page on another port');
    assert.equal(open.report('own', 'made')?.url, `ws://127.0.0.1:${open.port}/mine`);
    assert.equal(open.report('own', 'echoed')?.received, 't:hello');
    assert.equal(handshake(open, '/mine')?.headers.authorization, undefined);
    // a site on 127.0.0.1 that never met the site above got nothing planted by it
    assert.doesNotMatch(handshake(open, '/mine')?.headers.cookie ?? '', /planted/);
  });
});
