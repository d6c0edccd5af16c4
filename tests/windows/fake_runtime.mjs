// The stand-in WebView2 runtime of tests/fake-webview2/ for the Windows test files: a runtime
// folder registered per version, zelnory.exe (or another program) run against it playing a
// scenario, and the stand-in's log read back as records. The display and prefix are the
// suite's (wine_suite.mjs).
//
//   import { startSuite, stopSuite } from '../windows/wine_suite.mjs';
//   import { runScenario } from '../windows/fake_runtime.mjs';
//   before(startSuite); after(stopSuite);
//   const { code, records } = await runScenario({ scenario: 'navigation-completed ok\nclose\n' });
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { build, currentSuite, runWine, stableKey, wine, windowsPath, withoutWineNoise } from './wine_suite.mjs';

export const library = join(build, 'fake-webview2', 'EmbeddedBrowserWebView.dll');
export const probe = join(build, 'fake-webview2', 'zelnory-fake-webview2-probe.exe');

// The complete lines of a log; a line still being written is left for the next read.
export function readRecords(logPath) {
  if (!existsSync(logPath)) return [];
  const text = readFileSync(logPath, 'utf8');
  return text.slice(0, text.lastIndexOf('\n') + 1).split('\n').filter((line) => line !== '')
    .map((line) => JSON.parse(line));
}

// The folder of the client library of the runtime of `version`, as this machine sees it.
export function runtimeFolder(version) {
  return join(currentSuite().prefix, 'drive_c', 'fake-runtime', version, 'EBWebView', 'x64');
}

// Puts the stand-in (or another client library) where the runtime of `version` would be and
// registers that folder.
export function installRuntime(version, clientLibrary = library) {
  if (!existsSync(clientLibrary)) {
    throw new Error(`${clientLibrary} is missing: build the zelnory-fake-webview2 target of the windows preset`);
  }
  const suite = currentSuite();
  const folder = runtimeFolder(version);
  mkdirSync(folder, { recursive: true });
  copyFileSync(clientLibrary, join(folder, 'EmbeddedBrowserWebView.dll'));
  if (suite.registered !== version) {
    wine(['reg', 'add', stableKey, '/v', 'EBWebView', '/t', 'REG_SZ', '/d',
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
  const suite = currentSuite();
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
      return runWine(program, programArgs, { timeoutMs: limit });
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
  return { code, signal, timedOut, stdout, stderr: withoutWineNoise(stderr), records, logPath, scenarioPath };
}
