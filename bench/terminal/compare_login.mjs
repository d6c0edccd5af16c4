// Times the terminal with and without a login (the relay in the path of every key and every
// byte of output) for one or more zelnory executables, for trying a change to the relay:
//   node bench/terminal/compare_login.mjs <zelnory> [<zelnory>...]
// ZELNORY_BUILD names the build with zelnory_bench_keys (build/default by default).
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { measureTerminal } from './terminal.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const build = resolve(repo, process.env.ZELNORY_BUILD || 'build/default');
const rounds = Number(process.env.ZELNORY_BENCH_TERMINAL_ROUNDS || 3);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const keys = join(build, 'bench', 'zelnory_bench_keys');
if (!existsSync(keys)) {
  console.error(`${keys} is missing: \`make bench\` installs what it needs and builds it`);
  process.exit(1);
}

for (const zelnory of process.argv.slice(2)) {
  const results = await measureTerminal({
    zelnory: resolve(zelnory),
    keys,
    rounds,
    only: ['zelnory', 'zelnory-login'],
    log: (line) => console.log(`   ${line}`),
  });
  const figures = Object.fromEntries(Object.entries(results).map(([name, r]) => [name, {
    key: median(r.latency.map(median)),
    output: median(r.output),
  }]));
  console.log(`${zelnory}: key median ${figures.zelnory.key.toFixed(1)} ms without a login, ` +
    `${figures['zelnory-login'].key.toFixed(1)} ms with; output ${figures.zelnory.output.toFixed(0)} ms without, ` +
    `${figures['zelnory-login'].output.toFixed(0)} ms with ` +
    `(ratio ${(figures['zelnory-login'].output / figures.zelnory.output).toFixed(2)})`);
}
