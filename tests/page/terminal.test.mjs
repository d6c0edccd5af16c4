// The terminal stand-in's page in Chromium, the engine of the Windows product, behind basic
// authentication as `ttyd -W -c user:password bash` serves it: the login, typing, fitting to
// the window, titles, copy and paste, and what the page does when the connection ends.

import assert from 'node:assert/strict';
import { hostname } from 'node:os';
import { after, before, describe, test } from 'node:test';

import { startStandIn } from '../terminal-standin/standin.mjs';
import { startBrowser } from './harness.mjs';

const credential = { username: 'alice', password: 's3cret' };
const command = ['bash', '--norc', '--noprofile', '-i'];
const standInArgs = ['-c', 'alice:s3cret', '-W', '-t', 'fontSize=15', ...command];

// The terminal's text as xterm.js holds it, one string per line, trailing blanks trimmed.
function screen(page) {
  return page.evaluate(() => {
    const buffer = window.term.buffer.active;
    const lines = [];
    for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i).translateToString(true));
    return lines;
  });
}

// Waits until a line of the terminal is exactly `text`; returns how many such lines there are.
async function lineShown(page, text, { atLeast = 1, timeout } = {}) {
  await page.waitForFunction(
    ([wanted, count]) => {
      const buffer = window.term?.buffer.active;
      if (!buffer) return false;
      let seen = 0;
      for (let i = 0; i < buffer.length; i++) {
        if (buffer.getLine(i).translateToString(true) === wanted) seen++;
      }
      return seen >= count;
    },
    [text, atLeast],
    timeout === undefined ? {} : { timeout },
  );
}


