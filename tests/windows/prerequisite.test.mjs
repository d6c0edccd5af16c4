// The runtime prerequisite of zelnory.exe under Wine: the prompts, the answers, the download
// and the refused installer, read from the real message boxes. Installers signed here by a
// throw-away certificate authority (openssl, osslsigncode) stand for the ones a server could
// send instead of Microsoft's.
import { spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  answerBox, boxReader, build, currentSuite, runWine, stableKey, startSuite, stopSuite, wine,
} from './wine_suite.mjs';

const exe = join(build, 'zelnory.exe');
const loopbackExe = join(build, 'zelnory-loopback-download.exe');
const httpsExe = join(build, 'zelnory-loopback-https-download.exe');
const textProbe = join(build, 'test-helpers', 'zelnory-download-text-probe.exe');
const marker = join(build, 'test-helpers', 'zelnory-marker-installer.exe');
const swapProbe = join(build, 'test-helpers', 'zelnory-installer-swap-probe.exe');
const trustRoot = join(build, 'test-helpers', 'zelnory-trust-root.exe');
const downloadPort = 47613;
const httpsPort = 47614;

const missingPrompt =
  'The WebView2 runtime is required. Press Ok to download and install. Note: The installer will download silently so please wait.';
const outdatedPrompt =
  'The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer will download silently so please wait.';

let prefix;

const run = (program, args = [], env = {}) => runWine(program, args, { env });

function registerRuntime(folder, withLibrary) {
  wine(['reg', 'add', stableKey, '/v', 'EBWebView', '/t', 'REG_SZ', '/d', folder, '/f', '/reg:32']);
  if (withLibrary) {
    const unix = join(prefix, 'drive_c', folder.slice(3).replaceAll('\\', '/'), 'EBWebView', 'x64');
    mkdirSync(unix, { recursive: true });
    writeFileSync(join(unix, 'EmbeddedBrowserWebView.dll'), 'not really a library');
  }
}

function forgetRuntimes() {
  wine(['reg', 'delete', stableKey, '/f', '/reg:32'], { check: false });
}

// The temporary folder as the programs in the prefix see it, as a path of this machine.
let temp;
let windowsTemp;
function tempFolder() {
  if (!temp) {
    windowsTemp = wine(['cmd', '/c', 'echo %TEMP%'], { check: false }).stdout.trim();
    temp = spawnSync('winepath', ['-u', windowsTemp], { env: currentSuite().env, encoding: 'utf8' })
      .stdout.trim();
    assert.ok(temp && existsSync(temp), `no temporary folder in the prefix (${windowsTemp})`);
  }
  return temp;
}

// What the host says for each failure code of the download, beside what each message table
// holds: { host, winhttp, system, wininet, hostViaWininet }, "-" for a table without it.
async function downloadTexts(codes) {
  const { code, stdout } = await run(textProbe, codes.map(String));
  assert.equal(code, 0);
  const texts = {};
  for (const line of stdout.replaceAll('\r\n', '\n').trim().split('\n')) {
    const [number, host, winhttp, system, wininet, hostViaWininet] = line.split(' | ');
    texts[number] = { host, winhttp, system, wininet, hostViaWininet };
  }
  return texts;
}

// Serves `body` as the installer for the length of `work()`; returns what work() returned
// and the paths asked for.
async function serving(body, work) {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    response.end(body);
  });
  server.listen(downloadPort, '127.0.0.1');
  await once(server, 'listening');
  try {
    return { result: await work(), requests };
  } finally {
    server.close();
  }
}

const ranMarker = () => join(prefix, 'drive_c', 'zelnory-installer-ran.txt');
const download = () => join(tempFolder(), 'MicrosoftEdgeWebview2Setup.exe');

