// The desktop a benchmark's programs run on: a private Xvfb screen, a session bus, and a new
// home with its XDG folders; GL is software, as Xvfb has nothing else. The peers' common
// command lines live here too, so that every bench starts them alike.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSessionBus, startXvfb } from '../tests/linux/harness.mjs';

export async function startDesktop(prefix, extraEnv = {}) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  const dirs = {};
  for (const name of ['home', 'data', 'cache', 'config', 'runtime', 'chromium']) {
    dirs[name] = join(work, name);
    mkdirSync(dirs[name], { recursive: true, mode: 0o700 });
  }
  const xvfb = await startXvfb();
  const bus = await startSessionBus(dirs.runtime);
  const env = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    DISPLAY: xvfb.display,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_CONFIG_HOME: dirs.config,
    XDG_RUNTIME_DIR: dirs.runtime,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    // As on a desktop session: the accessibility bus is there for every program (GTK 3 and 4
    // alike), and GL is software.
    LIBGL_ALWAYS_SOFTWARE: '1',
    ...extraEnv,
  };
  return {
    dirs,
    env,
    async stop() {
      await bus.stop();
      await xvfb.stop();
      rmSync(work, { recursive: true, force: true });
    },
  };
}

// chromium --app on `url` with a profile of its own; running as root needs --no-sandbox, and
// --test-type keeps the bar that warns of it from shifting the page.
export const chromiumArgs = (url, dirs) => [
  `--app=${url}`, `--user-data-dir=${dirs.chromium}`, '--no-first-run', '--no-default-browser-check',
  '--password-store=basic', '--no-sandbox', '--test-type',
];
