// The zelnory executable's dialogs and menus on a private X server: what a page's request for
// a permission puts to the user, how a site's HTTP authentication is asked for, and that a
// right click opens no context menu.
//
// Run: node --test tests/linux/   (ZELNORY_BINARY selects the executable; default
// build/default/zelnory). Screenshots are written to build/linux-tests/dialogs/.

import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  addressField,
  basicAuthorization,
  launcherBackground,
  near,
  ownStderr,
  promptArea,
  remotePageColour,
  startShown,
  startWorld,
  token,
  typeAddress,
  waitForPixel,
  windowTitle,
} from './harness.mjs';

// Polls until `probe` returns something other than undefined, for at most `timeout`.
async function poll(probe, what, timeout = 15_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

// A dialog of the program: a second top-level window, shown over the main window and tied to
// it (transient for it, modal), holding the keyboard focus. Returns its id.
async function waitForDialog(world, zelnory, mainWindow, title, { except = [] } = {}) {
  const dialog = await world.waitForShownTitled(title, { except: [mainWindow, ...except], run: zelnory });
  const hex = (id) => `0x${id.toString(16)}`;
  assert.deepEqual(
    (await world.x11.property32(dialog, 'WM_TRANSIENT_FOR')).map(hex),
    [hex(mainWindow)],
    `"${title}" is not transient for the main window`,
  );
  assert.ok(
    (await world.x11.property32(dialog, '_NET_WM_STATE')).includes(
      await world.x11.atom('_NET_WM_STATE_MODAL'),
    ),
    `"${title}" is not modal`,
  );
  assert.ok(
    (await world.x11.property32(dialog, '_NET_WM_WINDOW_TYPE')).includes(
      await world.x11.atom('_NET_WM_WINDOW_TYPE_DIALOG'),
    ),
    `"${title}" is not a dialog window`,
  );
  await poll(
    async () => ((await world.x11.isWithin(await world.x11.inputFocus(), dialog)) ? true : undefined),
    `the keyboard focus to move to "${title}"`,
  );
  return dialog;
}

// Polls until the window is no longer shown.
const waitGone = (world, id, what) =>
  poll(async () => ((await world.shownWindows()).some((w) => w.id === id) ? undefined : true), what);

const pathOf = (address) => new URL(address).pathname;

// The end of every test: the program still runs and has written nothing of its own (GLib's
// warnings are reported); then it is stopped.
async function finish(t, zelnory) {
  assert.ok(!zelnory.exited, zelnory.describeExit());
  assert.equal(ownStderr(t, zelnory), '');
  await zelnory.stop();
}

describe('a permission asked for by a page', { timeout: 300_000 }, () => {
  let world;
  after(() => world?.stop());
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
  });

  // No location provider runs here, so an allowed request ends in a position or in error 2
  // (POSITION_UNAVAILABLE) or 3 (TIMEOUT); error 1 (PERMISSION_DENIED) means it was denied.
  const answers = [
    { answer: 'Return (Deny, the default)', keys: ['Return'], denied: true },
    { answer: 'Tab to Allow, then space', keys: ['Tab'], thenKeys: ['space'], denied: false },
    { answer: 'closing the dialog', close: true, denied: true },
  ];
  for (const { answer, keys, thenKeys, close, denied } of answers) {
    const name = `location: a "Permission" dialog over the window; ${answer} ${denied ? 'denies' : 'allows'} it`;
    test(name, async (t) => {
      const { zelnory, windowId } = await startShown(world);
      const address = world.server.page({ locate: true });
      const page = pathOf(address);
      typeAddress(world, address);
      await world.server.waitForReport({ step: 'locating', page });
      const dialog = await waitForDialog(world, zelnory, windowId, 'Permission');
      assert.deepEqual(
        (await world.shownWindows()).map((w) => w.title),
        [windowTitle, 'Permission'],
        'the windows shown while the question is open',
      );
      world.screenshot('permission-asked');

      // Nothing is decided while the question is open.
      await sleep(2_000);
      assert.equal(
        world.server.reports.find((r) => r.step === 'located' && r.page === page),
        undefined,
        'the page had its answer before the dialog was answered',
      );

      if (close) {
        await world.x11.requestClose(dialog);
      } else {
        const { x, y, width, height } = await world.x11.geometry(dialog);
        const looks = async () => JSON.stringify(await world.x11.pixels(x, y, width, height));
        const unmoved = await looks();
        world.key(...keys);
        if (thenKeys) {
          // the focus ring has moved on once the dialog is drawn anew
          await poll(
            async () => ((await looks()) !== unmoved ? true : undefined),
            `the dialog to show ${keys}`,
          );
          world.screenshot('permission-focus-moved');
          world.key(...thenKeys);
        }
      }
      const outcome = await world.server.waitForReport({ step: 'located', page });
      await waitGone(world, dialog, 'the dialog to go');

      if (denied) {
        assert.deepEqual({ outcome: outcome.outcome, code: outcome.code }, { outcome: 'error', code: '1' });
      } else {
        assert.ok(
          outcome.outcome === 'position' || (outcome.outcome === 'error' && ['2', '3'].includes(outcome.code)),
          `the page was not given the permission: ${JSON.stringify(outcome)}`,
        );
      }
      assert.deepEqual(await world.shownWindows(), [{ id: windowId, title: windowTitle }]);
      await finish(t, zelnory);
    });
  }
});

