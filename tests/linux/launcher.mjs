// The launcher page as the window shows it, and what a person does with it: wait until it is
// all there, type an address into it, and watch the window's pixels change.

import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

import { hex, near } from './screenshots.mjs';

export const launcherBackground = [0x1b, 0x26, 0x36];
export const isLight = ([r, g, b]) => r >= 200 && g >= 200 && b >= 200;

// Points of the launcher page, relative to the window: the prompt area away from the prompt's
// text, the address field right of its text, and a box around the centred prompt.
export const promptArea = { x: 200, y: 500 };
export const addressField = { x: 600, y: 20 };
export const promptBox = { x: 600, y: 370, width: 400, height: 60 };

export async function launcherLooks(world, geometry) {
  const at = (point) => world.x11.pixel(geometry.x + point.x, geometry.y + point.y);
  const box = await world.x11.pixels(
    geometry.x + promptBox.x,
    geometry.y + promptBox.y,
    promptBox.width,
    promptBox.height,
  );
  return {
    background: await at(promptArea),
    field: await at(addressField),
    promptPixels: box.flat().filter(isLight).length,
  };
}

export const launcherComplete = (looks) =>
  near(looks.background, launcherBackground) && isLight(looks.field) && looks.promptPixels > 0;

// Waits until the window shows the whole launcher page.
export async function waitForLauncher(world, geometry, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const looks = await launcherLooks(world, geometry);
    if (launcherComplete(looks)) return;
    if (Date.now() > deadline) throw new Error(`the launcher never showed completely: ${JSON.stringify(looks)}`);
    await sleep(20);
  }
}

// Starts the program and waits until its window shows the whole launcher.
export async function startShown(world, binary, env) {
  const zelnory = world.start(binary, env);
  const windowId = await world.waitForWindow({ run: zelnory, timeout: 60_000 });
  const geometry = await world.x11.geometry(windowId);
  await waitForLauncher(world, geometry);
  return { zelnory, windowId, geometry };
}

// What a person does: the keys go to whichever window has the keyboard focus, the pointer
// is out of the way, nothing is clicked.
export function typeAddress(world, address, { screenshot } = {}) {
  world.parkPointer();
  world.key('ctrl+a');
  world.type(address);
  if (screenshot) world.screenshot(screenshot);
  world.key('Return');
}

// Polls the screen until `done` holds for the window's pixel at `point`.
export async function waitForPixel(world, geometry, point, done, what, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await world.x11.pixel(geometry.x + point.x, geometry.y + point.y);
    if (done(last)) return last;
    await sleep(50);
  }
  throw new Error(`${what}: pixel (${point.x}, ${point.y}) of the window is still ${hex(last)}`);
}

// The failed-load page: the launcher's dark background without its address bar, light text
// in the middle, and two buttons of their own colour.
export const failedButtonColour = [0x2c, 0x3d, 0x56];
export const failedPageText = { x: 240, y: 250, width: 800, height: 300 };

export async function failedPageLooks(world, geometry) {
  const at = (point) => world.x11.pixel(geometry.x + point.x, geometry.y + point.y);
  const box = (
    await world.x11.pixels(
      geometry.x + failedPageText.x,
      geometry.y + failedPageText.y,
      failedPageText.width,
      failedPageText.height,
    )
  ).flat();
  return {
    background: await at(promptArea),
    top: await at(addressField),
    lightPixels: box.filter(isLight).length,
    buttonPixels: box.filter((pixel) => near(pixel, failedButtonColour, 2)).length,
  };
}

export const failedPageComplete = (looks) =>
  near(looks.background, launcherBackground) &&
  near(looks.top, launcherBackground) &&
  looks.lightPixels > 500 &&
  looks.buttonPixels > 1000;

// Waits until the window shows the failed-load page, readable.
export async function waitForFailedPage(world, geometry, timeout = 30_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const looks = await failedPageLooks(world, geometry);
    if (failedPageComplete(looks)) return looks;
    if (Date.now() > deadline) throw new Error(`the failed-load page never showed: ${JSON.stringify(looks)}`);
    await sleep(50);
  }
}

// The centres of the failed-load page's two buttons, left to right ("Try again", "Back to the
// launcher"), found by their colour on a row near the top of the button band, above their text.
export async function failedPageButtons(world, geometry) {
  const rows = await world.x11.pixels(
    geometry.x + failedPageText.x,
    geometry.y + failedPageText.y,
    failedPageText.width,
    failedPageText.height,
  );
  const hits = [];
  rows.forEach((row, y) => row.forEach((pixel, x) => near(pixel, failedButtonColour, 2) && hits.push({ x, y })));
  if (hits.length === 0) throw new Error('no button on the failed-load page');
  const top = Math.min(...hits.map((hit) => hit.y));
  const row = top + 3;
  const xs = [...new Set(hits.filter((hit) => hit.y === row).map((hit) => hit.x))].sort((a, b) => a - b);
  const spans = [];
  for (const x of xs) {
    const last = spans.at(-1);
    if (last && x - last.to <= 8) last.to = x;
    else spans.push({ from: x, to: x });
  }
  if (spans.length !== 2) throw new Error(`expected two buttons, found ${JSON.stringify(spans)}`);
  return spans.map((span) => ({
    x: failedPageText.x + Math.round((span.from + span.to) / 2),
    y: failedPageText.y + row + 12,
  }));
}

// The page's text as a user copies it: select all, copy (the page has the keyboard focus).
export function pageText(world) {
  world.key('ctrl+a');
  world.key('ctrl+c');
  const text = execFileSync('xclip', ['-o', '-selection', 'clipboard'], {
    env: { DISPLAY: world.display },
    timeout: 5_000,
  }).toString();
  world.xdotool('mousemove', '1919', '1079', 'click', '1'); // drop the selection, off the window
  return text;
}
