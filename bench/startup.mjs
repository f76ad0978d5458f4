// Launch to first contentful paint, what a person sees: the app against a bare WebKitGTK window
// loading a tiny page. Both are launched by WebKitWebDriver the same way; the time is the page's
// own paint timing on the wall clock (timeOrigin + the paint entry) minus the wall clock just
// before the session request that starts the program. Rounds alternate the programs (and which
// goes first), with a cold cache (a fresh data and cache folder per launch) and a warm one (one
// folder per program, primed by untimed launches). After each warm launch has settled, the
// proportional set size of the program and its web processes is summed from /proc. The app's warm
// folder holds a vault and a wallet file, made once through the page's own bridge, so its warm
// launches show the unlock screen, as every start after the first does; cold launches show the
// first-run wizard.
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

const READY = 'document.documentElement.hasAttribute("data-varnholm-ready")';
// The unlock screen is up: its password field is on screen.
const UNLOCK_UP = `${READY} && document.querySelector('.unlock-footer input[type="password"]') !== null`;
const PROGRAMS = {
  app: { binary: path.resolve(app), args: () => ['--automation'], settled: UNLOCK_UP },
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
// process; null for the driver's other helpers (such as a D-Bus proxy), counted as "other".
function processKind(pid) {
  try {
    const comm = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    if (comm.startsWith('WebKitWebProces')) return 'web';
    if (comm.startsWith('WebKitNetworkPr')) return 'network';
    // The kernel keeps the first 15 bytes of the program's file name.
    if (Object.values(PROGRAMS).some((p) => path.basename(p.binary).slice(0, 15) === comm)) return 'app';
  } catch { /* gone */ }
  return null;
}

// A vault and a wallet file in the app's home, made through the bridge the page itself uses.
const MAKE_WALLET = `const done = arguments[arguments.length - 1];
  const bridge = window.__varnholm;
  const call = (cmd, args) => bridge.invoke(cmd, args ? { args } : {});
  (async () => {
    if ((await call('wallet_persisted_exists')) === true) return true;
    const password = 'bench-master-password';
    await call('vault_create', { password, payload: '{"settings":{}}' });
    const { mnemonic } = await call('wallet_generate_mnemonic', { word_count: 12 });
    await call('wallet_create_bip39', { label: 'Wallet 1', mnemonic, passphrase: null, word_count: 12,
                                        enabled_chains: ['xrpl', 'tx', 'solana'], theme_accent: null });
    await call('wallet_persist', { password });
    return call('wallet_persisted_exists');
  })().then((exists) => done(exists === true ? 'ok' : 'no wallet file'), (e) => done(String(e)));`;

// One launch: answers {fcpMs, pssKiB, perProcess}. `pss`: wait until the page has settled and
// measure; `settle`: only wait; `makeWallet`: make the app's wallet file.
async function launch(name, home, { pss: measurePss = false, settle = false, makeWallet = false } = {}) {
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
    if (makeWallet) {
      await until('the page to settle', () => exec(`return ${READY};`));
      const made = await req(base, 'POST', `/session/${sid}/execute/async`, { script: MAKE_WALLET, args: [] });
      if (made !== 'ok') throw new Error(`could not make the wallet file: ${made}`);
    }
    if (settle) await until('the page to settle', () => exec(`return ${prog.settled};`));
    if (measurePss) {
      await until('the page to settle', () => exec(`return ${prog.settled};`));
      await sleep(1500);
      const pids = descendants(driver.pid);
      result.pssKiB = pids.reduce((sum, pid) => sum + pssKiB(pid), 0);
      result.perProcess = { app: 0, web: 0, network: 0, other: 0 };
      for (const pid of pids) result.perProcess[processKind(pid) ?? 'other'] += pssKiB(pid);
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
async function measured(name, home, options) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await launch(name, home, options);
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
  // Prime the warm folders: the app's wallet file, then a launch of each that loads what a warm
  // launch loads (for the app, the unlock screen).
  await measured('app', warmHomes.app, { makeWallet: true });
  for (const name of ['app', 'bare']) await measured(name, warmHomes[name], { settle: true });
  for (let i = 0; i < rounds; i++) {
    const order = i % 2 === 0 ? ['app', 'bare'] : ['bare', 'app'];
    for (const name of order) {
      const home = makeHome();
      try {
        runs.cold[name].push((await measured(name, home)).fcpMs);
      } finally {
        home.cleanup();
      }
    }
    for (const name of order) {
      const r = await measured(name, warmHomes[name], { pss: true });
      runs.warm[name].push(r.fcpMs);
      pss[name].push(r.pssKiB);
      perProcess[name].push(r.perProcess);
    }
  }
} finally {
  warmHomes.app.cleanup();
  warmHomes.bare.cleanup();
}

const report = { rounds, load_average: os.loadavg().map((x) => +x.toFixed(2)),
                 app_screens: { cold: 'first-run wizard', warm: 'unlock screen' } };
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
    ['app', 'web', 'network', 'other'].map((kind) => [kind, Math.round(median(perProcess[name].map((p) => p[kind])))]))]));
console.log(JSON.stringify(report));
