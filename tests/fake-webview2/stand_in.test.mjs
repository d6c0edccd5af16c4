// The stand-in runtime driven by its probe under Wine: what it records of a run, the failures
// a scenario injects, and reference counting kept honest.
import { createHash } from 'node:crypto';
import { existsSync } from 'node:fs';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { probe, runScenario } from '../windows/fake_runtime.mjs';
import { startSuite, stopSuite } from '../windows/wine_suite.mjs';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const page = '<!doctype html><title>probe</title><p>stand-in \u2713</p>';
const everyByte = Buffer.from(Array.from({ length: 256 }, (_, i) => i));

// The probe answers zelnory.localhost itself and leaves every other address alone.
const requests = `
request GET http://zelnory.localhost/ header="Accept: text/html"
request GET http://zelnory.localhost/blob
request GET https://example.com/app.js context=6   # foreign: to the network
`;

function runProbe({ scenario, flags = [], version } = {}) {
  const library = `C:\\fake-runtime\\${version ?? '120.0.2210.55'}\\EBWebView\\x64\\EmbeddedBrowserWebView.dll`;
  return runScenario({ exe: probe, args: [library, ...flags], scenario, version, timeoutMs: 60_000 });
}

const calls = (records, method) => records.filter((r) => r.kind === 'call' && r.method === method);

before(async () => {
  assert.ok(existsSync(probe), `${probe} is missing: build the zelnory-fake-webview2-probe target`);
  await startSuite();
});
after(stopSuite);

