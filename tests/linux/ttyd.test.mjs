// The program with the real ttyd (built by `make ttyd` from its public release), as people run
// it: plain, behind a login, under a base path, with other renderers, checking the Origin,
// read-only, one client at a time, over TLS with a certificate the system trusts and with one
// it does not. Each test types a command into the terminal and reads what the shell ran from
// its history file.
//
// Screenshots go to build/linux-tests/ttyd/.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import http2 from 'node:http2';
import { join } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  ownStderr,
  pageProcesses,
  pageText,
  startShown,
  startWorld,
  token,
  typeAddress,
  waitForFailedPage,
  waitForLauncher,
  windowTitle,
} from './harness.mjs';
import {
  authTitle,
  certificateTitle,
  countColour,
  logIn,
  makeShellFolder,
  poll,
  runInShell,
  waitForFocusedDialog,
} from './terminal.mjs';
import { withTrustedCa } from './trust_store.mjs';
import { fingerprint, makeCertificateFolder, sha256Hex } from '../ttyd/certificates.mjs';
import { startTtyd } from '../ttyd/ttyd.mjs';

describe('the real ttyd', { timeout: 900_000 }, () => {
  let world;
  let certs;
  let ca;
  let server; // a certificate for 127.0.0.1 from the test's CA
  after(async () => {
    await world?.stop();
    certs?.remove();
  });
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
    certs = makeCertificateFolder();
    ca = certs.ca();
    server = certs.server('server', { ca });
  });

  // A data folder of the test's own: certificate exceptions stay inside one test.
  const ownData = () => ({ XDG_DATA_HOME: mkdtempSync(join(world.root, 'data-')) });

  // Starts ttyd over `shell` and the program, and types the address.
  async function open(t, { args = [], path = '/', tls, binary, env = ownData() } = {}) {
    const shell = makeShellFolder();
    t.after(() => shell.remove());
    const ttyd = await startTtyd([...args, ...shell.command], { tls });
    t.after(() => ttyd.stop());
    const shown = await startShown(world, binary, env);
    t.after(() => shown.zelnory.stop());
    typeAddress(world, ttyd.url(path));
    return { ...shown, shell, ttyd, env, binary };
  }

  // Answers the login dialog, once it comes.
  async function answerLogin(opened, user, password, except = []) {
    const dialog = await waitForFocusedDialog(world, authTitle, opened.zelnory, opened.windowId, { except });
    logIn(world, user, password);
    return dialog;
  }

  // The terminal connected and its shell answers a command typed into the window.
  async function terminalWorks(opened) {
    try {
      await opened.ttyd.waitForLog(/started process, pid: \d+/, { timeout: 30_000 });
    } catch (error) {
      world.screenshot('no-terminal');
      throw error;
    }
    await runInShell(world, opened.shell, `echo ready-${token('r')}`, opened);
  }

  const login = () => {
    const auth = { user: token('user'), password: token('pass') };
    return { auth, args: ['-c', `${auth.user}:${auth.password}`] };
  };

  describe('each way of starting it opens a working terminal', () => {
    const modes = [
      { name: 'ttyd -W bash', args: ['-W'] },
      { name: 'ttyd -W -c user:password bash (the login relay)', args: ['-W'], login: true },
      { name: 'ttyd -W -b /term -c user:password bash, at /term/', args: ['-W', '-b', '/term'], path: '/term/', login: true },
      { name: 'ttyd -W -t rendererType=canvas bash', args: ['-W', '-t', 'rendererType=canvas'] },
      { name: 'ttyd -W -t rendererType=dom bash', args: ['-W', '-t', 'rendererType=dom'] },
      { name: 'ttyd -W -O -c user:password bash (the Origin checked)', args: ['-W', '-O'], login: true },
      { name: 'ttyd -W -m 1 -c user:password bash (one client)', args: ['-W', '-m', '1'], login: true },
      { name: 'ttyd -W -S (a certificate from a CA the system trusts)', args: ['-W'], tls: true },
      { name: 'ttyd -W -S -c user:password (TLS with a login: HTTP/2 offered)', args: ['-W'], tls: true, login: true },
    ];
    for (const mode of modes) {
      test(mode.name, async (t) => {
        const credential = mode.login ? login() : null;
        const opened = await open(t, {
          args: [...mode.args, ...(credential?.args ?? [])],
          path: mode.path,
          tls: mode.tls ? server : undefined,
          binary: mode.tls ? withTrustedCa(world, ca.cert) : undefined,
        });
        if (credential) await answerLogin(opened, credential.auth.user, credential.auth.password);
        await terminalWorks(opened);
        // what the page drew: a bar in a colour nothing else on the page has
        const magenta = [0xff, 0x00, 0xff];
        await runInShell(world, opened.shell, "printf '\\e[48;2;255;0;255m%40s\\e[0m\\n'", opened);
        await poll(async () => ((await countColour(world, opened, magenta)) > 400 ? true : undefined), 'the bar on the screen');
        world.screenshot(mode.name.replace(/[^a-z0-9]+/gi, '-').slice(0, 60));
        assert.doesNotMatch(opened.ttyd.log, /refuse|not authenticated|authentication failed/);
        assert.equal(opened.ttyd.log.match(/WS {3}\S*\/ws /g)?.length, 1, opened.ttyd.log);
        assert.deepEqual((await world.shownWindows()).map((w) => w.title), [windowTitle]);
        assert.equal(ownStderr(t, opened.zelnory), '');
      });
    }

    test('ttyd bash, read-only: the terminal shows, keys do not reach the shell', async (t) => {
      const opened = await open(t, { args: [] });
      await opened.ttyd.waitForLog(/started process, pid: \d+/, { timeout: 30_000 });
      await poll(() => (opened.shell.starts() === 1 ? true : undefined), 'the shell to start');
      await sleep(1_000);
      world.type('echo typed');
      world.key('Return');
      await sleep(2_000);
      world.screenshot('read-only');
      assert.deepEqual(opened.shell.history(), []);
      assert.equal(ownStderr(t, opened.zelnory), '');
    });
  });

  // ttyd offers HTTP/2 over TLS, and its close after a 401 there ends a login in an error: the
  // web view speaks HTTP/1.1 to every server. Read off the server's side of each connection.
  test('over TLS the web view speaks HTTP/1.1, though the server offers HTTP/2', async (t) => {
    const seen = { alpn: [], versions: [] };
    const h2 = http2.createSecureServer(
      { cert: readFileSync(server.cert), key: readFileSync(server.key), allowHTTP1: true },
      (request, response) => {
        seen.versions.push(request.httpVersion);
        response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
        response.end('<!DOCTYPE html><title>offers h2</title><body style="background:#7a3e9d"></body>');
      },
    );
    h2.on('secureConnection', (socket) => seen.alpn.push(socket.alpnProtocol));
    h2.listen(0, '127.0.0.1');
    await once(h2, 'listening');
    t.after(() => new Promise((resolveClose) => h2.close(resolveClose)));
    const shown = await startShown(world, withTrustedCa(world, ca.cert), ownData());
    t.after(() => shown.zelnory.stop());
    typeAddress(world, `https://127.0.0.1:${h2.address().port}/`);
    await poll(() => (seen.versions.length > 0 ? true : undefined), 'the page to be asked for');
    assert.deepEqual([...new Set(seen.versions)], ['1.1']);
    assert.deepEqual([...new Set(seen.alpn)], ['http/1.1']);
  });

  test('over TLS with a login, a wrong password is asked for again and the right one connects', async (t) => {
    const { auth, args } = login();
    const opened = await open(t, { args: ['-W', ...args], tls: server, binary: withTrustedCa(world, ca.cert) });
    const first = await answerLogin(opened, auth.user, token('wrong'));
    await answerLogin(opened, auth.user, auth.password, [first]);
    await terminalWorks(opened);
    assert.equal(opened.ttyd.log.match(/WS {3}\S*\/ws /g)?.length, 1, opened.ttyd.log);
  });

  // A page of another site shows both terminals in frames, one login each, then sends the
  // window to the first: its WebSocket must carry its own login, not the one held last.
  test('two sites behind different logins: each terminal gets its own', async (t) => {
    const sites = ['a', 'b'].map((name) => ({ name, shell: makeShellFolder(), ...login() }));
    for (const site of sites) {
      t.after(() => site.shell.remove());
      site.ttyd = await startTtyd(['-W', ...site.args, ...site.shell.command]);
      t.after(() => site.ttyd.stop());
    }
    const [first] = sites;
    const hub = world.server.page({ frames: sites.map((site) => site.ttyd.url('/')), goTo: first.ttyd.url('/') });
    const shown = await startShown(world, undefined, ownData());
    t.after(() => shown.zelnory.stop());
    typeAddress(world, hub);
    const opened = { ...shown, shell: first.shell, ttyd: first.ttyd };
    const asked = [];
    for (const site of sites) {
      asked.push(await answerLogin(opened, site.auth.user, site.auth.password, asked));
      // The engine now and then loses a frame's load just after its login (no event, a blank
      // frame); a person would reload it, and so does the test, once the login went in.
      const index = String(asked.length - 1);
      const framed = { step: 'framed', index };
      await world.server.waitForReport(framed, undefined, 20_000).catch(() => {
        world.server.raise(`reload-${index}`);
        return world.server.waitForReport(framed);
      });
    }
    await terminalWorks(opened);
    world.screenshot('two-sites');
    // the first site's page came with the login given in its frame: nothing asked again
    assert.deepEqual((await world.shownWindows()).map((w) => w.title), [windowTitle]);
  });

  // The engine's page processes, read from /proc below the program: the engine names them
  // "WebKitWebProcess" (its network process is "WebKitNetworkProcess"). WebKit keeps one spare
  // beside the page's once a page has loaded, with no setting for an application to refuse it:
  // the spare is the one started after the page's.
  test("with the terminal open, the launcher's page process is gone; when the terminal's ends, the window says so and leads on", async (t) => {
    const shell = makeShellFolder();
    t.after(() => shell.remove());
    const ttyd = await startTtyd(['-W', ...shell.command]);
    t.after(() => ttyd.stop());
    const shown = await startShown(world, undefined, ownData());
    t.after(() => shown.zelnory.stop());
    const opened = { ...shown, shell, ttyd };
    const pid = shown.zelnory.pid;
    const launcher = pageProcesses(pid).map((row) => row.pid);
    assert.equal(launcher.length, 1, JSON.stringify(pageProcesses(pid)));
    const address = ttyd.url('/');
    typeAddress(world, address);
    await terminalWorks(opened);
    // nothing is kept for going back to the launcher
    const settled = await poll(() => {
      const now = pageProcesses(pid);
      return now.some((row) => launcher.includes(row.pid)) ? undefined : now;
    }, "the launcher's page process to end", 15_000);
    assert.ok(settled.length >= 1 && settled.length <= 2, JSON.stringify(settled));
    t.diagnostic(`page processes with the terminal open: ${JSON.stringify(settled)}`);

    // As the out-of-memory killer would: every page process at once.
    const killAll = () => {
      const rows = pageProcesses(pid);
      for (const row of rows) process.kill(row.pid, 'SIGKILL');
      return rows;
    };
    const shells = () => ttyd.log.match(/started process, pid: \d+/g)?.length ?? 0;
    killAll();
    await waitForFailedPage(world, shown.geometry);
    world.screenshot('page-process-ended');
    const text = pageText(world);
    assert.match(text, /The page stopped unexpectedly/);
    assert.ok(text.includes(address), JSON.stringify(text));
    assert.match(text, /The process that ran it ended: it crashed, or the system ended it\./);
    assert.match(text, /Try again/);
    assert.match(text, /Back to the launcher/);
    assert.ok(!shown.zelnory.exited, shown.zelnory.describeExit());
    assert.match(shown.zelnory.stderr, /WebKit web process ended with reason 0/);

    // Try again (the focus starts there): a new shell, and typed commands run in it.
    const before = shells();
    world.key('Tab', 'shift+Tab');
    world.key('Return');
    await poll(() => (shells() > before ? true : undefined), 'a new shell', 30_000);
    await sleep(1_500); // the terminal takes the keyboard focus as it opens
    await runInShell(world, shell, `echo again-${token('a')}`, opened);

    // lost again: the page says so again, and Back (Tab, Enter) leads to the launcher
    killAll();
    await waitForFailedPage(world, shown.geometry);
    world.key('Tab');
    world.key('Return');
    await waitForLauncher(world, shown.geometry);
    assert.ok(!shown.zelnory.exited, shown.zelnory.describeExit());
  });

  describe('a certificate the system does not trust', () => {
    // The texts of the dialog's selectable labels, read by moving the keyboard focus through
    // them and copying each (a focused label selects all of its text).
    function dialogTexts() {
      const texts = new Set();
      for (let i = 0; i < 16; i++) {
        world.key('Tab');
        world.key('ctrl+c');
        try {
          const text = execFileSync('xclip', ['-o', '-selection', 'clipboard'], {
            env: { DISPLAY: world.display },
            timeout: 5_000,
          }).toString();
          if (text) texts.add(text);
        } catch {
          // nothing copied yet
        }
      }
      return [...texts];
    }

    // Waits for the question, reads it, and answers it: 'trust' (its mnemonic) or 'cancel'.
    async function answerCertificate(opened, answer, { except = [] } = {}) {
      const dialog = await waitForFocusedDialog(world, certificateTitle, opened.zelnory, opened.windowId, { except });
      world.screenshot(`certificate-${answer}`);
      const texts = dialogTexts();
      world.key(answer === 'trust' ? 'alt+t' : 'Escape');
      await poll(async () => ((await world.shownWindows()).some((w) => w.id === dialog) ? undefined : true), 'the dialog to go');
      return { dialog, texts, heading: texts.find((text) => text.includes('certificate')) ?? '' };
    }

    const exceptions = (opened) =>
      readFileSync(join(opened.env.XDG_DATA_HOME, 'zelnory', 'certificate-exceptions'), 'utf8');

    test('Cancel is the default and shows the failed-load page, from where the user goes on', async (t) => {
      const self = certs.server('cancelled');
      const opened = await open(t, { args: ['-W'], tls: self });
      const dialog = await waitForFocusedDialog(world, certificateTitle, opened.zelnory, opened.windowId);
      world.key('Return'); // the default answer
      await poll(async () => ((await world.shownWindows()).some((w) => w.id === dialog) ? undefined : true), 'the dialog to go');
      await sleep(2_000);
      assert.doesNotMatch(opened.ttyd.log, /WS {3}\S*\/ws /);
      assert.equal(existsSync(join(opened.env.XDG_DATA_HOME, 'zelnory', 'certificate-exceptions')), false);
      // the failed-load page leads back to the launcher, which takes another address: a plain ttyd
      await waitForFailedPage(world, opened.geometry);
      world.screenshot('certificate-cancelled');
      world.key('Tab');
      world.key('Return');
      await waitForLauncher(world, opened.geometry);
      const plain = await startTtyd(['-W', ...opened.shell.command]);
      t.after(() => plain.stop());
      typeAddress(world, plain.url('/'));
      await plain.waitForLog(/started process/, { timeout: 30_000 });
      await runInShell(world, opened.shell, `echo onwards-${token('o')}`, opened);
      assert.equal(ownStderr(t, opened.zelnory), '');
    });

    test('Trust opens the terminal behind a login, pinned to that certificate for that server, and kept', async (t) => {
      const self = certs.server('self-signed');
      const { auth, args } = login();
      const opened = await open(t, { args: ['-W', ...args], tls: self });
      const asked = await answerCertificate(opened, 'trust');
      assert.ok(asked.texts.includes(fingerprint(self.cert)), `the fingerprint is not shown: ${JSON.stringify(asked.texts)}`);
      assert.match(asked.heading, new RegExp(`^127\\.0\\.0\\.1:${opened.ttyd.port} presents a certificate this computer does not trust\\.`));
      assert.match(asked.heading, /not signed by an authority this computer trusts/);
      assert.ok(asked.texts.some((text) => text.includes('Zelnory tests self-signed')), 'the subject is not shown');
      await answerLogin(opened, auth.user, auth.password);
      await terminalWorks(opened); // the page, its WebSocket and the relay's own connection
      assert.match(exceptions(opened), new RegExp(`^127\\.0\\.0\\.1 ${opened.ttyd.port} ${sha256Hex(self.cert)} `, 'm'));
      assert.equal(ownStderr(t, opened.zelnory), '');
      await opened.zelnory.stop();

      // the next run opens it without asking about the certificate
      const again = await startShown(world, undefined, opened.env);
      t.after(() => again.zelnory.stop());
      typeAddress(world, opened.ttyd.url('/'));
      await answerLogin({ ...again }, auth.user, auth.password);
      const before = opened.shell.starts();
      await poll(() => (opened.shell.starts() > before ? true : undefined), 'a new shell');
      await runInShell(world, opened.shell, `echo again-${token('a')}`, again);
      assert.deepEqual((await world.shownWindows()).map((w) => w.title), [windowTitle]);
      await again.zelnory.stop();

      // a new certificate on the same server is asked about again, as changed
      await opened.ttyd.stop();
      const renewed = certs.server('renewed');
      const restarted = await startTtyd(['-W', ...args, ...opened.shell.command], { tls: renewed, port: opened.ttyd.port });
      t.after(() => restarted.stop());
      const third = await startShown(world, undefined, opened.env);
      t.after(() => third.zelnory.stop());
      typeAddress(world, restarted.url('/'));
      const changed = await answerCertificate({ ...third }, 'cancel');
      assert.match(changed.heading, new RegExp(`^The certificate of 127\\.0\\.0\\.1:${opened.ttyd.port} has changed since you trusted it\\.`));
      assert.ok(changed.texts.includes(fingerprint(renewed.cert)), JSON.stringify(changed.texts));
      assert.doesNotMatch(restarted.log, /WS {3}\S*\/ws /);
      // the old pin stays: nothing was trusted without an answer
      assert.match(exceptions(opened), new RegExp(`${sha256Hex(self.cert)}`));
    });

    // With a certificate of its own, the engine stops the load and asks; with the very one
    // trusted for the first port, the engine (whose exceptions know hosts, not ports) loads the
    // page, and the program replaces it once committed and asks.
    for (const same of [false, true]) {
      test(`another port of the same host is asked about on its own (${same ? 'the same' : 'another'} certificate)`, async (t) => {
        const first = certs.server(`first-port-${same}`);
        const opened = await open(t, { args: ['-W'], tls: first });
        await answerCertificate(opened, 'trust');
        await terminalWorks(opened);
        const other = await startTtyd(['-W', ...opened.shell.command], { tls: same ? first : certs.server('second-port') });
        t.after(() => other.stop());
        // the next run, with the first port's exception kept
        await opened.zelnory.stop();
        const next = await startShown(world, undefined, opened.env);
        t.after(() => next.zelnory.stop());
        typeAddress(world, other.url('/'));
        const asked = await answerCertificate({ ...next }, 'cancel');
        assert.match(asked.heading, new RegExp(`^127\\.0\\.0\\.1:${other.port} presents a certificate`));
        assert.ok(asked.texts.includes(fingerprint(first.cert)) === same, JSON.stringify(asked.texts));
        // cancelled: the failed-load page, and nothing of that server is trusted
        await waitForFailedPage(world, next.geometry);
        assert.doesNotMatch(exceptions(opened), new RegExp(` ${other.port} `));
        if (!same) assert.doesNotMatch(other.log, /WS {3}\S*\/ws /);
      });
    }

    const flawed = [
      { name: 'expired', options: { days: -3 }, problem: /It has expired\./ },
      { name: 'issued for another name', options: { san: 'DNS:ttyd.invalid', cn: 'ttyd.invalid' }, problem: /It was issued for another name than 127\.0\.0\.1\./ },
    ];
    for (const { name, options, problem } of flawed) {
      test(`a certificate from a trusted CA but ${name} is asked about, saying so`, async (t) => {
        const certificate = certs.server(name.replace(/ /g, '-'), { ca, ...options });
        const opened = await open(t, { args: ['-W'], tls: certificate, binary: withTrustedCa(world, ca.cert) });
        const asked = await answerCertificate(opened, 'cancel');
        assert.match(asked.heading, problem);
        assert.doesNotMatch(asked.heading, /not signed by an authority/);
        assert.ok(asked.texts.includes(fingerprint(certificate.cert)));
        assert.doesNotMatch(opened.ttyd.log, /WS {3}\S*\/ws /);
      });
    }
  });
});