describe('HTTP authentication', { timeout: 300_000 }, () => {
  let world;
  after(() => world?.stop());
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
  });

  const authTitle = 'Authentication Required';

  // Starts the program, asks for a page behind a user name and password (as a ttyd started
  // with -c is) and waits for the program's question.
  async function openProtected(options = {}) {
    const shown = await startShown(world);
    const firstRequest = world.server.requests.length;
    const auth = { user: token('user'), password: token('password') };
    const address = world.server.page({ auth, ...options });
    typeAddress(world, address);
    const dialog = await waitForDialog(world, shown.zelnory, shown.windowId, authTitle);
    return { ...shown, auth, page: pathOf(address), dialog, firstRequest };
  }

  // The Authorization header of each request the server saw for the page, null where none.
  const sent = (page) =>
    world.server.requests.filter((r) => r.path === page).map((r) => r.headers.authorization ?? null);

  // The user name into the focused field, Tab, the password, Return.
  function logIn(user, password) {
    world.type(user);
    world.key('Tab');
    world.type(password);
    world.key('Return');
  }

  async function expectLoaded({ zelnory, windowId, geometry, page }) {
    await world.server.waitForReport({ step: 'loaded', page });
    await waitForPixel(
      world,
      geometry,
      promptArea,
      (pixel) => near(pixel, remotePageColour),
      'the page never showed in the main window',
    );
    assert.deepEqual(await world.shownWindows(), [{ id: windowId, title: windowTitle }]);
    assert.ok(!zelnory.exited, zelnory.describeExit());
  }

  test('the right user name and password load the page in the main window', async (t) => {
    const opened = await openProtected();
    world.screenshot('credentials-asked');
    logIn(opened.auth.user, opened.auth.password);
    await waitGone(world, opened.dialog, 'the dialog to go');
    await expectLoaded(opened);
    world.screenshot('logged-in');
    assert.deepEqual(sent(opened.page), [null, basicAuthorization(opened.auth)]);
    await finish(t, opened.zelnory);
  });

  test('a connection that dies under the request with the login is tried once more, not shown as an error', async (t) => {
    const opened = await openProtected({ dropAuthorized: true });
    logIn(opened.auth.user, opened.auth.password);
    await waitGone(world, opened.dialog, 'the dialog to go');
    await expectLoaded(opened);
    assert.deepEqual(sent(opened.page), [null, basicAuthorization(opened.auth), basicAuthorization(opened.auth)]);
    await finish(t, opened.zelnory);
  });

  test('a wrong password is asked for again, and the right one then loads the page', async (t) => {
    const opened = await openProtected();
    const wrong = { user: opened.auth.user, password: token('wrong') };
    logIn(wrong.user, wrong.password);
    const again = await waitForDialog(world, opened.zelnory, opened.windowId, authTitle, {
      except: [opened.dialog],
    });
    await waitGone(world, opened.dialog, 'the first dialog to go');
    world.screenshot('credentials-asked-again');
    assert.deepEqual(sent(opened.page), [null, basicAuthorization(wrong)]);
    assert.equal(world.server.reports.find((r) => r.page === opened.page), undefined);

    // The second dialog starts on an empty user name field, as the first did.
    logIn(opened.auth.user, opened.auth.password);
    await waitGone(world, again, 'the second dialog to go');
    await expectLoaded(opened);
    assert.deepEqual(sent(opened.page), [null, basicAuthorization(wrong), basicAuthorization(opened.auth)]);
    await finish(t, opened.zelnory);
  });

  test('Escape cancels: no credentials are sent, the page does not load, the program runs on', async (t) => {
    const opened = await openProtected();
    world.key('Escape');
    await waitGone(world, opened.dialog, 'the dialog to go');
    await sleep(2_000); // for anything the program might still send or show
    world.screenshot('credentials-cancelled');
    assert.deepEqual(sent(opened.page), [null]);
    assert.deepEqual(
      world.server.requests
        .slice(opened.firstRequest)
        .filter((r) => r.headers.authorization !== undefined)
        .map((r) => r.path),
      [],
      'requests that carried credentials',
    );
    assert.equal(world.server.reports.find((r) => r.page === opened.page), undefined, 'the page ran');
    const pixel = await world.x11.pixel(opened.geometry.x + promptArea.x, opened.geometry.y + promptArea.y);
    assert.ok(near(pixel, launcherBackground), 'the launcher is no longer shown');
    assert.deepEqual(await world.shownWindows(), [{ id: opened.windowId, title: windowTitle }]);
    assert.ok(!opened.zelnory.exited, opened.zelnory.describeExit());

    // and the window takes the next address, once it has the keyboard focus again (which,
    // with no window manager here, falls back to the root window when the dialog goes)
    // The X focus is back at once, the web view's own a little later (much later in the
    // sanitizer build): keys typed before that are lost, so the address is typed again until
    // the page is asked for.
    world.xdotool('windowfocus', '--sync', String(opened.windowId));
    const next = world.server.page({});
    for (let attempt = 1; ; attempt++) {
      typeAddress(world, next);
      try {
        await world.server.waitFor(
          () => world.server.requests.find((r) => r.path === pathOf(next)),
          `a request for ${pathOf(next)}`,
          5_000,
        );
        break;
      } catch (error) {
        if (attempt === 4) throw error;
      }
    }
    await expectLoaded({ ...opened, page: pathOf(next) });
    await finish(t, opened.zelnory);
  });
});

