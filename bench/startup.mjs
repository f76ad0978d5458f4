// Launch to first contentful paint, what a person sees: the app against a bare WebKitGTK window
// loading a tiny page. Both are launched by WebKitWebDriver the same way; the time is the page's
// own paint timing on the wall clock (timeOrigin + the paint entry) minus the wall clock just
// before the session request that starts the program. Rounds alternate the programs (and which
// goes first), with a cold cache (a fresh data and cache folder per launch) and a warm one (one
// folder per program, primed by an untimed launch). After each warm launch has settled, the
// proportional set size of the program and its web processes is summed from /proc.
//   node bench/startup.mjs <varnholm> <bare-binary> [rounds]   (under xvfb-run -a dbus-run-session)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const [app, bare, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 7);
if (!app || !bare) throw new Error('usage: startup.mjs <varnholm> <bare-binary> [rounds]');

const PROGRAMS = {
  app: { binary: path.resolve(app), args: () => ['--automation'], settled: 'document.documentElement.hasAttribute("data-varnholm-ready")' },
  bare: { binary: path.resolve(bare), args: (home) => [path.join(home.root, 'bare')], settled: 'document.readyState === "complete"' },
};

function makeHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'varnholm-startup-'));
  for (const d of ['appdata', 'config', 'run', 'cache', 'bare']) fs.mkdirSync(path.join(root, d), { mode: 0o700 });
  const env = { ...process.env, APPDATA: path.join(root, 'appdata'), XDG_CONFIG_HOME: path.join(root, 'config'),
                XDG_RUNTIME_DIR: path.join(root, 'run'), XDG_DATA_HOME: path.join(root, 'appdata'),
                XDG_CACHE_HOME: path.join(root, 'cache'), VARNHOLM_LOG: 'info', NO_COLOR: '1', NO_AT_BRIDGE: '1' };
  return { root, env, cleanup: () => fs.rmSync(root, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 }) };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function req(base, method, p, body) {
  const res = await fetch(base + p, { method, headers: body ? { 'Content-Type': 'application/json' } : {},
                                      body: body ? JSON.stringify(body) : undefined });
  const json = await res.json().catch(() => ({}));
  if (!res.ok) throw new Error(`${method} ${p} -> ${res.status} ${JSON.stringify(json.value ?? json)}`);
  return json.value;
}

