// Screenshots of the whole X screen, taken and read back through ImageMagick, and the colour
// comparisons the tests make on them and on pixels read over X.

import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { basename, join } from 'node:path';

import { run } from './processes.mjs';
import { repoRoot } from './program.mjs';

export const screenshotDir = join(repoRoot, 'build/linux-tests');

// The real ImageMagick, not a wrapper that may stand before it on PATH.
const convert = existsSync('/usr/bin/convert') ? '/usr/bin/convert' : 'convert';
const importTool = existsSync('/usr/bin/import') ? '/usr/bin/import' : 'import';

let screenshotCount = 0;
// Each test file runs in a process of its own and writes to a folder of its own, which it
// empties before its first screenshot: build/linux-tests/<file name less .test.mjs>/.
const screenshotFolder = join(
  screenshotDir,
  basename(process.argv[1] ?? 'run').replace(/(\.test)?\.m?js$/, ''),
);

// A PNG under build/linux-tests/ with its pixels read back through ImageMagick.
export class Screenshot {
  constructor(path) {
    this.path = path;
    const ppm = run(convert, [path, '-depth', '8', 'ppm:-']);
    // P6 <width> <height> 255 <data>
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 64).toString('latin1'));
    if (!header) throw new Error(`cannot read ${path}`);
    this.width = Number(header[1]);
    this.height = Number(header[2]);
    this.data = ppm.subarray(header[0].length);
  }

  pixel(x, y) {
    const at = 3 * (y * this.width + x);
    return [this.data[at], this.data[at + 1], this.data[at + 2]];
  }

  // ImageMagick's own reading of one pixel, for messages.
  describe(x, y) {
    return run(convert, [this.path, '-format', `%[pixel:p{${x},${y}}]`, 'info:']).toString().trim();
  }
}

export function hex([r, g, b]) {
  return '#' + [r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('');
}

export function near(actual, expected, tolerance = 4) {
  return actual.every((value, i) => Math.abs(value - expected[i]) <= tolerance);
}

// The root window of `display` as the next numbered PNG in this test file's folder.
export function takeScreenshot(display, name) {
  if (screenshotCount === 0) rmSync(screenshotFolder, { recursive: true, force: true });
  mkdirSync(screenshotFolder, { recursive: true });
  const path = join(screenshotFolder, `${String(++screenshotCount).padStart(2, '0')}-${name}.png`);
  run(importTool, ['-window', 'root', path], { env: { DISPLAY: display } });
  return new Screenshot(path);
}
