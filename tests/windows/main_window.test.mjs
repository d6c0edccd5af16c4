// The main window's Win32 side under Wine with a display, at 96 and at 120 DPI.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { build, setDpi, startSuite, stopSuite, wine } from './wine_suite.mjs';

const program = join(build, 'test-helpers', 'zelnory-main-window-tests.exe');

before(async () => {
  assert.ok(existsSync(program), `${program} is missing: build the windows preset first`);
  // Windows keeps a window within the screen's maximum tracking size: the screen must hold
  // 2000 x 960 for the 120 DPI case.
  await startSuite({ screen: '2560x1440x24' });
});

after(stopSuite);

for (const dpi of [96, 120]) {
  test(`the main window at ${dpi} DPI: hidden, sized, centred, closing and the queue`, { timeout: 180_000 }, () => {
    setDpi(dpi);
    const run = wine([program], { check: false, env: { ZELNORY_EXPECT_DPI: String(dpi) } });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    assert.match(run.stdout, /\[  PASSED  \] 12 tests/);
  });
}