// zelnory.exe (its loopback build) offered `body`, the prompt answered with OK: the error box's
// text, after checking that the installer was fetched once, never run, and deleted.
async function refusedInstaller(body) {
  forgetRuntimes();
  rmSync(ranMarker(), { force: true });
  const { result: box, requests } = await serving(body, async () => {
    const program = run(loopbackExe);
    await answerBox('Missing Requirements', 'ok');
    const box = await answerBox('Error', 'ok');
    const { code, stderr } = await program;
    assert.equal(code, 0);
    assert.equal(stderr, `Error: ${box.text}\n`);
    return box;
  });
  assert.equal(box.icon, 'yes');
  assert.deepEqual(requests, ['/MicrosoftEdgeWebview2Setup.exe']);
  assert.ok(!existsSync(download()), `${box.text}: the download is deleted`);
  assert.ok(!existsSync(ranMarker()), `${box.text}: the installer never ran`);
  return box.text;
}

// The refusal of a signature, with the system's reason: its words, or Wine's bare code.
const notValidlySigned = (reason) =>
  new RegExp(`^the runtime installer is not validly signed: (${reason})$`, 'i');

// A throw-away certificate authority and code signing, in a folder of this machine.
let pki;
function tool(command, args) {
  const result = spawnSync(command, args, { cwd: pki, encoding: 'utf8', timeout: 60_000 });
  assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
}

// A certificate and its key: self-signed, or signed by the authority `by` (a name made before).
// A TLS server's certificate (for localhost) rather than a code signer's with `server`.
function certificate(name, subject, { by, authority = false, server = false } = {}) {
  const leaf = server
    ? ['-addext', 'keyUsage=critical,digitalSignature,keyEncipherment',
       '-addext', 'extendedKeyUsage=serverAuth', '-addext', 'subjectAltName=DNS:localhost']
    : ['-addext', 'keyUsage=critical,digitalSignature', '-addext', 'extendedKeyUsage=codeSigning'];
  tool('openssl', [
    'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', `${name}.key`, '-out', `${name}.pem`,
    '-days', '2', '-subj', subject,
    ...(by ? ['-CA', `${by}.pem`, '-CAkey', `${by}.key`] : []),
    '-addext', `basicConstraints=critical,CA:${authority ? 'TRUE' : 'FALSE'}`,
    ...(authority ? ['-addext', 'keyUsage=critical,keyCertSign'] : leaf),
  ]);
}

// The marker installer signed by `signer`'s certificate (only it in the signature); extra
// arguments of osslsigncode give the same signer a different file.
function signedMarker(signer, extra = []) {
  const out = join(pki, `marker-${signer}-${extra.length}.exe`);
  rmSync(out, { force: true });
  tool('osslsigncode', ['sign', '-certs', `${signer}.pem`, '-key', `${signer}.key`, '-h', 'sha256',
                        ...extra, '-in', marker, '-out', out]);
  return readFileSync(out);
}

before(async () => {
  for (const file of [exe, loopbackExe, httpsExe, textProbe, boxReader, marker, swapProbe, trustRoot]) {
    assert.ok(existsSync(file), `${file} is missing: build the windows preset first`);
  }
  ({ prefix } = await startSuite());
});

