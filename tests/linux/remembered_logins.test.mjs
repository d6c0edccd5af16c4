// Logins remembered in the desktop's keyring, against the real ttyd started as
// `ttyd -W -O -c user:password bash`: its WebSocket refuses a handshake without the login, which
// only the program's relay adds, so a terminal that answers a typed command shows the relay
// held the login. The keyring is GNOME Keyring on the world's own session bus (tests/linux/
// keyring.mjs); its items are read with secret-tool. What the shell ran is read from its
// history file. Screenshots go to build/linux-tests/remembered_logins/.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { near, ownStderr, startShown, startWorld, token, typeAddress } from './harness.mjs';
import { startKeyring } from './keyring.mjs';
import { waitForLauncher } from './launcher.mjs';
import { authTitle, makeShellFolder, runInShell, waitForFocusedDialog } from './terminal.mjs';
import { startTtyd } from '../ttyd/ttyd.mjs';

// Pixels of a dialog in the accent blue of a ticked box (and of the default button, which stays).
const accent = [0x35, 0x84, 0xe4];
async function accentPixels(world, dialog) {
  const { x, y, width, height } = await world.x11.geometry(dialog);
  const rows = await world.x11.pixels(x, y, width, height);
  return rows.flat().filter((pixel) => near(pixel, accent, 24)).length;
}

// Alt+R, the choice's mnemonic, pressed: how many accent pixels it added (a ticked box's).
async function tickedByAltR(world, dialog) {
  const before = await accentPixels(world, dialog);
  world.key('alt+r');
  await sleep(300);
  return (await accentPixels(world, dialog)) - before;
}

// The files under `dir` holding `text`, the keyring's own (encrypted) files left out.
function filesHolding(dir, text) {
  const found = [];
  for (const entry of readdirSync(dir, { withFileTypes: true, recursive: true })) {
    const path = join(entry.parentPath ?? entry.path, entry.name);
    if (!entry.isFile() || path.includes('/keyrings/')) continue;
    try {
      if (readFileSync(path).includes(text)) found.push(path);
    } catch {
      // a socket or a file gone meanwhile
    }
  }
  return found;
}

const served = /WS {3}\/ws - 127\.0\.0\.1, clients: \d+/g;
const refusedLine = /127\.0\.0\.1:\d+ \(\u201Cttyd\u201D\) refused the remembered login; asking for another/;

