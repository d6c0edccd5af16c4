// Which logins the relay holds, in the zelnory executable on a private X server, against a
// site of the test's own: only a login the site accepted (its page answered with success), and
// one per realm of a site. A wrong login, or one the user cancelled, leaves no relay behind:
// no listener, no script in the site's pages.

import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';

import { basicAuthorization, ownStderr, startShown, startWorld, token, typeAddress } from './harness.mjs';
import { listeningSockets, startProbeSite } from './probe_site.mjs';
import { authTitle, logIn, poll, waitForFocusedDialog } from './terminal.mjs';

const relayed = /^wss:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\//;

describe('the logins the relay holds', { timeout: 300_000 }, () => {
  let world;
  after(() => world?.stop());
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
  });

  async function start(t, site, address) {
    t.after(() => site.stop());
    const shown = await startShown(world);
    t.after(() => shown.zelnory.stop());
    typeAddress(world, address);
    return shown;
  }

  const answer = async (shown, user, password, except = []) => {
    const dialog = await waitForFocusedDialog(world, authTitle, shown.zelnory, shown.windowId, { except });
    logIn(world, user, password);
    return dialog;
  };

  // The socket `label` of the site's page: where the page made it and how it ended up.
  async function socketOf(site, label) {
    await poll(() => site.report(label, 'open') ?? site.report(label, 'closed'), `the socket ${label}`);
    return { made: site.report(label, 'made').url, open: Boolean(site.report(label, 'open')) };
  }

  test('a wrong password, then Cancel: no listener, and the next page of the site goes direct', async (t) => {
    const auth = { user: token('user'), password: token('password') };
    const site = await startProbeSite(null, {
      realms: [{ prefix: '/locked/', realm: 'locked', auth }],
    });
    // a public page fetches a locked resource: the question comes while the page stays
    site.fetchFirst = '/locked/data';
    const shown = await start(t, site, `${site.origin}/first`);
    const first = await answer(shown, auth.user, token('wrong'));
    const again = await waitForFocusedDialog(world, authTitle, shown.zelnory, shown.windowId, { except: [first] });
    world.key('Escape');
    await poll(() => site.report('fetch', 'fetched'), 'the fetch to end');
    // refused (401) or failed (0, as the engine ends a cancelled fetch), never served
    assert.notEqual(site.report('fetch', 'fetched').status, '200');
    await poll(async () => ((await world.shownWindows()).some((w) => w.id === again) ? undefined : true), 'the dialog to go');
    assert.deepEqual(listeningSockets(shown.zelnory.pid), []);

    site.fetchFirst = null;
    site.plan = [{ label: 'after', address: `ws://127.0.0.1:${site.port}/open-socket`, send: ['hi'] }];
    site.next = `${site.origin}/second`;
    const socket = await socketOf(site, 'after');
    assert.equal(socket.made, `ws://127.0.0.1:${site.port}/open-socket`);
    assert.equal(site.handshakes.find((h) => h.path === '/open-socket')?.headers.authorization, undefined);
    assert.deepEqual(listeningSockets(shown.zelnory.pid), []);
    assert.equal(ownStderr(t, shown.zelnory), '');
  });

  // The relay carries Basic logins only: a login of another scheme is the engine's to answer,
  // and the relay has nothing to put on a handshake for it.
  test('a Digest login opens the page and is not held: no relay, the page\'s WebSocket direct', async (t) => {
    const auth = { user: token('user'), password: token('password') };
    const site = await startProbeSite(null, { realms: [{ prefix: '/d/', realm: 'digest', auth, digest: true }] });
    site.plan = [{ label: 'digest', address: `ws://127.0.0.1:${site.port}/open-socket`, send: ['x'] }];
    const shown = await start(t, site, `${site.origin}/d/page`);
    await answer(shown, auth.user, auth.password);
    const socket = await socketOf(site, 'digest');
    assert.equal(socket.made, `ws://127.0.0.1:${site.port}/open-socket`);
    assert.ok(socket.open, 'no WebSocket');
    assert.equal(site.handshakes.find((h) => h.path === '/open-socket')?.headers.authorization, undefined);
    assert.deepEqual(listeningSockets(shown.zelnory.pid), []);
    assert.equal(ownStderr(t, shown.zelnory), '');
  });

  // Two realms of one site, each behind its own login: the page of the first realm, opened
  // again after the second's login, still gets its WebSocket with its own login.
  test('each realm of a site keeps its own login', async (t) => {
    const logins = {
      a: { user: token('ua'), password: token('pa') },
      b: { user: token('ub'), password: token('pb') },
    };
    const site = await startProbeSite(null, {
      realms: Object.entries(logins).map(([realm, auth]) => ({ prefix: `/${realm}/`, realm, auth })),
    });
    const same = `ws://127.0.0.1:${site.port}`;
    site.plan = [{ label: 'a1', address: `${same}/a/ws1`, send: ['x'] }];
    const shown = await start(t, site, `${site.origin}/a/page`);
    const first = await answer(shown, logins.a.user, logins.a.password);
    const a1 = await socketOf(site, 'a1');
    assert.match(a1.made, relayed);
    assert.ok(a1.open, 'the first realm: no terminal');

    site.plan = [{ label: 'b1', address: `${same}/b/ws1`, send: ['x'] }];
    site.next = `${site.origin}/b/page`;
    await answer(shown, logins.b.user, logins.b.password, [first]);
    assert.ok((await socketOf(site, 'b1')).open, 'the second realm: no terminal');

    // the first realm again: the engine sends its login itself, and so must the relay
    site.plan = [{ label: 'a2', address: `${same}/a/ws2`, send: ['x'] }];
    site.next = `${site.origin}/a/again`;
    assert.ok((await socketOf(site, 'a2')).open, 'the first realm after the second: no terminal');
    const opened = (path) =>
      site.handshakes.filter((h) => h.path === path).map((h) => h.headers.authorization);
    assert.deepEqual(opened('/b/ws1'), [basicAuthorization(logins.b)]);
    // sent first with the login accepted last, then with its own realm's once the site named it
    assert.equal(opened('/a/ws2').at(-1), basicAuthorization(logins.a));
    assert.ok(opened('/a/ws2').length <= 2, JSON.stringify(opened('/a/ws2')));
    assert.equal(ownStderr(t, shown.zelnory), '');
  });

  // The engine names no site on a login question from an IPv6 address; the program finds it
  // from the page being loaded, and the terminal connects as anywhere else.
  test('a site at an IPv6 loopback address behind a login gets its WebSockets', async (t) => {
    const auth = { user: token('user'), password: token('password') };
    let site;
    try {
      site = await startProbeSite(auth, { host: '::1' });
    } catch (error) {
      t.skip(`no IPv6 loopback here: ${error.message}`);
      return;
    }
    site.plan = [{ label: 'six', address: `ws://${site.hostPort}/six`, send: ['x'] }];
    const shown = await start(t, site, `${site.origin}/page`);
    await answer(shown, auth.user, auth.password);
    const socket = await socketOf(site, 'six');
    assert.match(socket.made, relayed);
    assert.ok(socket.open, 'no terminal');
    assert.equal(site.handshakes.find((h) => h.path === '/six')?.headers.authorization, basicAuthorization(auth));
    assert.equal(site.handshakes.find((h) => h.path === '/six')?.headers.origin, site.origin);
    assert.equal(ownStderr(t, shown.zelnory), '');
  });

  // A login the site stops taking (its password changed): the relay's handshake is refused,
  // and the relay lets the login go, so the site's next page no longer gets a relay.
  test('a login the site refuses on a handshake is let go of', async (t) => {
    const auth = { user: token('user'), password: token('password') };
    const site = await startProbeSite(null, { realms: [{ prefix: '/t/', realm: 'term', auth }] });
    const same = `ws://127.0.0.1:${site.port}`;
    site.plan = [];
    const shown = await start(t, site, `${site.origin}/t/page`);
    await answer(shown, auth.user, auth.password);
    await poll(() => (listeningSockets(shown.zelnory.pid).length === 1 ? true : undefined), 'the relay to listen');
    auth.password = token('changed');
    site.plan = [{ label: 'refused', address: `${same}/t/ws` }];
    site.next = `${site.origin}/open-page`;
    const refused = await socketOf(site, 'refused');
    assert.match(refused.made, relayed);
    assert.equal(refused.open, false);
    site.plan = [{ label: 'after', address: `${same}/t/ws-after` }];
    site.next = `${site.origin}/open-page-2`;
    const after = await socketOf(site, 'after');
    assert.equal(after.made, `${same}/t/ws-after`);
    assert.equal(ownStderr(t, shown.zelnory), '');
  });
});
