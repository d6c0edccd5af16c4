// The real ttyd's own page in Chromium, the engine of the Windows product: behind a login over
// plain HTTP, and over TLS with a login, where ttyd speaks HTTP/2 and closes the connection it
// answered 401 on. The certificate comes from a CA of the test's own, which this browser alone
// is told to accept (by the certificate's public key).

import assert from 'node:assert/strict';
import { createHash, X509Certificate } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { startBrowser } from './harness.mjs';
import { makeCertificateFolder } from '../ttyd/certificates.mjs';
import { startTtyd } from '../ttyd/ttyd.mjs';

const credential = { username: 'alice', password: 's3cret' };
const command = ['bash', '--norc', '--noprofile', '-i'];

// Waits until a line of the terminal is exactly `text`.
function lineShown(page, text) {
  return page.waitForFunction((wanted) => {
    const buffer = window.term?.buffer.active;
    if (!buffer) return false;
    for (let i = 0; i < buffer.length; i++) {
      if (buffer.getLine(i).translateToString(true) === wanted) return true;
    }
    return false;
  }, text);
}

describe("ttyd's page in Chromium", { timeout: 240_000 }, () => {
  let chromium;
  let certs;
  let plain;
  let secure;
  before(async () => {
    certs = makeCertificateFolder();
    const ca = certs.ca();
    const server = certs.server('server', { ca });
    const spki = new X509Certificate(readFileSync(server.cert)).publicKey.export({ type: 'spki', format: 'der' });
    chromium = await startBrowser({
      args: [`--ignore-certificate-errors-spki-list=${createHash('sha256').update(spki).digest('base64')}`],
    });
    const login = `${credential.username}:${credential.password}`;
    plain = await startTtyd(['-W', '-O', '-c', login, ...command]);
    // No -O over TLS: Chromium opens the WebSocket over HTTP/2 there, where ttyd's origin
    // check finds no Host header and refuses every handshake ("different origin").
    secure = await startTtyd(['-W', '-c', login, ...command], { tls: server });
  }, { timeout: 60_000 });
  after(async () => {
    await plain?.stop();
    await secure?.stop();
    await chromium?.close();
    certs?.remove();
    assert.deepEqual(chromium?.intercepted ?? [], []);
  }, { timeout: 60_000 });

  async function open(t, ttyd, password = credential.password) {
    const context = await chromium.newContext({
      httpCredentials: { ...credential, password, origin: ttyd.origin },
    });
    t.after(() => context.close());
    const page = await context.newPage();
    page.consoleErrors = [];
    page.on('console', (message) => message.type() === 'error' && page.consoleErrors.push(message.text()));
    const from = ttyd.log.length;
    const responses = [];
    page.on('response', (response) => responses.push(response));
    // ttyd's 401 has an empty body, which Chromium reports as a failed navigation
    const response = await page.goto(ttyd.url('/')).catch((error) => {
      if (!/ERR_HTTP_RESPONSE_CODE_FAILURE/.test(error.message)) throw error;
      return responses.find((r) => r.url() === ttyd.url('/'));
    });
    return { page, response, from };
  }

  for (const [name, server] of [['HTTP', () => plain], ['TLS (HTTP/2)', () => secure]]) {
    test(`over ${name}, the login opens the terminal and what is typed runs`, async (t) => {
      const ttyd = server();
      const { page, response, from } = await open(t, ttyd);
      assert.equal(response.status(), 200);
      await ttyd.waitForLog(/started process, pid: \d+/, { from });
      await page.waitForFunction(() => window.term);
      await page.click('.xterm');
      await page.keyboard.type('echo hello-$((6*7))');
      await page.keyboard.press('Enter');
      await lineShown(page, 'hello-42');
      const protocol = await page.evaluate(() => performance.getEntriesByType('navigation')[0].nextHopProtocol);
      assert.equal(protocol, name === 'HTTP' ? 'http/1.1' : 'h2');
      assert.doesNotMatch(ttyd.log.slice(from), /refuse|not authenticated|authentication failed/);
      assert.deepEqual(page.consoleErrors, []);
    });

    test(`over ${name}, a wrong password gets 401 with ttyd's realm and no terminal`, async (t) => {
      const ttyd = server();
      const { page, response, from } = await open(t, ttyd, 'wrong');
      assert.equal(response.status(), 401);
      assert.equal(response.headers()['www-authenticate'], 'Basic realm="ttyd"');
      await page.waitForTimeout(1_000); // for anything the page might still try
      assert.doesNotMatch(ttyd.log.slice(from), /WS {3}|started process/);
    });
  }
});
