// Shared pieces of the end-to-end tests: a private home for each test (data, config and
// runtime folders), the app started directly or through WebKitWebDriver, and polling helpers.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { setWindowSize, waitReady } from './ui.mjs';

export const APP = process.env.VARNHOLM_APP;
export const HELPERS = process.env.VARNHOLM_E2E_HELPERS;
if (!APP) throw new Error('VARNHOLM_APP must name the built executable');

export function makeHome(name) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `varnholm-e2e-${name}-`));
  const dirs = { root, appdata: path.join(root, 'appdata'), config: path.join(root, 'config'),
                 runtime: path.join(root, 'run') };
  for (const d of [dirs.appdata, dirs.config, dirs.runtime]) fs.mkdirSync(d, { mode: 0o700 });
  const env = { ...process.env, APPDATA: dirs.appdata, XDG_CONFIG_HOME: dirs.config,
                XDG_RUNTIME_DIR: dirs.runtime, NO_AT_BRIDGE: '1', NO_COLOR: '1',
                VARNHOLM_LOG: 'debug' };
  return { ...dirs, env, logsDir: path.join(dirs.appdata, 'Varnholm', 'logs'),
           cleanup: () => fs.rmSync(root, { recursive: true, force: true }) };
}

// Every JSON line of the app's log files.
export function logLines(home) {
  if (!fs.existsSync(home.logsDir)) return [];
  const out = [];
  for (const f of fs.readdirSync(home.logsDir)) {
    for (const line of fs.readFileSync(path.join(home.logsDir, f), 'utf8').split('\n')) {
      if (!line.trim()) continue;
      try { out.push(JSON.parse(line)); } catch { /* a line still being written */ }
    }
  }
  return out;
}

export function logText(home) {
  if (!fs.existsSync(home.logsDir)) return '';
  return fs.readdirSync(home.logsDir).map((f) => fs.readFileSync(path.join(home.logsDir, f), 'utf8')).join('');
}

export async function waitFor(what, fn, timeoutMs = 20000, stepMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(stepMs);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Starts the app as a plain process; resolves its exit code through `exited`.
export function startApp(home, args = []) {
  const child = spawn(APP, args, { env: home.env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, exited, output: () => output };
}

export async function stopApp(app) {
  if (app.child.exitCode === null && app.child.signalCode === null) {
    app.child.kill('SIGTERM');
    const timer = setTimeout(() => app.child.kill('SIGKILL'), 5000);
    await app.exited;
    clearTimeout(timer);
  }
}

export function helper(name, args, env) {
  return new Promise((resolve) => {
    const child = spawn(path.join(HELPERS, name), args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.on('exit', (code) => resolve({ code, out: out.trim() }));
  });
}

// --- WebDriver ------------------------------------------------------------------------------

export class Driver {
  static async start(home, extraArgs = []) {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], { env: home.env, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    proc.stdout.on('data', (d) => { output += d; });
    proc.stderr.on('data', (d) => { output += d; });
    const d = new Driver(proc, `http://127.0.0.1:${port}`, () => output);
    await waitFor('WebKitWebDriver', async () => (await d.req('GET', '/status'))?.ready, 15000);
    const session = await d.req('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: APP, args: ['--automation', ...extraArgs] } } },
    });
    d.sid = session.sessionId;
    await d.req('POST', `/session/${d.sid}/timeouts`, { script: 30000 });
    // The bridge is injected at document start; the page is ready once the document is.
    await waitFor('the page', () => d.exec('return document.readyState === "complete" && !!window.__varnholm'));
    return d;
  }

  constructor(proc, base, output) {
    this.proc = proc;
    this.base = base;
    this.output = output;
  }

  async req(method, p, body) {
    const res = await fetch(this.base + p, {
      method,
      headers: body ? { 'Content-Type': 'application/json; charset=utf-8' } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    const json = await res.json().catch(() => ({}));
    if (!res.ok) throw new Error(`${method} ${p} -> ${res.status} ${JSON.stringify(json.value ?? json)}`);
    return json.value;
  }

  exec(script, args = []) {
    return this.req('POST', `/session/${this.sid}/execute/sync`, { script, args });
  }

  // Runs `body` (an async function body) and answers {ok, value} or {ok:false, error, type}.
  execAsync(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(
        (value) => done({ ok: true, value: value === undefined ? null : value }),
        (e) => done({ ok: false, error: e instanceof Error ? e.message : e, type: typeof e }));`;
    return this.req('POST', `/session/${this.sid}/execute/async`, { script, args });
  }

  invoke(cmd, payload) {
    return payload === undefined
      ? this.execAsync('return await window.__varnholm.invoke(args[0]);', [cmd])
      : this.execAsync('return await window.__varnholm.invoke(args[0], args[1]);', [cmd, payload]);
  }

  plugin(name, cmd, args = {}) {
    return this.execAsync('return await window.__varnholm.plugin(args[0], args[1], args[2]);', [name, cmd, args]);
  }

  async stop() {
    try {
      if (this.sid) await this.req('DELETE', `/session/${this.sid}`);
    } catch { /* the app may already be gone */ }
    this.proc.kill('SIGTERM');
    await new Promise((r) => (this.proc.exitCode !== null ? r() : this.proc.on('exit', r)));
  }
}

// The real window on one home across a test file's starts (each start a new process on the same
// home); `close` ends the last start and removes the home. `step` wraps a test so that a failure
// carries what the app and the driver printed, and the end of the app's log.
// tutorialSeen: the dashboard's first-run tutorial is marked seen, for tests that drive other screens.
export function appSession(name, { width = 1280, height = 800, tutorialSeen = false } = {}) {
  const home = makeHome(name);
  const session = {
    home,
    driver: null,
    async start(w = width, h = height) {
      await session.driver?.stop();
      session.driver = await Driver.start(home);
      if (tutorialSeen) await session.driver.exec("localStorage.setItem('varnholm-tutorial-seen', '1');");
      await setWindowSize(session.driver, w, h);
      await waitReady(session.driver);
      return session.driver;
    },
    async stop() {
      await session.driver?.stop();
      session.driver = null;
    },
    async close() {
      await session.driver?.stop();
      home.cleanup();
    },
    step(body) {
      return async () => {
        try {
          await body();
        } catch (e) {
          const output = session.driver?.output() ?? '';
          const log = logText(home).split('\n').slice(-30).join('\n');
          e.message += `\n--- driver and app output ---\n${output.slice(-4000)}\n--- app log ---\n${log}`;
          throw e;
        }
      };
    },
  };
  return session;
}

// The text of the X clipboard on this display, as another program would paste it ('' when
// nothing holds it). The owner answers from its main loop, so this waits for it a little.
export function readClipboard(timeoutMs = 5000) {
  return new Promise((resolve) => {
    const child = spawn('xclip', ['-o', '-selection', 'clipboard'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.stdout.on('data', (d) => { out += d; });
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve(code === 0 ? out : '');
    });
  });
}
