// Shared set-up of the Linux end-to-end tests: a private X server (Xvfb) and session bus, a
// loopback web server standing in for a ttyd server, a temporary home per test, and the
// zelnory executable started in that world, with its window read and driven through X.
//
// Nothing leaves the machine: the web server listens on 127.0.0.1 only, and every address the
// tests type is on it. Every process started here is killed when its test ends (and, as a last
// resort, when the test process exits); every wait is bounded.
//
// This file only gathers what the test files use; each part lives in a module of its own:
//   processes.mjs   children tracked and killed at exit, tools run, the process table
//   display.mjs     Xvfb and the session bus
//   web_server.mjs  the loopback web server, its test page and its WebSocket end
//   screenshots.mjs screenshots and colour comparisons
//   world.mjs       one test's world, and the ways a test drives and reads the screen
//   program.mjs     the executable under test and one run of it
//   launcher.mjs    the launcher page as the window shows it, and typing into it

export { descendants, isWebProcess, pageProcesses, run, running } from './processes.mjs';
export { startSessionBus, startXvfb } from './display.mjs';
export {
  basicAuthorization,
  freePort,
  readFrame,
  remotePageColour,
  startWebServer,
  webSocketAccept,
  writeFrame,
} from './web_server.mjs';
export { hex, near, Screenshot, screenshotDir } from './screenshots.mjs';
export { startWorld } from './world.mjs';
export { binaryPath, ownStderr, repoRoot, token, userAgentToken, windowTitle } from './program.mjs';
export {
  addressField,
  failedPageButtons,
  failedPageLooks,
  isLight,
  launcherBackground,
  launcherComplete,
  launcherLooks,
  pageText,
  promptArea,
  promptBox,
  startShown,
  typeAddress,
  waitForFailedPage,
  waitForLauncher,
  waitForPixel,
} from './launcher.mjs';
