// The zelnory executable end to end on a private X server: how its window appears, what
// typing into it does, what the remote page gets (user agent, WebSocket, kept cookies and
// storage, answers to its messages), how it ends (window closed, signals) and how it takes the
// loss of its web process.
//
// Run: node --test tests/linux/   (ZELNORY_BINARY selects the executable; default
// build/default/zelnory). Screenshots are written to build/linux-tests/zelnory/.

import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  addressField,
  hex,
  isLight,
  isWebProcess,
  launcherBackground,
  launcherComplete,
  launcherLooks,
  near,
  ownStderr,
  promptArea,
  remotePageColour,
  running,
  startShown,
  startWorld,
  token,
  typeAddress,
  userAgentToken,
  waitForPixel,
  windowTitle,
} from './harness.mjs';

const black = [0, 0, 0];
const announcement = '\nCtrl+C detected. Shutting down...\n';

describe('first start, a remote page and closing the window', { timeout: 240_000 }, () => {
  let world;
  let zelnory;
  let windowId;
  let geometry;
  let page;
  let socketText;
  after(() => world?.stop());

  before(async () => {
    world = await startWorld();
  });

  test('the window appears once the launcher page has loaded, focused on the address field', async (t) => {
    zelnory = world.start();
    // The window is looked for from the start, as often as the server answers, so that the
    // first frames it shows are seen.
    const deadline = Date.now() + 60_000;
    const unmappedSightings = [];
    let webProcessesAtShow;
    for (;;) {
      const windows = await world.x11.windowsNamed(windowTitle);
      const shown = windows.find((w) => w.state === 'viewable');
      if (shown) {
        windowId = shown.id;
        // the page is loaded in the web process: one must be there by now
        webProcessesAtShow = zelnory.descendants().filter(isWebProcess);
        break;
      }
      if (windows.length > 0 && unmappedSightings.length === 0) unmappedSightings.push(windows);
      assert.ok(!zelnory.exited, `zelnory ended before showing its window: ${zelnory.describeExit()}`);
      assert.ok(Date.now() < deadline, `no window titled "${windowTitle}" was shown; stderr: ${zelnory.stderr}`);
      await sleep(5);
    }
    geometry = await world.x11.geometry(windowId);
    assert.ok(webProcessesAtShow.length > 0, 'the window was shown before any web process existed');

    // From the moment it is mapped until the launcher is complete, the window shows either
    // nothing yet (the X server's black) or the launcher page: never a blank web view or a
    // bare window, which is what a window shown ahead of its page looks like.
    const strayFrames = [];
    let looks;
    const settle = Date.now() + 20_000;
    for (;;) {
      looks = await launcherLooks(world, geometry);
      if (!near(looks.background, black, 0) && !near(looks.background, launcherBackground)) {
        strayFrames.push(hex(looks.background));
      }
      if (launcherComplete(looks)) break;
      assert.ok(Date.now() < settle, `the launcher never showed completely: ${JSON.stringify(looks)}`);
      await sleep(10);
    }
    assert.deepEqual(strayFrames, [], 'colours shown in the prompt area before the launcher page');

    // The screenshot, read back through ImageMagick.
    const shot = world.screenshot('launcher');
    const point = (p) => shot.pixel(geometry.x + p.x, geometry.y + p.y);
    assert.ok(
      near(point(promptArea), launcherBackground),
      `prompt area is ${shot.describe(geometry.x + promptArea.x, geometry.y + promptArea.y)} in ${shot.path}`,
    );
    assert.ok(
      isLight(point(addressField)),
      `address field is ${shot.describe(geometry.x + addressField.x, geometry.y + addressField.y)} in ${shot.path}`,
    );

    const info = await world.windowInfo(windowId);
    assert.deepEqual(
      { title: info.title, state: info.state, width: info.width, height: info.height },
      { title: windowTitle, state: 'viewable', width: 1600, height: 768 },
    );
    const focus = await world.x11.inputFocus();
    assert.ok(
      await world.x11.isWithin(focus, windowId),
      `keyboard focus is on 0x${focus.toString(16)}, not in the window 0x${windowId.toString(16)}`,
    );
    assert.deepEqual(await world.shownWindows(), [{ id: windowId, title: windowTitle }]);
    if (unmappedSightings.length > 0) t.diagnostic(`unmapped first: ${JSON.stringify(unmappedSightings[0])}`);
  });

  test('an address typed into the field opens in the same window, which keeps its title', async () => {
    assert.ok(windowId, 'no window from the first test');
    socketText = token('socket');
    page = world.server.page({ socket: socketText });
    typeAddress(world, page, { screenshot: 'address-typed' });

    const path = new URL(page).pathname;
    try {
      await world.server.waitFor(
        () => world.server.requests.find((r) => r.path === path) ?? undefined,
        `the request for ${path}`,
      );
    } catch (error) {
      error.message += `; the window then: ${world.screenshot('no-request').path}`;
      throw error;
    }
    await world.server.waitForReport({ step: 'loaded' });
    await waitForPixel(
      world,
      geometry,
      promptArea,
      (pixel) => near(pixel, remotePageColour),
      'the remote page never showed in the window',
    );
    world.screenshot('remote-page');
    await sleep(1_000); // time for the page's own title to reach the window, if it ever does

    assert.deepEqual(await world.shownWindows(), [{ id: windowId, title: windowTitle }]);
    const info = await world.windowInfo(windowId);
    assert.equal(info.title, windowTitle);
    assert.equal(info.state, 'viewable');
    assert.ok(!zelnory.exited, zelnory.describeExit());
  });

  test("the page's WebSocket connects and gets its message back", async () => {
    assert.ok(socketText, 'no page from the previous test');
    const reply = await world.server.waitFor(
      () =>
        world.server.reports.find((r) => r.step === 'socket-message' || r.step === 'socket-error') ??
        undefined,
      'the WebSocket to answer',
    );
    assert.deepEqual({ step: reply.step, data: reply.data }, { step: 'socket-message', data: socketText });
    assert.deepEqual(world.server.socketMessages, [{ text: socketText, masked: true }]);
  });

  test('every request the server saw carries the user agent token', () => {
    const requests = world.server.requests;
    assert.ok(requests.some((r) => r.upgrade), 'no WebSocket handshake was seen');
    assert.ok(requests.some((r) => r.path.startsWith('/report')), 'no request from the page script');
    const without = requests
      .filter((r) => !(r.headers['user-agent'] ?? '').endsWith(userAgentToken))
      .map((r) => `${r.method} ${r.path}: ${JSON.stringify(r.headers['user-agent'])}`);
    assert.deepEqual(without, []);
  });

  test('closing the window ends the program with status 0 and nothing written', async (t) => {
    assert.ok(windowId && !zelnory.exited, 'no running program from the earlier tests');
    await world.x11.requestClose(windowId);
    const status = await zelnory.waitForExit();
    assert.deepEqual(status, { code: 0, signal: null });
    assert.equal(zelnory.stdout, '');
    assert.equal(ownStderr(t, zelnory), '');
  });
});

