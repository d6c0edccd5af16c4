// A terminal in the program's window, driven as a person would: the shell behind the server
// (a bash whose every command line lands in a history file), typing a command until the shell
// has it, the login dialog, and the window the keys go to.

import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

// Polls until `probe` returns something other than undefined.
export async function poll(probe, what, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// The shell: `command` starts it; history() is what it ran, file(name) what it wrote there.
export function makeShellFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'zelnory-login-shell-'));
  const rc = join(folder, 'rc');
  writeFileSync(
    rc,
    [
      "PS1='$ '",
      `HISTFILE=${join(folder, 'history')}`,
      'HISTSIZE=1000',
      'HISTCONTROL=',
      'HISTIGNORE=',
      "PROMPT_COMMAND='history -a'",
      `echo $$ >> ${join(folder, 'started')}`,
      '',
    ].join('\n'),
  );
  return {
    folder,
    command: ['bash', '--noprofile', '--rcfile', rc, '-i'],
    history() {
      try {
        return readFileSync(join(folder, 'history'), 'utf8').split('\n').filter(Boolean);
      } catch {
        return [];
      }
    },
    // how many shells have started
    starts() {
      try {
        return readFileSync(join(folder, 'started'), 'utf8').split('\n').filter(Boolean).length;
      } catch {
        return 0;
      }
    },
    file(name) {
      try {
        return readFileSync(join(folder, name), 'utf8');
      } catch {
        return undefined;
      }
    },
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
}

// The main window's id. The one found at start may not be the window that stayed (seen in the
// sanitizer build), and the page has renamed the window since: then it is found by its process.
export function mainWindow(world, { windowId, zelnory }) {
  if (zelnory.exited) throw new Error(`zelnory exited: ${zelnory.describeExit()}`);
  try {
    world.xdotool('getwindowname', String(windowId));
    return String(windowId);
  } catch {
    return world.xdotool('search', '--onlyvisible', '--pid', String(zelnory.pid)).trim().split('\n')[0];
  }
}

// Types `line` and Return into the terminal until the shell has it in its history (keys typed
// before the web view has the keyboard focus again are lost).
export async function runInShell(world, shell, line, opened) {
  for (let attempt = 1; ; attempt++) {
    const seen = shell.history().length;
    world.xdotool('windowfocus', '--sync', mainWindow(world, opened));
    world.type(line);
    world.key('Return');
    try {
      await poll(() => (shell.history().slice(seen).includes(line) ? true : undefined), `"${line}" in the shell`, 5_000);
      return;
    } catch (error) {
      if (attempt === 4) throw error;
      world.key('ctrl+u');
    }
  }
}

export const authTitle = 'Authentication Required';
export const certificateTitle = 'Untrusted Certificate';

// A dialog of the program titled `title`, once it holds the keyboard focus; its id.
export async function waitForFocusedDialog(world, title, zelnory, windowId, { except = [] } = {}) {
  const dialog = await world.waitForShownTitled(title, { except: [windowId, ...except], run: zelnory });
  await poll(
    async () => ((await world.x11.isWithin(await world.x11.inputFocus(), dialog)) ? true : undefined),
    `the keyboard focus to move to "${title}"`,
  );
  return dialog;
}

export function logIn(world, user, password) {
  world.type(user);
  world.key('Tab');
  world.type(password);
  world.key('Return');
}

// Pixels of the window that are exactly `colour`.
export async function countColour(world, { geometry }, colour) {
  const rows = await world.x11.pixels(geometry.x, geometry.y, geometry.width, geometry.height);
  return rows.flat().filter(([r, g, b]) => r === colour[0] && g === colour[1] && b === colour[2]).length;
}
