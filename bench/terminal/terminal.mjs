// A terminal as its user feels it, Zelnory beside surf and chromium --app, each showing the
// real ttyd's page (make ttyd builds it) in a 1600 x 768 window on its own Xvfb screen:
// - key-to-screen latency: a key pressed through XTest until the screen's first damage;
// - output throughput: Return on a command with a few MB of output until the screen is still
//   with the prompt back, the prompt being a block of a colour only the finished command sets;
// - memory where users live: the process tree's PSS 10 s after the prompt shows, and how many
//   of its processes are WebKit's page processes;
// - a long session: bursts of output and typing, the process tree's PSS sampled meanwhile.
// The programs take turns round by round, so that a noisy moment hits all of them alike.
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { chromiumArgs, startDesktop } from '../desktop.mjs';
import { killTree, pssKiB, processTree } from '../startup/startup.mjs';
import { startTtyd } from '../../tests/ttyd/ttyd.mjs';


export const windowSize = { width: 1600, height: 768 };
// The prompt is a block of one colour: green while the shell waits, magenta once a measured
// command has finished (the command itself sets the magenta prompt after its output).
const ready = { rgb: '00ff00', ps1: '\\[\\e[48;2;0;255;0m\\]  \\[\\e[0m\\] $ ' };
const done = { rgb: 'ff00ff', ps1: '\\[\\e[48;2;255;0;255m\\]  \\[\\e[0m\\] $ ' };
const area = ['0', '0', String(windowSize.width), String(windowSize.height)];

// The output command: about 6.9 MB, the figure the first report measured.
export const outputCommand = 'seq 1 1000000';

// The login of the terminal behind one: `ttyd -W -c bench:<password> bash`.
const benchLogin = { user: 'bench', password: randomBytes(9).toString('base64url') };

// The real ttyd (make ttyd builds it), as `ttyd -W bash` serves a terminal; with `login`, as
// `ttyd -W -c user:password bash` does, whose WebSocket Zelnory's login relay carries.
async function startServer(env, dirs, { login = null } = {}) {
  // Bash takes no PS1 from the environment in a terminal: a start file of our own sets it.
  const rc = join(dirs.home, 'bench.bashrc');
  writeFileSync(rc, 'PS1=$READY_PS1\nunset HISTFILE\n');
  const credential = login ? ['-c', `${login.user}:${login.password}`] : [];
  const ttyd = await startTtyd(['-W', ...credential, 'bash', '--rcfile', rc, '-i'], {
    env: { ...env, READY_PS1: ready.ps1, DONE_PS1: done.ps1 },
    timeout: 60_000,
  });
  return { url: ttyd.url('/'), stop: ttyd.stop };
}