describe('cookies and storage', { timeout: 300_000 }, () => {
  let world;
  after(() => world?.stop());
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
  });

  // One run: shows the page, waits for what it reports once loaded, closes the window.
  async function visit(t, options, { binary, env } = {}) {
    const { zelnory, windowId } = await startShown(world, binary, env);
    const address = world.server.page(options);
    const path = new URL(address).pathname;
    typeAddress(world, address);
    const request = await world.server.waitFor(
      () => world.server.requests.find((r) => r.path === path) ?? undefined,
      `the request for ${path}`,
    );
    const loaded = await world.server.waitForReport({ step: 'loaded', page: path });
    if (options.store) await world.server.waitForReport({ step: 'stored', page: path, storage: options.store });
    await world.x11.requestClose(windowId);
    const status = await zelnory.waitForExit();
    assert.deepEqual(status, { code: 0, signal: null }, zelnory.stderr);
    if (zelnory.stderr) t.diagnostic(`stderr of ${zelnory.name}: ${JSON.stringify(zelnory.stderr)}`);
    return { cookie: request.headers.cookie ?? null, storage: loaded.storage, pageCookie: loaded.cookie };
  }

  // The second run has a new HOME, cache and configuration folder: what it finds can only
  // come from XDG_DATA_HOME.
  test('are kept in XDG_DATA_HOME for the next run, and a copy under another name starts without them', async (t) => {
    const cookie = token('cookie');
    const stored = token('stored');

    const first = await visit(t, { cookie, store: stored });
    assert.deepEqual(first, { cookie: null, storage: '(none)', pageCookie: `zelnory-test=${cookie}` });

    const second = await visit(t, {}, { env: world.otherHome() });
    assert.deepEqual(second, {
      cookie: `zelnory-test=${cookie}`,
      storage: stored,
      pageCookie: `zelnory-test=${cookie}`,
    });

    const other = await visit(t, {}, { binary: world.copyBinary('ttyd-window') });
    assert.deepEqual(other, { cookie: null, storage: '(none)', pageCookie: '' });

    for (const name of ['zelnory', 'ttyd-window']) {
      const folder = join(world.dataHome, name);
      assert.ok(existsSync(folder) && readdirSync(folder).length > 0, `${folder} is missing or empty`);
    }
  });
});

