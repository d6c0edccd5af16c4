// A ttyd that asks for a client certificate (ttyd -S -A ca.crt), as people lock it down without
// a password: the program's certificate dialog, a file chosen in the file chooser as a person
// chooses it (typing its path), the passphrase of a PKCS#12 bundle or a protected key, the
// choice remembered for the next run, a certificate ttyd refuses, and a ttyd with a login too,
// whose WebSockets go through the relay with the same certificate. Each working case types a
// command into the terminal and reads it from the shell's history.
//
// Screenshots go to build/linux-tests/client_certificates/.

import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { ownStderr, startShown, startWorld, token, typeAddress, waitForFailedPage } from './harness.mjs';
import { authTitle, logIn, makeShellFolder, poll, runInShell, waitForFocusedDialog } from './terminal.mjs';
import { withTrustedCa } from './trust_store.mjs';
import { makeCertificateFolder } from '../ttyd/certificates.mjs';
import { startTtyd } from '../ttyd/ttyd.mjs';

const certificateTitle = 'Client Certificate';
const passphraseTitle = 'Passphrase Required';
const pinTitle = 'PIN Required';

describe('a ttyd that asks for a client certificate', { timeout: 900_000 }, () => {
  let world;
  let certs;
  let ca;
  let server;
  let binary;
  let client;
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
    client = certs.client('client', { ca, passphrase: token('passphrase') });
    // the server's certificate is from the test's CA, which the program trusts here
    binary = withTrustedCa(world, ca.cert);
  });

  const ownData = () => ({ XDG_DATA_HOME: mkdtempSync(join(world.root, 'data-')) });
  const choicesFile = (env) => join(env.XDG_DATA_HOME, 'zelnory', 'client-certificates');

  async function open(t, { args = [], env = ownData() } = {}) {
    const shell = makeShellFolder();
    t.after(() => shell.remove());
    const ttyd = await startTtyd(['-W', ...args, ...shell.command], { tls: { ...server, ca: ca.cert } });
    t.after(() => ttyd.stop());
    const shown = await startShown(world, binary, env);
    t.after(() => shown.zelnory.stop());
    typeAddress(world, ttyd.url('/'));
    return { ...shown, shell, ttyd, env };
  }

  const dialog = (opened, title, except = []) =>
    waitForFocusedDialog(world, title, opened.zelnory, opened.windowId, { except }).catch((error) => {
      world.screenshot(`no-${title.replace(/\W+/g, '-')}`);
      throw error;
    });

  // Types a path into the file chooser's location field and takes it, as a person does: the
  // chooser checks a typed path before it takes Enter for it, so Enter is pressed again while
  // the chooser stays.
  async function typePath(chooser, path) {
    world.key('ctrl+l');
    world.type(path);
    const gone = async () => ((await world.shownWindows()).some((w) => w.id === chooser) ? undefined : true);
    for (let attempt = 1; ; attempt++) {
      await sleep(300);
      world.key('Return');
      try {
        return await poll(gone, 'the file chooser to close', 3_000);
      } catch (error) {
        if (attempt === 5) throw error;
      }
    }
  }

  // Chooses a file with the dialog's "Choose a File…".
  async function chooseFile(opened, from, path) {
    world.key('alt+h');
    await typePath(await dialog(opened, 'Choose a Client Certificate', [from]), path);
  }

  async function terminalWorks(opened) {
    await opened.ttyd.waitForLog(/started process, pid: \d+/, { timeout: 30_000 });
    await runInShell(world, opened.shell, `echo ready-${token('r')}`, opened);
  }

  async function answerPassphrase(opened, passphrase, except = []) {
    const asked = await dialog(opened, passphraseTitle, except);
    world.type(passphrase);
    world.key('Return');
    return asked;
  }

  test('Cancel is the default: the failed-load page, no terminal, nothing remembered', async (t) => {
    const opened = await open(t);
    await dialog(opened, certificateTitle);
    world.screenshot('asked');
    world.key('Return');
    await waitForFailedPage(world, opened.geometry);
    world.screenshot('cancelled');
    await sleep(1_000);
    assert.doesNotMatch(opened.ttyd.log, /WS {3}\S*\/ws /);
    assert.equal(existsSync(choicesFile(opened.env)), false);
    assert.equal(ownStderr(t, opened.zelnory), '');
  });

  test('a PEM certificate with its key opens the terminal; remembered, the next run needs no file', async (t) => {
    const opened = await open(t);
    const asked = await dialog(opened, certificateTitle);
    await chooseFile(opened, asked, client.pem);
    world.key('alt+r'); // remember for this server
    world.screenshot('chosen');
    world.key('Return'); // a chosen file makes "Use Certificate" the default
    await terminalWorks(opened);
    // the path only: no certificate, no key
    const kept = readFileSync(choicesFile(opened.env), 'utf8');
    assert.match(kept, new RegExp(`^127\\.0\\.0\\.1 ${opened.ttyd.port} ${encodeURIComponent(client.pem).replace(/[.]/g, '\\.')} -$`, 'm'));
    assert.doesNotMatch(kept, /BEGIN|PRIVATE/);

    await opened.zelnory.stop();
    const next = await startShown(world, binary, opened.env);
    t.after(() => next.zelnory.stop());
    typeAddress(world, opened.ttyd.url('/'));
    await dialog({ ...next }, certificateTitle);
    world.screenshot('remembered');
    world.key('alt+u'); // the remembered choice is selected
    await terminalWorks({ ...opened, ...next });
    assert.equal(ownStderr(t, next.zelnory), '');
  });

  test('a PKCS#12 bundle with a passphrase: a wrong one is asked again, the right one opens it', async (t) => {
    const opened = await open(t);
    const asked = await dialog(opened, certificateTitle);
    await chooseFile(opened, asked, client.p12);
    world.key('Return');
    const first = await answerPassphrase(opened, 'not-the-passphrase');
    await poll(async () => ((await world.shownWindows()).some((w) => w.id === first) ? undefined : true), 'the first question to close');
    await answerPassphrase(opened, client.passphrase);
    await terminalWorks(opened);
    assert.equal(existsSync(choicesFile(opened.env)), false); // not asked to remember
    assert.equal(ownStderr(t, opened.zelnory), '');
  });

  test('a PEM certificate whose protected key is a file of its own', async (t) => {
    const opened = await open(t);
    const asked = await dialog(opened, certificateTitle);
    await chooseFile(opened, asked, client.cert);
    world.key('Return');
    // the certificate's file holds no key: the key is asked for
    const keyChooser = await dialog(opened, 'Choose the Private Key of client.crt', [asked]);
    await typePath(keyChooser, client.protectedKey);
    await answerPassphrase(opened, client.passphrase, [keyChooser]);
    await terminalWorks(opened);
    assert.equal(ownStderr(t, opened.zelnory), '');
  });

  test('a certificate from another CA is refused by ttyd: the failed-load page', async (t) => {
    const stranger = certs.client('stranger', { ca: certs.ca('other-ca') });
    const opened = await open(t);
    const asked = await dialog(opened, certificateTitle);
    await chooseFile(opened, asked, stranger.pem);
    world.key('Return');
    await waitForFailedPage(world, opened.geometry);
    assert.doesNotMatch(opened.ttyd.log, /WS {3}\S*\/ws /);
    assert.equal(ownStderr(t, opened.zelnory), '');
  });

  test('a certificate on a security token: offered with no file, its PIN asked for and checked', async (t) => {
    const pin = token('pin').slice(0, 12);
    const onToken = certs.token(client, { pin });
    const env = { ...ownData(), ...onToken.env };
    const opened = await open(t, { env });
    await dialog(opened, certificateTitle);
    world.screenshot('token-offered');
    world.key('alt+r'); // remember for this server
    world.key('alt+u'); // the token's certificate is offered, and selected
    const first = await dialog(opened, pinTitle);
    await sleep(500);
    world.screenshot('pin-asked');
    world.type('0000');
    world.key('Return');
    await poll(async () => ((await world.shownWindows()).some((w) => w.id === first) ? undefined : true), 'the first question to close');
    await dialog(opened, pinTitle);
    await sleep(500);
    world.screenshot('pin-asked-again');
    world.type(onToken.pin);
    world.key('Return');
    await terminalWorks(opened);
    assert.match(opened.ttyd.log, /client cert CN 'Zelnory test client client'/);
    // the token's URI only: neither PIN, no key
    const kept = readFileSync(choicesFile(env), 'utf8');
    assert.match(kept, new RegExp(`^127\\.0\\.0\\.1 ${opened.ttyd.port} pkcs11%3A\\S*zelnory-client\\S* -$`, 'm'));
    assert.doesNotMatch(kept, new RegExp(`${onToken.pin}|0000|BEGIN`));
    assert.equal(ownStderr(t, opened.zelnory), '');
  });

  // A wrong PIN first: the relay must log in with the one the token took, not the first typed.
  test('a token\'s certificate with a login too: the relay signs with the token, no second PIN', async (t) => {
    const pin = token('pin').slice(0, 12);
    const onToken = certs.token(client, { pin, label: 'Zelnory Relay Token' });
    const auth = { user: token('user'), password: token('pass') };
    const opened = await open(t, { args: ['-c', `${auth.user}:${auth.password}`], env: { ...ownData(), ...onToken.env } });
    const asked = await dialog(opened, certificateTitle);
    world.key('alt+u');
    const wrong = await dialog(opened, pinTitle, [asked]);
    world.type('0000');
    world.key('Return');
    await poll(async () => ((await world.shownWindows()).some((w) => w.id === wrong) ? undefined : true), 'the first question to close');
    const pinAsked = await dialog(opened, pinTitle, [asked]);
    world.type(onToken.pin);
    world.key('Return');
    await dialog(opened, authTitle, [asked, wrong, pinAsked]);
    logIn(world, auth.user, auth.password);
    await terminalWorks(opened);
    assert.match(opened.ttyd.log, /client cert CN 'Zelnory test client client'[\s\S]*WS {3}\S*\/ws /);
    assert.equal(ownStderr(t, opened.zelnory), '');
  });

  test('with a login too: the login dialog, then the relay presents the same certificate', async (t) => {
    const auth = { user: token('user'), password: token('pass') };
    const opened = await open(t, { args: ['-c', `${auth.user}:${auth.password}`] });
    const asked = await dialog(opened, certificateTitle);
    await chooseFile(opened, asked, client.pem);
    world.key('Return');
    await dialog(opened, authTitle, [asked]);
    logIn(world, auth.user, auth.password);
    await terminalWorks(opened);
    // the WebSocket came through a connection that presented the certificate
    assert.match(opened.ttyd.log, /client cert CN 'Zelnory test client client'[\s\S]*WS {3}\S*\/ws /);
    assert.equal(ownStderr(t, opened.zelnory), '');
  });
});