async function until(what, fn, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const v = await fn().catch(() => null);
    if (v) return v;
    await sleep(10);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Every process below `root` in the process tree, `root` excluded.
function descendants(root) {
  const parent = new Map();
  for (const e of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${e}/stat`, 'utf8');
      parent.set(Number(e), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const out = [];
  const walk = (p) => { for (const [c, pp] of parent) if (pp === p) { out.push(c); walk(c); } };
  walk(root);
  return out;
}

function pssKiB(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// Which of a program's processes this is: the program itself, its web process or its network
// process (the driver's other helpers, such as a D-Bus proxy, count only in the total).
function processKind(pid) {
  try {
    const comm = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    if (comm.startsWith('WebKitWebProces')) return 'web';
    if (comm.startsWith('WebKitNetworkPr')) return 'network';
    if (comm === 'varnholm' || comm === 'startup_bare') return 'app';
  } catch { /* gone */ }
  return null;
}

// One launch: answers {fcpMs, pssKiB, perProcess}.
async function launch(name, home, measurePss) {
  const prog = PROGRAMS[name];
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: home.env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  let sid;
  try {
    await until('WebKitWebDriver', async () => (await req(base, 'GET', '/status'))?.ready, 15000);
    const t0 = Date.now();
    const session = await req(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: prog.binary, args: prog.args(home) } } },
    });
    sid = session.sessionId;
    const exec = (script) => req(base, 'POST', `/session/${sid}/execute/sync`, { script, args: [] });
    const fcpWall = await until('first contentful paint', () => exec(`
      const e = performance.getEntriesByName('first-contentful-paint')[0];
      return e ? performance.timeOrigin + e.startTime : null;`));
    const result = { fcpMs: fcpWall - t0, pssKiB: null };
    if (measurePss) {
      await until('the page to settle', () => exec(`return ${prog.settled};`));
      await sleep(1500);
      const pids = descendants(driver.pid);
      result.pssKiB = pids.reduce((sum, pid) => sum + pssKiB(pid), 0);
      result.perProcess = { app: 0, web: 0, network: 0 };
      for (const pid of pids) {
        const kind = processKind(pid);
        if (kind) result.perProcess[kind] += pssKiB(pid);
      }
    }
    return result;
  } finally {
    // Taken before the session ends: the web processes outlive their program by a moment and
    // must be gone before the next launch (and before their folder is removed).
    const family = descendants(driver.pid);
    if (sid) await req(base, 'DELETE', `/session/${sid}`).catch(() => undefined);
    driver.kill('SIGTERM');
    await new Promise((r) => (driver.exitCode !== null ? r() : driver.on('exit', r)));
    const gone = () => family.every((pid) => !fs.existsSync(`/proc/${pid}`) || /\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8')));
    await until('the programs to end', async () => gone(), 3000).catch(() => undefined);
    for (const pid of family) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
    await until('the programs to end', async () => gone(), 5000).catch(() => undefined);
  }
}

// A launch that fails under a loaded machine (a driver that never answers) is tried again, and said.
async function measured(name, home, measurePss) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await launch(name, home, measurePss);
    } catch (e) {
      if (attempt === 3) throw e;
      console.error(`${name}: launch ${attempt} failed (${e.message}); trying again`);
    }
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const round3 = (x) => +x.toFixed(3);
const summary = (xs) => ({ median: round3(median(xs)), min: round3(Math.min(...xs)), max: round3(Math.max(...xs)) });

const warmHomes = { app: makeHome(), bare: makeHome() };
const runs = { cold: { app: [], bare: [] }, warm: { app: [], bare: [] } };
const pss = { app: [], bare: [] };
const perProcess = { app: [], bare: [] };
try {
  for (const name of ['app', 'bare']) await measured(name, warmHomes[name], false);  // prime the warm caches
  for (let i = 0; i < rounds; i++) {
    const order = i % 2 === 0 ? ['app', 'bare'] : ['bare', 'app'];
    for (const name of order) {
      const home = makeHome();
      try {
        runs.cold[name].push((await measured(name, home, false)).fcpMs);
      } finally {
        home.cleanup();
      }
    }
    for (const name of order) {
      const r = await measured(name, warmHomes[name], true);
      runs.warm[name].push(r.fcpMs);
      pss[name].push(r.pssKiB);
      perProcess[name].push(r.perProcess);
    }
  }
} finally {
  warmHomes.app.cleanup();
  warmHomes.bare.cleanup();
}

const report = { rounds, load_average: os.loadavg().map((x) => +x.toFixed(2)) };
for (const mode of ['cold', 'warm']) {
  const { app: a, bare: b } = runs[mode];
  const ratios = a.map((x, i) => x / b[i]);
  report[mode] = { app_ms: a.map(Math.round), bare_ms: b.map(Math.round), ratios: ratios.map(round3),
                   ratio: summary(ratios), app_median_ms: Math.round(median(a)), bare_median_ms: Math.round(median(b)),
                   goal: 'median ratio <= 1.3' };
}
// Shared pages are split among every process mapping them, so the machine's other programs move
// both figures; the ratio is taken within each round, as the times are.
const pssRatios = pss.app.map((x, i) => x / pss.bare[i]);
report.pss = { app_kib: pss.app, bare_kib: pss.bare, ratios: pssRatios.map(round3), ratio: summary(pssRatios),
               goal: 'median ratio <= 1.15' };
// Where the memory sits: the median PSS of each kind of process, per program.
report.pss_per_process_median_kib = Object.fromEntries(
  ['app', 'bare'].map((name) => [name, Object.fromEntries(
    ['app', 'web', 'network'].map((kind) => [kind, Math.round(median(perProcess[name].map((p) => p[kind])))]))]));
console.log(JSON.stringify(report));