describe('signals', { timeout: 300_000 }, () => {
  let world;
  after(() => world?.stop());
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
  });

  const cases = [
    { signals: ['SIGINT'] },
    { signals: ['SIGTERM'] },
    { signals: ['SIGHUP'] },
    { signals: ['SIGINT', 'SIGINT'] },
    { signals: ['SIGTERM', 'SIGINT'] },
  ];
  for (const { signals } of cases) {
    test(`${signals.join(' then ')}: one announcement on stderr and status 0`, async (t) => {
      const { zelnory } = await startShown(world);
      const [first, ...later] = signals;
      assert.ok(zelnory.signal(first));
      for (const signal of later) {
        // Once the first has been handled, so that the two are not merged into one.
        await zelnory.waitForStderr('Shutting down...');
        const delivered = running(zelnory.pid) && zelnory.signal(signal);
        if (!delivered) t.diagnostic(`${signal} came after the program had ended`);
      }
      const status = await zelnory.waitForExit();
      assert.deepEqual(status, { code: 0, signal: null });
      assert.equal(zelnory.stdout, '');
      assert.equal(ownStderr(t, zelnory), announcement);
    });
  }
});

describe('messages from a remote page', { timeout: 180_000 }, () => {
  let world;
  after(() => world?.stop());
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
  });

  // Among them the requests the launcher's own scripts make of the host (the ready message
  // it answers, a window move): from a remote page they must change nothing.
  test('are logged as blocked, not acted on, and sent back to the page', async () => {
    const { zelnory, windowId } = await startShown(world);
    const before = await world.windowInfo(windowId);
    const messages = [
      { via: 'chrome', text: token('through-chrome-webview') },
      { via: 'external', text: token('through-external-invoke') },
      { via: 'chrome', text: 'runtime:ready' },
      { via: 'external', text: 'drag' },
      { via: 'chrome', text: 'resize:bottom-right' },
    ];
    typeAddress(world, world.server.page({ post: messages }));

    const { page: _, ...bridge } = await world.server.waitForReport({ step: 'bridge' });
    assert.deepEqual(bridge, {
      step: 'bridge',
      webview: 'object',
      postMessage: 'function',
      addEventListener: 'function',
      invoke: 'function',
    });
    for (const { text } of messages) {
      await world.server.waitForReport({ step: 'host-message', data: text }, `the host to send back "${text}"`);
    }
    const blocked = `ERR | Blocked request from unauthorized origin: ${world.server.origin}`;
    await sleep(1_000); // for anything else the host might do or send
    assert.deepEqual(
      world.server.reports.filter((r) => r.step === 'post-failed'),
      [],
      'postMessage or invoke threw',
    );
    assert.deepEqual(
      world.server.reports.filter((r) => r.step === 'host-message').map((r) => r.data).sort(),
      messages.map((m) => m.text).sort(),
    );
    assert.deepEqual(
      zelnory.ownStderrLines().filter((line) => line !== ''),
      messages.map(() => blocked),
    );
    assert.deepEqual(await world.windowInfo(windowId), before);
    assert.deepEqual(await world.shownWindows(), [{ id: windowId, title: windowTitle }]);
    assert.ok(!zelnory.exited, zelnory.describeExit());
  });
});