describe('the terminal page in Chromium', { timeout: 240_000 }, () => {
  let chromium;
  let standIn;
  before(async () => {
    chromium = await startBrowser();
    standIn = await startStandIn(standInArgs);
  }, { timeout: 60_000 });
  after(async () => {
    await standIn?.stop();
    await chromium?.close();
    assert.deepEqual(chromium?.intercepted ?? [], []);
  }, { timeout: 60_000 });

  // A page of a context that answers the login with `password`, opened on the stand-in.
  async function open(t, password = credential.password, contextOptions = {}) {
    const context = await chromium.newContext({
      httpCredentials: { ...credential, password, origin: `http://127.0.0.1:${standIn.port}` },
      ...contextOptions,
    });
    t.after(() => context.close());
    const page = await context.newPage();
    page.consoleErrors = [];
    page.on('console', (message) => message.type() === 'error' && page.consoleErrors.push(message.text()));
    await page.addInitScript(() => {
      window.overlayHidden = () => document.getElementById('overlay').hidden;
      window.overlayText = () => document.getElementById('overlay').textContent;
    });
    const from = standIn.events.length;
    const response = await page.goto(`http://127.0.0.1:${standIn.port}/`);
    return { page, context, response, from };
  }

  async function connected(page, from) {
    const spawned = await standIn.waitForEvent({ event: 'spawn' }, { from });
    await page.waitForFunction(() => window.term && overlayHidden());
    await page.click('#terminal');
    return spawned;
  }

  async function run(page, line) {
    await page.keyboard.type(line);
    await page.keyboard.press('Enter');
  }

  test('logs in, connects with the Authorization header and runs what is typed', async (t) => {
    const { page, response, from } = await open(t);
    assert.equal(response.status(), 200);
    await connected(page, from);

    const handshake = await standIn.waitForEvent({ event: 'handshake' }, { from });
    assert.equal(handshake.outcome, 'accepted');
    assert.equal(handshake.authorization, 'ok');
    assert.deepEqual(handshake.protocols, ['tty']);
    assert.equal(handshake.origin, `http://127.0.0.1:${standIn.port}`);
    assert.equal((await standIn.waitForEvent({ event: 'auth' }, { from })).outcome, 'ok');

    await run(page, 'echo hello');
    await lineShown(page, 'hello');
    assert.equal(await page.title(), `${command.join(' ')} (${hostname()})`);
    assert.equal(await page.evaluate(() => window.term.options.fontSize), 15);
    assert.deepEqual(page.consoleErrors, []);
  });

  test('a wrong password gets 401 and leaves the terminal unconnected', async (t) => {
    const { page, response, from } = await open(t, 'wrong');
    assert.equal(response.status(), 401);
    assert.equal(response.headers()['www-authenticate'], 'Basic realm="ttyd"');
    assert.equal(await page.evaluate(() => typeof window.term), 'undefined');
    const seen = standIn.events.slice(from);
    assert.deepEqual(seen.filter((e) => e.event !== 'http'), []);
    assert.ok(seen.every((e) => e.status === 401));
  });

  test('the terminal follows the window size, as the shell sees it', async (t) => {
    const { page, from } = await open(t);
    await connected(page, from);
    let previous = null;
    for (const [width, height] of [[1000, 600], [640, 400], [1200, 700]]) {
      await page.setViewportSize({ width, height });
      await page.waitForFunction((before) => window.term.cols !== before, previous);
      // The page may fit the terminal more than once for one change of the window (its layout
      // settles): the shell is asked again until it reports the size the terminal has. Each
      // question carries its own mark, so an older answer is never taken for a newer one.
      let cols;
      for (let attempt = 1; ; attempt++) {
        const mark = `size-${width}-${attempt}`;
        await run(page, `clear; echo "${mark} $(tput lines) $(tput cols)"`);
        const answer = await page.waitForFunction((wanted) => {
          const buffer = window.term.buffer.active;
          for (let i = 0; i < buffer.length; i++) {
            const line = buffer.getLine(i).translateToString(true);
            if (new RegExp(`^${wanted} \\d+ \\d+$`).test(line)) return line;
          }
          return false;
        }, mark);
        const [, rows, reported] = (await answer.jsonValue()).split(' ').map(Number);
        const size = await page.evaluate(() => ({ cols: window.term.cols, rows: window.term.rows }));
        cols = size.cols;
        if (rows === size.rows && reported === size.cols) break;
        assert.ok(attempt < 5, `the shell sees ${rows}x${reported}, the terminal is ${size.rows}x${size.cols}`);
      }
      previous = cols;
      // The whole terminal fits in the window.
      const box = await page.locator('.xterm-screen').boundingBox();
      assert.ok(box.x + box.width <= width && box.y + box.height <= height, `${JSON.stringify(box)} in ${width}x${height}`);
    }
  });

  test('the shell sets the title before the server title', async (t) => {
    const { page, from } = await open(t);
    await connected(page, from);
    await run(page, String.raw`printf '\033]0;%s\007' mine`);
    await page.waitForFunction(() => document.title.startsWith('mine'));
    assert.equal(await page.title(), `mine | ${command.join(' ')} (${hostname()})`);
  });

  test('a selection is copied to the clipboard and a paste is typed', async (t) => {
    const { page, context, from } = await open(t);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], {
      origin: `http://127.0.0.1:${standIn.port}`,
    });
    await connected(page, from);
    await run(page, 'echo copy-me-$((6*7))');
    await lineShown(page, 'copy-me-42');
    const row = (await screen(page)).indexOf('copy-me-42');
    await page.evaluate((y) => window.term.select(0, y, 'copy-me-42'.length), row);
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) === 'copy-me-42');

    await page.evaluate(() => navigator.clipboard.writeText('echo pasted-$((2*3))'));
    await page.click('#terminal');
    // Control+V is the shell's literal-next; a terminal page pastes with Control+Shift+V.
    await page.keyboard.press('Control+Shift+V');
    await page.keyboard.press('Enter');
    await lineShown(page, 'pasted-6');
  });

  describe('when the connection ends', () => {
    test('after exit 0 the page waits for Enter, then connects a new shell', async (t) => {
      const { page, from } = await open(t);
      const first = await connected(page, from);
      const afterFirst = standIn.events.length;
      await run(page, 'exit 0');
      await standIn.waitForEvent({ event: 'exit', pid: first.pid, close: 1000 }, { from });
      await page.waitForFunction(() => !overlayHidden() && overlayText() === 'Press ⏎ to Reconnect');
      assert.equal(standIn.events.slice(afterFirst).filter((e) => e.event === 'spawn').length, 0);

      await page.keyboard.press('Enter');
      const second = await standIn.waitForEvent({ event: 'spawn' }, { from: afterFirst });
      assert.notEqual(second.pid, first.pid);
      await page.waitForFunction(() => overlayHidden());
      await run(page, 'echo again');
      await lineShown(page, 'again');
    });

    test('after a failed command the page reconnects of its own accord', async (t) => {
      const { page, from } = await open(t);
      const first = await connected(page, from);
      const afterFirst = standIn.events.length;
      await run(page, 'exit 3');
      await standIn.waitForEvent({ event: 'exit', pid: first.pid, code: 3 }, { from });
      const second = await standIn.waitForEvent({ event: 'spawn' }, { from: afterFirst });
      assert.notEqual(second.pid, first.pid);
      await page.waitForFunction(() => overlayHidden());
      await run(page, 'echo back');
      await lineShown(page, 'back');
    });

    test('a token refused with 1008 reloads the page, which then connects', async (t) => {
      const { page, context, from } = await open(t);
      await connected(page, from);
      // The next /token answers a stale token, as after a restart with new credentials.
      let served = 0;
      await context.route('**/token', (route) => {
        if (served++) return route.continue();
        return route.fulfill({ contentType: 'application/json', body: '{"token": "c3RhbGU6dG9rZW4="}' });
      });
      const afterFirst = standIn.events.length;
      const reloaded = page.waitForEvent('load');
      await run(page, 'exit 5');
      await standIn.waitForEvent({ event: 'auth', outcome: 'wrong-token' }, { from: afterFirst });
      await reloaded;
      await standIn.waitForEvent({ event: 'auth', outcome: 'ok' }, { from: afterFirst });
      await connected(page, afterFirst);
      await run(page, 'echo reloaded');
      await lineShown(page, 'reloaded');
    });

    test('a refused handshake waits for Enter instead of retrying', async (t) => {
      // One client at most, and that one is taken: Chromium's handshake is hung up on.
      const server = await startStandIn(['-m', '1', '-W', ...command]);
      t.after(() => server.stop());
      const context = await chromium.newContext();
      t.after(() => context.close());
      const holder = await context.newPage();
      await holder.goto(server.url('/'));
      await server.waitForEvent({ event: 'spawn' });

      const page = await context.newPage();
      const closes = [];
      page.on('console', (message) => {
        const match = /closed with code: (\d+)/.exec(message.text());
        if (match) closes.push(Number(match[1]));
      });
      const from = server.events.length;
      await page.goto(server.url('/'));
      await page.waitForFunction(() => document.getElementById('overlay').textContent === 'Press ⏎ to Reconnect');
      assert.deepEqual(closes, [1006]);
      const refusals = server.events.slice(from).filter((e) => e.event === 'handshake');
      assert.deepEqual(refusals.map((e) => [e.outcome, e.reason]), [['denied', 'max clients']]);

      await holder.close();
      await server.idle();
      await page.click('#terminal');
      await page.keyboard.press('Enter');
      await server.waitForEvent({ event: 'spawn' }, { from });
      await page.waitForFunction(() => document.getElementById('overlay').hidden);
      await run(page, 'echo admitted');
      await lineShown(page, 'admitted');
    });

    test('a restarted server is reached again with Enter', async (t) => {
      const server = await startStandIn(standInArgs);
      const { port } = server;
      let restarted = null;
      t.after(async () => {
        await server.stop();
        await restarted?.stop();
      });
      const context = await chromium.newContext({
        httpCredentials: { ...credential, origin: `http://127.0.0.1:${port}` },
      });
      t.after(() => context.close());
      const page = await context.newPage();
      await page.goto(server.url('/'));
      await server.waitForEvent({ event: 'spawn' });
      await page.waitForFunction(() => window.term && document.getElementById('overlay').hidden);

      await server.stop();
      // The page tries once at once, finds nobody, and waits for Enter.
      await page.waitForFunction(() => document.getElementById('overlay').textContent === 'Press ⏎ to Reconnect');
      restarted = await startStandIn(standInArgs, { port });
      await page.click('#terminal');
      await page.keyboard.press('Enter');
      await restarted.waitForEvent({ event: 'spawn' });
      await page.waitForFunction(() => document.getElementById('overlay').hidden);
      await run(page, 'echo restarted');
      await lineShown(page, 'restarted');
    });
  });

  // ttyd's page draws with WebGL unless told otherwise, falls back to the canvas renderer
  // where WebGL2 is missing, and takes the renderer a server names with -t rendererType.
  describe('the renderer as ttyd picks it', () => {
    const cases = [
      { option: null, wanted: (webgl) => (webgl ? 'webgl' : 'canvas') },
      { option: 'canvas', wanted: () => 'canvas' },
      { option: 'dom', wanted: () => 'dom' },
      { option: 'bogus', wanted: (webgl) => (webgl ? 'webgl' : 'canvas') },
    ];
    for (const { option, wanted } of cases) {
      test(option ? `with -t rendererType=${option}` : 'with no rendererType', async (t) => {
        const args = option ? ['-W', '-t', `rendererType=${option}`, ...command] : ['-W', ...command];
        const server = await startStandIn(args);
        t.after(() => server.stop());
        const context = await chromium.newContext();
        t.after(() => context.close());
        const page = await context.newPage();
        await page.goto(server.url('/'));
        await server.waitForEvent({ event: 'spawn' });
        await page.waitForFunction(() => window.term && document.getElementById('overlay').hidden);
        const webgl = await page.evaluate(() => !!document.createElement('canvas').getContext('webgl2'));
        await page.waitForFunction((kind) => window.terminalRenderer === kind, wanted(webgl));
        const canvases = await page.evaluate(() => document.querySelectorAll('#terminal canvas').length);
        assert.equal(canvases > 0, wanted(webgl) !== 'dom', `${canvases} canvases for ${wanted(webgl)}`);
        await run(page, 'echo drawn');
        await lineShown(page, 'drawn');
      });
    }
  });
});
