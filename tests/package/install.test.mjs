// The Debian package installed as a person installs it (apt-get, as root), the installed
// program started from its desktop entry's command, and the package removed again: nothing of
// it stays, the user's data does, and the machine is as it was found.
//
// Run as root: node --test tests/package/   after `make package`. Skipped otherwise.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startShown, startWorld } from '../linux/harness.mjs';
import { debPath, tool } from './packages.mjs';

// Where the package puts files, and the system's own files there that its triggers rewrite.
const touched = [
  '/usr/bin',
  '/usr/share/applications',
  '/usr/share/icons/hicolor',
  '/usr/share/metainfo',
  '/usr/share/man/man1',
  '/usr/share/doc',
];

const apt = (...args) =>
  tool('apt-get', ['-y', '-q', ...args], {
    env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' },
  });

// The installed packages and their versions.
function installedPackages() {
  return tool('dpkg-query', ['-W', '-f=${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n'])
    .stdout.trim()
    .split('\n')
    .filter((line) => /\sii\s*$/.test(line))
    .map((line) => line.replace(/\s+ii\s*$/, ''))
    .sort();
}

// Every path under the folders the package touches.
function pathsUnder(folders) {
  const paths = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      paths.push(path);
      if (entry.isDirectory()) walk(path);
    }
  };
  for (const folder of folders) if (existsSync(folder)) walk(folder);
  return paths.sort();
}

const isInstalled = () =>
  /^install ok installed$/m.test(tool('dpkg-query', ['-W', '-f=${Status}\n', 'zelnory'], { ok: false }).stdout);

const notRoot = process.getuid() !== 0 && 'needs root: apt-get installs the package';

describe('installing the Debian package', { skip: notRoot, timeout: 900_000 }, () => {
  let packagesBefore;
  let pathsBefore;
  let packageFiles;
  let world;

  before(() => {
    assert.ok(existsSync(debPath), `${debPath} is missing: run make package`);
    assert.ok(!isInstalled(), 'zelnory is installed on this machine already: the test leaves it alone');
    packagesBefore = installedPackages();
    pathsBefore = pathsUnder(touched);
    apt('install', '--no-install-recommends', debPath);
    packageFiles = tool('dpkg-query', ['-L', 'zelnory']).stdout.trim().split('\n');
  });

  after(async () => {
    await world?.stop();
    // whatever a failed test left: the package, and packages that came with it
    if (isInstalled()) apt('remove', 'zelnory');
    const brought = installedPackages().filter((line) => !packagesBefore.includes(line));
    if (brought.length > 0) apt('purge', ...brought.map((line) => line.split(' ')[0]));
  });

  test('puts the program on the PATH, with a desktop entry that validates and starts it', () => {
    assert.equal(tool('sh', ['-c', 'command -v zelnory']).stdout.trim(), '/usr/bin/zelnory');
    const entry = '/usr/share/applications/zelnory.desktop';
    tool('desktop-file-validate', [entry]);
    const fields = Object.fromEntries(
      readFileSync(entry, 'utf8')
        .split('\n')
        .filter((line) => line.includes('='))
        .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]),
    );
    assert.equal(fields.Exec, 'zelnory');
    // its icon is in the theme at every size
    for (const size of [16, 32, 48, 64, 128, 256]) {
      const icon = `/usr/share/icons/hicolor/${size}x${size}/apps/${fields.Icon}.png`;
      assert.ok(existsSync(icon), `${icon} is missing`);
    }
    tool('appstreamcli', ['validate', '--no-net', '/usr/share/metainfo/org.zelnory.Zelnory.metainfo.xml']);
    assert.equal(statSync('/usr/bin/zelnory').mode & 0o777, 0o755);
  });

  test('the installed program shows its launcher page, with its icon from the theme', async () => {
    world = await startWorld();
    const { zelnory, windowId } = await startShown(world, '/usr/bin/zelnory');
    const icon = await world.x11.property32(windowId, '_NET_WM_ICON');
    assert.ok(icon.length >= 2 && icon[0] > 0 && icon[1] > 0, 'the window has no icon');
    world.screenshot('installed-launcher');
    assert.ok(!zelnory.exited, zelnory.describeExit());
    await zelnory.stop();
    // it kept its state where the user's data goes
    assert.ok(existsSync(join(world.dataHome, 'zelnory')), 'no user data folder');
  });

  test('apt-get remove leaves nothing of the package, keeps the user data and the machine as found', () => {
    apt('remove', 'zelnory');
    assert.ok(!isInstalled(), 'zelnory is still installed');
    assert.deepEqual(packageFiles.filter((path) => path !== '/.' && existsSync(path) && !statSync(path).isDirectory()), []);
    assert.ok(!existsSync('/usr/share/doc/zelnory'), '/usr/share/doc/zelnory stays');
    assert.ok(existsSync(join(world.dataHome, 'zelnory')), 'the user data went with the package');
    // packages the install brought along go too, then every path is as it was
    const brought = installedPackages().filter((line) => !packagesBefore.includes(line));
    if (brought.length > 0) apt('purge', ...brought.map((line) => line.split(' ')[0]));
    assert.deepEqual(installedPackages(), packagesBefore);
    assert.deepEqual(pathsUnder(touched), pathsBefore);
  });
});