test('a whole run: version, export, options, calls, answers, network, events, live objects', { timeout: 180_000 }, async () => {
  const { code, stdout, records } = await runProbe({
    version: '121.0.2277.83',
    flags: ['--other-thread'],
    scenario: `${requests}
navigation-completed ok
message text="hello \u2713" objects=2 document=http://zelnory.localhost/ sender=http://zelnory.localhost/
message json={"cols":80} sender-fails=0x80004005
permission 1
key 0 0x74 repeat
key 2 0x46 first
process-failed 1
wait 20
close
`,
  });
  assert.equal(code, 0, stdout);
  assert.match(stdout, /^done$/m);

  const start = records[0];
  assert.equal(start.kind, 'start');
  assert.equal(start.version, '121.0.2277.83', 'the folder names the version');
  assert.ok(start.library.endsWith('\\121.0.2277.83\\EBWebView\\x64\\EmbeddedBrowserWebView.dll'));
  assert.match(stdout, /^version: 121\.0\.2277\.83$/m);

  const [exported] = calls(records, 'CreateWebViewEnvironmentWithOptionsInternal');
  assert.deepEqual(exported.args, { first: 1, second: 0, userDataFolder: 'C:\\probe-data', options: true, handler: true });
  const options = records.find((r) => r.kind === 'options');
  assert.deepEqual(options, {
    kind: 'options', present: true, additionalBrowserArguments: '--probe-flag', language: 'en-GB',
    targetCompatibleBrowserVersion: '110.0.1587.40', allowSingleSignOnUsingOSPrimaryAccount: false,
    options2: true, exclusiveUserDataFolderAccess: true,
  });

  // every call on the UI thread but the one the probe makes from a thread of its own
  const all = records.filter((r) => r.kind === 'call');
  assert.deepEqual(all.filter((r) => r.thread !== 'ui').map((r) => [r.thread, r.method]),
                   [['other', 'get_DocumentTitle']]);
  for (const call of all) assert.match(call.result, /^0x[0-9a-f]{8}$/);
  // completion handlers run from the message queue, after the call that started them
  const at = (predicate) => records.findIndex(predicate);
  const unload = at((r) => r.method === 'DllCanUnloadNow');
  assert.ok(at((r) => r === exported) < unload);
  assert.ok(unload < at((r) => r.handler === 'ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler'));
  assert.ok(at((r) => r.method === 'CreateCoreWebView2Controller') <
            at((r) => r.handler === 'ICoreWebView2CreateCoreWebView2ControllerCompletedHandler'));
  assert.ok(at((r) => r.method === 'Navigate') < at((r) => r.kind === 'step'), 'steps start after Navigate');
  const colour = calls(records, 'put_DefaultBackgroundColor')[0];
  assert.deepEqual([colour.interface, colour.args.value], ['ICoreWebView2Controller2', { a: 255, r: 27, g: 38, b: 54 }]);
  assert.deepEqual(calls(records, 'put_Bounds')[0].args.value, [0, 0, 800, 600]);

  const answers = records.filter((r) => r.kind === 'answer');
  assert.deepEqual(answers.map((a) => a.uri), ['http://zelnory.localhost/', 'http://zelnory.localhost/blob']);
  const [html, blob] = answers;
  assert.equal(html.status, 200);
  assert.deepEqual(html.headers, [['Content-Type', 'text/html; charset=utf-8'], ['X-Probe', 'one'], ['X-Probe', 'two']]);
  assert.equal(html.body, page, 'read from where the stream stood, the skipped prefix left out');
  assert.equal(html.bodyLength, Buffer.byteLength(page));
  assert.equal(html.bodySha256, sha256(page));
  assert.equal(html.ended, 'deferral');
  assert.deepEqual(html.requestHeaders.map(([name]) => name), ['User-Agent', 'Accept']);
  assert.equal(blob.body, null, 'bytes that are not clean UTF-8 are not written as text');
  assert.equal(blob.bodyLength, 256);
  assert.equal(blob.bodySha256, sha256(everyByte));

  const [network] = records.filter((r) => r.kind === 'network');
  assert.equal(network.uri, 'https://example.com/app.js');
  assert.equal(network.intercepted, true);
  const agent = network.headers.find(([name]) => name === 'User-Agent')[1];
  assert.match(agent, /Edg\/121\.0\.2277\.83 Probe\/1$/, 'the User-Agent as the host left it');

  const events = records.filter((r) => r.kind === 'event');
  assert.deepEqual(events.map((e) => e.event), [
    'WebResourceRequested', 'WebResourceRequested', 'WebResourceRequested', 'NavigationCompleted',
    'WebMessageReceived', 'WebMessageReceived', 'PermissionRequested', 'AcceleratorKeyPressed',
    'AcceleratorKeyPressed', 'ProcessFailed']);
  assert.ok(events.every((e) => e.handlers === 1));
  assert.deepEqual(events[6].set, { state: 2 });
  assert.deepEqual(records.find((r) => r.kind === 'permission'), { kind: 'permission', state: 2, put: true, ended: 'invoke' });
  assert.deepEqual(events[7].set, { handled: true });
  assert.match(stdout, /^message: hello \u2713 objects 2 document http:\/\/zelnory\.localhost\/ sender http:\/\/zelnory\.localhost\/$/m);
  assert.match(stdout, /^message: not text \(0x80070057\), json \{"cols":80\}$/m);
  assert.match(stdout, /^key: 0 116 repeat 2 was down 1$/m);
  assert.match(stdout, /^key: 2 70 repeat 1 was down 0$/m);
  assert.match(stdout, /^process failed: 1$/m);
  assert.equal(calls(records, 'PostWebMessageAsString')[0].args.text, 'echo:hello \u2713');

  assert.ok(records.some((r) => r.kind === 'scenario-end'));
  assert.ok(!records.some((r) => r.kind === 'fault' || r.kind === 'skipped'));
  assert.deepEqual(records.at(-1), { kind: 'live', objects: {}, references: {}, exiting: true });
});

