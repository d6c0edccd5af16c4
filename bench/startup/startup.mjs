// Start-up as a user feels it: from process start to the window shown with the launcher page
// loaded, and the memory of the whole process tree 2 s later (proportional set size, so
// pages shared between the processes count once). Zelnory beside surf (a minimal WebKitGTK
// browser) and chromium --app opening the same markup and stylesheet from a loopback server.
// The programs take turns round by round, so that a noisy moment hits all of them alike.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { extname, join, normalize } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { performance } from 'node:perf_hooks';
import { descendants } from '../../tests/linux/harness.mjs';
import { chromiumArgs, startDesktop } from '../desktop.mjs';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.woff2': 'font/woff2',
};

// The launcher page's files as the build stages them; the font is the last thing the page
// asks for, so its answer marks the page as loaded for the programs that show their window
// before the page is in.
function startServer(root) {
  const server = http.createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(root, path.endsWith('/') ? `${path}index.html` : path);
    let body;
    try {
      body = readFileSync(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream',
                              'Content-Length': body.length });
    response.end(body, () => {
      if (file.endsWith('.woff2')) server.emit('font-served', performance.now());
    });
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

// The process and every process below it.
export function processTree(root) {
  return [root, ...descendants(root).map((row) => row.pid)];
}

export function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

export function killTree(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

// One start: milliseconds to the loaded, shown window, and the tree's PSS 2 s later.
async function measureOnce({ launcher, command, args, env, server, waitForFont }) {
  let fontServed = null;
  const onFont = (at) => { fontServed ??= at; };
  server.on('font-served', onFont);
  const start = performance.now();
  const child = spawn(launcher, [command, ...args], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let pid = null;
  let mapped = null;
  child.stdout.setEncoding('utf8').on('data', (text) => {
    const at = performance.now();
    for (const line of text.split('\n')) {
      if (line.startsWith('pid ')) pid = Number(line.slice(4));
      if (line === 'mapped') mapped ??= at;
    }
  });
  const deadline = start + 60_000;
  while ((mapped === null || (waitForFont && fontServed === null)) && performance.now() < deadline) {
    await sleep(5);
  }
  server.off('font-served', onFont);
  if (mapped === null || (waitForFont && fontServed === null)) {
    killTree(processTree(child.pid));
    throw new Error(`${command} did not show the page within 60 s`);
  }
  const shown = Math.max(mapped, waitForFont ? fontServed : mapped) - start;
  await sleep(2000);
  const tree = processTree(pid);
  const memory = pssKiB(tree);
  killTree([...processTree(child.pid)]);
  await once(child, 'close');
  await sleep(500);  // let the system settle before the next start
  return { ms: shown, pssKiB: memory };
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// { zelnory: { ms: [...], pssKiB: [...] }, surf: ..., chromium: ... }
export async function measureStartup({ zelnory, launcher, pageRoot, runs = 7, extraEnv = {}, log = () => {} }) {
  const desktop = await startDesktop('zelnory-bench-startup-', extraEnv);
  const { dirs, env } = desktop;
  let server;
  try {
    server = await startServer(pageRoot);
  } catch (error) {
    await desktop.stop();
    throw error;
  }
  const url = `http://127.0.0.1:${server.address().port}/`;
  const programs = {
    // Zelnory shows its window when the launcher page has loaded.
    zelnory: { command: zelnory, args: [], waitForFont: false },
    surf: { command: 'surf', args: [url], waitForFont: true },
    chromium: {
      command: 'chromium',
      args: chromiumArgs(url, dirs),
      waitForFont: true,
    },
  };
  const results = Object.fromEntries(Object.keys(programs).map((name) => [name, { ms: [], pssKiB: [] }]));
  try {
    // One start each first, not counted: caches and profiles exist from then on, as in daily use.
    for (const [name, program] of Object.entries(programs)) {
      log(`warm-up: ${name}`);
      await measureOnce({ launcher, env, server, ...program });
    }
    for (let round = 1; round <= runs; round++) {
      for (const [name, program] of Object.entries(programs)) {
        const { ms, pssKiB: memory } = await measureOnce({ launcher, env, server, ...program });
        results[name].ms.push(ms);
        results[name].pssKiB.push(memory);
        log(`round ${round}/${runs}: ${name} ${ms.toFixed(0)} ms, ${(memory / 1024).toFixed(1)} MiB`);
      }
    }
  } finally {
    server.close();
    await desktop.stop();
  }
  return results;
}
