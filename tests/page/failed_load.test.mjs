// The Linux host's page for a failed load, in a real Chromium engine, served by the real
// page-origin handler: what it shows of the address and the engine's words (as text, whatever
// they hold), where its two buttons lead, and which one has the keyboard focus.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { navigationOf, startSession } from './harness.mjs';

const failedPage = (address, reason) =>
  `http://zelnory.localhost/failed.html?address=${encodeURIComponent(address)}&reason=${encodeURIComponent(reason)}`;

describe('failed-load page', { timeout: 120_000 }, () => {
  let session;
  before(async () => {
    session = await startSession();
  }, { timeout: 60_000 });
  after(async () => {
    await session?.close();
  }, { timeout: 60_000 });

  async function open(t, address, reason, pageAddress = failedPage(address, reason)) {
    const page = await session.context.newPage();
    t.after(() => page.close());
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(pageAddress);
    await page.waitForLoadState('load');
    return { page, errors };
  }

  const shown = (page) =>
    page.evaluate(() => ({
      heading: document.querySelector('h1').textContent,
      address: document.getElementById('address').textContent,
      reason: document.getElementById('reason').textContent,
      elements: document.querySelectorAll('#failed *').length,
      focused: document.activeElement?.id ?? null,
      tryAgainDisabled: document.getElementById('try-again').disabled,
      buttons: [...document.querySelectorAll('button')].map((button) => button.textContent),
      hit: window.hit ?? null,
      colours: {
        background: getComputedStyle(document.documentElement).backgroundColor,
        heading: getComputedStyle(document.querySelector('h1')).color,
        reason: getComputedStyle(document.getElementById('reason')).color,
        font: getComputedStyle(document.body).fontFamily,
      },
    }));

  test('markup in the address or the reason is shown as text and runs nothing', async (t) => {
    const address = 'http://127.0.0.1:9/<img src=x onerror="window.hit=1">?a=1&reason=forged#x';
    const reason = '<script>window.hit=2</script><b>Could not connect</b> & "more" 100%';
    const { page, errors } = await open(t, address, reason);
    const seen = await shown(page);
    assert.equal(seen.address, address);
    assert.equal(seen.reason, reason);
    assert.equal(seen.elements, 6); // the heading, two paragraphs, the button row and its two buttons
    assert.equal(seen.hit, null);
    assert.deepEqual(seen.buttons, ['Try again', 'Back to the launcher']);
    // the launcher's look: its dark background, light text, its font
    assert.equal(seen.colours.background, 'rgb(27, 38, 54)');
    assert.equal(seen.colours.heading, 'rgb(255, 255, 255)');
    assert.equal(seen.colours.reason, 'rgb(214, 221, 232)');
    assert.match(seen.colours.font, /^Nunito,/);
    assert.deepEqual(errors, []);
  });

  test('Try again has the focus and opens the same address; Back opens the launcher with it', async (t) => {
    const address = session.target.url('/tried?x=1&y=%20z');
    const { page } = await open(t, address, 'Could not connect: Connection refused');
    assert.equal((await shown(page)).focused, 'try-again');
    const again = await navigationOf(page, () => page.keyboard.press('Enter'));
    assert.equal(again.requested, address);

    await page.goto(failedPage(address, 'Could not connect'));
    await page.keyboard.press('Tab');
    const back = await navigationOf(page, () => page.keyboard.press('Enter'));
    const launcher = new URL(back.committed); // a request carries no fragment
    assert.equal(`${launcher.origin}${launcher.pathname}`, 'http://zelnory.localhost/');
    assert.ok(launcher.hash.startsWith('#address='));
    assert.equal(decodeURIComponent(launcher.hash.slice('#address='.length)), address);
  });

  test('an address that is not a web address is not opened again', async (t) => {
    for (const address of ['javascript:window.hit=3', 'file:///etc/passwd', 'not an address']) {
      const { page } = await open(t, address, 'failed');
      const seen = await shown(page);
      assert.equal(seen.tryAgainDisabled, true, address);
      assert.equal(seen.focused, 'back', address);
      await page.click('#try-again', { force: true });
      await page.waitForTimeout(200);
      assert.equal(page.url(), failedPage(address, 'failed'), address);
      assert.equal(await page.evaluate(() => window.hit ?? null), null, address);
    }
  });

  // The same page says that the page open stopped when its address carries the mark, and
  // leads on the same way.
  test('with the stopped mark, the heading says the page stopped; the buttons are the same', async (t) => {
    const address = session.target.url('/terminal');
    const reason = 'The process that ran it ended: it crashed, or the system ended it.';
    const plain = await open(t, address, reason);
    assert.equal((await shown(plain.page)).heading, 'The page could not be opened');
    const stopped = await open(t, address, reason, failedPage(address, reason).replace('?', '?stopped&'));
    const seen = await shown(stopped.page);
    assert.equal(seen.heading, 'The page stopped unexpectedly');
    assert.equal(seen.address, address);
    assert.equal(seen.reason, reason);
    assert.equal(seen.focused, 'try-again');
    assert.deepEqual(seen.buttons, ['Try again', 'Back to the launcher']);
    const again = await navigationOf(stopped.page, () => stopped.page.keyboard.press('Enter'));
    assert.equal(again.requested, address);
    assert.deepEqual(stopped.errors, []);
  });
});
