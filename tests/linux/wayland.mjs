// A Wayland desktop for the program: Weston, Debian's reference compositor, with its desktop
// shell, drawn into a window of the test's X server (Weston's X11 backend). The program runs
// as a Wayland client of it (GDK_BACKEND=wayland, no DISPLAY), so GTK's Wayland backend does
// all its work; what Weston shows is read from the X window's pixels, and the keys and the
// pointer given to that window reach the program through Weston's own seat, as a user's do.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launcherBackground } from './launcher.mjs';
import { near } from './screenshots.mjs';
import { stopChild, track } from './processes.mjs';

// The output: inside the X server's screen, large enough for the program's window.
export const westonOutput = { width: 1900, height: 1060 };

export async function startWeston(world, { timeout = 30_000 } = {}) {
  const socket = `wayland-zelnory-${process.pid}`;
  const child = track(
    spawn(
      'weston',
      [
        '--backend=x11-backend.so',
        '--use-pixman',
        `--width=${westonOutput.width}`,
        `--height=${westonOutput.height}`,
        `--socket=${socket}`,
        '--idle-time=0',
        '--no-config',
      ],
      {
        env: { PATH: process.env.PATH, HOME: world.home, DISPLAY: world.display, XDG_RUNTIME_DIR: world.runtimeDir },
        stdio: ['ignore', 'pipe', 'pipe'],
      },
    ),
  );
  let log = '';
  child.stdout.setEncoding('utf8').on('data', (text) => (log += text));
  child.stderr.setEncoding('utf8').on('data', (text) => (log += text));
  child.once('error', (error) => (log += `\ncannot run weston (Debian package weston): ${error.message}`));
  const deadline = Date.now() + timeout;
  let windowId;
  for (;;) {
    if (child.exitCode !== null || child.signalCode !== null) throw new Error(`weston exited: ${log}`);
    if (existsSync(join(world.runtimeDir, socket))) {
      const windows = await world.x11.windowsNamed('Weston Compositor - screen0');
      const shown = windows.find((w) => w.state === 'viewable');
      // the desktop shell's panel drawn: the compositor is ready for clients
      if (shown && /launching '.*weston-desktop-shell'/.test(log)) {
        windowId = shown.id;
        break;
      }
    }
    if (Date.now() > deadline) throw new Error(`weston did not start within ${timeout} ms: ${log}`);
    await sleep(50);
  }
  const geometry = await world.x11.geometry(windowId);
  return {
    socket,
    windowId,
    geometry,
    log: () => log,
    // The environment of a Wayland client of this compositor: no X display to fall back to.
    env: () => {
      const env = { ...world.env, WAYLAND_DISPLAY: socket, GDK_BACKEND: 'wayland' };
      delete env.DISPLAY;
      return env;
    },
    stop: () => stopChild(child),
  };
}

// The program's web view within the compositor's output: the bounding box of the launcher's
// background colour, polled until it is a window's size. X root coordinates.
export async function findLauncherView(world, weston, { timeout = 60_000, run } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const { x, y, width, height } = weston.geometry;
    const rows = await world.x11.pixels(x, y, width, height);
    let left = width;
    let top = height;
    let right = -1;
    let bottom = -1;
    for (let row = 0; row < height; row += 2) {
      const line = rows[row];
      for (let col = 0; col < width; col += 2) {
        if (!near(line[col], launcherBackground)) continue;
        left = Math.min(left, col);
        right = Math.max(right, col);
        top = Math.min(top, row);
        bottom = Math.max(bottom, row);
      }
    }
    if (right - left > 600 && bottom - top > 400) {
      return { x: x + left, y: y + top, width: right - left + 1, height: bottom - top + 1 };
    }
    if (run?.exited) throw new Error(`zelnory exited before showing its window: ${run.describeExit()}`);
    if (Date.now() > deadline) throw new Error(`no launcher within the compositor's output after ${timeout} ms`);
    await sleep(200);
  }
}
