// Two real processes: a second start hands its arguments over to the running instance and
// ends with 0; the running instance tells the page. A peer of another user is refused.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { APP, Driver, logLines, makeHome, startApp, waitFor } from './lib.mjs';

const home = makeHome('instance');
let driver;

const events = () => driver.exec('return window.__seen;');

before(async () => {
  driver = await Driver.start(home);
  await driver.exec(`
    window.__seen = [];
    for (const name of ['single-instance', 'run-autostake-now'])
      window.__varnholm.listen(name, (payload) => window.__seen.push({ name, payload }));`);
});

after(async () => {
  await driver?.stop();
  home.cleanup();
});

async function secondStart(args) {
  const app = startApp({ ...home, env: home.env }, args);
  const result = await app.exited;
  return { ...result, output: app.output() };
}

test('a second start hands over its arguments and working folder, then exits 0', async () => {
  const { code, output } = await secondStart(['--from-second', 'with space']);
  assert.equal(code, 0, output);
  const seen = await waitFor('the single-instance event', async () => {
    const all = await events();
    return all.find((e) => e.name === 'single-instance');
  });
  assert.deepEqual(seen.payload, { args: [APP, '--from-second', 'with space'], cwd: process.cwd() });
  assert.deepEqual(Object.keys(seen.payload), ['args', 'cwd']);
  const line = await waitFor('the log line', () =>
    logLines(home).find((l) => JSON.stringify(l).includes('second instance attempted — focusing main')));
  const text = JSON.stringify(line);
  assert.ok(text.includes('--from-second') && text.includes(process.cwd()), text);
});

test('a second start with --runner only triggers the background run', async () => {
  const before = (await events()).length;
  const { code } = await secondStart(['--runner']);
  assert.equal(code, 0);
  const seen = await waitFor('run-autostake-now', async () => {
    const all = await events();
    return all.length > before && all.slice(before);
  });
  assert.deepEqual(seen, [{ name: 'run-autostake-now', payload: null }]);
  await waitFor('the runner log line', () => logLines(home).some((l) =>
    JSON.stringify(l).includes('second instance is --runner -- triggering in-app background auto-stake')));
  // "--runner" must match whole: a look-alike is an ordinary second start.
  const { code: code2 } = await secondStart(['--runner=1', '--RUNNER']);
  assert.equal(code2, 0);
  const next = await waitFor('the look-alike start', async () => {
    const all = await events();
    return all.length > before + 1 && all[all.length - 1];
  });
  assert.equal(next.name, 'single-instance');
});

test('a peer of another user is refused by its credentials', async (t) => {
  if (process.getuid() !== 0) return t.skip('needs root to act as a second user');
  const socket = path.join(home.runtime, 'com.varnholm.wallet.sock');
  // Open the way to the socket on purpose, so only the credential check stands between.
  fs.chmodSync(home.root, 0o711);
  fs.chmodSync(home.runtime, 0o711);
  fs.chmodSync(socket, 0o666);
  const before = (await events()).length;
  const script = `
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(sys.argv[1])
try:
    s.sendall(b"varnholm-second-start-1\\0/tmp\\0/usr/bin/varnholm\\0--intruder")
    s.shutdown(socket.SHUT_WR)
    print("ack" if s.recv(1) else "closed")
except (BrokenPipeError, ConnectionResetError):
    print("closed")`;
  const r = spawnSync('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups',
                                  '/usr/bin/python3', '-c', script, socket], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout.trim(), 'closed', 'no acknowledgement for a foreign peer');
  const refused = await waitFor('the refusal', () =>
    logLines(home).find((l) => JSON.stringify(l).includes('single-instance peer refused')));
  assert.ok(JSON.stringify(refused).includes('65534'));
  await sleep(300);
  assert.equal((await events()).length, before, 'nothing reached the page');
  assert.ok(!JSON.stringify(logLines(home)).includes('--intruder'));
});

test('a peer that dribbles its message holds neither the window nor a second start', { timeout: 30000 }, async () => {
  const socketPath = path.join(home.runtime, 'com.varnholm.wallet.sock');
  const net = await import('node:net');
  const peers = [];
  const closedWithin = [];
  // Several hostile peers of this user, each sending one byte every 300 ms and never finishing.
  for (let i = 0; i < 3; i++) {
    const peer = net.createConnection(socketPath);
    const opened = Date.now();
    const timer = setInterval(() => peer.write('v'), 300);
    peer.on('error', () => undefined);
    peer.on('close', () => {
      clearInterval(timer);
      closedWithin.push(Date.now() - opened);
    });
    peers.push({ peer, timer });
  }
  await sleep(100);
  const before = (await events()).length;
  const started = Date.now();
  const { code, output } = await secondStart(['--while-dribbling']);
  const took = Date.now() - started;
  assert.equal(code, 0, output);
  assert.ok(took < 2000, `the second start took ${took} ms`);
  const seen = await waitFor('the single-instance event', async () => {
    const all = await events();
    return all.slice(before).find((e) => e.name === 'single-instance');
  });
  assert.ok(seen.payload.args.includes('--while-dribbling'));
  // The window kept answering, and every dribbling peer was cut off after its second.
  assert.equal(await driver.exec('return 6 * 7;'), 42);
  await waitFor('the dribbling peers to be dropped', () => closedWithin.length === peers.length);
  for (const ms of closedWithin) assert.ok(ms < 3000, `a dribbling peer stayed ${ms} ms`);
  for (const { peer, timer } of peers) {
    clearInterval(timer);
    peer.destroy();
  }
  await waitFor('the log line', () =>
    logLines(home).some((l) => JSON.stringify(l).includes('incomplete message')));
});
