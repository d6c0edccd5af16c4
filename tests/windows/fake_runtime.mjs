// Runs Windows programs under Wine against the stand-in WebView2 runtime of
// tests/fake-webview2/: one Xvfb display and one throw-away prefix per test file, a runtime
// folder registered per version, and the stand-in's log read back as records.
//
//   import { startSuite, stopSuite, runScenario } from '../windows/fake_runtime.mjs';
//   before(startSuite); after(stopSuite);
//   const { code, records } = await runScenario({ scenario: 'navigation-completed ok\nclose\n' });
//
// A Windows exit status of -1 shows as 255: Wine passes on the low byte.
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const build = resolve(repo, process.env.ZELNORY_WINDOWS_BUILD || 'build/windows');
export const library = join(build, 'fake-webview2', 'EmbeddedBrowserWebView.dll');
export const probe = join(build, 'fake-webview2', 'zelnory-fake-webview2-probe.exe');
export const boxReader = join(build, 'test-helpers', 'zelnory-box-reader.exe');
export const stableKey =
  'HKLM\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';

let suite;

// Wine's own tools (reg) now and then fail without a word on a loaded machine: a failed call
// is made again before it counts, and the error names every attempt's status.
function wineSync(args, env = suite.env) {
  const attempts = [];
  for (let attempt = 1; attempt <= 3; attempt++) {
    const result = spawnSync('wine', args, { env, encoding: 'utf8', timeout: 120_000 });
    if (result.status === 0) return result.stdout;
    attempts.push(`status ${result.status}, signal ${result.signal}, stderr ${JSON.stringify(result.stderr)}`);
  }
  throw new Error(`wine ${args.join(' ')} failed: ${attempts.join('; ')}`);
}

// Starts the display and makes the prefix; the prefix says it is Windows 10.
export async function startSuite({ screen = '1366x768x24' } = {}) {
  if (suite) return suite;
  if (!existsSync(library)) {
    throw new Error(`${library} is missing: build the zelnory-fake-webview2 target of the windows preset`);
  }
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const [display] = await once(xvfb.stdio[3].setEncoding('utf8'), 'data');
  const prefix = mkdtempSync(join(tmpdir(), 'zelnory-wine-fake-runtime-'));
  const work = mkdtempSync(join(tmpdir(), 'zelnory-fake-runtime-runs-'));
  const env = { ...process.env, DISPLAY: `:${display.trim()}`, WINEPREFIX: prefix, WINEDEBUG: '-all',
                WINEDLLOVERRIDES: 'mscoree,mshtml=' };
  delete env.ZELNORY_FAKE_WEBVIEW2_LOG;
  delete env.ZELNORY_FAKE_WEBVIEW2_SCENARIO;
  suite = { xvfb, display: env.DISPLAY, prefix, work, env, registered: undefined };
  const boot = spawnSync('wineboot', ['-i'], { env, timeout: 180_000 });
  if (boot.status !== 0) throw new Error('wineboot failed');
  wineSync(['winecfg', '-v', 'win10']);
  spawnSync('wineserver', ['-w'], { env, timeout: 60_000 });
  return suite;
}

export function stopSuite() {
  if (!suite) return;
  spawnSync('wineserver', ['-k'], { env: suite.env, timeout: 30_000 });
  suite.xvfb.kill('SIGKILL');
  rmSync(suite.prefix, { recursive: true, force: true });
  rmSync(suite.work, { recursive: true, force: true });
  suite = undefined;
}

// A path of this machine as the programs in the prefix see it.
export function windowsPath(path) {
  return `Z:${path.replaceAll('/', '\\')}`;
}

// The complete lines of a log; a line still being written is left for the next read.
export function readRecords(logPath) {
  if (!existsSync(logPath)) return [];
  const text = readFileSync(logPath, 'utf8');
  return text.slice(0, text.lastIndexOf('\n') + 1).split('\n').filter((line) => line !== '')
    .map((line) => JSON.parse(line));
}

// The folder of the client library of the runtime of `version`, as this machine sees it.
export function runtimeFolder(version) {
  return join(suite.prefix, 'drive_c', 'fake-runtime', version, 'EBWebView', 'x64');
}

