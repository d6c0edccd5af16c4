// `make bench-long`: a long terminal session per program (ZELNORY_BENCH_LONG_MINUTES, 15 by
// default), Zelnory (also behind a login) beside surf and chromium --app; writes
// bench/RESULTS-LONG.md. Kept out of `make bench` for its length (four times the minutes).
import { writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { measureLongSession } from './terminal/terminal.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const build = resolve(repo, process.env.ZELNORY_BUILD || 'build/default');
const minutes = Number(process.env.ZELNORY_BENCH_LONG_MINUTES || 15);
const mib = (kib) => (kib / 1024).toFixed(1);

console.log(`== a long terminal session, ${minutes} minutes per program`);
const results = await measureLongSession({
  zelnory: join(build, 'zelnory'),
  keys: join(build, 'bench', 'zelnory_bench_keys'),
  minutes,
  log: (line) => console.log(`   ${line}`),
});

// The PSS at the first sample from one minute on, against the last.
function growth({ minutes: at, pssKiB }) {
  const first = at.findIndex((m) => m >= 1);
  const from = pssKiB[first >= 0 ? first : 0];
  const last = pssKiB.at(-1);
  return { from, last, growth: last - from };
}

const lines = [];
const out = (line = '') => lines.push(line);
out('# Long-session results');
out();
out(`Written by \`make bench-long\` on ${new Date().toISOString().slice(0, 10)}: ${minutes} minutes per program ` +
    'on the real ttyd (1.7.7), a burst of output (about 20,000 lines and a 300-line listing) and a typed command ' +
    'every 20 s; proportional set size of the whole process tree every 30 s.');
out();
out('| program | PSS at 1 min (MiB) | final PSS (MiB) | growth after the first minute (MiB) |');
out('|---|---:|---:|---:|');
const summary = Object.fromEntries(Object.entries(results).map(([name, r]) => [name, growth(r)]));
for (const [name, g] of Object.entries(summary)) out(`| ${name} | ${mib(g.from)} | ${mib(g.last)} | ${mib(g.growth)} |`);
out();
// Bounded: over the last third of the session the PSS moves by less than 5% of its last value
// (the scrollback is full by then, so a steady state should show).
function bounded({ minutes: at, pssKiB }) {
  const from = at.findIndex((m) => m >= (at.at(-1) * 2) / 3);
  const tail = pssKiB.slice(from >= 0 ? from : 0);
  return Math.max(...tail) - Math.min(...tail) < 0.05 * pssKiB.at(-1);
}
if (summary.zelnory && summary.surf) {
  const flat = bounded(results.zelnory);
  const below = summary.zelnory.growth <= summary.surf.growth;
  out(`Zelnory's growth after the first minute ${mib(summary.zelnory.growth)} MiB against surf's ` +
      `${mib(summary.surf.growth)} MiB (${below ? 'below or level' : 'above'}); over the last third of the session ` +
      `its PSS ${flat ? 'moved by less than 5%' : 'moved by 5% or more'}: target (growth bounded and below ` +
      `surf's) ${flat && below ? 'met' : 'missed'}.`);
  out();
}
out('Every sample (minute: MiB):');
out();
for (const [name, r] of Object.entries(results)) {
  out(`- ${name}: ${r.minutes.map((m, i) => `${m.toFixed(1)}: ${mib(r.pssKiB[i])}`).join(', ')}`);
}
writeFileSync(join(repo, 'bench', 'RESULTS-LONG.md'), `${lines.join('\n')}\n`);
console.log(lines.join('\n'));
console.log('\n(written to bench/RESULTS-LONG.md)');
