// zelnory.exe's web view under Wine, against the stand-in runtime of tests/fake-webview2/:
// what the host asks of the runtime, in which order, how it answers the page origin through
// the real interception path, and how it reacts to messages, keys, permissions and failures.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { runScenario } from './fake_runtime.mjs';
import { answerBox, build, programVersion, setDpi, startSuite, stopSuite, windowsPath } from './wine_suite.mjs';

const windowReader = join(build, 'test-helpers', 'zelnory-window-reader.exe');
const windowDriver = join(build, 'test-helpers', 'zelnory-window-driver.exe');
const environmentReader = join(build, 'test-helpers', 'zelnory-environment-reader.exe');

const page = 'http://zelnory.localhost';
const environmentLine = /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d \[WebView2\] Environment created successfully$/;
const dragStylesScript =
  'window.zelnory && window.zelnory.setDragStyles && window.zelnory.setDragStyles({drag: "--zelnory-draggable", value: "drag"});';
const crashText = 'The WebView2 process crashed and the application needs to be restarted.';
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

const calls = (records) => records.filter((r) => r.kind === 'call');
const named = (records, method) => calls(records).filter((r) => r.method === method);
const answerFor = (records, uri) => records.find((r) => r.kind === 'answer' && r.uri === uri);
const networkFor = (records, uri) => records.find((r) => r.kind === 'network' && r.uri === uri);
const lines = (text) => text.split('\n').filter((line) => line !== '');
const shellErrors = (stderr) => lines(stderr).filter((l) => l.startsWith('ERR | ')).map((l) => l.slice(6));
const header = (answer, name) => answer.headers.filter(([n]) => n === name).map(([, v]) => v);

// The X window of the top-level "Zelnory" window, once Wine has mapped it.
function viewableWindow(env) {
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Zelnory$'],
                          { env, encoding: 'utf8' });
  return found.status === 0 ? found.stdout.trim().split('\n')[0] : null;
}

async function waitForViewable(env, wait = 20_000) {
  const deadline = Date.now() + wait;
  for (;;) {
    const id = viewableWindow(env);
    if (id) return id;
    if (Date.now() > deadline) return null;
    await sleep(200);
  }
}

before(async () => {
  // Windows keeps a window within the screen: the screen must hold 2000 x 960 at 120 DPI.
  await startSuite({ screen: '2560x1440x24' });
});
after(stopSuite);