// Puts the stand-in (or another client library) where the runtime of `version` would be and
// registers that folder.
export function installRuntime(version, clientLibrary = library) {
  const folder = runtimeFolder(version);
  mkdirSync(folder, { recursive: true });
  copyFileSync(clientLibrary, join(folder, 'EmbeddedBrowserWebView.dll'));
  if (suite.registered !== version) {
    wineSync(['reg', 'add', stableKey, '/v', 'EBWebView', '/t', 'REG_SZ', '/d',
              `C:\\fake-runtime\\${version}`, '/f', '/reg:32']);
    suite.registered = version;
  }
}

function describeRecords(records) {
  return records.slice(-15).map((record) => JSON.stringify(record)).join('\n');
}

// Runs `exe` with the stand-in installed for `version` and playing `scenario` (text; null
// leaves the variable unset). `whileRunning(run)` may act meanwhile; the program is killed
// `timeoutMs` after its start. A scenario the stand-in refuses throws, with its reasons.
export async function runScenario({
  version = '120.0.2210.55',
  scenario = '',
  exe = join(build, 'zelnory.exe'),
  args = [],
  env = {},
  timeoutMs = 60_000,
  whileRunning,
  clientLibrary = library,
} = {}) {
  if (!suite) throw new Error('runScenario needs startSuite() first');
  installRuntime(version, clientLibrary);
  const dir = mkdtempSync(join(suite.work, 'run-'));
  const logPath = join(dir, 'log.jsonl');
  const scenarioPath = join(dir, 'scenario.txt');
  const runEnv = { ...suite.env, ZELNORY_FAKE_WEBVIEW2_LOG: windowsPath(logPath), ...env };
  if (scenario !== null) {
    writeFileSync(scenarioPath, scenario);
    runEnv.ZELNORY_FAKE_WEBVIEW2_SCENARIO = windowsPath(scenarioPath);
  }

  const child = spawn('wine', [exe, ...args], { env: runEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8').on('data', (text) => (stdout += text));
  child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
  let running = true;
  const exited = new Promise((done) => child.once('close', (code, signal) => {
    running = false;
    done({ code, signal });
  }));
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    child.kill('SIGKILL');
  }, timeoutMs);

  const run = {
    env: runEnv,
    display: suite.display,
    prefix: suite.prefix,
    pid: child.pid,
    logPath,
    exited,
    records: () => readRecords(logPath),
    // The first record `predicate` accepts, once it is written.
    async waitForRecord(predicate, { timeoutMs: wait = 30_000 } = {}) {
      const deadline = Date.now() + wait;
      while (true) {
        const found = readRecords(logPath).find(predicate);
        if (found) return found;
        if (!running) throw new Error(`the program ended first; last records:\n${describeRecords(readRecords(logPath))}`);
        if (Date.now() > deadline) throw new Error(`no such record in ${wait} ms; last records:\n${describeRecords(readRecords(logPath))}`);
        await sleep(100);
      }
    },
    // Another program in the same prefix and display, e.g. the box reader.
    wine(program, programArgs = [], { timeoutMs: limit = 90_000 } = {}) {
      return new Promise((done) => {
        const other = spawn('wine', [program, ...programArgs], { env: suite.env, stdio: ['ignore', 'pipe', 'pipe'] });
        let out = '';
        let err = '';
        other.stdout.setEncoding('utf8').on('data', (text) => (out += text));
        other.stderr.setEncoding('utf8').on('data', (text) => (err += text));
        const killer = setTimeout(() => other.kill('SIGKILL'), limit);
        other.once('close', (code) => {
          clearTimeout(killer);
          done({ code, stdout: out, stderr: err });
        });
      });
    },
  };

  try {
    if (whileRunning) await whileRunning(run);
  } catch (error) {
    child.kill('SIGKILL');
    await exited;
    clearTimeout(timer);
    throw error;
  }
  const { code, signal } = await exited;
  clearTimeout(timer);
  const records = readRecords(logPath);
  const refused = records.filter((record) => record.kind === 'scenario-error');
  if (refused.length > 0) {
    throw new Error(`the stand-in refused the scenario:\n${
      refused.map((error) => `line ${error.line}: ${error.reason}: ${error.text}`).join('\n')}`);
  }
  return { code, signal, timedOut, stdout, stderr, records, logPath, scenarioPath };
}
