// A terminal behind a login, in the zelnory executable on a private X server: the terminal
// stand-in (tools/terminal-standin) started as `ttyd -W -c user:password bash` would be, which,
// as ttyd does, refuses a WebSocket handshake that does not carry the credential. WebKit never
// sends it on a handshake; the program's loopback relay does.
//
// What the shell received is read from its own history file (written after each command),
// what the page drew from the screen. Screenshots go to build/linux-tests/login_terminal/.

import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import tls from 'node:tls';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { ownStderr, startShown, startWorld, token, typeAddress, windowTitle } from './harness.mjs';
import { startStandIn } from '../terminal-standin/standin.mjs';

// Polls until `probe` returns something other than undefined.
async function poll(probe, what, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// ---------------------------------------------------------------------------------------------
// The shell behind the stand-in: a bash whose every command line lands in a history file.

function makeShellFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'zelnory-login-shell-'));
  const rc = join(folder, 'rc');
  writeFileSync(
    rc,
    [
      "PS1='$ '",
      `HISTFILE=${join(folder, 'history')}`,
      'HISTSIZE=1000',
      'HISTCONTROL=',
      'HISTIGNORE=',
      "PROMPT_COMMAND='history -a'",
      '',
    ].join('\n'),
  );
  return {
    folder,
    command: ['bash', '--noprofile', '--rcfile', rc, '-i'],
    history() {
      try {
        return readFileSync(join(folder, 'history'), 'utf8').split('\n').filter(Boolean);
      } catch {
        return [];
      }
    },
    file(name) {
      try {
        return readFileSync(join(folder, name), 'utf8');
      } catch {
        return undefined;
      }
    },
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
}

