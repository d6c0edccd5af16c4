// The launcher page in a real Chromium engine, served by the real page-origin handler:
// start-up state, the ways to run Go, the address normalisation, refused addresses, what is
// requested and how the page looks.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  defaultServer,
  engineHref,
  launcherUrl,
  navigationOf,
  openLauncher,
  recordNavigations,
  repoRoot,
  startSession,
} from './harness.mjs';

// What the launcher is made of, and the two scripts the shell inserts into its document.
const expectedFiles = {
  '/': 'text/html; charset=utf-8',
  '/assets/index.a6808af9.js': 'text/javascript; charset=utf-8',
  '/assets/index.029a0f7f.css': 'text/css; charset=utf-8',
  '/assets/nunito-v16-latin-regular.06f3af3f.woff2': 'font/woff2',
  '/zelnory/bridge.js': 'text/javascript; charset=utf-8',
  '/zelnory/runtime.js': 'text/javascript; charset=utf-8',
};

// Field text written so that invisible characters show in test names.
function show(text) {
  if (text === null) return 'the default address, untouched';
  const visible = text.replace(
    /[^\x21-\x7e ]/g,
    (c) => `<U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}>`,
  );
  return `"${visible}"`;
}

async function settled(page) {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForLoadState('networkidle');
}

describe('launcher page', { timeout: 180_000 }, () => {
  let session;
  before(async () => {
    session = await startSession();
  }, { timeout: 60_000 });
  after(async () => {
    await session?.close();
  }, { timeout: 60_000 });

  // Each test gets a tab of its own, closed when the test ends.
  async function launcher(t) {
    const opened = await openLauncher(session);
    t.after(() => opened.page.close());
    return opened;
  }

  test('opens with the default address in the focused field, a Go button and the prompt', async (t) => {
    const { page } = await launcher(t);
    const state = await page.evaluate(() => {
      const input = document.getElementById('url-input');
      return {
        title: document.title,
        layout: [...document.getElementById('app').children].map((element) => [
          element.id,
          [...element.children].map((child) => child.id),
        ]),
        focused: document.activeElement?.id,
        value: input.value,
        type: input.type,
        autocomplete: input.getAttribute('autocomplete'),
        button: document.getElementById('go-button').textContent.trim(),
        prompt: document.getElementById('browser-area').textContent.trim(),
      };
    });
    assert.deepEqual(state, {
      title: 'Zelnory',
      layout: [
        ['toolbar', ['url-input', 'go-button']],
        ['browser-area', []],
      ],
      focused: 'url-input',
      value: defaultServer,
      type: 'text',
      autocomplete: 'off',
      button: 'Go',
      prompt: 'Input your ttyd url then GO',
    });
  });

  test('gets its files with their content types and draws the prompt in Nunito', async (t) => {
    const { page, log } = await launcher(t);
    await settled(page);

    const served = Object.fromEntries(
      log.responses.map((response) => [
        new URL(response.url()).pathname,
        `${response.status()} ${response.headers()['content-type']}`,
      ]),
    );
    const expected = Object.fromEntries(
      Object.entries(expectedFiles).map(([path, type]) => [path, `200 ${type}`]),
    );
    assert.deepEqual(served, expected);

    const faces = await page.evaluate(() =>
      [...document.fonts].map((face) => `${face.family} ${face.style} ${face.weight} ${face.status}`),
    );
    assert.deepEqual(faces, ['Nunito normal 400 loaded']);

    // Which font the engine really drew each element with. The field and the button keep the
    // engine's own form-control font.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument');
    const drawnWith = async (selector) => {
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      return fonts.map((font) => font.familyName);
    };
    assert.deepEqual(await drawnWith('#browser-area'), ['Nunito']);
    assert.ok(!(await drawnWith('#url-input')).includes('Nunito'));
    assert.ok(!(await drawnWith('#go-button')).includes('Nunito'));
    await cdp.detach();
  });

  test('before Go asks for nothing but its files and the shell scripts, all on the page origin', async (t) => {
    const interceptedBefore = session.intercepted.length;
    const targetBefore = session.target.requests.length;
    const { page, log } = await launcher(t);
    await settled(page);

    assert.deepEqual(
      [...log.requests].sort(),
      Object.keys(expectedFiles)
        .map((path) => new URL(path, launcherUrl).href)
        .sort(),
    );
    // The browser may ask for a favicon of its own accord; that too stays on the page origin.
    for (const probe of log.faviconProbes) assert.equal(probe, new URL('/favicon.ico', launcherUrl).href);
    assert.deepEqual(session.intercepted.slice(interceptedBefore), []);
    assert.deepEqual(session.target.requests.slice(targetBefore), []);
  });

  test('the shell scripts do no harm where there is no host bridge', async (t) => {
    const { page, log } = await launcher(t);
    await settled(page);

    const shell = await page.evaluate(() => {
      const zelnory = window.zelnory;
      const outcome = {
        postMessage: typeof zelnory?.postMessage,
        bindings: JSON.stringify(zelnory?.bindings),
      };
      outcome.returned = String(zelnory.postMessage('x'));
      zelnory.window.startMove();
      zelnory.window.startResize('left');
      return outcome;
    });
    assert.deepEqual(shell, { postMessage: 'function', bindings: '{}', returned: 'undefined' });

    // The runtime script watches every mouse press; the page must still take input.
    await page.click('#browser-area');
    await page.click('#url-input');
    await page.keyboard.press('Control+A');
    const address = session.target.url('/after-shell-scripts');
    await page.keyboard.type(address);
    const { committed } = await navigationOf(page, () => page.keyboard.press('Enter'));
    assert.equal(committed, address);

    assert.deepEqual(log.pageErrors, []);
    assert.deepEqual(log.consoleErrors, []);
  });

  test('Go runs from Enter with any modifier, a click and the focused button', async (t) => {
    const focusButtonThen = (key) => async (page) => {
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'go-button');
      await page.keyboard.press(key);
    };
    const triggers = [
      ['enter', 'Enter in the field', (page) => page.keyboard.press('Enter')],
      ['shift-enter', 'Shift+Enter in the field', (page) => page.keyboard.press('Shift+Enter')],
      ['control-enter', 'Control+Enter in the field', (page) => page.keyboard.press('Control+Enter')],
      ['alt-enter', 'Alt+Enter in the field', (page) => page.keyboard.press('Alt+Enter')],
      ['click', 'a click on Go', (page) => page.click('#go-button')],
      ['button-enter', 'Enter on the focused Go button', focusButtonThen('Enter')],
      ['button-space', 'Space on the focused Go button', focusButtonThen('Space')],
    ];
    for (const [slug, name, trigger] of triggers) {
      await t.test(name, async (t) => {
        const { page } = await launcher(t);
        const started = await recordNavigations(page);
        const path = `/landing/${slug}`;
        const address = session.target.url(path);

        // Typed key by key into the field as it is focused at load: no key but Enter acts.
        await page.keyboard.press('Control+A');
        await page.keyboard.type(address);
        assert.equal(await page.inputValue('#url-input'), address);
        assert.deepEqual(await started(), []);

        const { committed } = await navigationOf(page, () => trigger(page));
        assert.equal(committed, address);
        assert.ok(
          session.target.requests.includes(`GET ${path}`),
          `target server saw ${JSON.stringify(session.target.requests)}`,
        );

        // The navigation adds a history entry: Back returns to the launcher.
        await page.goBack();
        assert.equal(page.url(), launcherUrl);
      });
    }
  });

  test('normalises the field text into the address it navigates to', async (t) => {
    // `assigned` is what the page must hand to the location; the engine's own reading of it is
    // what the navigation request has to show. Rows with a scheme other than lower-case
    // http:// or https:// would come out differently from any looser prefix test.
    const rows = [
      { text: null, assigned: defaultServer },
      { text: '  10.0.0.7:7681 ', assigned: 'https://10.0.0.7:7681' },
      { text: 'http://10.0.0.7:7681/', assigned: 'http://10.0.0.7:7681/' },
      { text: 'https://10.0.0.7:7681/ws/', assigned: 'https://10.0.0.7:7681/ws/' },
      { text: 'HTTP://host', assigned: 'https://HTTP://host' },
      { text: 'http:/10.0.0.7:7681', assigned: 'https://http:/10.0.0.7:7681' },
      { text: 'ws://host/ws', assigned: 'https://ws://host/ws' },
      { text: 'file:///C:/x', assigned: 'https://file:///C:/x' },
      // No escaping or unescaping by the page: the engine keeps valid %-escapes as they are.
      { text: '10.0.0.7:7681/%41%7e?q=a%20b', assigned: 'https://10.0.0.7:7681/%41%7e?q=a%20b' },
      { text: '\thttp://10.0.0.7:7681/', assigned: 'http://10.0.0.7:7681/' },
      { text: '\u00a0http://10.0.0.7:7681/\u00a0', assigned: 'http://10.0.0.7:7681/' },
      { text: '\ufeffhttp://10.0.0.7:7681/term\u3000', assigned: 'http://10.0.0.7:7681/term' },
      {
        text: '\v\f \u1680\u2000\u200a\u202f\u205fhttp://10.0.0.7:7681/term\u2028\u2029\u2005\u00a0\t',
        assigned: 'http://10.0.0.7:7681/term',
      },
      {
        text: 'https://10.0.0.7:7681/a\u00a0b\u3000c d',
        assigned: 'https://10.0.0.7:7681/a\u00a0b\u3000c d',
      },
      // Blanks outside the host: in the user part (the host follows the last "@"), and after a
      // backslash, which ends the authority of an http(s) address.
      { text: 'https://a b@host/', assigned: 'https://a b@host/' },
      { text: 'https://a@b c@host/', assigned: 'https://a@b c@host/' },
      { text: 'https://host\\a b', assigned: 'https://host\\a b' },
      { text: 'https://a\\b c@host/', assigned: 'https://a\\b c@host/' },
      // The parser drops a tab inside the host, and IDNA drops U+FEFF.
      { text: 'https://ho\tst/', assigned: 'https://ho\tst/' },
      { text: 'https://ho\ufeffst/', assigned: 'https://ho\ufeffst/' },
    ];
    for (const { text, assigned } of rows) {
      await t.test(show(text), async (t) => {
        const { page } = await launcher(t);
        const expected = await engineHref(page, assigned);
        assert.notEqual(expected, null, `the engine refuses ${show(assigned)}`);
        if (text !== null) {
          await page.fill('#url-input', text);
          assert.equal(await page.inputValue('#url-input'), text);
        }

        const { requested, committed } = await navigationOf(page, () => page.keyboard.press('Enter'));
        assert.equal(requested, expected);
        assert.equal(committed, expected);
      });
    }
  });

  test('a refused address leaves the page and the field as they were', async (t) => {
    // what each would hand to the location is not a valid URL
    const texts = [
      '',
      '   ',
      '\t\u00a0\u3000\ufeff',
      '10.0.0.7:76810',
      '[::1',
      // The URL standard refuses a blank in a host name; Chromium would escape it and open
      // an address nobody meant, so the page refuses it itself.
      'my host',
      ' https://my host:7681/ws ',
      // slashes after the scheme are skipped, so this host is "my host"
      'https:///my host/',
      // a blank after the last "@" is in the host
      'https://a@b c/',
      // white space that a host cannot hold, or that IDNA maps to a blank or refuses
      ...[0x0b, 0x0c, 0xa0, 0x1680, 0x2000, 0x2005, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000].map(
        (code) => `https://ho${String.fromCodePoint(code)}st/`,
      ),
    ];
    for (const [index, text] of texts.entries()) {
      await t.test(show(text), async (t) => {
        const { page, log } = await launcher(t);
        await settled(page);
        const interceptedBefore = session.intercepted.length;
        const requestsBefore = log.requests.length;
        const started = await recordNavigations(page);
        await page.fill('#url-input', text);

        await page.keyboard.press('Enter');
        await page.click('#go-button');
        assert.deepEqual(await started(), [], 'no navigation may start');
        assert.equal(page.url(), launcherUrl);
        assert.equal(await page.inputValue('#url-input'), text);
        assert.deepEqual(log.requests.slice(requestsBefore), []);
        assert.deepEqual(session.intercepted.slice(interceptedBefore), []);

        // A corrected text works at once, and it is the first thing requested since.
        const address = session.target.url(`/corrected/${index}`);
        await page.fill('#url-input', address);
        const { requested, committed } = await navigationOf(page, () => page.keyboard.press('Enter'));
        assert.equal(requested, address);
        assert.equal(committed, address);
        assert.equal(log.requests[requestsBefore], address);
      });
    }
  });

  test('looks right: dark page, toolbar with a grey line, wide field, centred prompt', async (t) => {
    const { page } = await launcher(t);
    await settled(page);
    const shots = join(repoRoot, 'build/page-tests');
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, 'launcher.png') });

    for (const size of [
      { width: 1280, height: 720 },
      { width: 480, height: 320 },
    ]) {
      await t.test(`${size.width}x${size.height}`, async () => {
        await page.setViewportSize(size);
        const look = await page.evaluate(() => {
          const style = (element) => getComputedStyle(element);
          const byId = (id) => document.getElementById(id);
          const box = (id) => byId(id).getBoundingClientRect();
          const text = document.createRange();
          text.selectNodeContents(byId('browser-area'));
          const prompt = text.getBoundingClientRect();
          return {
            background: style(document.documentElement).backgroundColor,
            colour: style(byId('browser-area')).color,
            line: style(byId('toolbar')).borderBottom,
            toolbar: [style(byId('toolbar')).padding, style(byId('toolbar')).gap],
            field: [style(byId('url-input')).fontSize, style(byId('url-input')).padding],
            buttonPadding: style(byId('go-button')).padding,
            area: [
              style(byId('browser-area')).display,
              style(byId('browser-area')).alignItems,
              style(byId('browser-area')).justifyContent,
            ],
            width: innerWidth,
            height: innerHeight,
            scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
            fieldBox: box('url-input'),
            buttonBox: box('go-button'),
            toolbarBox: box('toolbar'),
            areaBox: box('browser-area'),
            promptCentre: [prompt.left + prompt.width / 2, prompt.top + prompt.height / 2],
          };
        });

        assert.deepEqual(
          {
            background: look.background,
            colour: look.colour,
            line: look.line,
            toolbar: look.toolbar,
            field: look.field,
            buttonPadding: look.buttonPadding,
            area: look.area,
          },
          {
            background: 'rgb(27, 38, 54)',
            colour: 'rgb(255, 255, 255)',
            line: '1px solid rgb(204, 204, 204)',
            toolbar: ['4px', '4px'],
            field: ['14px', '6px 8px'],
            buttonPadding: '6px 12px',
            area: ['flex', 'center', 'center'],
          },
        );

        const near = (actual, expected, what) =>
          assert.ok(Math.abs(actual - expected) <= 1, `${what}: ${actual}, expected about ${expected}`);
        // The field takes all the width the button leaves: 4 px padding, 4 px gap, 4 px padding.
        near(look.fieldBox.left, 4, 'field left');
        near(look.fieldBox.width, look.width - 12 - look.buttonBox.width, 'field width');
        near(look.buttonBox.right, look.width - 4, 'button right');
        // The prompt area fills the rest of the window and centres its text both ways.
        near(look.areaBox.top, look.toolbarBox.bottom, 'prompt area top');
        near(look.areaBox.bottom, look.height, 'prompt area bottom');
        near(look.promptCentre[0], look.width / 2, 'prompt centre x');
        near(look.promptCentre[1], (look.areaBox.top + look.areaBox.bottom) / 2, 'prompt centre y');
        // No scroll bars.
        assert.ok(look.scroll[0] <= look.width && look.scroll[1] <= look.height, `scroll size ${look.scroll}`);
      });
    }
  });
});