test('configured failures reach the host where the scenario puts them', { timeout: 300_000 }, async () => {
  const cases = [
    { scenario: 'fail ICoreWebView2Settings.put_AreDevToolsEnabled 0x80070005\nclose',
      code: 0, line: 'put_AreDevToolsEnabled: 0x80070005',
      record: { method: 'put_AreDevToolsEnabled', interface: 'ICoreWebView2Settings', result: '0x80070005' } },
    // named through a derived interface: the same slot
    { scenario: 'fail ICoreWebView2Settings6.put_AreDevToolsEnabled E_FAIL\nclose',
      code: 0, line: 'put_AreDevToolsEnabled: 0x80004005',
      record: { method: 'put_AreDevToolsEnabled', interface: 'ICoreWebView2Settings', result: '0x80004005' } },
    { scenario: 'fail ICoreWebView2.AddWebResourceRequestedFilter 0x80004005\nclose',
      code: 0, line: 'filter: 0x80004005',
      record: { method: 'AddWebResourceRequestedFilter', result: '0x80004005' } },
    { scenario: 'absent ICoreWebView2Settings6\nclose', code: 0, line: 'settings6: 0x80004002',
      record: { method: 'QueryInterface', args: { iid: 'ICoreWebView2Settings6' }, result: '0x80004002' } },
    { scenario: 'absent ICoreWebView2Controller3\nclose', code: 0, line: 'controller3: 0x80004002',
      record: { method: 'QueryInterface', args: { iid: 'ICoreWebView2Controller3' }, result: '0x80004002' } },
    { scenario: 'script-fails E_ABORT\nclose', code: 0, line: 'script: 0x80004004 (null)',
      record: { kind: 'completion', given: '0x80004004', id: null } },
    { scenario: 'environment-fails 0x80004005', code: 4, line: 'environment: 0x80004005',
      record: { kind: 'completion', handler: 'ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler', given: '0x80004005' } },
    { scenario: 'controller-fails 0x8007000e', code: 5, line: 'controller: 0x8007000e',
      record: { kind: 'completion', handler: 'ICoreWebView2CreateCoreWebView2ControllerCompletedHandler', given: '0x8007000e' } },
    { scenario: 'export-fails 0x80070002', code: 3, line: 'export: 0x80070002',
      record: { method: 'CreateWebViewEnvironmentWithOptionsInternal', result: '0x80070002' } },
  ];
  for (const { scenario, code, line, record } of cases) {
    const run = await runProbe({ scenario });
    assert.equal(run.code, code, `${scenario}\n${run.stdout}`);
    assert.ok(run.stdout.split('\n').includes(line), `${scenario}: no "${line}" in\n${run.stdout}`);
    const matches = (r) => Object.entries(record).every(([key, value]) =>
      JSON.stringify(r[key]) === JSON.stringify(key === 'args' ? { ...r.args, ...value } : value));
    assert.ok(run.records.some(matches), `${scenario}: no record like ${JSON.stringify(record)}`);
  }
});

test('reference counts: a release too many is a fault, a leak shows in the live record', { timeout: 240_000 }, async () => {
  const cases = [
    { flags: [], faults: [], live: {}, references: {} },
    { flags: ['--double-release'], live: {}, references: {},
      faults: [{ type: 'ICoreWebView2Deferral', problem: 'Release below zero' },
               { type: 'ICoreWebView2Deferral', problem: 'Release below zero' }] },
    { flags: ['--leak'], faults: [],
      live: { ICoreWebView2: 1, ICoreWebView2Controller: 1, ICoreWebView2Environment: 1, ICoreWebView2Settings: 1 },
      references: { ICoreWebView2: [1], ICoreWebView2Controller: [1], ICoreWebView2Environment: [1], ICoreWebView2Settings: [1] } },
  ];
  for (const { flags, faults, live, references } of cases) {
    const { code, records } = await runProbe({ scenario: `${requests}\nclose\n`, flags });
    assert.equal(code, 0);
    assert.deepEqual(records.filter((r) => r.kind === 'fault').map(({ type, problem }) => ({ type, problem })),
                     faults, flags.join(' '));
    assert.deepEqual(records.at(-1), { kind: 'live', objects: live, references, exiting: true }, flags.join(' '));
  }
});

test('a scenario with mistakes is refused line by line', { timeout: 120_000 }, async () => {
  await assert.rejects(runProbe({
    scenario: [
      'fail ICoreWebView2Settings.put_AreDevToolEnabled 0x80070005',
      'fail ICoreWebView2.Navigate 0x8004005',
      'absent ICoreWebView2Settings9',
      'key 0 0x74 twice',
      'request GET http://zelnory.localhost/ header=nocolon',
      'close',
    ].join('\n'),
  }), (error) => {
    assert.match(error.message, /line 1: ICoreWebView2Settings has no method put_AreDevToolEnabled/);
    assert.match(error.message, /line 2: 0x8004005 is not a failing HRESULT/);
    assert.match(error.message, /line 3: the stand-in implements no interface ICoreWebView2Settings9/);
    assert.match(error.message, /line 4: a key is pressed first or repeat/);
    assert.match(error.message, /line 5: a header is written "Name: value"/);
    assert.doesNotMatch(error.message, /line 6/);
    return true;
  });
});
