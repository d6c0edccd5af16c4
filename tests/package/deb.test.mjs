// The Debian package as `make package` writes it: what it holds, its control fields, its
// dependencies against the libraries the program links, and what Debian's own checks say of it
// (lintian, appstreamcli, desktop-file-validate).
//
// Run: node --test tests/package/   after `make package`.

import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { gunzipSync } from 'node:zlib';

import { controlFields, debPath, dependencies, scratch, tool, version } from './packages.mjs';

const iconSizes = [16, 32, 48, 64, 128, 256];
const expectedFiles = [
  './usr/bin/zelnory',
  './usr/share/applications/zelnory.desktop',
  ...iconSizes.map((size) => `./usr/share/icons/hicolor/${size}x${size}/apps/zelnory.png`),
  './usr/share/doc/zelnory/Nunito-OFL.txt',
  './usr/share/doc/zelnory/changelog.gz',
  './usr/share/doc/zelnory/copyright',
  './usr/share/man/man1/zelnory.1.gz',
  './usr/share/metainfo/org.zelnory.Zelnory.metainfo.xml',
].sort();

describe('the Debian package', { timeout: 600_000 }, () => {
  // the package unpacked, once for the tests that read its files
  let root;
  before(() => {
    assert.ok(existsSync(debPath), `${debPath} is missing: run make package`);
    root = mkdtempSync(join(tmpdir(), 'zelnory-deb-'));
    tool('dpkg-deb', ['--extract', debPath, root]);
  });
  after(() => rmSync(root, { recursive: true, force: true }));

  test('holds the program, its desktop files and documents, owned by root with the usual modes', () => {
    const rows = tool('dpkg-deb', ['--contents', debPath])
      .stdout.trim()
      .split('\n')
      .map((line) => {
        const [mode, owner, , , , path] = line.split(/\s+/);
        return { mode, owner, path };
      });
    const files = rows.filter((row) => !row.mode.startsWith('d'));
    assert.deepEqual(files.map((row) => row.path).sort(), expectedFiles);
    const wrong = rows.filter((row) => {
      const expected = row.mode.startsWith('d') || row.path === './usr/bin/zelnory' ? /^.rwxr-xr-x$/ : /^-rw-r--r--$/;
      return row.owner !== 'root/root' || !expected.test(row.mode);
    });
    assert.deepEqual(wrong, []);
  });

  test('names itself, its version and its maintainer, and describes the program', () => {
    const fields = controlFields(debPath);
    assert.deepEqual(
      {
        Package: fields.Package,
        Version: fields.Version,
        Architecture: fields.Architecture,
        Section: fields.Section,
        Priority: fields.Priority,
      },
      { Package: 'zelnory', Version: version, Architecture: 'amd64', Section: 'x11', Priority: 'optional' },
    );
    assert.match(fields.Maintainer, /^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$/);
    const [synopsis, ...extended] = fields.Description.split('\n');
    assert.equal(synopsis, 'ttyd web terminal in a window of its own');
    assert.match(extended.join(' '), /ttyd web-terminal server in a window/);
    assert.deepEqual(extended.filter((line) => line.length > 80), []);
    assert.ok(Number(fields['Installed-Size']) > 0, fields['Installed-Size']);
  });

  test('depends on the packages of exactly the libraries the program links, at their versions', () => {
    const needed = [
      ...tool('readelf', ['--dynamic', join(root, 'usr/bin/zelnory')]).stdout.matchAll(/\(NEEDED\).*\[(.+)\]/g),
    ].map((match) => match[1]);
    assert.ok(needed.includes('libwebkitgtk-6.0.so.4'), needed.join(' '));
    const cache = tool('ldconfig', ['-p']).stdout;
    const owners = new Set();
    for (const soname of needed) {
      const path = new RegExp(`^\\s*${soname.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} \\(libc6,x86-64[^)]*\\) => (\\S+)$`, 'm').exec(cache)?.[1];
      assert.ok(path, `${soname} is not in the library cache`);
      const owner = tool('dpkg-query', ['--search', path], { ok: false }).stdout.split(':')[0]
        || tool('dpkg-query', ['--search', tool('realpath', [path]).stdout.trim()]).stdout.split(':')[0];
      owners.add(owner);
    }
    const depends = dependencies(controlFields(debPath).Depends);
    assert.deepEqual(depends.map((d) => d.name).sort(), [...owners].sort());
    // versions as the libraries' symbol files give them (a library may name none)
    assert.deepEqual(depends.filter((d) => !/^(>= \S+)?$/.test(d.constraint)), []);
    assert.ok(
      ['libgtk-4-1', 'libwebkitgtk-6.0-4'].every((name) => depends.find((d) => d.name === name)?.constraint),
      'GTK and WebKitGTK without a lowest version',
    );
  });

  test('carries a stripped, hardened program', () => {
    const program = join(root, 'usr/bin/zelnory');
    const sections = tool('readelf', ['--section-headers', '--wide', program]).stdout;
    assert.doesNotMatch(sections, /\.symtab|\.debug_/);
    const dynamic = tool('readelf', ['--dynamic', program]).stdout;
    assert.match(dynamic, /\(FLAGS\).*BIND_NOW/);
    assert.match(dynamic, /\(FLAGS_1\).*PIE/);
    assert.match(tool('readelf', ['--program-headers', '--wide', program]).stdout, /GNU_RELRO/);
  });

  test('its changelog, AppStream release and manual page give the package version', (t) => {
    const changelog = join(scratch(t, 'changelog'), 'changelog');
    writeFileSync(changelog, gunzipSync(readFileSync(join(root, 'usr/share/doc/zelnory/changelog.gz'))));
    assert.equal(tool('dpkg-parsechangelog', ['-l', changelog, '-S', 'Version']).stdout.trim(), version);
    const metainfo = readFileSync(join(root, 'usr/share/metainfo/org.zelnory.Zelnory.metainfo.xml'), 'utf8');
    assert.equal(/<release version="([^"]+)"/.exec(metainfo)?.[1], version, 'the newest AppStream release');
    const manual = gunzipSync(readFileSync(join(root, 'usr/share/man/man1/zelnory.1.gz'))).toString();
    assert.match(manual, new RegExp(`^\\.TH ZELNORY 1 "[^"]+" "zelnory ${version.replaceAll('.', '\\.')}"`, 'm'));
  });

  test('lintian finds no error and no warning', (t) => {
    const result = tool('lintian', ['--display-info', '--tag-display-limit', '0', debPath], { ok: false });
    const lines = `${result.stdout}${result.stderr}`.trim().split('\n').filter(Boolean);
    t.diagnostic(`lintian: ${JSON.stringify(lines)}`);
    assert.deepEqual(lines.filter((line) => /^[EW]: /.test(line)), []);
    assert.equal(result.status, 0, result.stderr);
  });

  test('its AppStream metadata and desktop entry pass their validators', (t) => {
    const metainfo = tool(
      'appstreamcli',
      ['validate', '--no-net', '--pedantic', join(root, 'usr/share/metainfo/org.zelnory.Zelnory.metainfo.xml')],
      { ok: false },
    );
    t.diagnostic(`appstreamcli: ${metainfo.stdout.trim()}`);
    assert.equal(metainfo.status, 0, metainfo.stdout);
    const desktop = tool('desktop-file-validate', [join(root, 'usr/share/applications/zelnory.desktop')], { ok: false });
    assert.deepEqual({ status: desktop.status, output: `${desktop.stdout}${desktop.stderr}` }, { status: 0, output: '' });
  });
});
