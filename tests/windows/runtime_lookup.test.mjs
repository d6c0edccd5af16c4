// The host's runtime lookup against Wine's real registry and file system: entries made with
// `wine reg add` in either hive and view, folders with or without the client library.
import { copyFileSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { build, clientStateKey, edgeUpdateKey, startSuite, stopSuite, wine } from './wine_suite.mjs';

const probe = join(build, 'test-helpers', 'zelnory-runtime-lookup-probe.exe');

const library = (folder) => `${folder}\\EBWebView\\x64\\EmbeddedBrowserWebView.dll`;

let prefix;

function forgetEverything() {
  for (const hive of ['HKLM', 'HKCU']) {
    for (const view of ['/reg:32', '/reg:64']) {
      wine(['reg', 'delete', edgeUpdateKey(hive), '/f', view], { check: false });
    }
  }
  rmSync(join(prefix, 'drive_c', 'rt'), { recursive: true, force: true });
}

// One registry entry; the folder is made under C:\rt with or without the client library.
function register({ hive = 'HKLM', channel = 'stable', folder, type = 'REG_SZ', view = '/reg:32', withLibrary = true,
                    value = 'EBWebView' }) {
  const key = clientStateKey(channel, hive);
  const data = type === 'REG_DWORD' ? '1' : folder;
  wine(['reg', 'add', key, '/v', value, '/t', type, '/d', data, '/f', view]);
  if (type !== 'REG_DWORD' && folder.startsWith('C:\\rt\\') && withLibrary) {
    const unix = join(prefix, 'drive_c', library(folder).slice(3).replaceAll('\\', '/'));
    mkdirSync(dirname(unix), { recursive: true });
    writeFileSync(unix, 'stand-in library');
  }
}

describe('runtime lookup in the registry', { timeout: 900_000 }, () => {
  before(async () => {
    ({ prefix } = await startSuite());
  });
  after(stopSuite);

  const cases = [
    { name: 'nothing registered', entries: [], expected: 'not found' },
    { name: 'a runtime below 86.0.616.0 and no other counts as absent',
      entries: [{ folder: 'C:\\rt\\86.0.615.99' }], expected: 'not found' },
    { name: 'a runtime at the floor is found',
      entries: [{ folder: 'C:\\rt\\86.0.616.0' }],
      expected: `found ${library('C:\\rt\\86.0.616.0')} 86.0.616.0` },
    { name: 'stable 93.x and beta 120.x: stable is searched first',
      entries: [{ folder: 'C:\\rt\\93.0.961.52' }, { channel: 'beta', folder: 'C:\\rt\\120.0.2210.91' }],
      expected: `found ${library('C:\\rt\\93.0.961.52')} 93.0.961.52` },
    { name: 'only a beta channel: its label goes into the version',
      entries: [{ channel: 'beta', folder: 'C:\\rt\\120.0.1.1' }],
      expected: `found ${library('C:\\rt\\120.0.1.1')} 120.0.1.1 beta` },
    { name: 'a machine entry with five numbers gives way to the user entry of the channel',
      entries: [{ folder: 'C:\\rt\\120.0.1.1.5' }, { hive: 'HKCU', folder: 'C:\\rt\\120.0.2.2' }],
      expected: `found ${library('C:\\rt\\120.0.2.2')} 120.0.2.2` },
    { name: 'a machine entry named with letters gives way to the user entry of the channel',
      entries: [{ channel: 'dev', folder: 'C:\\rt\\latest' }, { hive: 'HKCU', channel: 'dev', folder: 'C:\\rt\\121.0.3.3' }],
      expected: `found ${library('C:\\rt\\121.0.3.3')} 121.0.3.3 dev` },
    { name: 'a folder without the x64 client library counts as absent; the search goes on',
      entries: [{ folder: 'C:\\rt\\120.0.4.4', withLibrary: false }, { channel: 'canary', folder: 'C:\\rt\\122.0.1.1' }],
      expected: `found ${library('C:\\rt\\122.0.1.1')} 122.0.1.1 canary` },
    { name: 'an empty value is skipped',
      entries: [{ folder: '' }, { channel: 'beta', folder: 'C:\\rt\\120.0.5.5' }],
      expected: `found ${library('C:\\rt\\120.0.5.5')} 120.0.5.5 beta` },
    { name: 'REG_EXPAND_SZ is taken as stored',
      entries: [{ folder: 'C:\\rt\\120.0.6.6', type: 'REG_EXPAND_SZ' }],
      expected: `found ${library('C:\\rt\\120.0.6.6')} 120.0.6.6` },
    // Both folders hold the library: only the path tells whether the reference was expanded.
    { name: 'REG_EXPAND_SZ with an environment reference is taken as stored, not expanded',
      entries: [{ folder: 'C:\\rt\\%ZELNORY_RT%\\120.0.9.9', type: 'REG_EXPAND_SZ' },
                { channel: 'beta', folder: 'C:\\rt\\expanded\\120.0.9.9' }],
      env: { ZELNORY_RT: 'expanded' },
      expected: `found ${library('C:\\rt\\%ZELNORY_RT%\\120.0.9.9')} 120.0.9.9` },
    { name: 'a key without the EBWebView value is skipped; the search goes on',
      entries: [{ folder: 'C:\\rt\\120.0.10.10', value: 'pv' },
                { channel: 'dev', folder: 'C:\\rt\\120.0.11.11' }],
      expected: `found ${library('C:\\rt\\120.0.11.11')} 120.0.11.11 dev` },
    { name: 'an entry only in the 64-bit view is not looked at',
      entries: [{ folder: 'C:\\rt\\120.0.7.7', view: '/reg:64' }], expected: 'not found' },
    { name: 'a value of another type ends the search, though a later channel would do',
      entries: [{ folder: 'x', type: 'REG_DWORD' }, { channel: 'canary', folder: 'C:\\rt\\122.0.2.2' }],
      expected: 'error unexpected key value type' },
  ];

  for (const { name, entries, env: probeEnv = {}, expected } of cases) {
    test(name, () => {
      forgetEverything();
      for (const entry of entries) register(entry);
      assert.equal(wine([probe], { env: probeEnv }).stdout.trim(), expected);
    });
  }

  test('a relative folder is taken from the folder of the executable', () => {
    forgetEverything();
    const folder = join(build, 'test-helpers', 'rt-relative', '120.0.8.8');
    mkdirSync(join(folder, 'EBWebView', 'x64'), { recursive: true });
    writeFileSync(join(folder, 'EBWebView', 'x64', 'EmbeddedBrowserWebView.dll'), 'stand-in library');
    try {
      register({ folder: 'rt-relative\\120.0.8.8' });
      const line = wine([probe]).stdout.trim();
      assert.match(line, /^found .*\\test-helpers\\rt-relative\\120\.0\.8\.8\\EBWebView\\x64\\EmbeddedBrowserWebView\.dll 120\.0\.8\.8$/);
    } finally {
      rmSync(join(build, 'test-helpers', 'rt-relative'), { recursive: true, force: true });
    }
  });

  // A path that fills a buffer of MAX_PATH characters would be cut off and name another folder.
  test('a relative folder beside an executable whose folder is longer than MAX_PATH', () => {
    forgetEverything();
    const parts = Array.from({ length: 5 }, (_, i) => `${i}-${'long-folder-name-'.repeat(3)}`);
    const base = join(prefix, 'drive_c', 'long', ...parts);
    const windowsBase = `C:\\long\\${parts.join('\\')}`;
    assert.ok(windowsBase.length > 260, `${windowsBase.length} characters`);
    const folder = join(base, 'rt-relative', '120.0.12.12');
    mkdirSync(join(folder, 'EBWebView', 'x64'), { recursive: true });
    writeFileSync(join(folder, 'EBWebView', 'x64', 'EmbeddedBrowserWebView.dll'), 'stand-in library');
    copyFileSync(probe, join(base, 'probe.exe'));
    try {
      register({ folder: 'rt-relative\\120.0.12.12' });
      assert.equal(wine([`${windowsBase}\\probe.exe`]).stdout.trim(),
                   `found ${library(`${windowsBase}\\rt-relative\\120.0.12.12`)} 120.0.12.12`);
    } finally {
      rmSync(join(prefix, 'drive_c', 'long'), { recursive: true, force: true });
    }
  });
});