after(() => {
  stopSuite();
  if (pki) rmSync(pki, { recursive: true, force: true });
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
    // refused connection: ERROR_WINHTTP_CANNOT_CONNECT, in WinHTTP's words
    assert.equal(box.text, (await downloadTexts([12029]))[12029].host);
    assert.equal(box.buttons, 'ok');
    assert.equal(box.icon, 'yes');
    const { code, stderr } = await program;
    assert.equal(code, 0);
    assert.equal(stderr, `Error: ${box.text}\n`);
    assert.ok(existsSync(setup), 'the file stays after a failed request');
    assert.equal(statSync(setup).size, 0, 'an earlier file is truncated, never kept as it was');
  });

  // Wine's winhttp.dll has no message table and its system table lacks these codes, so under
  // Wine the host's text is the number; WinINet's library holds words for the same codes and
  // shows that a module's table is asked first, then the system's.
  test('a download failure reads in WinHTTP\'s own words, else the system\'s, else the number', async () => {
    const texts = await downloadTexts([12029, 12007, 12175, 5]);
    for (const [code, { host, winhttp, system, wininet, hostViaWininet }] of Object.entries(texts)) {
      const expected = winhttp !== '-' ? winhttp : system !== '-' ? system : `error ${code}`;
      assert.equal(host, expected, code);
      assert.equal(hostViaWininet, wininet !== '-' ? wininet : system !== '-' ? system : `error ${code}`, code);
    }
    assert.notEqual(texts[12029].wininet, '-', 'a table that holds WinHTTP\'s codes');
    assert.notEqual(texts[5].system, '-');
  });

  test('OK with an unsigned installer served: it is deleted, never run, and the box says why', async () => {
    assert.match(await refusedInstaller(readFileSync(marker)),
                 notValidlySigned('No signature found in file\\.|error 0x800B0100'));
  });
});

describe('the downloaded installer: signer and swaps', { timeout: 900_000 }, () => {
  before(() => {
    pki = mkdtempSync(join(tmpdir(), 'zelnory-signing-'));
    // Microsoft's name on the root too: only the leaf's organisation may count.
    certificate('root', '/O=Microsoft Corporation/CN=Zelnory Test Root', { authority: true });
    certificate('self', '/O=Microsoft Corporation/CN=Zelnory Self-Signed');
    certificate('microsoft', '/O=Microsoft Corporation/CN=Zelnory Test Signer', { by: 'root' });
    certificate('publisher', '/O=Zelnory Test Publisher/CN=Zelnory Test Publisher', { by: 'root' });
    certificate('name-only', '/O=Zelnory Test Publisher/OU=Microsoft Corporation/CN=Microsoft Corporation',
                { by: 'root' });
    certificate('no-organisation', '/CN=Microsoft Corporation', { by: 'root' });
  });

  // Wine's WinVerifyTrust passes both; the chain it built says otherwise. Runs before the
  // test root is trusted below.
  test('a chain that leads to no trusted root: not validly signed, with the reason', async () => {
    const cases = [
      { signer: 'self', reason: 'error 0x800B0109|.*root certificate which is not trusted.*' },
      { signer: 'microsoft', reason: 'error 0x800B010A|.*could not be built to a trusted root.*' },
    ];
    for (const { signer, reason } of cases) {
      assert.match(await refusedInstaller(signedMarker(signer)), notValidlySigned(reason), signer);
    }
  });

  test('a trusted chain to anyone but Microsoft: not signed by Microsoft, with the leaf\'s organisation', async () => {
    tool('openssl', ['x509', '-in', 'root.pem', '-outform', 'DER', '-out', 'root.der']);
    wine([trustRoot, `Z:${join(pki, 'root.der').replaceAll('/', '\\')}`]);
    const cases = [
      { signer: 'publisher', organisation: 'Zelnory Test Publisher' },
      { signer: 'name-only', organisation: 'Zelnory Test Publisher' },
      { signer: 'no-organisation', organisation: '' },
    ];
    for (const { signer, organisation } of cases) {
      assert.equal(await refusedInstaller(signedMarker(signer)),
                   `the runtime installer is not signed by Microsoft (signed by "${organisation}")`, signer);
    }
  });

  // The probe runs the host's own flow; swapped, the file it checks is not the one downloaded.
  // With afterCheck, the swap (and a write and a delete) is tried once the file was checked.
  async function probe(body, replacement, { afterCheck = false } = {}) {
    forgetRuntimes();
    rmSync(ranMarker(), { force: true });
    const replacementPath = join(tempFolder(), 'zelnory-replacement.exe');
    const args = [];
    if (replacement) {
      writeFileSync(replacementPath, replacement);
      args.push(...(afterCheck ? ['--after-check'] : []), `${windowsTemp}\\zelnory-replacement.exe`);
    }
    const { result, requests } = await serving(body, async () => {
      const program = run(swapProbe, args);
      await answerBox('Missing Requirements', 'ok');
      const box = replacement && !afterCheck ? await answerBox('Error', 'ok') : undefined;
      const { code, stdout } = await program;
      assert.equal(code, 0, stdout);
      return { box, stdout: stdout.replaceAll('\r\n', '\n') };
    });
    assert.deepEqual(requests, ['/MicrosoftEdgeWebview2Setup.exe']);
    if (afterCheck) {
      assert.ok(existsSync(replacementPath), 'the replacement was moved in');
      rmSync(replacementPath);
    } else {
      assert.ok(!existsSync(replacementPath), 'the replacement was not moved in');
    }
    assert.ok(!existsSync(download()), 'the download is deleted');
    return result;
  }

  // What the swapped-in files below would be, were the swap missed.
  test('a trusted leaf in Microsoft\'s name is run, then deleted', async () => {
    const { stdout } = await probe(signedMarker('microsoft'));
    assert.equal(stdout, 'runtime \n');
    assert.ok(existsSync(ranMarker()), 'the installer ran');
  });

  test('a download swapped before its check is never run and the box names the change', async () => {
    const cases = [
      { served: 'unsigned', body: readFileSync(marker), replacement: signedMarker('microsoft') },
      { served: 'signed', body: signedMarker('microsoft'),
        replacement: signedMarker('microsoft', ['-n', 'another build']) },
    ];
    for (const { served, body, replacement } of cases) {
      assert.notDeepEqual(body, replacement);
      const { box, stdout } = await probe(body, replacement);
      assert.equal(box.text, 'the runtime installer changed after its download', served);
      assert.equal(stdout, `error ${box.text}\n`);
      assert.ok(!existsSync(ranMarker()), `${served}: never run`);
    }
  });

  test('once checked, the installer can be neither replaced, written nor deleted before it runs', async () => {
    const { stdout } = await probe(signedMarker('microsoft'), readFileSync(marker), { afterCheck: true });
    assert.equal(stdout, ['move', 'write', 'delete'].map((what) => `after check: ${what} refused\n`).join('') + 'runtime \n');
    assert.ok(existsSync(ranMarker()), 'the checked installer ran');
  });
});

