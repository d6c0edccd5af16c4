// The Windows release archive as `make package` writes it: its entries, the executable in it
// byte for byte the tested build's and without symbols, the README and the licences.
//
// Run: node --test tests/package/   after `make package`.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { productVersion } from '../support/product_version.mjs';
import { tool, version, windowsBuild, zipName, zipPath } from './packages.mjs';

// One entry's bytes.
const entry = (name) => tool('unzip', ['-p', zipPath, `${zipName}/${name}`], { encoding: 'buffer' }).stdout;

// The COFF file header of a PE image: where its symbol table is and how many symbols it holds.
function coffSymbols(image) {
  const pe = image.readUInt32LE(0x3c);
  assert.equal(image.toString('latin1', pe, pe + 4), 'PE\0\0', 'not a PE image');
  return { pointer: image.readUInt32LE(pe + 12), count: image.readUInt32LE(pe + 16) };
}

describe('the Windows release archive', () => {
  before(() => {
    assert.ok(existsSync(zipPath), `${zipPath} is missing: run make package`);
    assert.equal(productVersion(windowsBuild), version, 'the Windows build and the package are of other versions');
  });

  test('holds the program, a README and the licences, in one folder', () => {
    const names = tool('unzip', ['-Z1', zipPath]).stdout.trim().split('\n').sort();
    assert.deepEqual(
      names,
      [
        'README.txt',
        'licences/Nunito-OFL.txt',
        'licences/Zelnory.txt',
        'licences/gcc-runtime.txt',
        'licences/mingw-w64-runtime.txt',
        'zelnory.exe',
      ].map((name) => `${zipName}/${name}`),
    );
    // the archive is sound: every entry's checksum
    tool('unzip', ['-tq', zipPath]);
  });

  test('its zelnory.exe is the tested build, byte for byte, with no symbols', () => {
    const shipped = entry('zelnory.exe');
    const tested = readFileSync(join(windowsBuild, 'zelnory.exe'));
    assert.ok(shipped.equals(tested), `the archive's zelnory.exe (${shipped.length} bytes) differs from ${windowsBuild}/zelnory.exe (${tested.length} bytes)`);
    assert.deepEqual(coffSymbols(shipped), { pointer: 0, count: 0 });
    // and what was stripped is kept beside the build, for reading crash addresses
    const unstripped = readFileSync(join(windowsBuild, 'zelnory.unstripped.exe'));
    assert.ok(coffSymbols(unstripped).count > 0, 'the unstripped link holds no symbols');
    assert.ok(shipped.length < unstripped.length);
  });

  test('its README says what the program needs and where it keeps its data, with Windows line ends', () => {
    const readme = entry('README.txt').toString('utf8');
    assert.doesNotMatch(readme, /[^\r]\n/, 'a line end without CR');
    assert.ok(readme.startsWith(`Zelnory ${version} for Windows\r\n`), readme.slice(0, 80));
    for (const needed of ['Windows 10 or later', 'WebView2 runtime', '94.0.992.31', '%APPDATA%\\zelnory.exe']) {
      assert.ok(readme.includes(needed), `the README does not say "${needed}"`);
    }
  });

  test("its licences are Zelnory's and those of what the program holds", () => {
    const expected = [
      ['Zelnory.txt', 'Copyright 2026 The Zelnory developers'],
      ['Nunito-OFL.txt', 'SIL OPEN FONT LICENSE Version 1.1'],
      ['gcc-runtime.txt', 'GCC RUNTIME LIBRARY EXCEPTION'],
      ['mingw-w64-runtime.txt', 'mingw-w64-libraries/winpthreads'],
    ];
    for (const [name, text] of expected) {
      assert.ok(entry(`licences/${name}`).toString('utf8').includes(text), `licences/${name} lacks "${text}"`);
    }
  });
});