// The listening TCP sockets (IPv4) the process holds, as "address:port".
function listeningSockets(pid) {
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

describe('a terminal behind a login', { timeout: 600_000 }, () => {
  let world;
  after(() => world?.stop());
  before(async () => {
    world = await startWorld();
  });

  const authTitle = 'Authentication Required';

  async function waitForDialog(zelnory, windowId, { except = [] } = {}) {
    const dialog = await world.waitForShownTitled(authTitle, { except: [windowId, ...except], run: zelnory });
    await poll(
      async () => ((await world.x11.isWithin(await world.x11.inputFocus(), dialog)) ? true : undefined),
      'the keyboard focus to move to the login dialog',
    );
    return dialog;
  }

  function logIn(user, password) {
    world.type(user);
    world.key('Tab');
    world.type(password);
    world.key('Return');
  }

  // Types `line` and Return into the terminal until the shell has it in its history (keys
  // typed before the web view has the keyboard focus again are lost).
  async function runInShell(shell, line, windowId) {
    for (let attempt = 1; ; attempt++) {
      const seen = shell.history().length;
      world.xdotool('windowfocus', '--sync', String(windowId));
      world.type(line);
      world.key('Return');
      try {
        await poll(() => (shell.history().slice(seen).includes(line) ? true : undefined), `"${line}" in the shell`, 5_000);
        return;
      } catch (error) {
        if (attempt === 4) throw error;
        world.key('ctrl+u');
      }
    }
  }

  // Starts the stand-in and the program, types the address and logs in; resolves once the
  // terminal's WebSocket was accepted and the shell answers.
  async function openTerminal(t, { credential = true, standInArgs = [] } = {}) {
    const shell = makeShellFolder();
    t.after(() => shell.remove());
    const auth = { user: token('user'), password: token('password') };
    const args = ['-W', ...(credential ? ['-c', `${auth.user}:${auth.password}`] : []), ...standInArgs];
    const standIn = await startStandIn([...args, ...shell.command]);
    t.after(() => standIn.stop());
    const shown = await startShown(world);
    // a failed test leaves no window behind to take the next one's keys
    t.after(() => shown.zelnory.stop());
    typeAddress(world, standIn.url('/'));
    let dialog = null;
    if (credential) {
      dialog = await waitForDialog(shown.zelnory, shown.windowId);
      logIn(auth.user, auth.password);
    }
    const accepted = await standIn.waitForEvent({ event: 'handshake', outcome: 'accepted' }, { timeout: 30_000 });
    await standIn.waitForEvent({ event: 'spawn' }, { timeout: 30_000 });
    await runInShell(shell, `echo ready-${token('r')}`, shown.windowId);
    return { ...shown, shell, standIn, auth, dialog, accepted };
  }

  async function close(t, opened) {
    assert.ok(!opened.zelnory.exited, opened.zelnory.describeExit());
    const stderr = ownStderr(t, opened.zelnory);
    await opened.zelnory.stop();
    await opened.standIn.stop();
    opened.shell.remove();
    return stderr;
  }

  // Pixels of the window that are exactly `colour`, counted in a grid.
  async function countColour({ geometry }, colour) {
    const rows = await world.x11.pixels(geometry.x, geometry.y, geometry.width, geometry.height);
    return rows.flat().filter(([r, g, b]) => r === colour[0] && g === colour[1] && b === colour[2]).length;
  }

  test('the login opens a working terminal: keys reach the shell, output reaches the screen', async (t) => {
    const opened = await openTerminal(t);
    world.screenshot('terminal-logged-in');
    assert.equal(opened.accepted.authorization, 'ok');
    assert.equal(opened.accepted.origin, opened.standIn.url('/').replace(/\/$/, ''));
    assert.deepEqual(opened.accepted.protocols, ['tty']);
    // the relay: one listener, on loopback only
    const listeners = listeningSockets(opened.zelnory.pid);
    assert.equal(listeners.length, 1, JSON.stringify(listeners));
    assert.match(listeners[0], /^127\.0\.0\.1:\d+$/);

    // Output: a bar in a colour nothing else on the page has.
    const magenta = [0xff, 0x00, 0xff];
    assert.equal(await countColour(opened, magenta), 0);
    await runInShell(opened.shell, "printf '\\e[48;2;255;0;255m%40s\\e[0m\\n'", opened.windowId);
    await poll(async () => ((await countColour(opened, magenta)) > 400 ? true : undefined), 'the bar on the screen');
    world.screenshot('terminal-output');

    // Line editing is the shell's own: Ctrl+W rubs out a word, Ctrl+R searches the history.
    const word = token('word');
    world.type(`echo ${word} wrong`);
    world.key('ctrl+w');
    await runInShell(opened.shell, 'right', opened.windowId);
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
    const standIn = await startStandIn(['-W', '-c', `${auth.user}:${auth.password}`, ...shell.command]);
    t.after(() => standIn.stop());
    const { zelnory, windowId } = await startShown(world);
    t.after(() => zelnory.stop());
    typeAddress(world, standIn.url('/'));
    const first = await waitForDialog(zelnory, windowId);
    logIn(auth.user, token('wrong'));
    const again = await waitForDialog(zelnory, windowId, { except: [first] });
    world.screenshot('asked-again');
    world.key('Escape');
    await poll(async () => ((await world.shownWindows()).some((w) => w.id === again) ? undefined : true), 'the dialog to go');
    await sleep(2_000); // for anything the page might still try
    assert.deepEqual(
      standIn.events.filter((e) => e.event === 'handshake' || e.event === 'spawn'),
      [],
      'the terminal connected',
    );
    assert.deepEqual(
      standIn.events.filter((e) => e.event === 'http' && e.status !== 401).map((e) => e.path),
      [],
      'requests answered without a login',
    );
    assert.equal(await close(t, { zelnory, standIn, shell }), '');
  });

  test('copy on select lands in the clipboard, and pasting it types it', async (t) => {
    const opened = await openTerminal(t);
    const word = token('copied');
    await runInShell(opened.shell, `clear; echo ${word}`, opened.windowId);
    await sleep(500); // the screen drawn anew
    // a double click on the first row's word selects it; the page copies the selection
    const { x, y } = opened.geometry;
    world.xdotool('mousemove', String(x + 40), String(y + 12), 'click', '--repeat', '2', '--delay', '80', '1');
    await sleep(500);
    world.screenshot('selected');
    world.parkPointer();
    world.type('echo pasted:');
    world.key('shift+Insert');
    world.key('Return');
    await poll(
      () => (opened.shell.history().includes(`echo pasted:${word}`) ? true : undefined),
      `"echo pasted:${word}" in the shell; history ${JSON.stringify(opened.shell.history())}`,
    );
    assert.equal(await close(t, opened), '');
  });

  test("resizing the window reaches the shell's terminal size", async (t) => {
    const opened = await openTerminal(t);
    const columns = async (name) => {
      await runInShell(opened.shell, `tput cols > ${join(opened.shell.folder, name)}`, opened.windowId);
      return poll(() => {
        const text = opened.shell.file(name);
        return text && text.endsWith('\n') ? Number(text.trim()) : undefined;
      }, name);
    };
    const wide = await columns('wide');
    world.xdotool('windowsize', '--sync', String(opened.windowId), '640', '480');
    await sleep(1_000);
    const narrow = await columns('narrow');
    world.screenshot('resized');
    assert.ok(wide > narrow && narrow > 20, `columns ${wide} then ${narrow}`);
    assert.ok(narrow < 640 / 6, `${narrow} columns in 640 pixels`);
    assert.equal(await close(t, opened), '');
  });

  test('the server restarts and the page connects again, through the relay', async (t) => {
    const opened = await openTerminal(t);
    const port = opened.standIn.port;
    const args = ['-W', '-c', `${opened.auth.user}:${opened.auth.password}`, ...opened.shell.command];
    await opened.standIn.stop();
    await sleep(2_000); // the page gives up on its own reconnect and waits for Enter
    world.screenshot('server-gone');
    const restarted = await startStandIn(args, { port });
    t.after(() => restarted.stop());
    opened.standIn = restarted;
    for (let attempt = 1; !restarted.events.some((e) => e.event === 'spawn'); attempt++) {
      world.key('Return'); // "Press ⏎ to Reconnect"
      try {
        await restarted.waitForEvent({ event: 'spawn' }, { timeout: 5_000 });
      } catch (error) {
        if (attempt === 4) throw error;
      }
    }
    const accepted = restarted.events.find((e) => e.event === 'handshake' && e.outcome === 'accepted');
    assert.equal(accepted.authorization, 'ok');
    await runInShell(opened.shell, `echo again-${token('a')}`, opened.windowId);
    world.screenshot('reconnected');
    assert.equal(await close(t, opened), '');
  });

  test('a server without a login works as before, and no relay is made', async (t) => {
    const opened = await openTerminal(t, { credential: false });
    assert.equal(opened.accepted.authorization, 'ok');
    await runInShell(opened.shell, `echo plain-${token('p')}`, opened.windowId);
    assert.deepEqual(
      (await world.shownWindows()).map((w) => w.title),
      [windowTitle],
      'a dialog was shown',
    );
    assert.deepEqual(listeningSockets(opened.zelnory.pid), []);
    assert.equal(await close(t, opened), '');
  });
});
