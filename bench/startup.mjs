// Cold start to the page's first request: the app against a bare WebKitGTK window loading the
// same built page. Each run gets a fresh data folder. Prints medians and the ratio.
//   node bench/startup.mjs <varnholm> <bare-binary> <page-dist> [runs]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [app, bare, dist, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 7);

function timeToFirstRequest(cmd, args) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'varnholm-bench-'));
  for (const d of ['appdata', 'config', 'run']) fs.mkdirSync(path.join(root, d), { mode: 0o700 });
  const env = { ...process.env, APPDATA: path.join(root, 'appdata'), XDG_CONFIG_HOME: path.join(root, 'config'),
                XDG_RUNTIME_DIR: path.join(root, 'run'), XDG_DATA_HOME: path.join(root, 'appdata'),
                VARNHOLM_LOG: 'info,varnholm_lib=debug', NO_COLOR: '1', NO_AT_BRIDGE: '1' };
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${cmd}: no first request`)); }, 30000);
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('first page request')) {
        const ms = Number(process.hrtime.bigint() - t0) / 1e6;
        clearTimeout(timer);
        child.kill('SIGTERM');
        child.on('exit', () => { fs.rmSync(root, { recursive: true, force: true }); resolve(ms); });
      }
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const appTimes = [];
const bareTimes = [];
await timeToFirstRequest(app, []);  // warm the page cache once for both
await timeToFirstRequest(bare, [dist]);
for (let i = 0; i < runs; i++) {
  appTimes.push(await timeToFirstRequest(app, []));
  bareTimes.push(await timeToFirstRequest(bare, [dist]));
}
const a = median(appTimes), b = median(bareTimes);
console.log(JSON.stringify({ runs, app_ms: appTimes.map(Math.round), bare_ms: bareTimes.map(Math.round),
  app_median_ms: Math.round(a), bare_median_ms: Math.round(b), ratio: +(a / b).toFixed(3), goal: '<= 1.3' }));
