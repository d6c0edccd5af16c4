// The real ttyd (built by `make ttyd` from its public release into the build folder) for the
// tests: started on 127.0.0.1 with a port of its own choosing, its log collected, stopped with
// everything it started.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// ZELNORY_TTYD, else where `make ttyd` builds it.
export function ttydPath() {
  return resolve(repoRoot, process.env.ZELNORY_TTYD || 'build/peers/ttyd/build/ttyd');
}

const children = new Set();
process.on('exit', () => {
  for (const child of children) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // gone
    }
  }
});

// Starts `ttyd <args>` on loopback. `tls`: { cert, key, ca? } files. Resolves once it listens.
// `env`: the environment of ttyd and so of the commands it starts.
export async function startTtyd(args, { tls, port = 0, timeout = 20_000, env = process.env } = {}) {
  const binary = ttydPath();
  if (!existsSync(binary)) throw new Error(`ttyd not found at ${binary}; run make ttyd or set ZELNORY_TTYD`);
  const tlsArgs = tls ? ['-S', '-C', tls.cert, '-K', tls.key, ...(tls.ca ? ['-A', tls.ca] : [])] : [];
  // a process group of its own, so that the shells it starts go with it
  const child = spawn(binary, ['-i', '127.0.0.1', '-p', String(port), ...tlsArgs, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
    env,
  });
  children.add(child);
  let log = '';
  const waiters = new Set();
  const collect = (text) => {
    log += text;
    for (const waiter of waiters) waiter();
  };
  child.stdout.setEncoding('utf8').on('data', collect);
  child.stderr.setEncoding('utf8').on('data', collect);
  const exited = new Promise((resolveExit) =>
    child.once('exit', (code, signal) => {
      children.delete(child);
      resolveExit({ code, signal });
    }),
  );

  // Resolves with the match once the log matches `pattern` past `from` characters.
  const waitForLog = (pattern, { from = 0, timeout: limit = 30_000 } = {}) =>
    new Promise((resolveWait, reject) => {
      const check = () => {
        const match = pattern.exec(log.slice(from));
        if (!match) return false;
        clearTimeout(timer);
        waiters.delete(check);
        resolveWait(match);
        return true;
      };
      const timer = setTimeout(() => {
        waiters.delete(check);
        reject(new Error(`ttyd's log never matched ${pattern}: ${log.slice(from)}`));
      }, limit);
      if (!check()) waiters.add(check);
    });

  let listening;
  try {
    listening = Number(
      (await Promise.race([
        waitForLog(/Listening on port: (\d+)/, { timeout }),
        exited.then(({ code }) => {
          throw new Error(`ttyd exited with ${code}: ${log}`);
        }),
      ]))[1],
    );
  } catch (error) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // gone
    }
    throw error;
  }
  const scheme = tls ? 'https' : 'http';
  return {
    port: listening,
    pid: child.pid,
    get log() {
      return log;
    },
    url: (path = '/') => `${scheme}://127.0.0.1:${listening}${path}`,
    origin: `${scheme}://127.0.0.1:${listening}`,
    waitForLog,
    // the shells first: ttyd waits for them on a signal
    stop: async () => {
      if (child.exitCode !== null || child.signalCode !== null) return;
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // gone
      }
      await exited;
    },
  };
}
