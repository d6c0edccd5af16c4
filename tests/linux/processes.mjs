// The processes the Linux end-to-end tests start: each one tracked so that it is killed when
// the test process exits, whatever happened; tools run to completion within a bound; and the
// process table read from /proc, since the engine's processes sit below the program's.

import { spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

// Every child started here and not yet exited, killed if the test process exits first.
const live = new Set();
process.on('exit', () => {
  for (const child of live) {
    try {
      process.kill(child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
});

export function track(child) {
  live.add(child);
  child.once('exit', () => live.delete(child));
  return child;
}

export function exited(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

export async function waitExit(child, timeout) {
  if (exited(child)) return true;
  const timer = sleep(timeout).then(() => false);
  return Promise.race([once(child, 'exit').then(() => true), timer]);
}

// TERM, then KILL after a grace period.
export async function stopChild(child, grace = 5_000) {
  if (!child || exited(child)) return;
  child.kill('SIGTERM');
  if (!(await waitExit(child, grace))) {
    child.kill('SIGKILL');
    await waitExit(child, 5_000);
  }
}

// A command-line tool run to completion, bounded in time.
export function run(command, args, { env = {}, timeout = 15_000, input } = {}) {
  const result = spawnSync(command, args, {
    env: { ...process.env, ...env },
    timeout,
    input,
    maxBuffer: 64 * 1024 * 1024,
  });
  if (result.error) throw new Error(`${command} ${args.join(' ')}: ${result.error.message}`);
  if (result.status !== 0) {
    throw new Error(
      `${command} ${args.join(' ')} exited with ${result.status ?? result.signal}: ${result.stderr}`,
    );
  }
  return result.stdout;
}

// Every process below `pid` (any depth: the engine's processes may sit under a sandbox
// launcher), as { pid, ppid, name } with the kernel's 15-character command name.
export function descendants(pid) {
  const table = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
    } catch {
      continue; // gone meanwhile
    }
    const open = stat.indexOf('(');
    const close = stat.lastIndexOf(')');
    const fields = stat.slice(close + 2).split(' ');
    table.push({ pid: Number(entry), ppid: Number(fields[1]), name: stat.slice(open + 1, close) });
  }
  const found = [];
  const parents = new Set([pid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const row of table) {
      if (parents.has(row.ppid) && !parents.has(row.pid)) {
        parents.add(row.pid);
        found.push(row);
        grew = true;
      }
    }
  }
  return found;
}

// Alive and not a zombie.
export function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

export const isWebProcess = (row) => row.name.startsWith('WebKitWebProces');

// The engine's page processes below `pid`, told from its network process by their command name
// (the kernel's 15 characters: "WebKitWebProces", not "WebKitNetworkPr"), each with the tick
// it started at (/proc/PID/stat's 22nd field), oldest first.
export function pageProcesses(pid) {
  const started = (row) => {
    try {
      const stat = readFileSync(`/proc/${row.pid}/stat`, 'latin1');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
    } catch {
      return Infinity; // gone meanwhile
    }
  };
  return descendants(pid)
    .filter(isWebProcess)
    .map((row) => ({ ...row, started: started(row) }))
    .filter((row) => row.started !== Infinity)
    .sort((a, b) => a.started - b.started);
}

export function killQuietly(pid, signal = 'SIGKILL') {
  try {
    process.kill(pid, signal);
    return true;
  } catch {
    return false;
  }
}