// The page origin serves files: whatever a page of any origin sends it, the program answers
// from the request's head and never reads the body, so that no body kind or size can end the
// program or fill its memory.
describe('requests with a body to the page origin, from a remote page', { timeout: 240_000 }, () => {
  let world;
  after(() => world?.stop());
  before(async () => {
    world = await startWorld();
  });

  // A sanitizer build's allocator, whose figures are its own: make test runs it with options.
  const sanitized = process.env.ASAN_OPTIONS !== undefined || process.env.LSAN_OPTIONS !== undefined;
  // The program's own process: the peak of its resident memory, in KiB.
  const peakKib = (pid) => Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

  test('are answered, whatever their body kind and size, and the program stays up and flat', async (t) => {
    const { zelnory, windowId } = await startShown(world);
    const sizes = [1024, 1 << 20, 64 << 20];
    const page = world.server.page({ askPageOrigin: { address: 'zelnory://zelnory.localhost/x', sizes } });
    const before = peakKib(zelnory.pid);
    typeAddress(world, page);
    // Blobs, forms and streams: the engine hands the program a stream it would have to read.
    // Not one of the 64 MiB bodies may reach the program's memory.
    await zelnory.whileRunning(world.server.waitForReport({ step: 'asked-files' }, 'the file bodies to be answered', 120_000));
    const grown = peakKib(zelnory.pid) - before;
    // ASan keeps what the engine frees in quarantine, so there its peak says nothing of this
    if (sanitized) t.diagnostic(`the peak grew by ${grown} KiB (a sanitizer build)`);
    else assert.ok(grown < 32 * 1024, `the program's peak memory grew by ${grown} KiB`);
    // Text: the engine copies it into the program along with the request, and lets go of it
    // once the request is answered; the program only has to stay up.
    world.server.raise('text');
    await zelnory.whileRunning(world.server.waitForReport({ step: 'asked-all' }, 'every request to be answered', 120_000));
    const asked = world.server.reports.filter((r) => r.step === 'asked');
    assert.equal(asked.length, 4 * sizes.length, JSON.stringify(asked));
    // each is answered (opaque, as a no-cors answer of another origin is); the engine takes
    // no stream for a request's body and refuses that one before it is sent
    for (const { kind, size, outcome } of asked) {
      const expected = kind === 'stream' ? /^(answered opaque|failed NotSupportedError)$/ : /^answered opaque$/;
      assert.match(outcome, expected, `${kind} ${size}`);
    }
    assert.ok(!zelnory.exited, zelnory.describeExit());
    assert.deepEqual(await world.shownWindows(), [{ id: windowId, title: windowTitle }]);
    assert.equal(ownStderr(t, zelnory), '');
  });
});

