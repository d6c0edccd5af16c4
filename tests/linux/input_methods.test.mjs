// What is typed reaches the shell exactly once and in order, whatever the keyboard and input
// method: the real ttyd runs `script`, which records every byte the page sent to the pty, and
// each case's bytes are read from there. Cases: GTK's own input (dead keys, Compose, a dead key
// before Return or a chord, keys a layout has directly, paste, the terminal's own keys), IBus's
// GTK module with no IBus running (Debian's default once ibus-gtk4 is installed), and IBus
// running: fast typing, Hangul, Cangjie. Each IBus case runs a daemon of its own with the test's
// own home and session bus, and a program of its own.
//
// Keys are typed as keysyms the layout has (xdotool remapping others is no person's way);
// every line starts with a comment mark "#<id>:" so that a quote an input method makes cannot
// leave bash waiting. Screenshots go to build/linux-tests/input_methods/.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startShown, startWorld, token, typeAddress } from './harness.mjs';
import { stopChild, track } from './processes.mjs';
import { mainWindow, poll } from './terminal.mjs';
import { startTtyd } from '../ttyd/ttyd.mjs';

const ESC = '\x1b';

// A shell behind `script`, which logs every byte it reads from its terminal, as ttyd wrote it.
function recordingShell() {
  const folder = mkdtempSync(join(tmpdir(), 'zelnory-ime-shell-'));
  const rc = join(folder, 'rc');
  writeFileSync(rc, "PS1='$ '\nHISTFILE=/dev/null\n");
  const log = join(folder, 'typed');
  return {
    command: ['script', '-q', '-f', '-I', log, '-c', `bash --noprofile --rcfile ${rc} -i`],
    bytes: () => {
      try {
        return readFileSync(log);
      } catch {
        return Buffer.alloc(0);
      }
    },
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
}

// An X keyboard layout for the test's display.
function useLayout(world, layout, variant = '', options = []) {
  const args = ['-display', world.display, '-layout', layout, '-variant', variant, '-option', ''];
  for (const option of options) args.push('-option', option);
  const result = spawnSync('setxkbmap', args, { timeout: 10_000 });
  if (result.status !== 0) throw new Error(`setxkbmap ${args.join(' ')}: ${result.stderr}`);
}

describe('typed text reaches the shell exactly once and in order', { timeout: 900_000 }, () => {
  let world;
  after(() => world?.stop());
  afterEach(() => world?.stopRuns());
  before(async () => {
    world = await startWorld();
  });

  // The program with a real ttyd over the recording shell; resolves once the shell has a prompt.
  async function openTerminal(t, env = {}) {
    const shell = recordingShell();
    t.after(() => shell.remove());
    const ttyd = await startTtyd(['-W', ...shell.command]);
    t.after(() => ttyd.stop());
    const shown = await startShown(world, undefined, env);
    t.after(() => shown.zelnory.stop());
    typeAddress(world, ttyd.url('/'));
    await ttyd.waitForLog(/started process, pid: \d+/, { timeout: 30_000 });
    await sleep(1_500); // the page's terminal takes the keyboard focus as it opens
    const terminal = { ...shown, shell, ttyd };
    // Types the keys after a comment mark, and resolves with the bytes after the mark up to and
    // with the line's end (a Return, or a Ctrl+C that ends it).
    terminal.line = async (keys, { ends = '\r' } = {}) => {
      const mark = `#${token('m').slice(2)}:`;
      world.xdotool('windowfocus', '--sync', mainWindow(world, terminal));
      world.type(mark);
      await keys();
      if (ends === '\r') world.key('Return');
      const start = () => shell.bytes().indexOf(mark);
      return poll(() => {
        const all = shell.bytes();
        const at = start();
        if (at < 0) return undefined;
        const rest = all.subarray(at + mark.length);
        const end = rest.findIndex((byte) => byte === 0x0d || byte === 0x03);
        return end < 0 ? undefined : rest.subarray(0, end + 1).toString('utf8');
      }, `the line after ${mark}`, 15_000).catch((error) => {
        world.screenshot(`line-${mark.slice(1, 9)}`);
        throw new Error(
          `${error.message}; the shell read ${JSON.stringify(shell.bytes().toString('utf8').slice(-200))}; ` +
            `the program wrote ${JSON.stringify(terminal.zelnory.stderr.slice(-1500))}`,
        );
      });
    };
    return terminal;
  }

  const keys = (...names) => () => world.key(...names);

  // The same keys, read back as the same bytes, with any of GTK's input methods that do not
  // need a daemon: its own, and IBus's module when no IBus runs.
  const deadKeyCases = [
    { name: 'a dead key, then e', keys: keys('dead_acute', 'e'), bytes: 'é\r' },
    {
      name: '"café naïve" with dead keys',
      keys: keys('c', 'a', 'f', 'dead_acute', 'e', 'space', 'n', 'a', 'dead_diaeresis', 'i', 'v', 'e'),
      bytes: 'café naïve\r',
    },
    { name: 'Compose o c, Compose C =', keys: keys('Multi_key', 'o', 'c', 'Multi_key', 'C', 'equal'), bytes: '©€\r' },
    { name: 'a dead key, then Return: the accent, then Return', keys: async () => world.key('dead_acute'), bytes: '´\r' },
    {
      name: 'a dead key, then Ctrl+C: the accent, then Ctrl+C',
      keys: keys('dead_acute', 'ctrl+c'),
      bytes: '´\x03',
      ends: '\x03',
    },
  ];

  // `after`: what is done once each line is read (an engine switched back, for the next mark)
  async function typeCases(t, terminal, cases, { after: afterLine } = {}) {
    const seen = [];
    for (const c of cases) {
      const got = await terminal.line(c.keys, { ends: c.ends ?? '\r' });
      seen.push({ name: c.name, got, expected: c.bytes });
      if (afterLine) await afterLine();
    }
    t.diagnostic(JSON.stringify(seen));
    for (const { name, got, expected } of seen) assert.equal(got, expected, name);
  }

  test("GTK's own input: dead keys, Compose, a layout's own keys, paste and the terminal's keys", async (t) => {
    useLayout(world, 'us', 'intl', ['compose:ralt']);
    const terminal = await openTerminal(t, { GTK_IM_MODULE: 'gtk-im-context-simple' });
    const clipboard = 'ü€日本 café';
    // xclip stays behind to serve the clipboard: none of its output is waited for
    spawnSync('xclip', ['-selection', 'clipboard'], {
      input: clipboard,
      env: { DISPLAY: world.display },
      stdio: ['pipe', 'ignore', 'ignore'],
      timeout: 10_000,
    });
    await typeCases(t, terminal, [
      ...deadKeyCases,
      // a plain keyboard: what the terminal makes of its own keys is untouched
      { name: 'Left, Alt+b, Ctrl+A', keys: keys('a', 'b', 'Left', 'alt+b', 'ctrl+a'), bytes: `ab${ESC}[D${ESC}b\x01\r` },
      { name: 'Ctrl+C alone', keys: keys('ctrl+c'), bytes: '\x03', ends: '\x03' },
      { name: 'a paste (Shift+Insert)', keys: keys('shift+Insert'), bytes: `${ESC}[200~${clipboard}${ESC}[201~\r` },
    ]);
    // keys a layout has directly
    useLayout(world, 'de');
    await sleep(500);
    await typeCases(t, terminal, [
      { name: 'ü ö ä ß on a German layout', keys: keys('udiaeresis', 'odiaeresis', 'adiaeresis', 'ssharp'), bytes: 'üöäß\r' },
    ]);
    useLayout(world, 'us');
  });

  // Debian's default once ibus-gtk4 is installed: GTK takes IBus's module, which, with no IBus
  // running, composes dead keys itself and commits on its own.
  test("IBus's GTK module with no IBus running: dead keys and Compose", async (t) => {
    useLayout(world, 'us', 'intl', ['compose:ralt']);
    const terminal = await openTerminal(t, { GTK_IM_MODULE: 'ibus' });
    await typeCases(t, terminal, deadKeyCases);
    useLayout(world, 'us');
  });

  // IBus as GNOME runs it on X11: every key goes through the daemon first. The address and each
  // line's mark are typed with the plain English engine; the case's engine then takes the keys.
  const english = 'xkb:us::eng';
  async function openWithIbus(t, settings = []) {
    useLayout(world, 'us');
    const ibus = await startIbus(world, { engine: english, settings });
    t.after(() => ibus.stop());
    const terminal = await openTerminal(t, {
      DBUS_SESSION_BUS_ADDRESS: ibus.env.DBUS_SESSION_BUS_ADDRESS,
      XDG_RUNTIME_DIR: ibus.env.XDG_RUNTIME_DIR,
    });
    const through = (engine, ...names) => async () => {
      await ibus.use(engine);
      world.key(...names);
    };
    return { terminal, through, back: () => ibus.use(english) };
  }

  test('IBus running: keys typed quickly arrive in order, and none is lost', async (t) => {
    const { terminal } = await openWithIbus(t);
    const text = 'the quick brown fox 0123456789';
    await typeCases(t, terminal, [{ name: 'typed quickly', keys: async () => world.type(text), bytes: `${text}\r` }]);
    assert.doesNotMatch(terminal.zelnory.stderr, /CRITICAL/);
  });

  test('IBus with Hangul: each syllable once, the space between words, and the Return after', async (t) => {
    const { terminal, through, back } = await openWithIbus(t, [
      ['org.freedesktop.ibus.engine.hangul', 'initial-input-mode', 'hangul'],
    ]);
    await typeCases(t, terminal, [
      { name: 'gksrmf, then Return', keys: through('hangul', 'g', 'k', 's', 'r', 'm', 'f'), bytes: '\uD55C\uAE00\r' },
      {
        name: 'dkssud gktpdy',
        keys: through('hangul', 'd', 'k', 's', 's', 'u', 'd', 'space', 'g', 'k', 't', 'p', 'd', 'y'),
        bytes: '\uC548\uB155 \uD558\uC138\uC694\r',
      },
    ], { after: back });
  });

  test('IBus with Cangjie: a character chosen from its code', async (t) => {
    const { terminal, through, back } = await openWithIbus(t);
    await typeCases(t, terminal, [
      { name: 'a, space', keys: through('table:cangjie5', 'a', 'space'), bytes: '\u65E5\r' },
      { name: 'a b, space', keys: through('table:cangjie5', 'a', 'b', 'space'), bytes: '\u660E\r' },
    ], { after: back });
  });
});

// IBus as a desktop runs it: a daemon of the test's own, with the test's home and a session bus
// started with that home (so that its settings land there, not in the runner's), on the test's
// display. `engine`: the engine to switch to; `settings`: gsettings to set first.
async function startIbus(world, { engine, settings }) {
  const runtime = mkdtempSync(join(world.root, 'ibus-runtime-'));
  const env = { ...world.env, XDG_RUNTIME_DIR: runtime };
  const { startSessionBus } = await import('./display.mjs');
  const bus = await startSessionBus(runtime, env);
  env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  const tool = (command, args, timeout = 10_000) => spawnSync(command, args, { env, timeout, encoding: 'utf8' });
  for (const [schema, key, value] of settings) {
    const set = tool('gsettings', ['set', schema, key, value]);
    if (set.status !== 0) throw new Error(`gsettings set ${schema} ${key} ${value}: ${set.stderr}`);
  }
  const daemon = track(spawn('ibus-daemon', ['--replace', '--panel=disable'], { env, stdio: 'ignore' }));
  // `ibus engine NAME` exits 1 for some engines though it set them: its word is `ibus engine`
  const use = (name) =>
    poll(() => {
      tool('ibus', ['engine', name]);
      return tool('ibus', ['engine']).stdout.trim() === name ? true : undefined;
    }, `IBus's engine to be ${name}`, 30_000);
  const stop = async () => {
    await stopChild(daemon);
    await bus.stop();
  };
  try {
    await poll(() => (tool('ibus', ['list-engine']).status === 0 ? true : undefined), 'IBus to answer', 30_000);
    await use(engine);
  } catch (error) {
    await stop();
    throw error;
  }
  return { env, stop, use };
}
