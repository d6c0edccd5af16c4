// A keyring of the test's own: GNOME Keyring's Secret Service on the world's session bus, its
// files in the world's home, made and unlocked with a password of the test's (given on its
// standard input). Nothing of the machine's keyring is touched. Items are read with
// `secret-tool`, as a person would.

import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { setTimeout as sleep } from 'node:timers/promises';

import { stopChild, track } from './processes.mjs';

export const loginSchema = 'org.zelnory.Login';

export async function startKeyring(world) {
  const env = world.env;
  const child = track(
    spawn('gnome-keyring-daemon', ['--unlock', '--components=secrets', '--foreground'], {
      env,
      stdio: ['pipe', 'ignore', 'pipe'],
    }),
  );
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
  child.stdin.end(randomBytes(12).toString('hex'));
  const tool = (args, input) => {
    const result = spawnSync('secret-tool', args, { env, input, encoding: 'utf8', timeout: 15_000 });
    if (result.error) throw new Error(`secret-tool ${args.join(' ')}: ${result.error.message}`);
    return result;
  };
  const deadline = Date.now() + 15_000;
  for (;;) {
    const owner = spawnSync(
      'gdbus',
      [
        'call',
        '--session',
        '--dest',
        'org.freedesktop.DBus',
        '--object-path',
        '/org/freedesktop/DBus',
        '--method',
        'org.freedesktop.DBus.NameHasOwner',
        'org.freedesktop.secrets',
      ],
      { env, encoding: 'utf8', timeout: 5_000 },
    );
    if (owner.stdout?.includes('true')) break;
    if (child.exitCode !== null || Date.now() > deadline) {
      await stopChild(child);
      throw new Error(`gnome-keyring-daemon did not answer on the bus: ${stderr}`);
    }
    await sleep(50);
  }
  return {
    // The items of the login schema with these attributes (name, value, ...): each with its
    // label, secret and attributes. secret-tool writes the attributes on stderr, so a search
    // whose answer is more than one item gives their attributes together, in the first.
    items(...attributes) {
      const found = tool(['search', '--all', 'xdg:schema', loginSchema, ...attributes]);
      const items = [];
      for (const line of found.stdout.split('\n')) {
        if (line.startsWith('[')) items.push({ attributes: {} });
        const field = /^(label|secret) = (.*)$/.exec(line);
        if (field && items.length > 0) items.at(-1)[field[1]] = field[2];
      }
      for (const line of found.stderr.split('\n')) {
        const attribute = /^attribute\.(\S+) = (.*)$/.exec(line);
        if (attribute && items.length > 0) items[0].attributes[attribute[1]] = attribute[2];
      }
      return items;
    },
    stop: () => stopChild(child),
  };
}