describe('losing the web process', { timeout: 300_000 }, () => {
  let world;
  after(() => world?.stop());
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
  });

  // The web process is killed once the program has taken it on (past its launch hand-shake,
  // whose loss the engine itself does not survive) and before the launcher has loaded. It
  // is seen through its thread count, which climbs to a plateau of 14 threads once the
  // program has taken it on and stays there through the load (painted in software); the
  // window follows within a fraction of a second, so an attempt may come too late and is
  // then made again.
  test('before the first load has finished, the window is shown all the same', async (t) => {
    const threads = (pid) => {
      try {
        return readdirSync(`/proc/${pid}/task`).length;
      } catch {
        return 0;
      }
    };
    const nextTick = () => new Promise((resolveNow) => setImmediate(resolveNow));
    const attempts = [];
    for (let attempt = 1; attempt <= 6; attempt++) {
      const zelnory = world.start();
      const deadline = Date.now() + 60_000;
      let web = [];
      while (web.length === 0 && Date.now() < deadline && !zelnory.exited) {
        web = zelnory.descendants().filter(isWebProcess);
        if (web.length === 0) await nextTick();
      }
      assert.ok(web.length > 0, `no web process appeared: ${zelnory.describeExit()}`);
      while (threads(web[0].pid) < 14 && running(web[0].pid) && Date.now() < deadline) await nextTick();
      // Frozen at once, so that the load cannot finish while the window is looked at.
      for (const row of web) if (running(row.pid)) process.kill(row.pid, 'SIGSTOP');
      const shownAlready = (await world.x11.windowsNamed(windowTitle)).some((w) => w.state === 'viewable');
      if (shownAlready) {
        attempts.push(`attempt ${attempt}: the window was shown first`);
        for (const row of web) if (running(row.pid)) process.kill(row.pid, 'SIGCONT');
        await zelnory.stop();
        continue;
      }
      for (const row of web) if (running(row.pid)) process.kill(row.pid, 'SIGKILL');

      let windowId;
      try {
        windowId = await world.waitForWindow({ run: zelnory, timeout: 60_000 });
      } catch (error) {
        if (zelnory.exited && zelnory.stderr.includes('readPIDFromPeer')) {
          // killed inside the engine's launch hand-shake after all
          attempts.push(`attempt ${attempt}: ${zelnory.describeExit()}`);
          await zelnory.stop();
          continue;
        }
        throw error;
      }
      await sleep(1_500); // for the screenshot: what the window settles on
      world.screenshot('shown-after-early-web-process-loss');
      const info = await world.windowInfo(windowId);
      assert.equal(info.title, windowTitle);
      assert.equal(info.state, 'viewable');
      assert.ok(!zelnory.exited, zelnory.describeExit());
      t.diagnostic(
        `killed web process ${web.map((r) => r.pid).join(', ')} on attempt ${attempt}; ` +
          `earlier: ${JSON.stringify(attempts)}; stderr: ${JSON.stringify(zelnory.stderr)}`,
      );
      await zelnory.stop();
      return;
    }
    t.skip(`the web process was never caught before the first load: ${attempts.join('; ')}`);
  });

  test('after the window is shown, the window stays as it is and the program runs on', async (t) => {
    const { zelnory, windowId } = await startShown(world);
    const before = await world.windowInfo(windowId);
    const web = zelnory.descendants().filter(isWebProcess);
    assert.ok(web.length > 0, 'no web process found below the program');
    for (const row of web) process.kill(row.pid, 'SIGKILL');
    const deadline = Date.now() + 10_000;
    while (web.some((row) => running(row.pid)) && Date.now() < deadline) await sleep(50);
    await sleep(3_000); // whatever the program does about it, it has had time to do

    world.screenshot('after-web-process-loss');
    assert.ok(!zelnory.exited, zelnory.describeExit());
    assert.deepEqual(await world.windowInfo(windowId), before);
    assert.deepEqual(await world.shownWindows(), [{ id: windowId, title: windowTitle }]);
    if (zelnory.stderr) t.diagnostic(`stderr: ${JSON.stringify(zelnory.stderr)}`);
  });
});
