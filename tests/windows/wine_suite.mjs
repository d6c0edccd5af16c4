// The world of the Windows test files under Wine: one Xvfb display and one throw-away prefix a
// file, `wine` with the retry its own tools need, the message-box reader, the DPI, and the
// registry keys of the runtime's channels.
//
//   import { startSuite, stopSuite, wine, runWine, readBox } from './wine_suite.mjs';
//   before(startSuite); after(stopSuite);
//
// A Windows exit status of -1 shows as 255: Wine passes on the low byte.
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { productVersion } from '../support/product_version.mjs';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const build = resolve(repo, process.env.ZELNORY_WINDOWS_BUILD || 'build/windows');
export const boxReader = join(build, 'test-helpers', 'zelnory-box-reader.exe');
export const programVersion = productVersion(build);

// The runtime's channels as the EdgeUpdate keys name them.
export const channels = {
  stable: '{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}',
  beta: '{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}',
  dev: '{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}',
  canary: '{65C35B14-6C1D-4122-AC46-7148CC9D6497}',
};
export const edgeUpdateKey = (hive = 'HKLM') => `${hive}\\Software\\Microsoft\\EdgeUpdate`;
export const clientStateKey = (channel = 'stable', hive = 'HKLM') =>
  `${edgeUpdateKey(hive)}\\ClientState\\${channels[channel]}`;
export const stableKey = clientStateKey();

let suite;

// Starts the display and makes the prefix; the prefix says it is Windows 10.
export async function startSuite({ screen = '1366x768x24' } = {}) {
  if (suite) return suite;
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const [display] = await once(xvfb.stdio[3].setEncoding('utf8'), 'data');
  const prefix = mkdtempSync(join(tmpdir(), 'zelnory-wine-'));
  const work = mkdtempSync(join(tmpdir(), 'zelnory-wine-runs-'));
  const env = { ...process.env, DISPLAY: `:${display.trim()}`, WINEPREFIX: prefix, WINEDEBUG: '-all',
                WINEDLLOVERRIDES: 'mscoree,mshtml=' };
  delete env.ZELNORY_FAKE_WEBVIEW2_LOG;
  delete env.ZELNORY_FAKE_WEBVIEW2_SCENARIO;
  suite = { xvfb, display: env.DISPLAY, prefix, work, env, registered: undefined };
  const boot = spawnSync('wineboot', ['-i'], { env, timeout: 180_000 });
  if (boot.status !== 0) throw new Error('wineboot failed');
  wine(['winecfg', '-v', 'win10']);
  spawnSync('wineserver', ['-w'], { env, timeout: 60_000 });
  keepServer(env);
  return suite;
}

// One server, with Wine's own services, for the whole file: without it each `wine` call that
// finds none starts them again, seconds each time. stopSuite ends it.
// The services start with the first program and keep its output pipes: that one's are none.
function keepServer(env) {
  spawnSync('wineserver', ['-p'], { env, stdio: 'ignore', timeout: 30_000 });
  spawnSync('wine', ['cmd', '/c', 'exit'], { env, stdio: 'ignore', timeout: 120_000 });
}

export function stopSuite() {
  if (!suite) return;
  spawnSync('wineserver', ['-k'], { env: suite.env, timeout: 30_000 });
  suite.xvfb.kill('SIGKILL');
  rmSync(suite.prefix, { recursive: true, force: true });
  rmSync(suite.work, { recursive: true, force: true });
  suite = undefined;
}

// The running suite: { display, prefix, work, env, registered }.
export function currentSuite() {
  if (!suite) throw new Error('startSuite() first');
  return suite;
}

// Runs `wine args` and waits. With `check`, a failure throws: Wine's own tools (reg) now and
// then fail without a word on a loaded machine, so a failed call is made again before it counts,
// and the error names every attempt's status. Without it, the one result is returned as it is.
export function wine(args, { check = true, env = {}, timeoutMs = 120_000 } = {}) {
  const options = { env: { ...currentSuite().env, ...env }, encoding: 'utf8', timeout: timeoutMs };
  if (!check) return spawnSync('wine', args, options);
  const attempts = [];
  for (let attempt = 1; attempt <= 3; attempt++) {
    const result = spawnSync('wine', args, options);
    if (result.status === 0) return result;
    attempts.push(`status ${result.status}, signal ${result.signal}, stderr ${JSON.stringify(result.stderr)}`);
  }
  throw new Error(`wine ${args.join(' ')} failed: ${attempts.join('; ')}`);
}

// Wine's own line when a thread still talks to its server while the process ends (ExitProcess
// racing another thread, more often on a loaded machine): Windows has no such line, and it is
// not the program's output.
export function withoutWineNoise(stderr) {
  return stderr.replace(/^wine client error:[0-9a-f]+: .*(\n|$)/gm, '');
}

// Starts a program in the prefix and display without waiting: { child, exited } where
// `exited` resolves to { code, signal, stdout, stderr }; killed `timeoutMs` after its start.
export function startWine(program, args = [], { env = {}, timeoutMs = 90_000 } = {}) {
  const child = spawn('wine', [program, ...args], { env: { ...currentSuite().env, ...env },
                                                   stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8').on('data', (text) => (stdout += text));
  child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
  const killer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
  // The first wine process after the server started hands its output pipes on to the server
  // and Wine's own services, which outlive it: its end is the process's exit, with a moment
  // left for the output still in the pipes.
  const exited = new Promise((done) => child.once('exit', (code, signal) => {
    clearTimeout(killer);
    let settled = false;
    const settle = () => {
      if (settled) return;
      settled = true;
      done({ code, signal, stdout, stderr: withoutWineNoise(stderr) });
    };
    child.once('close', settle);
    setTimeout(settle, 2_000);
  }));
  return { child, exited };
}

// A program in the prefix and display, to its end: { code, signal, stdout, stderr }.
export function runWine(program, args = [], options = {}) {
  return startWine(program, args, options).exited;
}

// Waits up to `waitMs` for the message box titled `title`, answers it with `answer` (ok, cancel)
// and reports it: { shown, text, buttons, icon }.
export async function readBox(title, answer, waitMs = 60_000) {
  const { code, stdout } = await runWine(boxReader, [title, answer, String(waitMs)],
                                         { timeoutMs: waitMs + 30_000 });
  return {
    shown: code === 0,
    text: /^text: (.*)$/m.exec(stdout)?.[1],
    buttons: /^buttons: ?(.*)$/m.exec(stdout)?.[1],
    icon: /^icon: (.*)$/m.exec(stdout)?.[1],
  };
}

// The same for a box that must show: throws when none did; { text, buttons, icon }.
export async function answerBox(title, answer, waitMs = 60_000) {
  const { shown, ...box } = await readBox(title, answer, waitMs);
  if (!shown) throw new Error(`no "${title}" box appeared`);
  return box;
}

// The screen's DPI for the programs started from now on: Wine reads it when its server starts.
export function setDpi(dpi) {
  wine(['reg', 'add', 'HKCU\\Control Panel\\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD',
        '/d', String(dpi), '/f']);
  spawnSync('wineserver', ['-k'], { env: currentSuite().env, timeout: 30_000 });
  keepServer(currentSuite().env);
}

// A path of this machine as the programs in the prefix see it.
export function windowsPath(path) {
  return `Z:${path.replaceAll('/', '\\')}`;
}