export function createSession({ zelnory, keys, env }) {
  const xdotool = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();
  const keysTool = (...args) =>
    execFileSync(keys, args, { env, encoding: 'utf8', timeout: 300_000 }).trim();

  // The program's top-level window, at the top left and of the common size, with the focus.
  async function placeWindow(pid) {
    const deadline = Date.now() + 60_000;
    let id = '';
    while (!id) {
      try {
        id = xdotool('search', '--onlyvisible', '--pid', String(pid)).split('\n')[0];
      } catch {
        if (Date.now() > deadline) throw new Error(`no window of pid ${pid} within 60 s`);
        await sleep(100);
      }
    }
    xdotool('windowmove', id, '0', '0');
    xdotool('windowsize', id, String(windowSize.width), String(windowSize.height));
    xdotool('windowfocus', id);
    xdotool('mousemove', '1900', '1060');
    return id;
  }

  // Waits for the prompt's colour; the line it is on, as the area typed keys are echoed in.
  function waitColour(rgb, timeoutMs = 60_000) {
    try {
      const [, , y] = keysTool('wait', ...area, rgb, String(timeoutMs)).split(' ').map(Number);
      return ['0', String(Math.max(0, y - 4)), String(windowSize.width), '24'];
    } catch {
      const shot = join(tmpdir(), `zelnory-bench-terminal-${Date.now()}.png`);
      try {
        execFileSync('import', ['-window', 'root', shot], { env });
      } catch {
        // the error below says enough
      }
      throw new Error(`the terminal never showed its prompt (${rgb}) within ${timeoutMs} ms; the screen: ${shot}`);
    }
  }

  // Zelnory opens on its launcher page: the address typed there, as its user would.
  const typeAddress = async (address) => {
    await sleep(1500);
    xdotool('key', '--delay', '30', 'ctrl+a');
    xdotool('type', '--delay', '20', address);
    xdotool('key', 'Return');
  };
  const programs = (url, dirs, loginUrl) => ({
    zelnory: { command: zelnory, args: [], open: () => typeAddress(url) },
    // the same behind a login: the dialog answered, the terminal's WebSocket on the relay
    'zelnory-login': {
      command: zelnory,
      args: [],
      async open() {
        await typeAddress(loginUrl);
        await sleep(2000);
        xdotool('type', '--delay', '20', benchLogin.user);
        xdotool('key', 'Tab');
        xdotool('type', '--delay', '20', benchLogin.password);
        xdotool('key', 'Return');
      },
    },
    surf: { command: 'surf', args: [url] },
    chromium: {
      command: 'chromium',
      args: [...chromiumArgs(url, dirs), `--window-size=${windowSize.width},${windowSize.height}`,
             '--window-position=0,0'],
    },
  });

  let promptLine = null;

  // Starts one program on the terminal page and waits for the prompt.
  async function open(program) {
    const child = spawn(program.command, program.args, { env: { ...env, ...program.env }, stdio: 'ignore' });
    const pid = child.pid;
    try {
      await placeWindow(pid);
      if (program.open) await program.open();
      promptLine = waitColour(ready.rgb);
      await sleep(500);
    } catch (error) {
      killTree(processTree(pid));
      throw error;
    }
    return {
      pid,
      tree: () => processTree(pid),
      async close() {
        killTree(processTree(pid));
        await once(child, 'close');
        await sleep(500);
      },
    };
  }

  // Median milliseconds from a key to the screen's first change, and every figure.
  function latency(count) {
    const figures = [];
    for (const line of keysTool('latency', String(count), ...promptLine).split('\n')) {
      const [, , ms] = line.split(' ');
      if (ms !== 'none') figures.push(Number(ms));
    }
    return figures;
  }

  // Milliseconds from Return on `command` to the screen still with the prompt back.
  function output(command) {
    xdotool('type', '--delay', '20', `${command}; PS1=$DONE_PS1`);
    const answer = keysTool('enter', ...area, done.rgb, '180000');
    const [word, ms] = answer.split(' ');
    if (word !== 'done') throw new Error(`the output of ${command} never finished drawing`);
    // Back to the waiting prompt, on a clear screen, for what comes next.
    xdotool('type', '--delay', '20', 'clear; PS1=$READY_PS1');
    xdotool('key', 'Return');
    promptLine = waitColour(ready.rgb);
    return Number(ms);
  }

  function typeLine(text) {
    xdotool('type', '--delay', '30', text);
    xdotool('key', 'Return');
  }

  return { programs, open, latency, output, typeLine };
}

// The screen, bus, ttyd and scratch folders the measurements share.
export async function startBench({ extraEnv = {} } = {}) {
  const desktop = await startDesktop('zelnory-bench-terminal-', extraEnv);
  const { dirs, env } = desktop;
  const servers = [];
  try {
    servers.push(await startServer(env, dirs));
    servers.push(await startServer(env, dirs, { login: benchLogin }));
  } catch (error) {
    for (const server of servers) server.stop();
    await desktop.stop();
    throw error;
  }
  return {
    env,
    dirs,
    url: servers[0].url,
    loginUrl: servers[1].url,
    async stop() {
      for (const server of servers) server.stop();
      await desktop.stop();
    },
  };
}

// How many of the processes are WebKit's page processes (the kernel's 15-character name).
function webKitPages(pids) {
  return pids.filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  }).length;
}

// After the prompt shows, the terminal is left alone this long before its memory is read.
export const settleSeconds = 10;