describe('start-up, the first page and closing', { timeout: 600_000 }, () => {
  test('the happy path: options, calls in order, answers, shown once, closed with status 0', async () => {
    const hiddenWhileLoading = [];
    const { code, stdout, stderr, records } = await runScenario({
      scenario: [
        'request GET http://zelnory.localhost/',
        'request GET http://zelnory.localhost/assets/index.029a0f7f.css context=2',
        'request GET http://zelnory.localhost/assets/index.a6808af9.js context=6',
        'request GET http://zelnory.localhost/assets/nunito-v16-latin-regular.06f3af3f.woff2 context=5',
        'wait 1500',
        'navigation-completed ok',
        'wait 1500',
        'navigation-completed failed 7',
        'wait 1000',
        'close',
      ].join('\n'),
      whileRunning: async (run) => {
        await run.waitForRecord((r) => r.kind === 'step' && r.text === 'wait 1500');
        hiddenWhileLoading.push(viewableWindow(run.env));
        await run.waitForRecord((r) => r.kind === 'event' && r.event === 'NavigationCompleted');
        hiddenWhileLoading.push(await waitForViewable(run.env));
      },
    });
    assert.equal(code, 0, stdout + stderr);
    assert.equal(stdout, '');
    assert.deepEqual(lines(stderr).length, 1, stderr);
    assert.match(lines(stderr)[0], environmentLine);
    assert.equal(hiddenWhileLoading[0], null, 'the window showed before the first navigation completed');
    assert.ok(hiddenWhileLoading[1], 'the window did not show after the first navigation completed');

    const options = records.find((r) => r.kind === 'options');
    assert.equal(options.additionalBrowserArguments, '--disable-features=msSmartScreenProtection');
    assert.equal(options.language, '');
    assert.equal(options.targetCompatibleBrowserVersion, '86.0.616.0');
    assert.equal(options.allowSingleSignOnUsingOSPrimaryAccount, false);
    assert.equal(options.options2, true);
    assert.equal(options.exclusiveUserDataFolderAccess, false);

    const create = named(records, 'CreateWebViewEnvironmentWithOptionsInternal')[0];
    assert.equal(create.args.first, 1);
    assert.equal(create.args.second, 0);
    assert.match(create.args.userDataFolder, /^C:\\users\\[^\\]+\\AppData\\Roaming\\zelnory\.exe$/);

    // Everything from the controller request to the first navigation, in order.
    const sequence = calls(records).map((r) => `${r.interface}.${r.method}${r.args && Object.keys(r.args).length
      ? ' ' + JSON.stringify(r.args) : ''}`);
    const from = sequence.findIndex((s) => s.includes('CreateCoreWebView2Controller'));
    const to = sequence.findIndex((s) => s.startsWith('ICoreWebView2.Navigate'));
    const main = calls(records).find((r) => r.method === 'CreateCoreWebView2Controller').args.parent;
    assert.deepEqual(sequence.slice(from, to + 1).map((s) => s.replace(/"handler":true/g, 'h')), [
      `ICoreWebView2Environment.CreateCoreWebView2Controller {"parent":"${main}",h}`,
      'ICoreWebView2Controller.QueryInterface {"iid":"ICoreWebView2Controller3"}',
      'ICoreWebView2Controller3.put_BoundsMode {"value":0}',
      'ICoreWebView2Controller3.put_ShouldDetectMonitorScaleChanges {"value":false}',
      'ICoreWebView2Controller.get_CoreWebView2',
      'ICoreWebView2.add_WebMessageReceived {h}',
      'ICoreWebView2.add_PermissionRequested {h}',
      'ICoreWebView2.add_WebResourceRequested {h}',
      'ICoreWebView2.add_NavigationCompleted {h}',
      'ICoreWebView2.add_ProcessFailed {h}',
      'ICoreWebView2.add_ContainsFullScreenElementChanged {h}',
      'ICoreWebView2Controller.add_AcceleratorKeyPressed {h}',
      'ICoreWebView2.AddScriptToExecuteOnDocumentCreated {"script":"window.external={invoke:s=>window.chrome.webview.postMessage(s)}",h}',
      'ICoreWebView2.get_Settings',
      'ICoreWebView2Settings.QueryInterface {"iid":"ICoreWebView2Settings6"}',
      'ICoreWebView2Settings6.put_IsSwipeNavigationEnabled {"value":false}',
      'ICoreWebView2Controller.put_Bounds {"value":[0,0,1592,741]}',
      'ICoreWebView2Settings.put_AreDefaultContextMenusEnabled {"value":false}',
      'ICoreWebView2Settings.put_AreDevToolsEnabled {"value":false}',
      'ICoreWebView2Settings.put_IsStatusBarEnabled {"value":false}',
      'ICoreWebView2Settings.QueryInterface {"iid":"ICoreWebView2Settings3"}',
      'ICoreWebView2Settings3.put_AreBrowserAcceleratorKeysEnabled {"value":false}',
      'ICoreWebView2Controller.QueryInterface {"iid":"ICoreWebView2Controller2"}',
      'ICoreWebView2Controller2.put_DefaultBackgroundColor {"value":{"a":255,"r":27,"g":38,"b":54}}',
      'ICoreWebView2.AddWebResourceRequestedFilter {"uri":"*","context":0}',
      'ICoreWebView2.Navigate {"uri":"http://zelnory.localhost/"}',
    ]);
    assert.ok(records.every((r) => r.kind !== 'call' || r.thread === 'ui'), 'a call came from another thread');

    // The four files of the launcher page as the web view receives them.
    const root = answerFor(records, `${page}/`);
    assert.equal(root.status, 200);
    assert.deepEqual(header(root, 'Content-Type'), ['text/html; charset=utf-8']);
    assert.deepEqual(header(root, 'Content-Length'), [String(root.bodyLength)]);
    assert.match(root.body, /<head><script src="\/zelnory\/bridge\.js"><\/script><script src="\/zelnory\/runtime\.js"><\/script>/);
    const expected = [
      ['/assets/index.029a0f7f.css', 'text/css; charset=utf-8'],
      ['/assets/index.a6808af9.js', 'text/javascript; charset=utf-8'],
      ['/assets/nunito-v16-latin-regular.06f3af3f.woff2', 'font/woff2'],
    ];
    for (const [path, type] of expected) {
      const answer = answerFor(records, page + path);
      const file = readFileSync(join(build, 'asset-stage', 'frontend', 'dist', path));
      assert.equal(answer.status, 200, path);
      assert.deepEqual(header(answer, 'Content-Type'), [type], path);
      assert.equal(answer.bodySha256, sha256(file), path);
      assert.equal(answer.ended, 'deferral', path);
    }
    assert.ok(answerFor(records, page + expected[0][0]).bodySha256.startsWith('029a0f7f'));
    assert.ok(answerFor(records, page + expected[2][0]).bodySha256.startsWith('06f3af3f'));

    // Shown once: the second completion (a failed one) changes nothing.
    assert.deepEqual(named(records, 'put_IsVisible').map((r) => r.args.value), [false, true]);
    assert.deepEqual(records.filter((r) => r.kind === 'fault'), []);
    const live = records.find((r) => r.kind === 'live');
    assert.deepEqual(live.objects,
                     { ICoreWebView2: 1, ICoreWebView2Controller: 1, ICoreWebView2Environment: 1, ICoreWebView2Settings: 1 });
    // The host keeps one reference each to the environment, the controller and the core web
    // view, and none to the settings; the rest are the stand-in's own (the controller's to the
    // environment and the web view, the web view's to its settings).
    assert.deepEqual(live.references,
                     { ICoreWebView2: [2], ICoreWebView2Controller: [1], ICoreWebView2Environment: [2], ICoreWebView2Settings: [1] });
  });

  // At 120 DPI last: Wine reads the DPI when its server starts.
  for (const [dpi, outerWidth, outerHeight] of [[96, 1600, 768], [120, 2000, 960]]) {
    test(`the window at ${dpi} DPI: ${outerWidth} x ${outerHeight}, centred, captioned; Alt+F4 ends with status 0`, async () => {
      setDpi(dpi);
      let place;
      let title;
      let bounds;
      const { code, stdout, stderr, records } = await runScenario({
        scenario: 'request GET http://zelnory.localhost/\nnavigation-completed ok\n',
        whileRunning: async (run) => {
          const id = await waitForViewable(run.env);
          assert.ok(id, 'no window');
          const read = await run.wine(windowReader, ['Zelnory', '20000']);
          assert.equal(read.code, 0, 'no visible "Zelnory" window');
          const numbers = (name) => new RegExp(`^${name}: (.*)$`, 'm').exec(read.stdout)[1].split(' ').map(Number);
          place = { outer: numbers('outer'), client: numbers('client'), work: numbers('work') };
          title = spawnSync('xdotool', ['getwindowname', id], { env: run.env, encoding: 'utf8' }).stdout.trim();
          spawnSync('xdotool', ['windowactivate', '--sync', id], { env: run.env });
          spawnSync('xdotool', ['key', '--window', id, 'alt+F4'], { env: run.env });
          await Promise.race([run.exited, sleep(20_000)]);
        },
      });
      setDpi(96);
      assert.equal(code, 0, stdout + stderr);
      assert.equal(stdout, '');
      assert.equal(title, 'Zelnory');
      // Outer size scaled for the DPI, centred on the work area; the web view covers the
      // whole client area.
      const [left, top, width, height] = place.outer;
      assert.deepEqual([width, height], [outerWidth, outerHeight]);
      const [workLeft, workTop, workWidth, workHeight] = place.work;
      const half = (n) => Math.trunc(n / 2);
      assert.deepEqual([left, top], [workLeft + half(workWidth) - half(width),
                                     workTop + half(workHeight) - half(height)]);
      bounds = named(records, 'put_Bounds')[0].args.value;
      assert.deepEqual(bounds, [0, 0, ...place.client]);
    });
  }

  test('a first navigation that fails still shows the window; closing it ends with status 0', async () => {
    let shown;
    const { code, stdout, records } = await runScenario({
      scenario: `request GET ${page}/\nnavigation-completed failed 7\nwait 3000\nclose`,
      whileRunning: async (run) => {
        await run.waitForRecord((r) => r.kind === 'event' && r.event === 'NavigationCompleted');
        shown = await waitForViewable(run.env, 2500);
      },
    });
    assert.ok(shown, 'the window was not shown after a failed first navigation');
    assert.equal(code, 0, stdout);
    assert.equal(stdout, '');
    assert.deepEqual(named(records, 'put_IsVisible').map((r) => r.args.value), [false, true]);
  });

  test('after start-up the web view follows the window: new bounds, moves and the focus', async () => {
    let placed;
    let moved;
    let refocused;
    let marks;
    const { code, stdout, records } = await runScenario({
      scenario: `request GET ${page}/\nnavigation-completed ok\nwait 60000`,
      whileRunning: async (run) => {
        assert.ok(await waitForViewable(run.env), 'no window');
        const count = (method) => named(run.records(), method).length;
        const driver = async (...args) => {
          const driven = await run.wine(windowDriver, ['Zelnory', ...args]);
          assert.equal(driven.code, 0, `${args.join(' ')}: ${driven.stdout}`);
          return driven.stdout.replaceAll('\r\n', '\n');
        };
        marks = { bounds: count('put_Bounds'), focus: count('MoveFocus') };
        placed = (await driver('place', '100', '80', '1201', '655')).match(/^client: (\d+) (\d+)$/m).slice(1).map(Number);
        marks.notify = count('NotifyParentWindowPositionChanged');
        moved = await driver('move', '160', '120');
        refocused = await driver('refocus');
        await driver('close');
        await Promise.race([run.exited, sleep(20_000)]);
      },
    });
    assert.equal(code, 0, stdout);
    const bounds = named(records, 'put_Bounds').map((r) => r.args.value);
    assert.deepEqual(bounds.slice(marks.bounds).at(-1), [0, 0, ...placed], 'the web view kept its old bounds');
    assert.match(moved, /^outer: 160 120$/m);
    assert.ok(named(records, 'NotifyParentWindowPositionChanged').length > marks.notify,
              'a move was not passed on to the web view');
    assert.match(refocused, /^away: yes\nback: yes$/m);
    const focus = named(records, 'MoveFocus');
    assert.ok(focus.length > marks.focus, 'the focus came back to the window but not into the page');
    // reason 0: programmatic
    assert.ok(focus.every((r) => r.args.reason === 0 && r.result === '0x00000000'));
    // Not shown here: that the first show itself passes the focus on. Without a window
    // manager Wine does not activate a window that is merely shown, so no focus arrives then.
  });

  test('the runtime overrides of the environment are neutralised, for the web view and for child processes', async () => {
    const names = ['WEBVIEW2_BROWSER_EXECUTABLE_FOLDER', 'WEBVIEW2_USER_DATA_FOLDER',
                   'WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS', 'WEBVIEW2_RELEASE_CHANNEL_PREFERENCE',
                   'WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER'];
    // A runtime planted where the hostile folder points: it must never be loaded.
    const { prefix } = await startSuite();
    const planted = join(prefix, 'drive_c', 'planted', '999.0.0.0', 'EBWebView', 'x64');
    mkdirSync(planted, { recursive: true });
    copyFileSync(join(build, 'fake-webview2', 'EmbeddedBrowserWebView.dll'), join(planted, 'EmbeddedBrowserWebView.dll'));
    const hostile = {
      WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: 'C:\\planted\\999.0.0.0',
      WEBVIEW2_USER_DATA_FOLDER: 'C:\\elsewhere',
      WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: '--remote-debugging-port=9222',
      WEBVIEW2_RELEASE_CHANNEL_PREFERENCE: '1',
      WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER: 'zelnory-debugger',
    };
    const { code, records } = await runScenario({
      env: hostile,
      scenario: `spawn ${windowsPath(environmentReader)} ${names.join(' ')}\nclose`,
    });
    assert.equal(code, 0);
    const prescribed = {
      WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: '',
      WEBVIEW2_USER_DATA_FOLDER: '',
      WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS: '',
      WEBVIEW2_RELEASE_CHANNEL_PREFERENCE: '0',
      WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER: '',
    };
    assert.deepEqual(records.find((r) => r.kind === 'environment').variables, prescribed);
    const spawned = records.find((r) => r.kind === 'spawned');
    assert.equal(spawned.exitCode, 0, JSON.stringify(spawned));
    assert.deepEqual(JSON.parse(spawned.output), prescribed);
    // the registered runtime, the program's own folder and arguments, whatever was asked
    assert.match(records.find((r) => r.kind === 'start').library, /^C:\\fake-runtime\\120\.0\.2210\.55\\/);
    assert.match(named(records, 'CreateWebViewEnvironmentWithOptionsInternal')[0].args.userDataFolder,
                 /^C:\\users\\[^\\]+\\AppData\\Roaming\\zelnory\.exe$/);
    assert.equal(records.find((r) => r.kind === 'options').additionalBrowserArguments,
                 '--disable-features=msSmartScreenProtection');
  });

  test('the user data folder is named after the executable\'s file name, in AppData', async () => {
    const copy = join(build, 'test-helpers', 'Other Name.exe');
    copyFileSync(join(build, 'zelnory.exe'), copy);
    try {
      const { records } = await runScenario({ exe: copy, scenario: 'close' });
      assert.match(named(records, 'CreateWebViewEnvironmentWithOptionsInternal')[0].args.userDataFolder,
                   /^C:\\users\\[^\\]+\\AppData\\Roaming\\Other Name\.exe$/);
    } finally {
      rmSync(copy, { force: true });
    }
  });

  test('the swipe setting only from runtime 94.0.992.31 on; additional objects only from 113.0.1774.30', async () => {
    // Below 94.0.992.31 the runtime prerequisite already asks for an update, so the lowest
    // runtime the web view meets is the swipe threshold itself.
    const ready = `message text="runtime:ready" document=${page}/ sender=${page}/`;
    const absent = 'absent ICoreWebView2WebMessageReceivedEventArgs2\n';
    const rows = [
      // [version, configuration, objects, swipe set, objects asked for, route]
      ['94.0.992.31', '', 1, true, false, 'ordinary'],
      ['113.0.1774.29', '', 1, true, false, 'ordinary'],
      ['113.0.1774.30', '', 1, true, true, 'file drop'],
      // an empty collection carries nothing to drop
      ['113.0.1774.30', '', 0, true, true, 'ordinary'],
      // an older runtime is never asked for the interface
      ['113.0.1774.29', absent, 1, true, false, 'ordinary'],
      // a runtime this recent without it cannot tell a drop from a message
      ['113.0.1774.30', absent, 1, true, false, 'failure'],
    ];
    for (const [version, configuration, count, swipe, objects, route] of rows) {
      const row = `${version} ${configuration.trim()} objects=${count}`;
      const { code, stdout, records } = await runScenario({
        version,
        scenario: `${configuration}${ready} objects=${count}\nclose`,
      });
      assert.equal(named(records, 'put_IsSwipeNavigationEnabled').length, swipe ? 1 : 0, row);
      assert.equal(named(records, 'get_AdditionalObjects').length, objects ? 1 : 0, row);
      const asked = named(records, 'QueryInterface')
        .filter((r) => r.args.iid === 'ICoreWebView2WebMessageReceivedEventArgs2');
      assert.equal(asked.length, version === '113.0.1774.30' ? 1 : 0, row);
      if (route === 'failure') {
        assert.equal(code, 1, row);
        assert.match(stdout, /^\[WebView2 Error\] ICoreWebView2WebMessageReceivedEventArgs2 failed: .+\n\nStack trace:\n$/, row);
        assert.equal(named(records, 'PostWebMessageAsString').length, 0, row);
        continue;
      }
      assert.equal(code, 0, row);
      assert.equal(stdout, '', row);
      // with objects the message is a file drop, which is not taken; without, the ready message
      assert.equal(named(records, 'ExecuteScript').length, route === 'file drop' ? 0 : 1, row);
      assert.equal(named(records, 'PostWebMessageAsString').length, 1, row);
    }
  });

  test('a runtime without ICoreWebView2Controller3 leaves the bounds mode alone', async () => {
    const { code, records } = await runScenario({ scenario: 'absent ICoreWebView2Controller3\nclose' });
    assert.equal(code, 0);
    assert.equal(named(records, 'put_BoundsMode').length, 0);
    assert.equal(named(records, 'Navigate').length, 1);
  });
});

