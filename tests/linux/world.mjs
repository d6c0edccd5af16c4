// One test's world: a private X server and session bus, the loopback web server, and a
// temporary home shared by the runs of that test, with the ways a test drives and reads the
// screen (keys through XTEST, windows and pixels through X, screenshots).

import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { startSessionBus, startXvfb } from './display.mjs';
import { run } from './processes.mjs';
import { binaryPath, startZelnory, windowTitle } from './program.mjs';
import { takeScreenshot } from './screenshots.mjs';
import { startWebServer } from './web_server.mjs';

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
    // The bus, and the services it starts (the accessibility bus among them), live in this
    // world's home and runtime folder: with the runner's, worlds running side by side would
    // share (and remove) each other's sockets there.
    world.bus = await startSessionBus(world.runtimeDir, {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: world.dataHome,
      XDG_CACHE_HOME: world.cacheHome,
      XDG_CONFIG_HOME: world.configHome,
      XDG_RUNTIME_DIR: world.runtimeDir,
      DISPLAY: world.display,
    });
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
    // a sanitizer build reads its options (suppressions of the libraries' own leaks) from here,
    // and Mesa the rasteriser to load (make test's sanitizer run names one that keeps nothing)
    ...Object.fromEntries(
      ['ASAN_OPTIONS', 'LSAN_OPTIONS', 'UBSAN_OPTIONS', 'GALLIUM_DRIVER']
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

  // Stops every program this world started and that still runs: after each test, so that a
  // test which failed half-way leaves no window behind for the next test to see.
  world.stopRuns = async () => {
    for (const run of world.runs) await run.stop();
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

  world.screenshot = (name) => takeScreenshot(world.display, name);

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
