// A load that fails shows the program's own page, in the launcher's look: the address that was
// tried and what failed in the engine's words, and two buttons, "Try again" and "Back to the
// launcher", that lead on from the keyboard and with the mouse. Each failure kind is met as a
// user meets it: nothing listening, a host that does not exist, a server that hangs up; and a
// site asking for a sign-in that takes no password gets no password dialog. (A certificate the
// user refuses is in ttyd.test.mjs, against the real ttyd.)
//
// Screenshots go to build/linux-tests/failed_load/.

import assert from 'node:assert/strict';
import http from 'node:http';
import { once } from 'node:events';
import { after, afterEach, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  failedPageButtons,
  freePort,
  near,
  ownStderr,
  pageText as pageTextOf,
  promptArea,
  remotePageColour,
  startShown,
  startWorld,
  token,
  typeAddress,
  waitForFailedPage,
  waitForLauncher,
  waitForPixel,
} from './harness.mjs';

// A server that hangs up on every request while `hangUp` holds, and otherwise answers with a
// page of the remote page's colour.
// With `challenge`, every answer is a 401 asking for that kind of authentication, its body the
// same page.
async function startServer(port = 0) {
  const state = { hangUp: false, requests: 0, challenge: null };
  const server = http.createServer((request, response) => {
    state.requests++;
    if (state.hangUp) {
      request.socket.destroy();
      return;
    }
    const asking = state.challenge ? { 'WWW-Authenticate': state.challenge } : {};
    response.writeHead(state.challenge ? 401 : 200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store', ...asking });
    response.end('<!DOCTYPE html><title>answered</title><style>html,body{margin:0;height:100%;background:#7a3e9d}</style>');
  });
  server.listen(port, '127.0.0.1');
  await once(server, 'listening');
  return {
    state,
    url: (path) => `http://127.0.0.1:${server.address().port}${path}`,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

describe('a failed load', { timeout: 300_000 }, () => {
  let world;
  before(async () => {
    world = await startWorld();
  });
  after(async () => world?.stop());
  afterEach(() => world?.stopRuns());

  const answered = (geometry, what) =>
    waitForPixel(world, geometry, promptArea, (pixel) => near(pixel, remotePageColour), what, 30_000);

  const pageText = () => pageTextOf(world);

  async function start(t) {
    const shown = await startShown(world);
    t.after(() => shown.zelnory.stop());
    return shown;
  }

  // Types an address on a port nothing listens on, and waits for the page that says so.
  async function refused(geometry, name) {
    const port = await freePort();
    const address = `http://127.0.0.1:${port}/${token(name)}`;
    typeAddress(world, address);
    await waitForFailedPage(world, geometry);
    return { port, address };
  }

  test('nothing listening: the page says so; Try again (Enter) opens the address once it answers', async (t) => {
    const { zelnory, geometry } = await start(t);
    const { port, address } = await refused(geometry, 'refused');
    world.screenshot('refused');
    const text = pageText();
    assert.ok(text.includes(address), `the tried address is not on the page: ${JSON.stringify(text)}`);
    assert.match(text, /could not connect|connection refused/i);
    assert.match(text, /Try again/);
    assert.match(text, /Back to the launcher/);
    const server = await startServer(port);
    t.after(() => server.stop());
    world.key('Tab', 'shift+Tab'); // the focus back on "Try again", as the page started
    world.key('Return');
    await answered(geometry, 'the address to open again');
    assert.equal(server.state.requests, 1);
    assert.equal(ownStderr(t, zelnory), '');
  });

  test('Back to the launcher (Tab, Enter) puts the tried address into the field, ready to go', async (t) => {
    const { zelnory, geometry } = await start(t);
    const { port } = await refused(geometry, 'back');
    world.key('Tab');
    world.key('Return');
    await waitForLauncher(world, geometry);
    world.screenshot('back');
    const server = await startServer(port);
    t.after(() => server.stop());
    world.key('Return'); // the field has the focus and the address
    await answered(geometry, 'the address from the field to open');
    assert.equal(server.state.requests, 1);
    assert.equal(ownStderr(t, zelnory), '');
  });

  test('an unknown host and a server that hangs up, led on with the mouse', async (t) => {
    const { zelnory, geometry } = await start(t);
    const clickAt = ({ x, y }) => {
      world.xdotool('mousemove', String(geometry.x + x), String(geometry.y + y), 'click', '1');
      world.parkPointer();
    };
    const unknown = `http://${token('nowhere')}.invalid/`;
    typeAddress(world, unknown);
    await waitForFailedPage(world, geometry);
    world.screenshot('unknown-host');
    const text = pageText();
    assert.ok(text.includes(unknown), `the tried address is not on the page: ${JSON.stringify(text)}`);
    clickAt((await failedPageButtons(world, geometry))[1]);
    await waitForLauncher(world, geometry);

    const server = await startServer();
    t.after(() => server.stop());
    server.state.hangUp = true;
    typeAddress(world, server.url(`/${token('hang-up')}`));
    await waitForFailedPage(world, geometry);
    world.screenshot('hang-up');
    assert.ok(server.state.requests >= 1);
    server.state.hangUp = false;
    clickAt((await failedPageButtons(world, geometry))[0]);
    await answered(geometry, 'the address to open again after a click');
    assert.equal(ownStderr(t, zelnory), '');
  });

  // WebKit (2.50, libsoup 3) raises no authentication request for Negotiate without a Kerberos
  // ticket: the site's own 401 page shows. What matters here is that no password dialog comes
  // up for a kind of sign-in that takes no password.
  test('a site that asks for Negotiate gets no password dialog: its own answer shows', async (t) => {
    const { zelnory, geometry, windowId } = await start(t);
    const server = await startServer();
    t.after(() => server.stop());
    server.state.challenge = 'Negotiate';
    typeAddress(world, server.url(`/${token('negotiate')}`));
    await answered(geometry, "the site's 401 page");
    await sleep(1_000);
    world.screenshot('negotiate');
    assert.deepEqual((await world.shownWindows()).filter((w) => w.id !== windowId), []);
    assert.equal(ownStderr(t, zelnory), '');
  });
});
