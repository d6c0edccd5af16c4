// Links a page opens in a new window go to the user's default browser: a stand-in browser,
// registered for http and https in the test's own XDG folders, records each address it is
// started with. The real ttyd's terminal link (xterm.js opens an empty window, then sets its
// address) and every shape of window.open on a page of the test's own; what is not an http
// or https address opens nothing and is logged, and too many empty windows at once are refused.
//
// Screenshots go to build/linux-tests/links/.

import assert from 'node:assert/strict';
import { once } from 'node:events';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { join } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { near, ownStderr, startShown, startWorld, token, typeAddress, waitForPixel } from './harness.mjs';
import { makeShellFolder, poll, runInShell } from './terminal.mjs';
import { startTtyd } from '../ttyd/ttyd.mjs';

// XDG folders of the test's own in which a stand-in browser is the default for http and https.
function standInBrowser(root) {
  const folder = mkdtempSync(join(root, 'browser-'));
  const dataHome = join(folder, 'data');
  const configHome = join(folder, 'config');
  const opened = join(folder, 'opened');
  mkdirSync(join(dataHome, 'applications'), { recursive: true });
  mkdirSync(configHome, { recursive: true });
  const script = join(folder, 'browser');
  writeFileSync(script, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${opened}'; done\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(dataHome, 'applications', 'zelnory-test-browser.desktop'),
    '[Desktop Entry]\nType=Application\nName=Test browser\n' +
      `Exec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
  );
  writeFileSync(
    join(configHome, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=zelnory-test-browser.desktop\n' +
      'x-scheme-handler/https=zelnory-test-browser.desktop\n',
  );
  return {
    env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: configHome },
    opened: () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
  };
}

// A page whose buttons, each at a fixed place, open windows in every way a page can.
const buttons = [
  ['open', "window.open('https://example.test/open-ID')"],
  ['empty', "const w = window.open(); w.opener = null; w.location.href = 'https://example.test/empty-ID';"],
  ['target', null], // a link with target=_blank
  ['script', "window.open('javascript:document.title=\"hit\"')"],
  ['file', "window.open('file:///etc/passwd')"],
  // (a file: address set here never reaches the program: the engine refuses it to a web page)
  ['empty-other', "const w = window.open(); w.location.href = 'ssh://example.test/';"],
  ['many', 'for (let i = 0; i < 6; i++) window.open();'],
];
const buttonAt = (index) => ({ x: 100 + (index % 4) * 260, y: 100 + Math.floor(index / 4) * 160 });
const pageColour = [0x2e, 0x6b, 0x4f];

function linksPage(id) {
  const items = buttons.map(([name, script], index) => {
    const { x, y } = buttonAt(index);
    const style = `position:absolute;left:${x - 90}px;top:${y - 50}px;width:180px;height:100px`;
    return script
      ? `<button id="${name}" style="${style}" onclick="${script.replaceAll('ID', id).replaceAll('"', '&quot;')}">${name}</button>`
      : `<a id="${name}" style="${style};display:block;background:#fff" target="_blank" href="http://example.test/target-${id}">${name}</a>`;
  });
  return `<!DOCTYPE html><html><head><title>links</title><style>html,body{margin:0;height:100%;background:#2e6b4f}</style></head><body>${items.join('')}</body></html>`;
}

