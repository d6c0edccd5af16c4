// The main window's Win32 side under Wine with a display, at 96 and at 120 DPI.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { build, startSuite, stopSuite } from './fake_runtime.mjs';

const program = join(build, 'test-helpers', 'zelnory-main-window-tests.exe');

let env;

before(async () => {
  assert.ok(existsSync(program), `${program} is missing: build the windows preset first`);
  // Windows keeps a window within the screen's maximum tracking size: the screen must hold
  // 2000 x 960 for the 120 DPI case.
  ({ env } = await startSuite({ screen: '2560x1440x24' }));
});

after(stopSuite);

for (const dpi of [96, 120]) {
  test(`the main window at ${dpi} DPI: hidden, sized, centred, closing and the queue`, { timeout: 180_000 }, () => {
    const set = spawnSync('wine', ['reg', 'add', 'HKCU\\Control Panel\\Desktop', '/v', 'LogPixels',
                                   '/t', 'REG_DWORD', '/d', String(dpi), '/f'], { env, timeout: 60_000 });
    assert.equal(set.status, 0);
    spawnSync('wineserver', ['-k'], { env, timeout: 30_000 });  // Wine reads the DPI at start
    const run = spawnSync('wine', [program], { env: { ...env, ZELNORY_EXPECT_DPI: String(dpi) },
                                               encoding: 'utf8', timeout: 120_000 });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    assert.match(run.stdout, /\[  PASSED  \] 12 tests/);
  });
}