describe('the page origin through the interception path', { timeout: 600_000 }, () => {
  const rows = [
    // [request step, status, body check, content type]
    ['GET /', 200, /^<!DOCTYPE html>/, 'text/html; charset=utf-8'],
    ['GET /index.html', 200, /^<!DOCTYPE html>/, 'text/html; charset=utf-8'],
    ['GET /?session=1', 200, /^<!DOCTYPE html>/, 'text/html; charset=utf-8'],
    ['GET /assets/index.029a0f7f.css header="If-None-Match: \\"029a0f7f\\"" header="If-Modified-Since: Wed, 21 Oct 2015 07:28:00 GMT"', 200, /^html\{/, 'text/css; charset=utf-8'],
    ['GET /assets//index.029a0f7f.css', 200, /^html\{/, 'text/css; charset=utf-8'],
    ['GET /assets', 500, /^a directory has been requested without a trailing slash, please add a trailing slash to your request\n$/, 'text/plain; charset=utf-8'],
    ['GET /assets/', 200, /index\.html not found/, 'text/html; charset=utf-8'],
    ['GET /index.html/', 500, /^a file has been requested with a trailing slash, please remove the trailing slash from your request\n$/, 'text/plain; charset=utf-8'],
    ['GET /favicon.ico', 404, /^$/, null],
    ['GET /Index.html', 404, /^$/, null],
    ['HEAD /', 405, /^$/, null],
    ['POST / body="{}"', 405, /^$/, null],
    ['GET / header="Upgrade: WebSocket" header="Connection: Upgrade"', 501, /^$/, null],
    ['GET /zelnory/runtime.js', 200, /^window\.zelnoryBindings='\{\}';\n/, 'text/javascript; charset=utf-8'],
    ['GET /zelnory/bridge.js', 200, /zelnory\.postMessage/, 'text/javascript; charset=utf-8'],
  ];

  test('every row of the serving table, answered as the web view receives it', async () => {
    const steps = rows.map(([request], i) => {
      const [method, rest] = [request.split(' ')[0], request.slice(request.indexOf(' ') + 1)];
      const [path, ...extra] = rest.split(' ');
      // a fragment keeps each row's address distinct in the log
      return `request ${method} ${page}${path}${path.includes('?') ? '&' : '?'}row=${i} ${extra.join(' ')}`;
    });
    const { code, stderr, records } = await runScenario({ scenario: [...steps, 'close'].join('\n') });
    assert.equal(code, 0, stderr);
    rows.forEach(([request, status, body, type], i) => {
      const answer = records.find((r) => r.kind === 'answer' && r.uri.includes(`row=${i}`));
      assert.ok(answer, `${request}: no answer`);
      assert.equal(answer.status, status, request);
      assert.match(answer.body ?? '', body, request);
      assert.deepEqual(header(answer, 'Content-Type'), type ? [type] : [], request);
      if (status === 500) {
        assert.deepEqual(header(answer, 'X-Content-Type-Options'), ['nosniff'], request);
        assert.deepEqual(header(answer, 'Content-Length'), [], request);
      }
      for (const name of ['Last-Modified', 'ETag', 'Cache-Control']) {
        assert.deepEqual(header(answer, name), [], `${request}: ${name}`);
      }
    });
    // The 500 answers are logged with their paths; 404, 405 and 501 are not.
    const errors = shellErrors(stderr);
    assert.equal(errors.length, 2, stderr);
    assert.ok(errors.some((e) => e.includes('/assets')), stderr);
    assert.ok(errors.some((e) => e.includes('/index.html/')), stderr);
  });

  test('byte ranges of the font: one range, several ranges, an unsatisfiable one', async () => {
    const font = `${page}/assets/nunito-v16-latin-regular.06f3af3f.woff2`;
    const { code, records } = await runScenario({
      scenario: [
        `request GET ${font}?r=1 header="Range: bytes=0-3"`,
        `request GET ${font}?r=2 header="Range: bytes=0-0,-1"`,
        `request GET ${font}?r=3 header="Range: bytes=20000-"`,
        'close',
      ].join('\n'),
    });
    assert.equal(code, 0);
    const one = answerFor(records, `${font}?r=1`);
    assert.equal(one.status, 206);
    assert.equal(one.body, 'wOF2');
    assert.deepEqual(header(one, 'Content-Range'), ['bytes 0-3/18972']);
    const two = answerFor(records, `${font}?r=2`);
    assert.equal(two.status, 206);
    assert.match(header(two, 'Content-Type')[0], /^multipart\/byteranges; boundary=/);
    assert.equal(answerFor(records, `${font}?r=3`).status, 416);
  });

  test('other origins go to the network untouched but for the user-agent token', async () => {
    const { code, stderr, records } = await runScenario({
      scenario: [
        'request GET https://ttyd.example.com/token header="User-Agent: Mozilla/5.0 Edg/120" header="Accept: */*"',
        'request POST https://ttyd.example.com/api body="{}" header="Content-Type: application/json"',
        'request GET https://zelnory.localhost/',
        'request GET http://zelnory.localhost:8080/',
        'request GET wss://ttyd.example.com/ws context=11 no-user-agent',
        'request GET http://[zelnory.localhost/',
        'close',
      ].join('\n'),
    });
    assert.equal(code, 0);
    assert.deepEqual(networkFor(records, 'https://ttyd.example.com/token').headers,
                     [['User-Agent', `Mozilla/5.0 Edg/120 Zelnory/${programVersion}`], ['Accept', '*/*']]);
    const post = networkFor(records, 'https://ttyd.example.com/api');
    assert.equal(post.method, 'POST');
    assert.deepEqual(post.headers.map(([name]) => name), ['User-Agent', 'Content-Type']);
    assert.match(post.headers[0][1], / Zelnory\/1\.0\.0$/);
    for (const uri of ['https://zelnory.localhost/', 'http://zelnory.localhost:8080/']) {
      assert.ok(networkFor(records, uri), `${uri} did not go to the network`);
    }
    // no user agent to read: the token alone, after one space
    assert.deepEqual(networkFor(records, 'wss://ttyd.example.com/ws').headers, [['User-Agent', ` Zelnory/${programVersion}`]]);
    // an address that cannot be parsed is logged and left to the web view
    assert.ok(networkFor(records, 'http://[zelnory.localhost/'));
    assert.equal(shellErrors(stderr).filter((e) => e.includes('http://[zelnory.localhost/')).length, 1, stderr);
    assert.equal(named(records, 'CreateWebResourceResponse').length, 0);
  });

  test('failures of the interception: no response object, no deferral, a refused header', async () => {
    const rows = [
      ['fail ICoreWebView2Environment.CreateWebResourceResponse E_OUTOFMEMORY', 'network'],
      ['fail ICoreWebView2WebResourceRequestedEventArgs.put_Response E_FAIL', 'network'],
      ['fail ICoreWebView2WebResourceRequestedEventArgs.GetDeferral E_FAIL', 500],
      ['fail ICoreWebView2HttpResponseHeaders.AppendHeader E_FAIL', 200],
    ];
    for (const [failure, outcome] of rows) {
      const { code, stderr, records } = await runScenario({
        scenario: `${failure}\nrequest GET ${page}/\nclose`,
      });
      assert.equal(code, 0, failure);
      assert.ok(shellErrors(stderr).length >= 1, `${failure}: nothing logged`);
      if (outcome === 'network') {
        assert.ok(networkFor(records, `${page}/`), failure);
      } else {
        const answer = answerFor(records, `${page}/`);
        assert.equal(answer.status, outcome, failure);
        if (outcome === 500) assert.equal(answer.bodyLength, 0, failure);
        if (outcome === 200) assert.deepEqual(answer.headers, [], failure);
      }
    }
  });
});

describe('messages, permissions, keys and process failures', { timeout: 900_000 }, () => {
  test('web messages: the page origin passes; foreign documents and frames and bad sources are refused; every text is echoed', async () => {
    const messages = [
      [`text="runtime:ready" document=${page}/ sender=${page}/`, null],
      [`text="drag" document=${page}/ sender=${page}/index.html`, null],
      ['text="hello" document=https://ttyd.example.com/ sender=https://ttyd.example.com/', 'Blocked request from unauthorized origin: https://ttyd.example.com'],
      [`text="frame" document=https://ttyd.example.com:7681/ sender=${page}/`, 'Blocked request from unauthorized origin: https://ttyd.example.com:7681'],
      [`text="inner" document=${page}/ sender=https://ads.example.net/frame`, 'Blocked request from unauthorized origin: https://ads.example.net'],
      [`text="port" document=${page}/ sender=http://zelnory.localhost:80/`, 'Blocked request from unauthorized origin: http://zelnory.localhost:80'],
      [`text="empty" document=${page}/ sender=""`, 'Error parsing source URL : empty URL'],
      [`text="bare" document=${page}/ sender=zelnory.localhost/`, 'Error parsing source URL zelnory.localhost/: URL missing scheme or host'],
      [`text="broken" document=${page}/ sender="http://[::1"`, /^Error parsing source URL http:\/\/\[::1: invalid URL: /],
      [`text="doc" document-fails=E_ACCESSDENIED sender=${page}/`, 'Unable to get source from sender: Access denied.'],
      [`text="args" document=${page}/ sender-fails=E_FAIL`, 'Unable to get source from args: Call failed.'],
    ];
    const { code, stderr, records } = await runScenario({
      scenario: [...messages.map(([step]) => `message ${step}`), 'message json={"not":"text"}', 'close'].join('\n'),
    });
    assert.equal(code, 0, stderr);
    const errors = shellErrors(stderr);
    const expectedErrors = messages.map(([, error]) => error).filter(Boolean);
    assert.equal(errors.length, expectedErrors.length + 1, stderr);  // + the message that is no text
    expectedErrors.forEach((expected, i) => {
      if (expected instanceof RegExp) assert.match(errors[i], expected);
      else assert.equal(errors[i], expected);
    });
    // Only the page origin's own messages are acted on: the ready message gets its answer.
    assert.deepEqual(named(records, 'ExecuteScript').map((r) => r.args.script), [dragStylesScript]);
    // Every text goes back to the page; the value that is no text is acted on in no way.
    assert.deepEqual(named(records, 'PostWebMessageAsString').map((r) => r.args.text),
                     ['runtime:ready', 'drag', 'hello', 'frame', 'inner', 'port', 'empty', 'bare', 'broken', 'doc', 'args']);
  });

  test('a refused echo: 997 is ignored, any other failure ends the run', async () => {
    const ignored = await runScenario({
      scenario: `fail ICoreWebView2.PostWebMessageAsString 0x800703e5\nmessage text="x" document=${page}/ sender=${page}/\nclose`,
    });
    assert.equal(ignored.code, 0, ignored.stdout + ignored.stderr);
    assert.equal(ignored.stdout, '');
    const fatal = await runScenario({
      scenario: `fail ICoreWebView2.PostWebMessageAsString E_FAIL\nmessage text="x" document=${page}/ sender=${page}/\nclose`,
    });
    assert.equal(fatal.code, 1);
    assert.match(fatal.stdout, /^\[WebView2 Error\] PostWebMessageAsString failed: Call failed.\n\nStack trace:\n$/);
  });

  test('permissions are answered with the default state; keys: first presses handed to the window, repeats left alone', async () => {
    const { code, records } = await runScenario({
      scenario: [
        'permission 1', 'permission 2', 'permission 3', 'permission 6', 'permission 12',
        'key 0 0x74 first', 'key 0 0x74 repeat', 'key 1 0x74 first', 'key 2 0x46 first', 'key 2 0x46 repeat',
        'close',
      ].join('\n'),
    });
    assert.equal(code, 0);
    assert.deepEqual(records.filter((r) => r.kind === 'permission').map((r) => [r.state, r.put]),
                     Array(5).fill([0, true]));
    const keys = records.filter((r) => r.kind === 'event' && r.event === 'AcceleratorKeyPressed');
    assert.deepEqual(keys.map((r) => r.set.handled ?? 'untouched'), [false, 'untouched', false, false, 'untouched']);
    // The virtual key is read for the first presses only: that is what the window is sent.
    assert.equal(named(records, 'get_VirtualKey').length, 2);
  });

  test('the browser process exits: the error box, then status -1', async () => {
    let box;
    const { code, stderr } = await runScenario({
      scenario: `request GET ${page}/\nnavigation-completed ok\nprocess-failed 0`,
      whileRunning: async (run) => {
        box = await answerBox('Error', 'ok', 30_000);
        await Promise.race([run.exited, sleep(20_000)]);
      },
    });
    assert.deepEqual(box, { text: crashText, buttons: 'ok', icon: 'yes' });
    assert.equal(code, 255);
    assert.deepEqual(shellErrors(stderr), ['WebVie2wProcess failed with kind 0']);
  });

  test('a render process that ends before the first page shows the window; after it, nothing changes', async () => {
    for (const kind of [1, 3]) {
      let shown;
      const before = await runScenario({
        scenario: `process-failed ${kind}\nwait 3000\nclose`,
        whileRunning: async (run) => {
          await run.waitForRecord((r) => r.kind === 'event' && r.event === 'ProcessFailed');
          shown = await waitForViewable(run.env, 2500);
        },
      });
      assert.equal(before.code, 0);
      assert.ok(shown, `kind ${kind}: the window was not shown`);
      assert.deepEqual(named(before.records, 'put_IsVisible').map((r) => r.args.value), [true]);
      assert.deepEqual(shellErrors(before.stderr), [`WebVie2wProcess failed with kind ${kind}`]);
    }
    const afterwards = await runScenario({ scenario: 'navigation-completed ok\nprocess-failed 1\nprocess-failed 3\nclose' });
    assert.equal(afterwards.code, 0);
    assert.deepEqual(named(afterwards.records, 'put_IsVisible').map((r) => r.args.value), [false, true]);
  });

  test('other process failures are logged only; an unreadable kind is logged as such', async () => {
    const { code, stdout, stderr, records } = await runScenario({
      scenario: 'process-failed 2\nprocess-failed 6\nprocess-failed 42\nclose',
    });
    assert.equal(code, 0);
    assert.equal(stdout, '');
    assert.deepEqual(shellErrors(stderr), [2, 6, 42].map((k) => `WebVie2wProcess failed with kind ${k}`));
    assert.equal(named(records, 'put_IsVisible').length, 0);
    const unreadable = await runScenario({
      scenario: 'fail ICoreWebView2ProcessFailedEventArgs.get_ProcessFailedKind E_FAIL\nprocess-failed 0\nclose',
    });
    assert.equal(unreadable.code, 0);
    assert.deepEqual(shellErrors(unreadable.stderr), ['GetProcessFailedKind: Call failed.']);
  });
});

describe('failures of the web view', { timeout: 900_000 }, () => {
  const report = (text) => new RegExp(`^\\[WebView2 Error\\] ${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\n\nStack trace:\n$`);

  test('web view failures: the report on standard output, the frames on the standard log, status 1', async () => {
    const rows = [
      ['export-fails E_FAIL', 'error calling Webview2Loader: Call failed.'],
      ['controller-fails E_ACCESSDENIED', 'error creating controller with 80070005: Access denied.'],
      ['fail ICoreWebView2Environment.CreateCoreWebView2Controller E_FAIL', 'CreateCoreWebView2Controller failed: Call failed.'],
      ['fail ICoreWebView2.AddScriptToExecuteOnDocumentCreated E_FAIL', 'AddScriptToExecuteOnDocumentCreated failed: Call failed.'],
      // refused later, through the completion handler
      ['script-fails E_ACCESSDENIED', 'AddScriptToExecuteOnDocumentCreated failed: Access denied.'],
      ['fail ICoreWebView2.add_WebResourceRequested E_FAIL', 'add_WebResourceRequested failed: Call failed.'],
      ['fail ICoreWebView2.AddWebResourceRequestedFilter E_FAIL', 'AddWebResourceRequestedFilter failed: Call failed.'],
      ['fail ICoreWebView2.Navigate E_INVALIDARG', 'Navigate failed: Invalid parameter.'],
      ['fail ICoreWebView2Controller.put_Bounds E_FAIL', 'put_Bounds failed: Call failed.'],
    ];
    for (const [failure, text] of rows) {
      const { code, stdout, stderr } = await runScenario({ scenario: `${failure}\nclose` });
      assert.equal(code, 1, failure);
      assert.match(stdout, report(text), failure);
      const frames = lines(stderr).filter((l) => !environmentLine.test(l));
      assert.ok(frames.length >= 3, `${failure}: ${stderr}`);
      assert.ok(frames.every((l) => /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d \S+$/.test(l)), stderr);
      assert.ok(frames.some((l) => / zelnory\.exe\+0x[0-9a-f]+$/.test(l)), stderr);
    }
  });

  test('the environment cannot be created: the standard-log line and the report, status 1', async () => {
    const { code, stdout, stderr } = await runScenario({ scenario: 'environment-fails E_FAIL' });
    assert.equal(code, 1);
    assert.match(stdout, report('failed to create WebView2 environment: Call failed.'));
    assert.match(lines(stderr)[0],
                 /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d \[WebView2\] Environment creation failed with error code 2147500037: Call failed\.$/);
  });

  test('a refused setting: one standard-log line, nothing on standard output, status 1', async () => {
    const rows = [
      ['ICoreWebView2.get_Settings', 'get_Settings'],
      ['ICoreWebView2Settings6.put_IsSwipeNavigationEnabled', 'put_IsSwipeNavigationEnabled'],
      ['ICoreWebView2Settings.put_AreDefaultContextMenusEnabled', 'put_AreDefaultContextMenusEnabled'],
      ['ICoreWebView2Settings.put_AreDevToolsEnabled', 'put_AreDevToolsEnabled'],
      ['ICoreWebView2Settings.put_IsStatusBarEnabled', 'put_IsStatusBarEnabled'],
      ['ICoreWebView2Settings3.put_AreBrowserAcceleratorKeysEnabled', 'put_AreBrowserAcceleratorKeysEnabled'],
      ['ICoreWebView2Controller2.put_DefaultBackgroundColor', 'put_DefaultBackgroundColor'],
      ['ICoreWebView2Controller.put_IsVisible', 'put_IsVisible'],
    ];
    for (const [method, name] of rows) {
      const { code, stdout, stderr, records } = await runScenario({
        scenario: `fail ${method} E_ACCESSDENIED\nnavigation-completed ok\nclose`,
      });
      assert.equal(code, 1, method);
      assert.equal(stdout, '', method);
      const logged = lines(stderr).filter((l) => !environmentLine.test(l));
      assert.equal(logged.length, 1, `${method}: ${stderr}`);
      assert.match(logged[0], new RegExp(`^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ${name} failed: Access denied\\.$`));
      // nothing after the refusal: no navigation once a start-up setting is refused
      if (name !== 'put_IsVisible') assert.equal(named(records, 'Navigate').length, 0, method);
    }
  });
});
