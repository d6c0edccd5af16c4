// The packages `make package` writes and the tools the package tests read them with.

import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { productVersion } from '../support/product_version.mjs';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const packagesDir = resolve(repoRoot, process.env.ZELNORY_PACKAGES || 'build/packages');
export const windowsBuild = resolve(repoRoot, process.env.ZELNORY_WINDOWS_BUILD || 'build/windows');
export const version = productVersion(join(repoRoot, 'build/package'));
export const debPath = join(packagesDir, `zelnory_${version}_amd64.deb`);
export const zipName = `zelnory-${version}-windows-x86_64`;
export const zipPath = join(packagesDir, `${zipName}.zip`);

// Runs a tool to its end; its status, stdout and stderr. `ok` demands status 0.
export function tool(command, args, { ok = true, env, input, encoding = 'utf8' } = {}) {
  const result = spawnSync(command, args, {
    env: env ?? process.env,
    input,
    encoding,
    maxBuffer: 256 * 1024 * 1024,
    timeout: 600_000,
  });
  if (result.error) throw new Error(`cannot run ${command}: ${result.error.message}`);
  if (ok && result.status !== 0) {
    throw new Error(`${command} ${args.join(' ')} ended with ${result.status}: ${result.stderr}${result.stdout}`);
  }
  return result;
}

// A folder of its own for a test, removed after it.
export function scratch(t, prefix) {
  const dir = mkdtempSync(join(tmpdir(), `zelnory-${prefix}-`));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The control fields of a Debian package, by name.
export function controlFields(deb) {
  const text = tool('dpkg-deb', ['--field', deb]).stdout;
  const fields = {};
  let last;
  for (const line of text.split('\n')) {
    if (/^\s/.test(line) && last) fields[last] += `\n${line}`;
    else if (line.includes(':')) {
      last = line.slice(0, line.indexOf(':'));
      fields[last] = line.slice(line.indexOf(':') + 1).trim();
    }
  }
  return fields;
}

// A Depends field as { name, constraint } items; alternatives are kept whole.
export function dependencies(field) {
  return field.split(',').map((item) => {
    const match = /^\s*([^\s(]+)\s*(?:\(([^)]*)\))?\s*$/.exec(item);
    return match ? { name: match[1], constraint: match[2] ?? '' } : { name: item.trim(), constraint: '' };
  });
}
