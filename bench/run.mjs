// `make bench`: the page-origin handler against the copy floor, start-up and memory beside
// surf and chromium --app, a terminal's key latency and output throughput beside the same two,
// and the sizes of the executables; prints the tables and writes bench/RESULTS.md (with the
// hand-written findings of bench/FINDINGS.md after it).
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { cpus, release, tmpdir, totalmem } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { measureStartup, median } from './startup/startup.mjs';
import { measureTerminal, outputCommand, settleSeconds, windowSize } from './terminal/terminal.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = resolve(repo, process.env.ZELNORY_BUILD || 'build/default');
const windowsBuild = resolve(repo, process.env.ZELNORY_WINDOWS_BUILD || 'build/windows');
const runs = Number(process.env.ZELNORY_BENCH_RUNS || 11);
const terminalRounds = Number(process.env.ZELNORY_BENCH_TERMINAL_ROUNDS || 5);
const keysPerRound = 40;

const rows = [];  // [what, measured, peer, ratio, target, met]
const verdict = (ratio, limit) => (ratio <= limit ? 'met' : 'missed');
const fixed = (value, digits = 2) => value.toFixed(digits);

// ---- page origin ----------------------------------------------------------------------------
function pageOrigin() {
  const output = execFileSync(join(build, 'bench', 'zelnory_bench_page_origin'), [
    '--benchmark_format=json', '--benchmark_repetitions=5', '--benchmark_report_aggregates_only=true',
    '--benchmark_min_time=0.3',
  ], { encoding: 'utf8', maxBuffer: 1 << 26 });
  const medians = new Map();
  // aggregates of a constant counter come out as NaN, which JSON has no word for
  for (const entry of JSON.parse(output.replace(/\bNaN\b/g, 'null')).benchmarks) {
    if (entry.aggregate_name === 'median') medians.set(entry.run_name, entry.real_time);
  }
  const table = [];
  for (const name of ['index', 'stylesheet', 'script', 'font', 'font_range', 'not_found', 'not_allowed']) {
    const answer = medians.get(`answer/${name}`);
    const copy = medians.get(`copy/${name}`);
    const ratio = answer / copy;
    const limit = name === 'index' ? 10 : ['not_found', 'not_allowed'].includes(name) ? null : 2;
    table.push({ name, answer, copy, ratio, limit });
  }
  return table;
}

// ---- sizes -------------------------------------------------------------------------------
function strippedSize(file, strip) {
  const dir = mkdtempSync(join(tmpdir(), 'zelnory-size-'));
  const copy = join(dir, 'stripped');
  try {
    copyFileSync(file, copy);
    execFileSync(strip, [copy]);
    return statSync(copy).size;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function machine() {
  const os = readFileSync('/etc/os-release', 'utf8');
  const name = /^PRETTY_NAME="?([^"\n]*)"?$/m.exec(os)?.[1] ?? 'unknown';
  return `${cpus()[0]?.model ?? 'unknown CPU'}, ${cpus().length} cores, ${fixed(totalmem() / 2 ** 30, 1)} GiB, ` +
         `${name}, Linux ${release()}`;
}

const version = (command, args) => {
  try {
    return execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim().split('\n')[0];
  } catch {
    return 'unknown';
  }
};

console.log('== page origin (Google Benchmark, median of 5)');
const origin = pageOrigin();
console.log(`== start-up and memory under Xvfb (${runs} rounds)`);
const startup = await measureStartup({
  zelnory: join(build, 'zelnory'),
  launcher: join(build, 'bench', 'zelnory_bench_launch'),
  pageRoot: join(build, 'asset-stage', 'frontend', 'dist'),
  runs,
  log: (line) => console.log(`   ${line}`),
});
console.log(`== terminal: key latency and output throughput under Xvfb (${terminalRounds} rounds)`);
const terminal = await measureTerminal({
  zelnory: join(build, 'zelnory'),
  keys: join(build, 'bench', 'zelnory_bench_keys'),
  rounds: terminalRounds,
  keysPerRound,
  log: (line) => console.log(`   ${line}`),
});
const exeSize = strippedSize(join(windowsBuild, 'zelnory.exe'), 'x86_64-w64-mingw32-strip');
const linuxSize = strippedSize(join(build, 'zelnory'), 'strip');

