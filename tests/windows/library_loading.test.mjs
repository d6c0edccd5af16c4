// Libraries planted beside zelnory.exe, as a download folder may hold them, are never loaded:
// the system's libraries the program loads itself come from the system folder only, and the
// executable imports no library that is not one of Windows' Known DLLs.
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { runScenario, runtimeFolder } from './fake_runtime.mjs';
import { build, startSuite, stopSuite } from './wine_suite.mjs';

const planted = join(build, 'test-helpers', 'zelnory-planted-library.dll');
// Loaded by the program itself, or imported by it before these were loaded at run time.
// (shcore.dll, which it may load for the DPI, is a Known DLL on Windows; Wine, which has none,
// loads it for its own shlwapi.dll before the program runs, so it cannot be planted here.)
const names = ['uxtheme.dll', 'dwmapi.dll', 'winhttp.dll', 'wintrust.dll', 'crypt32.dll'];
// Wine prefers its own builtin libraries to a file of the same name anywhere, which would hide
// a search that reaches the executable's folder: for these names it is told to take a library
// file it finds first, as Windows does ("n,b"), falling back to its own.
const preferFiles = `mscoree,mshtml=;${names.map((name) => name.replace('.dll', '')).join(',')}=n,b`;

// Windows' Known DLLs (HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs of
// Windows 10 and 11), which the system loads from its own folder whatever the search order;
// msvcrt.dll is among them.
const knownDlls = ['advapi32.dll', 'clbcatq.dll', 'combase.dll', 'comdlg32.dll', 'coml2.dll',
  'difxapi.dll', 'gdi32.dll', 'gdiplus.dll', 'imagehlp.dll', 'imm32.dll', 'kernel32.dll',
  'msctf.dll', 'msvcrt.dll', 'normaliz.dll', 'nsi.dll', 'ole32.dll', 'oleaut32.dll', 'psapi.dll',
  'rpcrt4.dll', 'sechost.dll', 'setupapi.dll', 'shcore.dll', 'shell32.dll', 'shlwapi.dll',
  'user32.dll', 'wldap32.dll', 'wow64.dll', 'ws2_32.dll'];

let folder;

function plantBeside(exe, libraries = names) {
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  const copy = join(folder, exe.split('/').pop());
  copyFileSync(exe, copy);
  for (const name of libraries) copyFileSync(planted, join(folder, name));
  return copy;
}

const loaded = () => readdirSync(folder).filter((name) => name.endsWith('.loaded'));

describe('libraries planted beside the executable', { timeout: 600_000 }, () => {
  before(async () => {
    assert.ok(existsSync(planted), `${planted} is missing`);
    const { prefix } = await startSuite();
    folder = join(prefix, 'drive_c', 'users', 'Public', 'Downloads', 'zelnory');
  });
  after(stopSuite);

  test('the executable imports Known DLLs only', () => {
    for (const exe of ['zelnory.exe', 'zelnory-loopback-download.exe']) {
      const dump = spawnSync('x86_64-w64-mingw32-objdump', ['-p', join(build, exe)],
                             { encoding: 'utf8', maxBuffer: 64 << 20 });
      assert.equal(dump.status, 0);
      const imports = [...dump.stdout.matchAll(/DLL Name: (\S+)/g)].map((match) => match[1].toLowerCase());
      assert.ok(imports.includes('kernel32.dll'), imports.join(' '));
      assert.deepEqual(imports.filter((name) => !knownDlls.includes(name)), [], exe);
    }
  });

  test('the window and its caption scheme: none of them is loaded', async () => {
    const copy = plantBeside(join(build, 'zelnory.exe'));
    const { code, stderr } = await runScenario({
      exe: copy, scenario: 'navigation-completed ok\nwait 500\nclose', env: { WINEDLLOVERRIDES: preferFiles },
    });
    assert.deepEqual(loaded(), []);
    assert.equal(code, 0, stderr);
  });

  // The process's default search is the system folder; the runtime's client library must
  // still find the libraries of its own folder.
  test('the runtime\'s client library finds the libraries beside it', async () => {
    const version = '121.0.2277.83';
    mkdirSync(runtimeFolder(version), { recursive: true });
    copyFileSync(join(build, 'test-helpers', 'zelnory-runtime-companion.dll'),
                 join(runtimeFolder(version), 'zelnory-runtime-companion.dll'));
    const { code, stdout } = await runScenario({
      version, clientLibrary: join(build, 'test-helpers', 'zelnory-importing-client.dll'),
    });
    // loaded, it lacks the environment's entry point: the failure after the load
    assert.match(stdout, /^\[WebView2 Error\] .*Unable to find CreateWebViewEnvironmentWithOptionsInternal entrypoint/m);
    assert.equal(code, 1);
  });
});