describe('no context menu', { timeout: 300_000 }, () => {
  let world;
  after(() => world?.stop());
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
  });

  // Right-clicks at `point` of the window and waits a while for a menu or any other window.
  async function rightClick(geometry, point) {
    const before = await world.mappedWindows();
    world.xdotool('mousemove', String(geometry.x + point.x), String(geometry.y + point.y), 'click', '3');
    const deadline = Date.now() + 2_000;
    let now = before;
    while (Date.now() < deadline) {
      now = await world.mappedWindows();
      if (now.length !== before.length) break;
      await sleep(50);
    }
    return { before, after: now };
  }

  // The check itself sees a menu where GTK shows one: in a text field of the login dialog.
  test('(the check sees a menu: a right click into a field of the login dialog opens one)', async (t) => {
    const { zelnory, windowId } = await startShown(world);
    typeAddress(world, world.server.page({ auth: { user: 'u', password: 'p' } }));
    const dialog = await waitForDialog(world, zelnory, windowId, 'Authentication Required');
    const geometry = await world.x11.geometry(dialog);
    // the user name field, below the dialog's header and text, right of its label
    const before = await world.mappedWindows();
    const field = { x: geometry.x + Math.round(geometry.width * 0.6), y: geometry.y + 123 };
    // A dialog that has just taken the focus may not take a click yet (on a busy machine):
    // the click is made again while no menu has come.
    let added;
    for (let attempt = 1; added === undefined; attempt++) {
      world.xdotool('mousemove', String(field.x), String(field.y), 'click', '3');
      try {
        added = await poll(
          async () => {
            const now = await world.mappedWindows();
            const fresh = now.filter((w) => !before.some((b) => b.id === w.id));
            return fresh.length > 0 ? fresh : undefined;
          },
          'a menu to be mapped',
          5_000,
        );
      } catch (error) {
        if (attempt === 4) throw error;
      }
    }
    world.screenshot('dialog-field-menu');
    assert.ok(added.every((w) => w.overrideRedirect), JSON.stringify(added));
    await finish(t, zelnory);
  });

  const places = [
    { where: 'the launcher page', name: 'launcher', point: promptArea },
    { where: "the launcher's address field", name: 'launcher-field', point: addressField },
    { where: 'a remote page', name: 'remote', point: promptArea, remote: true },
  ];
  for (const { where, name, point, remote } of places) {
    test(`a right click on ${where} opens no window`, async (t) => {
      const { zelnory, windowId, geometry } = await startShown(world);
      let page;
      if (remote) {
        const address = world.server.page({ watchContextMenu: true });
        page = pathOf(address);
        typeAddress(world, address);
        await world.server.waitForReport({ step: 'watching', page });
        await waitForPixel(
          world,
          geometry,
          promptArea,
          (pixel) => near(pixel, remotePageColour),
          'the page never showed',
        );
      }
      const { before, after } = await rightClick(geometry, point);
      if (remote) {
        // the click reached the page, which left it to the program
        const event = await world.server.waitForReport({ step: 'contextmenu', page });
        assert.deepEqual(
          { button: event.button, prevented: event.prevented },
          { button: '2', prevented: 'false' },
        );
      }
      world.screenshot(`right-click-${name}`);
      assert.deepEqual(after, before);
      assert.deepEqual(await world.mappedWindows(), before);
      assert.deepEqual(before.map((w) => w.id), [windowId]);
      world.parkPointer();
      await finish(t, zelnory);
    });
  }
});