describe('logins remembered in the keyring', { timeout: 600_000 }, () => {
  let world;
  let keyring;
  after(() => world?.stop());
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
    keyring = await startKeyring(world);
  });

  // ttyd behind a login, on `port` (0: one of its own); its shell's history.
  async function serve(t, auth, port = 0) {
    const shell = makeShellFolder();
    t.after(() => shell.remove());
    const ttyd = await startTtyd(['-W', '-O', '-c', `${auth.user}:${auth.password}`, ...shell.command], { port });
    t.after(() => ttyd.stop());
    return { ttyd, shell };
  }

  // A run of the program with the address typed; the login dialog's id once it has the keys,
  // or null when `dialog` is false.
  async function open(t, address) {
    const shown = await startShown(world);
    t.after(() => shown.zelnory.stop());
    typeAddress(world, address);
    return shown;
  }
  const waitForDialog = (shown) => waitForFocusedDialog(world, authTitle, shown.zelnory, shown.windowId);

  // The terminal works: ttyd served one more WebSocket and the shell ran a typed command.
  async function terminalWorks(site, shown, before) {
    await site.ttyd.waitForLog(new RegExp(`(${served.source}[^]*){${before + 1}}`), { timeout: 30_000 });
    await runInShell(world, site.shell, `echo ran-${token('r')}`, shown);
  }

  const spaceOf = (site) => ['scheme', 'http', 'host', '127.0.0.1', 'port', String(site.ttyd.port), 'realm', 'ttyd'];
  const wsCount = (site) => (site.ttyd.log.match(served) ?? []).length;

  // A run that logs in to the site (ticking "Remember" where asked) and reaches its shell.
  async function logInTo(t, site, auth, { remember = false } = {}) {
    const shown = await open(t, site.ttyd.url('/'));
    await waitForDialog(shown);
    world.type(auth.user);
    world.key('Tab');
    world.type(auth.password);
    if (remember) world.key('alt+r');
    world.key('Return');
    await terminalWorks(site, shown, wsCount(site));
    return shown;
  }

  async function end(t, shown) {
    assert.ok(!shown.zelnory.exited, shown.zelnory.describeExit());
    const stderr = ownStderr(t, shown.zelnory);
    await shown.zelnory.stop();
    return stderr;
  }


  test('remembered: kept once accepted, and the next run opens the terminal with no dialog', async (t) => {
    const auth = { user: token('alice'), password: token('s3cret') };
    const site = await serve(t, auth);
    let shown = await open(t, site.ttyd.url('/'));
    const dialog = await waitForDialog(shown);
    world.type(auth.user);
    world.key('Tab');
    world.type(auth.password);
    // not ticked at first; nothing is written before the site accepted the login
    const ticked = await tickedByAltR(world, dialog);
    assert.ok(ticked > 40, `Alt+R added ${ticked} pixels of a ticked box`);
    assert.deepEqual(keyring.items(), []);
    world.screenshot('dialog-remember-ticked');
    world.key('Return');
    await terminalWorks(site, shown, 0);
    const items = keyring.items(...spaceOf(site));
    assert.equal(items.length, 1, `${JSON.stringify(items)}; stderr: ${shown.zelnory.stderr}`);
    assert.equal(items[0].label, `Zelnory: ${auth.user} on 127.0.0.1:${site.ttyd.port} (ttyd)`);
    assert.equal(items[0].secret, auth.password);
    assert.deepEqual(items[0].attributes, {
      host: '127.0.0.1',
      port: String(site.ttyd.port),
      realm: 'ttyd',
      scheme: 'http',
      user: auth.user,
    });
    assert.equal(await end(t, shown), '');
    // the password is the keyring's alone: in no file of the program's (its data, cache,
    // settings), nor of the engine's
    assert.deepEqual(filesHolding(world.home, auth.password), []);

    shown = await open(t, site.ttyd.url('/'));
    await terminalWorks(site, shown, 1);
    assert.ok(!(await world.shownWindows()).some((w) => w.title === authTitle), 'a login dialog is shown');
    world.screenshot('next-run-terminal');
    assert.equal(keyring.items().length, 1);
    assert.equal(await end(t, shown), '');

    // The password changed on the server: the next run is asked once, told, with the user
    // filled in; the new password, "Remember" left ticked, replaces the old one.
    await site.ttyd.stop();
    const changed = { user: auth.user, password: token('n3w') };
    const restarted = await serve(t, changed, site.ttyd.port);
    shown = await open(t, restarted.ttyd.url('/'));
    const again = await waitForDialog(shown);
    world.screenshot('dialog-remembered-refused');
    // ticked at first: Alt+R unticks it, and again ticks it
    const unticked = await tickedByAltR(world, again);
    assert.ok(unticked < -40, `Alt+R took ${-unticked} pixels of a ticked box away`);
    assert.ok((await tickedByAltR(world, again)) > 40);
    world.type(changed.password);
    world.key('Return');
    await terminalWorks(restarted, shown, 0);
    const replaced = keyring.items(...spaceOf(restarted));
    assert.equal(replaced.length, 1, JSON.stringify(replaced));
    assert.equal(replaced[0].secret, changed.password);
    assert.equal(replaced[0].attributes.user, auth.user);
    assert.match(await end(t, shown), refusedLine);

    shown = await open(t, restarted.ttyd.url('/'));
    await terminalWorks(restarted, shown, 1);
    assert.equal(await end(t, shown), '');

    // Changed again, and the dialog cancelled: the page stays where it was (the launcher), no
    // other dialog, the remembered login left as it was.
    await restarted.ttyd.stop();
    const third = await serve(t, { user: auth.user, password: token('th1rd') }, site.ttyd.port);
    shown = await open(t, third.ttyd.url('/'));
    const cancelled = await waitForDialog(shown);
    world.key('Escape');
    await waitForLauncher(world, shown.geometry);
    await sleep(2_000); // for a question that would come again
    const titles = (await world.shownWindows()).map((w) => w.title);
    assert.ok(!titles.includes(authTitle), `asked again: ${JSON.stringify(titles)} (${cancelled})`);
    assert.equal(wsCount(third), 0);
    assert.equal(keyring.items(...spaceOf(third))[0].secret, changed.password);
    assert.match(await end(t, shown), refusedLine);
  });

  test('not ticked: nothing kept, and the next run asks', async (t) => {
    const auth = { user: token('bob'), password: token('pw') };
    const site = await serve(t, auth);
    let shown = await logInTo(t, site, auth);
    assert.deepEqual(keyring.items('port', String(site.ttyd.port)), []);
    assert.equal(await end(t, shown), '');
    shown = await open(t, site.ttyd.url('/'));
    await waitForDialog(shown);
    world.key('Escape');
    assert.equal(await end(t, shown), '');
  });

  test('another port or host is asked: a remembered login answers its own server only', async (t) => {
    const auth = { user: token('carol'), password: token('pw') };
    const first = await serve(t, auth);
    let shown = await logInTo(t, first, auth, { remember: true });
    assert.equal(keyring.items(...spaceOf(first)).length, 1);
    assert.equal(await end(t, shown), '');

    // the same login, another port
    const second = await serve(t, auth);
    shown = await open(t, second.ttyd.url('/'));
    await waitForDialog(shown);
    world.key('Escape');
    assert.equal(wsCount(second), 0);
    assert.equal(await end(t, shown), '');
    // the same port by another name of the host
    shown = await open(t, `http://localhost:${first.ttyd.port}/`);
    await waitForDialog(shown);
    world.key('Escape');
    assert.equal(wsCount(first), 1);
    assert.equal(await end(t, shown), '');
  });
});

describe('with no keyring on the bus', { timeout: 300_000 }, () => {
  let world;
  after(() => world?.stop());
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
  });

  test('the dialog offers no "Remember", and the login works as before', async (t) => {
    const shell = makeShellFolder();
    t.after(() => shell.remove());
    const auth = { user: token('dave'), password: token('pw') };
    const ttyd = await startTtyd(['-W', '-O', '-c', `${auth.user}:${auth.password}`, ...shell.command]);
    t.after(() => ttyd.stop());
    const shown = await startShown(world);
    t.after(() => shown.zelnory.stop());
    typeAddress(world, ttyd.url('/'));
    const dialog = await waitForFocusedDialog(world, authTitle, shown.zelnory, shown.windowId);
    world.type(auth.user);
    world.key('Tab');
    world.type(auth.password);
    // no choice to tick: Alt+R changes nothing
    assert.equal(await tickedByAltR(world, dialog), 0);
    world.screenshot('dialog-no-keyring');
    world.key('Return');
    await ttyd.waitForLog(new RegExp(served.source), { timeout: 30_000 });
    await runInShell(world, shell, `echo ran-${token('r')}`, shown);
    assert.equal(ownStderr(t, shown.zelnory), '');
  });
});