const lines = [];
const out = (line = '') => lines.push(line);
out('# Benchmark results');
out();
out(`Written by \`make bench\` on ${new Date().toISOString().slice(0, 10)}. Machine: ${machine()}.`);
out(`Peers: surf ${version('dpkg-query', ['-W', '-f=${Version}', 'surf'])}, ` +
    `${version('chromium', ['--version'])}. Ratios are taken within one run: absolute times are not ` +
    'comparable between runs on a shared machine.');
out();
out('## Page-origin answers against the copy floor');
out();
out('Median real time of the handler answering a request, beside copying the same body into a new buffer.');
out();
out('| request | answer (ns) | copy floor (ns) | ratio | target | |');
out('|---|---:|---:|---:|---:|---|');
for (const { name, answer, copy, ratio, limit } of origin) {
  out(`| ${name} | ${fixed(answer, 0)} | ${fixed(copy, 1)} | ${fixed(ratio, 1)}x | ${limit ? `≤ ${limit}x` : '-'} | ` +
      `${limit ? verdict(ratio, limit) : 'reported'} |`);
}
out();
out(`## Start-up and memory (Xvfb, median of ${runs} rounds, after one uncounted start each)`);
out();
out('Start-up: process start to the window shown with the launcher page loaded (Zelnory shows its window ' +
    'when the page has loaded; for the peers, the later of their first window and the font, the page\'s ' +
    'last file, served). Memory: proportional set size of the whole process tree 2 s later.');
out();
out('| program | start-up (ms) | PSS (MiB) |');
out('|---|---:|---:|');
const med = Object.fromEntries(Object.entries(startup).map(([name, r]) => [name, { ms: median(r.ms), pss: median(r.pssKiB) / 1024 }]));
for (const [name, m] of Object.entries(med)) out(`| ${name} | ${fixed(m.ms, 0)} | ${fixed(m.pss, 1)} |`);
out();
const targets = [
  ['start-up / surf', med.zelnory.ms / med.surf.ms, 0.9],
  ['start-up / chromium --app', med.zelnory.ms / med.chromium.ms, 0.7],
  ['PSS / surf', med.zelnory.pss / med.surf.pss, 1.0],
  ['PSS / chromium --app', med.zelnory.pss / med.chromium.pss, 0.8],
];
out('| ratio | measured | target | |');
out('|---|---:|---:|---|');
for (const [name, ratio, limit] of targets) out(`| ${name} | ${fixed(ratio)} | ≤ ${limit} | ${verdict(ratio, limit)} |`);
out();
out('Every start, in order:');
out();
for (const [name, r] of Object.entries(startup)) {
  out(`- ${name}: ${r.ms.map((v) => fixed(v, 0)).join(', ')} ms; ${r.pssKiB.map((v) => fixed(v / 1024, 1)).join(', ')} MiB`);
}
out();
out(`## Terminal: key latency and output throughput (Xvfb, ${terminalRounds} rounds, after one uncounted opening each)`);
out();
out(`Each program shows the real ttyd's page (ttyd 1.7.7, bash behind it) in a ${windowSize.width} x ${windowSize.height} ` +
    'window, alone on the screen. Key latency: a key pressed through XTest (a letter and BackSpace in turns, ' +
    `${keysPerRound} a round, 300 ms apart) until the first damage of the screen (XDamage) after which the ` +
    'prompt\'s line differs from before the press. Output: Return on ' +
    `\`${outputCommand}\` (about 6.9 MB) until the prompt that only the finished command draws is on the screen.`);