describe('links open in the user\u2019s browser', { timeout: 300_000 }, () => {
  let world;
  before(async () => {
    world = await startWorld();
  });
  after(async () => world?.stop());
  afterEach(() => world?.stopRuns());

  const click = (geometry, { x, y }) => {
    world.xdotool('mousemove', String(geometry.x + x), String(geometry.y + y));
    world.xdotool('click', '1');
    world.parkPointer();
  };

  test('a link printed in the real ttyd terminal opens in the browser; the terminal stays', async (t) => {
    const browser = standInBrowser(world.root);
    const shell = makeShellFolder();
    t.after(() => shell.remove());
    const ttyd = await startTtyd(['-W', ...shell.command]);
    t.after(() => ttyd.stop());
    const opened = await startShown(world, undefined, browser.env);
    t.after(() => opened.zelnory.stop());
    typeAddress(world, ttyd.url('/'));
    await ttyd.waitForLog(/started process, pid: \d+/, { timeout: 30_000 });
    const link = `https://example.test/${token('login')}?code=1`;
    // the link on the terminal's first row, long enough to be under the pointer
    await runInShell(world, shell, `clear; printf '%s\\n' ${link}`, opened);
    await sleep(1_000);
    world.screenshot('terminal-link');
    const { geometry } = opened;
    // xterm.js finds the link under a pointer that moved onto it, and opens it on a click; a
    // click is given time to start the browser before the next (on a busy machine the first
    // may come before xterm.js has seen the pointer over the link)
    for (let attempt = 1; browser.opened().length === 0; attempt++) {
      world.xdotool('mousemove', String(geometry.x + 60), String(geometry.y + 12));
      world.xdotool('mousemove', String(geometry.x + 80), String(geometry.y + 12), 'click', '1');
      try {
        await poll(() => (browser.opened().length > 0 ? true : undefined), 'the browser to be started', 5_000);
      } catch (error) {
        if (attempt === 6) throw error;
      }
    }
    world.parkPointer();
    assert.deepEqual(browser.opened(), [link]);
    // the window kept its terminal
    await runInShell(world, shell, `echo still-${token('here')}`, opened);
    assert.equal(ownStderr(t, opened.zelnory), '');
  });

  test('every shape of window.open: web addresses open, others are refused and logged', async (t) => {
    const browser = standInBrowser(world.root);
    const id = token('page');
    const server = http.createServer((request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
      response.end(linksPage(id));
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    t.after(() => server.close());
    const opened = await startShown(world, undefined, browser.env);
    t.after(() => opened.zelnory.stop());
    const { geometry, zelnory } = opened;
    typeAddress(world, `http://127.0.0.1:${server.address().port}/`);
    await waitForPixel(world, geometry, { x: 1200, y: 700 }, (pixel) => near(pixel, pageColour), 'the links page');
    world.screenshot('page');

    const index = (name) => buttons.findIndex(([n]) => n === name);
    const expectOpened = async (name, address) => {
      const before = browser.opened().length;
      click(geometry, buttonAt(index(name)));
      await poll(() => (browser.opened().slice(before).includes(address) ? true : undefined), `${address} in the browser`, 20_000);
    };
    await expectOpened('open', `https://example.test/open-${id}`);
    await expectOpened('empty', `https://example.test/empty-${id}`);
    await expectOpened('target', `http://example.test/target-${id}`);

    const expectRefused = async (name, pattern) => {
      click(geometry, buttonAt(index(name)));
      await poll(() => (pattern.test(zelnory.ownStderrLines().join('\n')) ? true : undefined), `${name} refused and logged`, 20_000);
    };
    await expectRefused('script', /"javascript:document\.title=.*refused: only http and https addresses are opened, not javascript:/);
    await expectRefused('file', /"file:\/\/\/etc\/passwd".*refused: only http and https addresses are opened, not file:/);
    await expectRefused('empty-other', /"ssh:\/\/example\.test\/".*refused: only http and https addresses are opened, not ssh:/);
    // six empty windows at once: four are held for their address, the rest refused
    await expectRefused('many', /too many empty windows at once; refused/);
    const refusals = zelnory.ownStderrLines().filter((line) => /too many empty windows/.test(line));
    assert.equal(refusals.length, 2, JSON.stringify(refusals));
    // the held ones are let go when their time is up, and an empty window opens a link again
    await sleep(11_000);
    await expectOpened('empty', `https://example.test/empty-${id}`);

    assert.deepEqual(browser.opened(), [
      `https://example.test/open-${id}`,
      `https://example.test/empty-${id}`,
      `http://example.test/target-${id}`,
      `https://example.test/empty-${id}`,
    ]);
    // the window kept its page, and nothing ran in it
    assert.ok(near(await world.x11.pixel(geometry.x + 1200, geometry.y + 700), pageColour));
    assert.equal(zelnory.ownStderrLines().filter((line) => !/refused/.test(line)).join('\n'), '');
  });
});