// Start-up goes on after the install flow: with no runtime to be found, it reaches the web
// view's creation, after the main window's, and ends there with this report (and its stack
// on standard error), never with the flow's "Error: " line.
const noRuntimeReport = '[WebView2 Error] error calling Webview2Loader: no webview2 found';

describe('the download over HTTPS, and what follows the installer', { timeout: 900_000 }, () => {
  before(() => {
    // The authority of the signing tests above, trusted, also vouches for the test server.
    tool('openssl', ['x509', '-in', 'root.pem', '-outform', 'DER', '-out', 'root.der']);
    wine([trustRoot, `Z:${join(pki, 'root.der').replaceAll('/', '\\')}`]);
    certificate('server', '/CN=localhost', { by: 'root', server: true });
    certificate('stranger', '/CN=localhost', { server: true });
  });

  // Serves the installer over TLS with `cert`, after `redirects` redirects, with `status`.
  async function httpsServing({ cert = 'server', redirects = 0, status = 200, body }, work) {
    const requests = [];
    const options = { key: readFileSync(join(pki, `${cert}.key`)), cert: readFileSync(join(pki, `${cert}.pem`)) };
    const server = https.createServer(options, (request, response) => {
      requests.push(request.url);
      const hop = request.url === '/MicrosoftEdgeWebview2Setup.exe'
        ? 0 : Number(/^\/hop\/(\d+)$/.exec(request.url)?.[1] ?? NaN);
      if (hop < redirects) {
        response.writeHead(302, { Location: `/hop/${hop + 1}` });
        response.end();
        return;
      }
      response.writeHead(status, { 'Content-Type': 'application/octet-stream' });
      response.end(body);
    });
    server.listen(httpsPort, '127.0.0.1');
    await once(server, 'listening');
    try {
      return { result: await work(), requests };
    } finally {
      server.closeAllConnections();
      server.close();
    }
  }

  const hops = (count) => ['/MicrosoftEdgeWebview2Setup.exe', ...Array.from({ length: count }, (_, i) => `/hop/${i + 1}`)];

  test('HTTPS: ten redirects are followed and the installer run; what is refused shows the reason', async () => {
    // redirect failed; a certificate refused: secure failure on Windows, secure channel error
    // on Wine, whose chain check fails the handshake itself
    const failed = await downloadTexts([12156, 12175, 12157]);
    const cases = [
      { name: 'ten redirects', redirects: 10, body: signedMarker('microsoft'), ran: true, requests: hops(10) },
      { name: 'eleven redirects', redirects: 11, body: signedMarker('microsoft'), box: failed[12156].host,
        requests: hops(10), requestFailed: true },
      { name: 'a certificate of no trusted authority', cert: 'stranger', body: signedMarker('microsoft'),
        box: [failed[12175].host, failed[12157].host], requests: [], requestFailed: true },
      // The body of any answer is copied; the signature check is what refuses it.
      { name: 'a 404 answer', status: 404, body: 'no such file', box: notValidlySigned('.*'),
        requests: hops(0) },
    ];
    for (const { name, cert, redirects, status, body, ran = false, box: expected, requests: asked,
                  requestFailed = false } of cases) {
      forgetRuntimes();
      rmSync(ranMarker(), { force: true });
      const { result, requests } = await httpsServing({ cert, redirects, status, body }, async () => {
        const program = run(httpsExe);
        await answerBox('Missing Requirements', 'ok');
        const box = expected ? await answerBox('Error', 'ok') : undefined;
        return { box, ...(await program) };
      });
      assert.deepEqual(requests, asked, name);
      assert.equal(existsSync(ranMarker()), ran, `${name}: the installer ran`);
      if (expected) {
        if (expected instanceof RegExp) assert.match(result.box.text, expected, name);
        else if (Array.isArray(expected)) assert.ok(expected.includes(result.box.text), `${name}: ${result.box.text}`);
        else assert.equal(result.box.text, expected, name);
        assert.equal(result.stderr, `Error: ${result.box.text}\n`, name);
        assert.equal(result.code, 0, name);
      } else {
        assert.doesNotMatch(result.stderr, /^Error: /m, name);
        assert.ok(result.stdout.startsWith(noRuntimeReport), `${name}: ${result.stdout}`);
      }
      if (requestFailed) assert.equal(statSync(download()).size, 0, `${name}: the empty file stays`);
      else assert.ok(!existsSync(download()), `${name}: the download is deleted`);
    }
  });

  test('an installer that exits with 1: one failed-install box, then start-up goes on', async () => {
    forgetRuntimes();
    rmSync(ranMarker(), { force: true });
    const { result } = await httpsServing({ body: signedMarker('microsoft') }, async () => {
      const program = run(httpsExe, [], { ZELNORY_MARKER_EXIT_CODE: '1' });
      await answerBox('Missing Requirements', 'ok');
      const box = await answerBox('Error', 'ok');
      const second = await run(boxReader, ['Error', 'none', '10000']);
      return { box, second, ...(await program) };
    });
    assert.deepEqual(result.box, {
      text: 'The runtime failed to install correctly. Please try again.', buttons: 'ok', icon: 'yes' });
    assert.equal(result.second.code, 1, `a second box: ${result.second.stdout}`);
    assert.ok(existsSync(ranMarker()), 'the installer ran');
    assert.ok(!existsSync(download()), 'the download is deleted');
    assert.doesNotMatch(result.stderr, /^Error: /m);
    assert.ok(result.stdout.startsWith(noRuntimeReport), result.stdout);
  });
});
