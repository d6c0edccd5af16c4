// The zelnory executable under test: where it is, the constants it shows to the tests, and one
// run of it with its output collected, waited for and told apart from GLib's own lines.

import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { basename, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { productVersion } from '../support/product_version.mjs';
import { descendants, exited, killQuietly, running, track, waitExit } from './processes.mjs';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const windowTitle = 'Zelnory';

// The build under test: ZELNORY_BINARY, else the default preset's.
export function binaryPath() {
  return resolve(repoRoot, process.env.ZELNORY_BINARY || 'build/default/zelnory');
}

// What the program appends to the web view's user agent: its name and the build's version.
export const userAgentToken = ` Zelnory/${productVersion(dirname(binaryPath()))}`;

// A GLib message of another process on the program's stderr, with the blank line GLib puts
// before it: "** (process:N): WARNING **: ..." from a sandboxed process, or
// "(process:N): libsoup-CRITICAL **: ..." from the engine's network process (libsoup's own
// complaint when ttyd closes a connection under a login's retry, which the program retries).
const sandboxedGlib = /\n?(?:\*\* )?\(process:\d+\): [\w-]*?[A-Z-]+ \*\*: [^\n]*\n/g;

export function startZelnory(world, binary, env) {
  const child = track(spawn(binary, [], { env, cwd: env.HOME, stdio: ['ignore', 'pipe', 'pipe'] }));
  const zelnory = {
    binary,
    name: basename(binary),
    pid: child.pid,
    child,
    stdout: '',
    stderr: '',
    get exited() {
      return exited(child);
    },
    get exitCode() {
      return child.exitCode;
    },
    get exitSignal() {
      return child.signalCode;
    },
    describeExit() {
      return `status ${child.exitCode}, signal ${child.signalCode}, stderr ${JSON.stringify(zelnory.stderr)}`;
    },
    // The stderr lines that are not GLib's own "(name:pid): ..." warnings of this process,
    // nor those of WebKit's sandboxed processes, which share its stderr and print
    // "\n** (process:N): WARNING **: ..." (about buses the sandbox cannot reach).
    ownStderrLines() {
      const prefix = `(${zelnory.name}:`;
      return zelnory.stderr.replace(sandboxedGlib, '').split('\n').filter((line) => !line.startsWith(prefix));
    },
    glibStderrLines() {
      const prefix = `(${zelnory.name}:`;
      return [...zelnory.stderr.matchAll(sandboxedGlib)].map((match) => match[0].trim())
        .concat(zelnory.stderr.split('\n').filter((line) => line.startsWith(prefix)));
    },
  };
  const outputWaiters = new Set();
  child.stdout.setEncoding('utf8').on('data', (text) => (zelnory.stdout += text));
  child.stderr.setEncoding('utf8').on('data', (text) => {
    zelnory.stderr += text;
    for (const waiter of outputWaiters) waiter();
  });
  child.once('error', (error) => {
    zelnory.stderr += `\n[harness] cannot start ${binary}: ${error.message}\n`;
  });
  const streamsClosed = Promise.all([once(child.stdout, 'close'), once(child.stderr, 'close')]);

  // The exit status once the process has ended and its output is read to the end (the
  // engine's own processes may keep the pipes open a little longer; the wait is bounded).
  zelnory.waitForExit = async (timeout = 30_000) => {
    if (!(await waitExit(child, timeout))) {
      throw new Error(`zelnory still running after ${timeout} ms; stderr: ${zelnory.stderr}`);
    }
    await Promise.race([streamsClosed, sleep(10_000)]);
    return { code: child.exitCode, signal: child.signalCode };
  };

  zelnory.waitForStderr = (text, timeout = 30_000) =>
    new Promise((resolveWait, reject) => {
      const check = () => {
        if (!zelnory.stderr.includes(text)) return false;
        finish();
        resolveWait();
        return true;
      };
      const timer = setTimeout(() => {
        finish();
        reject(new Error(`stderr never contained ${JSON.stringify(text)}: ${JSON.stringify(zelnory.stderr)}`));
      }, timeout);
      const finish = () => {
        clearTimeout(timer);
        outputWaiters.delete(check);
      };
      if (!check()) outputWaiters.add(check);
    });

  // The promise's outcome, or a failure as soon as the program ends before it settles.
  const ended = once(child, 'exit');
  zelnory.whileRunning = (promise) =>
    Promise.race([
      promise,
      ended.then(() => {
        throw new Error(`zelnory ended meanwhile: ${zelnory.describeExit()}`);
      }),
    ]);

  zelnory.signal = (name) => killQuietly(child.pid, name);

  zelnory.descendants = () => descendants(child.pid);

  // SIGKILL for the program and everything it started, whatever state it is in.
  zelnory.stop = async () => {
    const family = zelnory.descendants();
    if (!exited(child)) {
      child.kill('SIGKILL');
      await waitExit(child, 10_000);
    }
    for (const row of family) killQuietly(row.pid);
    const deadline = Date.now() + 5_000;
    while (family.some((row) => running(row.pid)) && Date.now() < deadline) await sleep(50);
  };

  return zelnory;
}

// Random text safe in a URL, a cookie and a query string.
export function token(prefix) {
  return `${prefix}-${randomBytes(6).toString('hex')}`;
}

// The program's stderr less GLib's own "(zelnory:<pid>): ..." lines, which are reported.
export function ownStderr(t, zelnory) {
  const glib = zelnory.glibStderrLines();
  if (glib.length > 0) t.diagnostic(`GLib lines on stderr: ${JSON.stringify(glib)}`);
  return zelnory.ownStderrLines().join('\n');
}