out();
out('| program | key latency, median (ms) | output, median (s) |');
out('|---|---:|---:|');
const term = Object.fromEntries(Object.entries(terminal).map(([name, r]) => [name, {
  key: median(r.latency.flat()),
  output: median(r.output) / 1000,
}]));
for (const [name, m] of Object.entries(term)) out(`| ${name} | ${fixed(m.key, 1)} | ${fixed(m.output)} |`);
out();
const terminalTargets = [
  ['output time / surf', term.zelnory.output / term.surf.output, 1.0],
  ['key latency / surf', term.zelnory.key / term.surf.key, 0.7],
  ['output time / chromium --app', term.zelnory.output / term.chromium.output, null],
  ['key latency / chromium --app', term.zelnory.key / term.chromium.key, null],
  // the login relay in the path of every key and every byte of output
  ['output time with a login / without', term['zelnory-login'].output / term.zelnory.output, null],
  ['key latency with a login / without', term['zelnory-login'].key / term.zelnory.key, null],
];
out('| ratio | measured | target | |');
out('|---|---:|---:|---|');
for (const [name, ratio, limit] of terminalTargets) {
  out(`| ${name} | ${fixed(ratio)} | ${limit ? `≤ ${limit}` : '-'} | ${limit ? verdict(ratio, limit) : 'reported'} |`);
}
out();
out(`### Memory with the terminal open (median of ${terminalRounds} rounds)`);
out();
out(`The process tree's proportional set size ${settleSeconds} s after the prompt showed, each program having ` +
    'opened the terminal as its user does (Zelnory through its launcher, the peers started on the address), ' +
    'beside the launcher-only figure above; and how many of the tree\'s processes are WebKit page processes.');
out();
out('| program | PSS, terminal open (MiB) | PSS, launcher only (MiB) | WebKit page processes |');
out('|---|---:|---:|---:|');
const open = Object.fromEntries(Object.entries(terminal).map(([name, r]) => [name, {
  pss: median(r.pssKiB) / 1024,
  pages: median(r.pages),
}]));
for (const [name, m] of Object.entries(open)) {
  const launcherOnly = med[name] ? fixed(med[name].pss, 1) : '-';
  out(`| ${name} | ${fixed(m.pss, 1)} | ${launcherOnly} | ${name === 'chromium' ? '-' : m.pages} |`);
}
out();
out('| ratio | measured | target | |');
out('|---|---:|---:|---|');
out(`| PSS with the terminal open / surf | ${fixed(open.zelnory.pss / open.surf.pss)} | - | reported |`);
out(`| PSS with the terminal open / chromium --app | ${fixed(open.zelnory.pss / open.chromium.pss)} | - | reported |`);
out();
out('Every figure, in order (key latencies: each round\'s median, then its slowest key):');
out();
for (const [name, r] of Object.entries(terminal)) {
  const rounds = r.latency.map((keys) => `${fixed(median(keys), 1)}/${fixed(Math.max(...keys), 0)}`);
  out(`- ${name}: keys ${rounds.join(', ')} ms; output ${r.output.map((v) => fixed(v / 1000)).join(', ')} s; ` +
      `terminal open ${r.pssKiB.map((v) => fixed(v / 1024, 1)).join(', ')} MiB`);
}
out();
out('## Size');
out();
out('| executable | stripped size (bytes) | target | |');
out('|---|---:|---:|---|');
out(`| zelnory.exe (static, mingw-w64) | ${exeSize} | < 1,500,000 | ${exeSize < 1_500_000 ? 'met' : 'missed'} |`);
out(`| zelnory (Linux, shared GTK and WebKitGTK) | ${linuxSize} | - | reported |`);
out();
const findings = readFileSync(join(repo, 'bench', 'FINDINGS.md'), 'utf8');
writeFileSync(join(repo, 'bench', 'RESULTS.md'), `${lines.join('\n')}\n${findings}`);
console.log();
console.log(lines.join('\n'));
console.log('\n(written to bench/RESULTS.md)');
