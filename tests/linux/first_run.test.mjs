// A start where no window can open: the one line the program writes, and that the way it
// gives to run all the same does open the window; without a session bus the program runs.
//
// Run: node --test tests/linux/   (ZELNORY_BINARY selects the executable).

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, realpathSync } from 'node:fs';
import { after, afterEach, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { binaryPath, ownStderr, run, startShown, startWorld, windowTitle } from './harness.mjs';
import { exited, track, waitExit } from './processes.mjs';

// A display number no X server holds.
function freeDisplayNumber() {
  for (let number = 200 + Math.floor(Math.random() * 200); ; number++) {
    if (!existsSync(`/tmp/.X11-unix/X${number}`) && !existsSync(`/tmp/.X${number}-lock`)) return number;
  }
}

const hintStart = 'Start it from a desktop session, or on an X server of its own: ';

describe('without a desktop', { timeout: 240_000 }, () => {
  let world;
  after(() => world?.stop());
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
  });

  const unused = `:${freeDisplayNumber()}`;
  const cases = [
    {
      name: 'no display named at all',
      env: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined },
      missing: 'neither DISPLAY nor WAYLAND_DISPLAY is set.',
    },
    {
      name: 'an X display nobody answers at',
      env: { DISPLAY: unused, WAYLAND_DISPLAY: undefined },
      missing: `none answers at DISPLAY="${unused}".`,
    },
    {
      name: 'a Wayland display nobody answers at',
      env: { DISPLAY: undefined, WAYLAND_DISPLAY: 'wayland-zelnory-none' },
      missing: 'none answers at WAYLAND_DISPLAY="wayland-zelnory-none".',
    },
    {
      name: 'both named, nobody answering at either',
      env: { DISPLAY: unused, WAYLAND_DISPLAY: 'wayland-zelnory-none' },
      missing: `none answers at WAYLAND_DISPLAY="wayland-zelnory-none" or DISPLAY="${unused}".`,
    },
  ];
  for (const { name, env, missing } of cases) {
    test(`${name}: one line says what is missing and how to run, status 2`, async () => {
      const zelnory = world.start(binaryPath(), env);
      assert.ok(await waitExit(zelnory.child, 30_000), 'the program did not end');
      assert.equal(zelnory.exitCode, 2, zelnory.describeExit());
      assert.equal(zelnory.stdout, '');
      assert.equal(
        zelnory.stderr,
        `Zelnory needs a display for its window: ${missing} ${hintStart}` +
          `Xvfb :99 & sleep 2; DISPLAY=:99 dbus-run-session ${realpathSync(binaryPath())}\n`,
      );
    });
  }

  test('the way the line gives opens the window', async () => {
    const line = world.start(binaryPath(), { DISPLAY: undefined, WAYLAND_DISPLAY: undefined });
    await waitExit(line.child, 30_000);
    const hint = line.stderr.trim().split(hintStart)[1];
    assert.ok(hint, line.describeExit());
    // as given, on a display number that is free here
    const number = freeDisplayNumber();
    const command = hint.replaceAll(':99', `:${number}`);
    const { DISPLAY, DBUS_SESSION_BUS_ADDRESS, ...env } = world.env;
    const shell = track(spawn('sh', ['-c', command], { env, cwd: env.HOME, detached: true, stdio: 'ignore' }));
    try {
      const deadline = Date.now() + 60_000;
      for (;;) {
        let found = '';
        try {
          found = run('xdotool', ['search', '--onlyvisible', '--name', `^${windowTitle}$`], {
            env: { DISPLAY: `:${number}` },
          }).toString();
        } catch {
          // no X server yet, or no such window yet
        }
        if (found.trim() !== '') break;
        assert.ok(!exited(shell), `the command ended: status ${shell.exitCode}`);
        assert.ok(Date.now() < deadline, `no window titled "${windowTitle}" on :${number} after 60 s`);
        await sleep(200);
      }
    } finally {
      // the shell, Xvfb, the session bus and the program: one process group
      for (const signal of ['SIGTERM', 'SIGKILL']) {
        try {
          process.kill(-shell.pid, signal);
        } catch {
          // already gone
        }
        if (signal === 'SIGTERM') await sleep(1_000);
      }
    }
  });

  test('without a session bus the program runs and shows its launcher', async (t) => {
    const { zelnory } = await startShown(world, binaryPath(), { DBUS_SESSION_BUS_ADDRESS: undefined });
    await sleep(1_000);
    assert.ok(!zelnory.exited, zelnory.describeExit());
    // GLib's warnings about the missing bus, each after a blank line, and nothing of its own
    assert.equal(ownStderr(t, zelnory).trim(), '');
  });
});
