// The program on a Wayland desktop (Weston's desktop shell; see wayland.mjs): what a user sees
// and does there, as on X: the first show of the whole launcher, typing into its field and
// going to the address, the login dialog of the real ttyd taking the keys, the terminal
// running a typed command, and the failed-load page leading back to the launcher.
//
// Screenshots of the whole compositor output go to build/linux-tests/wayland/.

import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';

import {
  freePort,
  near,
  ownStderr,
  promptArea,
  remotePageColour,
  startWorld,
  token,
  typeAddress,
  waitForFailedPage,
  waitForLauncher,
  waitForPixel,
} from './harness.mjs';
import { logIn, makeShellFolder, poll } from './terminal.mjs';
import { findLauncherView, startWeston } from './wayland.mjs';
import { startTtyd } from '../ttyd/ttyd.mjs';

// The colour of a dialog's default button in GTK's own theme.
const suggestedBlue = [0x35, 0x84, 0xe4];

describe('on a Wayland desktop', { timeout: 600_000 }, () => {
  let world;
  let weston;
  before(async () => {
    world = await startWorld();
    weston = await startWeston(world);
    // keys go to the X window under the pointer: Weston's, at a corner of its desktop
    world.parkPointer = () =>
      world.xdotool(
        'mousemove',
        String(weston.geometry.x + weston.geometry.width - 4),
        String(weston.geometry.y + weston.geometry.height - 4),
      );
  });
  after(async () => {
    await world?.stopRuns();
    await weston?.stop();
    await world?.stop();
  });
  afterEach(() => world?.stopRuns());

  async function start(t) {
    const zelnory = world.start(undefined, { ...weston.env(), DISPLAY: undefined });
    t.after(() => zelnory.stop());
    world.parkPointer();
    const geometry = await findLauncherView(world, weston, { run: zelnory });
    await waitForLauncher(world, geometry);
    return { zelnory, geometry };
  }

  test('the whole launcher shows, and the address typed into its field opens', async (t) => {
    const { zelnory, geometry } = await start(t);
    world.screenshot('launcher');
    assert.ok(geometry.width >= 1000 && geometry.height >= 600, JSON.stringify(geometry));
    // the field has the keyboard focus from the start: nothing is clicked
    typeAddress(world, world.server.page());
    await waitForPixel(world, geometry, promptArea, (pixel) => near(pixel, remotePageColour), 'the remote page');
    world.screenshot('remote-page');
    assert.equal(ownStderr(t, zelnory), '');
  });

  test('the real ttyd behind a login: the dialog takes the login, the terminal a command', async (t) => {
    const shell = makeShellFolder();
    t.after(() => shell.remove());
    const auth = { user: token('user'), password: token('pass') };
    const ttyd = await startTtyd(['-W', '-c', `${auth.user}:${auth.password}`, ...shell.command]);
    t.after(() => ttyd.stop());
    const { zelnory, geometry } = await start(t);
    typeAddress(world, ttyd.url('/'));
    // the dialog, wherever the compositor put it: its default button's blue
    await poll(async () => {
      const { x, y, width, height } = weston.geometry;
      const pixels = (await world.x11.pixels(x, y, width, height)).flat();
      return pixels.filter((pixel) => near(pixel, suggestedBlue, 16)).length > 1_000 ? true : undefined;
    }, 'the login dialog', 30_000).finally(() => world.screenshot('login-dialog'));
    logIn(world, auth.user, auth.password);
    await ttyd.waitForLog(/started process, pid: \d+/, { timeout: 30_000 });
    const line = `echo wayland-${token('w')}`;
    for (let attempt = 1; ; attempt++) {
      world.type(line);
      world.key('Return');
      try {
        await poll(() => (shell.history().includes(line) ? true : undefined), `"${line}" in the shell`, 5_000);
        break;
      } catch (error) {
        if (attempt === 4) throw error;
        world.key('ctrl+u');
      }
    }
    world.screenshot('terminal');
    assert.equal(ownStderr(t, zelnory), '');
  });

  test('a failed load shows its page, and Back to the launcher leads on', async (t) => {
    const { zelnory, geometry } = await start(t);
    typeAddress(world, `http://127.0.0.1:${await freePort()}/`);
    await waitForFailedPage(world, geometry);
    world.screenshot('failed-load');
    world.key('Tab');
    world.key('Return');
    await waitForLauncher(world, geometry);
    assert.equal(ownStderr(t, zelnory), '');
  });
});