// { zelnory: { latency: [[ms...] per round], output: [ms per round], pssKiB: [per round],
//   pages: [per round] }, ... }
// `variants` adds programs of the same command with other environments, for trying settings:
// { name: { of: 'zelnory', env: {...} } }.
export async function measureTerminal({ zelnory, keys, rounds = 5, keysPerRound = 40, extraEnv = {},
                                        variants = {}, only = null, log = () => {} }) {
  const bench = await startBench({ extraEnv });
  const session = createSession({ zelnory, keys, env: bench.env });
  const all = session.programs(bench.url, bench.dirs, bench.loginUrl);
  for (const [name, { of, env }] of Object.entries(variants)) all[name] = { ...all[of], env };
  const programs = Object.fromEntries(Object.entries(all).filter(([name]) => !only || only.includes(name)));
  const results = Object.fromEntries(
    Object.keys(programs).map((name) => [name, { latency: [], output: [], pssKiB: [], pages: [] }]),
  );
  try {
    // One uncounted opening each: caches and profiles exist from then on, as in daily use.
    for (const [name, program] of Object.entries(programs)) {
      log(`warm-up: ${name}`);
      await (await session.open(program)).close();
    }
    for (let round = 1; round <= rounds; round++) {
      for (const [name, program] of Object.entries(programs)) {
        const opened = await session.open(program);
        try {
          await sleep(settleSeconds * 1000);
          const tree = opened.tree();
          results[name].pssKiB.push(pssKiB(tree));
          results[name].pages.push(webKitPages(tree));
          const keyFigures = session.latency(keysPerRound);
          const outputMs = session.output(outputCommand);
          results[name].latency.push(keyFigures);
          results[name].output.push(outputMs);
          const sorted = [...keyFigures].sort((a, b) => a - b);
          log(`round ${round}/${rounds}: ${name} key median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms ` +
              `(${keyFigures.length} keys), output ${(outputMs / 1000).toFixed(2)} s, ` +
              `${(results[name].pssKiB.at(-1) / 1024).toFixed(1)} MiB (${results[name].pages.at(-1)} WebKit page processes)`);
        } finally {
          await opened.close();
        }
      }
    }
  } finally {
    await bench.stop();
  }
  return results;
}

// A long session per program, one after the other: every 20 s a burst of output (a listing
// the size of a busy build log) and a typed command; the process tree's PSS every 30 s.
// { zelnory: { minutes: [...], pssKiB: [...] }, ... }
export async function measureLongSession({ zelnory, keys, minutes = 15, extraEnv = {}, only = null,
                                           log = () => {} }) {
  const bench = await startBench({ extraEnv });
  const session = createSession({ zelnory, keys, env: bench.env });
  const all = session.programs(bench.url, bench.dirs, bench.loginUrl);
  const programs = Object.fromEntries(Object.entries(all).filter(([name]) => !only || only.includes(name)));
  const results = {};
  try {
    for (const [name, program] of Object.entries(programs)) {
      const opened = await session.open(program);
      const samples = { minutes: [], pssKiB: [] };
      results[name] = samples;
      try {
        const start = Date.now();
        const end = start + minutes * 60_000;
        let nextSample = start;
        let burst = 0;
        while (Date.now() < end) {
          if (Date.now() >= nextSample) {
            samples.minutes.push((Date.now() - start) / 60_000);
            samples.pssKiB.push(pssKiB(opened.tree()));
            log(`${name}: ${samples.minutes.at(-1).toFixed(1)} min, ${(samples.pssKiB.at(-1) / 1024).toFixed(1)} MiB`);
            nextSample += 30_000;
          }
          burst++;
          session.typeLine(`seq ${burst * 1000} ${burst * 1000 + 20000}; ls -l /usr/lib/x86_64-linux-gnu | tail -300`);
          session.typeLine(`echo burst ${burst} done`);
          await sleep(Math.max(0, Math.min(20_000, end - Date.now())));
        }
        samples.minutes.push((Date.now() - start) / 60_000);
        samples.pssKiB.push(pssKiB(opened.tree()));
      } finally {
        await opened.close();
      }
    }
  } finally {
    await bench.stop();
  }
  return results;
}
