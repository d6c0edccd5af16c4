// The main window's Win32 side under Wine with a display, at 96 and at 120 DPI.
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const build = resolve(repo, process.env.ZELNORY_WINDOWS_BUILD || 'build/windows');
const program = join(build, 'test-helpers', 'zelnory-main-window-tests.exe');

let xvfb;
let env;
let prefix;

before(async () => {
  assert.ok(existsSync(program), `${program} is missing: build the windows preset first`);
  // Windows keeps a window within the screen's maximum tracking size: the screen must hold
  // 2000 x 960 for the 120 DPI case.
  xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '2560x1440x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const [display] = await once(xvfb.stdio[3].setEncoding('utf8'), 'data');
  prefix = mkdtempSync(join(tmpdir(), 'zelnory-wine-window-'));
  env = { ...process.env, DISPLAY: `:${display.trim()}`, WINEPREFIX: prefix, WINEDEBUG: '-all',
          WINEDLLOVERRIDES: 'mscoree,mshtml=' };
  assert.equal(spawnSync('wineboot', ['-i'], { env, timeout: 180_000 }).status, 0, 'wineboot failed');
  spawnSync('wineserver', ['-w'], { env, timeout: 60_000 });
});

after(() => {
  spawnSync('wineserver', ['-k'], { env, timeout: 30_000 });
  xvfb?.kill('SIGKILL');
  if (prefix) rmSync(prefix, { recursive: true, force: true });
});

for (const dpi of [96, 120]) {
  test(`the main window at ${dpi} DPI: hidden, sized, centred, closing and the queue`, { timeout: 180_000 }, () => {
    const set = spawnSync('wine', ['reg', 'add', 'HKCU\\Control Panel\\Desktop', '/v', 'LogPixels',
                                   '/t', 'REG_DWORD', '/d', String(dpi), '/f'], { env, timeout: 60_000 });
    assert.equal(set.status, 0);
    spawnSync('wineserver', ['-k'], { env, timeout: 30_000 });  // Wine reads the DPI at start
    const run = spawnSync('wine', [program], { env: { ...env, ZELNORY_EXPECT_DPI: String(dpi) },
                                               encoding: 'utf8', timeout: 120_000 });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    assert.match(run.stdout, /\[  PASSED  \] 7 tests/);
  });
}
