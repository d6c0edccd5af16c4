// The program run with a CA of the test's own among the system's trusted roots, without
// touching the machine's trust store: a wrapper, named like the program, starts it in a mount
// namespace of its own where the system's CA bundle is a copy with the test's CA added.
// As root the namespace is the plain kind; otherwise a user namespace maps the user to root.

import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { binaryPath } from './program.mjs';

export const systemBundle = '/etc/ssl/certs/ca-certificates.crt';

// The wrapper's path; `world.start(path)` runs the program through it.
export function withTrustedCa(world, caCert, name = 'trusted') {
  const folder = join(world.root, `trust-${name}`);
  mkdirSync(folder, { recursive: true });
  const bundle = join(folder, 'bundle.crt');
  writeFileSync(bundle, readFileSync(systemBundle, 'utf8') + '\n' + readFileSync(caCert, 'utf8'));
  const wrapper = join(folder, 'zelnory');
  const namespace = process.getuid() === 0 ? 'unshare --mount' : 'unshare --user --map-root-user --mount';
  writeFileSync(
    wrapper,
    `#!/bin/sh\nexec ${namespace} sh -c 'mount --bind "$0" ${systemBundle} && exec "$1"' ` +
      `'${bundle}' '${binaryPath()}'\n`,
  );
  chmodSync(wrapper, 0o755);
  return wrapper;
}
