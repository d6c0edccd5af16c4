// Shared set-up of the launcher page tests: the real page-origin handler (through
// tools/page-origin-server), a loopback target server standing in for a ttyd server, and a
// headless Chromium that reaches the page origin as http://zelnory.localhost/.
//
// Nothing may leave the machine. Every request of the browser context goes through one
// route: the page origin and 127.0.0.1 pass, anything else is recorded and answered here
// (a stand-in page for a navigation, an abort for the rest) before any connection is tried.
// As a second guard the host resolver maps every other name, IP literals included, to
// "not found".

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

const { chromium } = createRequire(join(repoRoot, 'package.json'))('playwright-core');

export const launcherUrl = 'http://zelnory.localhost/';
export const defaultServer = process.env.ZELNORY_DEFAULT_SERVER || 'https://ttyd.example.com';

const serverPath = resolve(
  repoRoot,
  process.env.ZELNORY_PAGE_ORIGIN_SERVER ||
    'build/default/tools/page-origin-server/zelnory-page-origin-server',
);

const standInPage =
  '<!DOCTYPE html><html><head><title>stand-in</title></head><body>remote page</body></html>';

// Last resort for an aborted run: child processes must not outlive the test process.
const children = new Set();
process.on('exit', () => {
  for (const child of children) child.kill('SIGKILL');
});

async function startPageOrigin() {
  if (!existsSync(serverPath)) {
    throw new Error(`page-origin server not found at ${serverPath}; build it first`);
  }
  const child = spawn(serverPath, ['--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  children.add(child);
  child.once('exit', () => children.delete(child));
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));

  const lines = createInterface({ input: child.stdout });
  const port = await new Promise((resolvePort, reject) => {
    const timer = setTimeout(() => reject(new Error('page-origin server did not start')), 10_000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      const match = /^Listening on http:\/\/127\.0\.0\.1:(\d+)\/$/.exec(line);
      if (match) resolvePort(Number(match[1]));
      else reject(new Error(`unexpected first line from the page-origin server: ${line}`));
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`page-origin server exited with ${code}: ${stderr}`));
    });
  });
  lines.on('line', () => {}); // keep draining stdout

  return {
    port,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await once(child, 'exit');
      }
    },
  };
}

// A stand-in for a remote ttyd server on loopback: it records "METHOD /path" of every request
// and answers a tiny page.
async function startTarget() {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(`${request.method} ${request.url}`);
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end('<!DOCTYPE html><title>target</title><p>target page</p>');
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  return {
    port,
    requests,
    url: (path) => `http://127.0.0.1:${port}${path}`,
    async stop() {
      server.closeAllConnections();
      server.close();
      await once(server, 'close');
    },
  };
}

function staysOnMachine(url) {
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol === 'https:') return parsed.hostname === '127.0.0.1';
  if (parsed.protocol !== 'http:') return false;
  return parsed.host === 'zelnory.localhost' || parsed.hostname === '127.0.0.1';
}

// A headless Chromium for pages served on 127.0.0.1 alone (the terminal stand-in), with the
// same guards as the launcher session: other hosts resolve to nothing, and every request that
// would leave the machine is recorded in `intercepted` and aborted. Each context it makes may
// carry options of its own, such as HTTP credentials. `args` are more command-line switches.
export async function startBrowser({ args = [] } = {}) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: 30_000,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-quic',
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
      ...args,
    ],
  });
  const intercepted = [];
  return {
    browser,
    intercepted,
    async newContext(options = {}) {
      const context = await browser.newContext({ viewport: { width: 1000, height: 600 }, ...options });
      context.setDefaultTimeout(10_000);
      context.setDefaultNavigationTimeout(10_000);
      await context.route('**/*', (route) => {
        if (staysOnMachine(route.request().url())) return route.continue();
        intercepted.push(route.request().url());
        return route.abort('blockedbyclient');
      });
      return context;
    },
    close: () => browser.close(),
  };
}

export async function startSession() {
  const session = { intercepted: [] };
  const stops = [];
  session.close = async () => {
    for (const stop of stops.reverse()) {
      try {
        await stop();
      } catch {
        // keep closing the rest
      }
    }
  };
  try {
    session.pageOrigin = await startPageOrigin();
    stops.push(() => session.pageOrigin.stop());
    session.target = await startTarget();
    stops.push(() => session.target.stop());

    const profile = mkdtempSync(join(tmpdir(), 'zelnory-page-tests-'));
    stops.push(() => rmSync(profile, { recursive: true, force: true }));
    session.context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      timeout: 30_000,
      viewport: { width: 1280, height: 720 },
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--disable-quic',
        `--host-resolver-rules=MAP zelnory.localhost 127.0.0.1:${session.pageOrigin.port}, ` +
          'MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
      ],
    });
    stops.push(() => session.context.close());
    session.context.setDefaultTimeout(10_000);
    session.context.setDefaultNavigationTimeout(10_000);

    // Installed before the first navigation of the context.
    await session.context.route('**/*', async (route) => {
      const request = route.request();
      if (staysOnMachine(request.url())) return route.continue();
      session.intercepted.push(request.url());
      if (request.isNavigationRequest()) {
        return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: standInPage });
      }
      return route.abort('blockedbyclient');
    });
  } catch (error) {
    await session.close();
    throw error;
  }
  return session;
}

// Opens the launcher page in a new tab and records what the page does from then on.
//
// Requests are taken from the engine's own network events: Playwright leaves every request
// for a path ending in /favicon.ico out of its request events, and a page fetching that would
// go unseen. The browser's own favicon probe (not started by the page) is kept apart.
export async function openLauncher(session) {
  const page = await session.context.newPage();
  const log = { requests: [], faviconProbes: [], responses: [], pageErrors: [], consoleErrors: [] };
  const cdp = await session.context.newCDPSession(page);
  cdp.on('Network.requestWillBeSent', ({ request, type, initiator }) => {
    const probe = type === 'Other' && initiator.type === 'other' && request.url.endsWith('/favicon.ico');
    (probe ? log.faviconProbes : log.requests).push(request.url);
  });
  await cdp.send('Network.enable');
  page.on('response', (response) => log.responses.push(response));
  page.on('pageerror', (error) => log.pageErrors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') log.consoleErrors.push(message.text());
  });
  await page.goto(launcherUrl);
  return { page, log };
}

// Records every navigation the page starts, as the engine resolved the address, without
// letting it happen or not: the "navigate" event fires synchronously when a valid address is
// assigned to the location and not at all when the engine refuses the address.
export async function recordNavigations(page) {
  await page.evaluate(() => {
    window.startedNavigations = [];
    window.navigation.addEventListener('navigate', (event) => {
      window.startedNavigations.push(event.destination.url);
    });
  });
  return () => page.evaluate(() => window.startedNavigations);
}

// Runs `action` and returns the address of the top-level navigation it causes, as requested
// and as committed, once the new page has loaded.
export async function navigationOf(page, action) {
  const requested = page.waitForRequest(
    (request) => request.isNavigationRequest() && request.frame() === page.mainFrame(),
  );
  const committed = page.waitForEvent('framenavigated', (frame) => frame === page.mainFrame());
  await action();
  const [request, frame] = await Promise.all([requested, committed]);
  await page.waitForLoadState('load');
  return { requested: request.url(), committed: frame.url() };
}

// The engine's reading of an address, or null when it refuses the address as a URL.
export function engineHref(page, address) {
  return page.evaluate((text) => {
    try {
      return new URL(text).href;
    } catch {
      return null;
    }
  }, address);
}
