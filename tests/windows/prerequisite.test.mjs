// The runtime prerequisite of zelnory.exe under Wine: the prompts, the answers, the download
// and the refused installer, read from the real message boxes.
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const build = resolve(repo, process.env.ZELNORY_WINDOWS_BUILD || 'build/windows');
const exe = join(build, 'zelnory.exe');
const loopbackExe = join(build, 'zelnory-loopback-download.exe');
const boxReader = join(build, 'test-helpers', 'zelnory-box-reader.exe');
const marker = join(build, 'test-helpers', 'zelnory-marker-installer.exe');
const downloadPort = 47613;

const missingPrompt =
  'The WebView2 runtime is required. Press Ok to download and install. Note: The installer will download silently so please wait.';
const outdatedPrompt =
  'The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer will download silently so please wait.';
const stableKey = 'HKLM\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';

let xvfb;
let env;
let prefix;

function wineSync(args) {
  const result = spawnSync('wine', args, { env, encoding: 'utf8', timeout: 60_000 });
  assert.equal(result.status, 0, `wine ${args.join(' ')}: ${result.stderr}`);
}

function run(program, args = []) {
  const child = spawn('wine', [program, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8').on('data', (text) => (stdout += text));
  child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
  const exited = new Promise((done) => child.once('exit', (code) => done({ code, stdout, stderr })));
  const timer = setTimeout(() => child.kill('SIGKILL'), 90_000);
  exited.finally(() => clearTimeout(timer));
  return exited;
}

// Waits for the box, reports its text, buttons and icon, and answers it.
async function answerBox(title, answer) {
  const { code, stdout } = await run(boxReader, [title, answer, '60000']);
  assert.equal(code, 0, `no "${title}" box appeared`);
  const text = /^text: (.*)$/m.exec(stdout)?.[1];
  const buttons = /^buttons: ?(.*)$/m.exec(stdout)?.[1];
  const icon = /^icon: (.*)$/m.exec(stdout)?.[1];
  return { text, buttons, icon };
}

function registerRuntime(folder, withLibrary) {
  wineSync(['reg', 'add', stableKey, '/v', 'EBWebView', '/t', 'REG_SZ', '/d', folder, '/f', '/reg:32']);
  if (withLibrary) {
    const unix = join(prefix, 'drive_c', folder.slice(3).replaceAll('\\', '/'), 'EBWebView', 'x64');
    mkdirSync(unix, { recursive: true });
    writeFileSync(join(unix, 'EmbeddedBrowserWebView.dll'), 'not really a library');
  }
}

function forgetRuntimes() {
  spawnSync('wine', ['reg', 'delete', stableKey, '/f', '/reg:32'], { env, timeout: 60_000 });
}

// The temporary folder as the programs in the prefix see it, as a path of this machine.
let temp;
function tempFolder() {
  if (!temp) {
    const windowsPath = spawnSync('wine', ['cmd', '/c', 'echo %TEMP%'], { env, encoding: 'utf8' })
      .stdout.trim();
    temp = spawnSync('winepath', ['-u', windowsPath], { env, encoding: 'utf8' }).stdout.trim();
    assert.ok(temp && existsSync(temp), `no temporary folder in the prefix (${windowsPath})`);
  }
  return temp;
}

before(async () => {
  for (const file of [exe, loopbackExe, boxReader, marker]) {
    assert.ok(existsSync(file), `${file} is missing: build the windows preset first`);
  }
  xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1366x768x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const [display] = await once(xvfb.stdio[3].setEncoding('utf8'), 'data');
  prefix = mkdtempSync(join(tmpdir(), 'zelnory-wine-prerequisite-'));
  env = { ...process.env, DISPLAY: `:${display.trim()}`, WINEPREFIX: prefix, WINEDEBUG: '-all',
          WINEDLLOVERRIDES: 'mscoree,mshtml=' };
  const boot = spawnSync('wineboot', ['-i'], { env, timeout: 180_000 });
  assert.equal(boot.status, 0, 'wineboot failed');
  spawnSync('wineserver', ['-w'], { env, timeout: 60_000 });
});

after(() => {
  spawnSync('wineserver', ['-k'], { env, timeout: 30_000 });
  xvfb?.kill('SIGKILL');
  if (prefix) rmSync(prefix, { recursive: true, force: true });
});

describe('runtime prerequisite', { timeout: 600_000 }, () => {
  test('no runtime: the missing-runtime prompt; Cancel ends start-up with one line and status 0', async () => {
    forgetRuntimes();
    const program = run(exe);
    const box = await answerBox('Missing Requirements', 'cancel');
    assert.equal(box.text, missingPrompt);
    assert.equal(box.buttons, 'ok cancel');
    assert.equal(box.icon, 'no');
    const { code, stdout, stderr } = await program;
    assert.equal(code, 0);
    assert.equal(stdout, '');
    assert.equal(stderr, 'Error: WebView2 runtime not installed\n');
  });

  test('a runtime below the floor counts as missing; 93.x asks for an update', async () => {
    const cases = [
      { folder: 'C:\\rt\\86.0.615.99', prompt: missingPrompt },
      { folder: 'C:\\rt\\93.0.961.52', prompt: outdatedPrompt },
      { folder: 'C:\\rt\\94.0.992.30', prompt: outdatedPrompt },
    ];
    for (const { folder, prompt } of cases) {
      forgetRuntimes();
      registerRuntime(folder, true);
      const program = run(exe);
      const box = await answerBox('Missing Requirements', 'cancel');
      assert.equal(box.text, prompt, folder);
      const { code, stderr } = await program;
      assert.equal(code, 0);
      assert.equal(stderr, 'Error: WebView2 runtime not installed\n');
    }
    forgetRuntimes();
  });

  test('a registered folder without the client library counts as missing', async () => {
    forgetRuntimes();
    registerRuntime('C:\\norlib\\120.0.2210.91', false);
    const program = run(exe);
    const box = await answerBox('Missing Requirements', 'cancel');
    assert.equal(box.text, missingPrompt);
    await program;
    forgetRuntimes();
  });

  test('OK with nothing listening: an error box with the failure, the empty file left behind', async () => {
    forgetRuntimes();
    const setup = join(tempFolder(), 'MicrosoftEdgeWebview2Setup.exe');
    writeFileSync(setup, 'an earlier download');
    const program = run(loopbackExe);
    await answerBox('Missing Requirements', 'ok');
    const box = await answerBox('Error', 'ok');
    assert.match(box.text, /download of the runtime installer failed/);
    assert.equal(box.buttons, 'ok');
    assert.equal(box.icon, 'yes');
    const { code, stderr } = await program;
    assert.equal(code, 0);
    assert.equal(stderr, `Error: ${box.text}\n`);
    assert.ok(existsSync(setup), 'the file stays after a failed request');
    assert.equal(statSync(setup).size, 0, 'an earlier file is truncated, never kept as it was');
  });

  test('OK with an unsigned installer served: it is deleted, never run, and the box says why', async () => {
    forgetRuntimes();
    const ran = join(prefix, 'drive_c', 'zelnory-installer-ran.txt');
    rmSync(ran, { force: true });
    const served = readFileSync(marker);
    const requests = [];
    const server = http.createServer((request, response) => {
      requests.push(request.url);
      response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      response.end(served);
    });
    server.listen(downloadPort, '127.0.0.1');
    await once(server, 'listening');
    try {
      const program = run(loopbackExe);
      await answerBox('Missing Requirements', 'ok');
      const box = await answerBox('Error', 'ok');
      assert.match(box.text, /not validly signed|not signed by Microsoft/);
      const { code, stderr } = await program;
      assert.equal(code, 0);
      assert.equal(stderr, `Error: ${box.text}\n`);
      assert.deepEqual(requests, ['/MicrosoftEdgeWebview2Setup.exe']);
      assert.ok(existsSync(tempFolder()));
      assert.ok(!existsSync(join(tempFolder(), 'MicrosoftEdgeWebview2Setup.exe')), 'deleted');
      assert.ok(!existsSync(ran), 'never run');
    } finally {
      server.close();
    }
  });
});
