// The background run of the real app, with the fake systemctl reporting an installed timer and a
// loopback TX-chain node the test build's content policy admits: "--runner" fires the due
// strategy headless and exits 0; a "--runner" start while the app runs makes the running, locked
// app fire without unlocking its screens; the core ends a run at its own deadline; normal starts
// during a run wait for its fire in flight and then one becomes the app and the other hands over
// to it; a run still waiting for a display makes way for a normal start at once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, it } from 'vitest';
import { setTimeout as sleep } from 'node:timers/promises';
import { fromBech32, toBech32 } from '@cosmjs/encoding';
import { MsgDelegate } from 'cosmjs-types/cosmos/staking/v1beta1/tx';
import { TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx';

import { Driver, helper, logLines, makeHome, startApp, stopApp, waitFor } from './lib.mjs';
import { emptyChain, txNode } from '../fixtures/chains/tx';

const MNEMONIC = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const PASSWORD = 'runner-e2e-password';
const VALIDATOR = 'testcorevaloper1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq0d';
const FAKE_SYSTEMCTL = fileURLToPath(new URL('../fixtures/systemctl/fake-systemctl', import.meta.url));

const home = makeHome('runner');
home.env.VARNHOLM_TEST_SYSTEMCTL = FAKE_SYSTEMCTL;
fs.mkdirSync(path.join(home.runtime, 'fake-systemctl'), { recursive: true });
fs.writeFileSync(path.join(home.runtime, 'fake-systemctl', 'mode'), 'installed\n');
// The timer's unit file, as arming leaves it (the fake answers for it; no runner record, so every
// run is due).
fs.mkdirSync(path.join(home.config, 'systemd', 'user'), { recursive: true });
fs.writeFileSync(path.join(home.config, 'systemd', 'user', 'varnholm-autostake.timer'), '[Timer]\nOnCalendar=*-*-* 09:00:00\n');

// The node's data, filled once the wallet's address is known (the node reads it per request).
const nodeData = { ...emptyChain(), validators: [{ operator: VALIDATOR, moniker: 'Fixture', tokens: '1000000', rate: '50000000000000000' }] };
let node: Awaited<ReturnType<typeof txNode>>;
let wallet: any; // the core's record of the imported wallet
const strategyKey = () => `${wallet.id}:tx:${VALIDATOR}`;
const frontend = (prefix: string) => logLines(home).filter((l) => l.target === 'frontend' && String(l.fields?.message).startsWith(prefix));
const windowState = async () => (await helper('x11_window', ['state', 'Varnholm'], home.env)).out;

async function ok(promise: Promise<any>) {
  const r = await promise;
  assert.equal(r.ok, true, JSON.stringify(r));
  return r.value;
}

// A strategy that is due for a background run (never fired, or the mark removed).
function strategyScript() {
  return `localStorage.setItem(args[0], JSON.stringify({ [args[1]]: { strategy: 'auto-compound', autoFireEnabled: true, intervalHours: 24, network: 'testnet' } }));`;
}

async function readStrategy(driver: any) {
  return ok(driver.execAsync(`return JSON.parse(localStorage.getItem(args[0]) ?? 'null')?.[args[1]] ?? null;`, [
    'varnholm-strategies-' + wallet.id,
    strategyKey(),
  ]));
}

const delegations = () =>
  node.broadcasts
    .map((b) => TxBody.decode(TxRaw.decode(b).bodyBytes).messages[0])
    .filter((m) => m.typeUrl === '/cosmos.staking.v1beta1.MsgDelegate')
    .map((m) => MsgDelegate.decode(m.value).amount?.amount);

beforeAll(async () => {
  node = await txNode(nodeData);
  const driver = await Driver.start(home);
  try {
    await waitFor('the test hook', () => driver.exec('return !!window.__varnholmTest'));
    await ok(driver.invoke('vault_create', { args: { password: PASSWORD, payload: '{}' } }));
    wallet = await ok(
      driver.invoke('wallet_import_bip39', { args: { label: 'Runner', mnemonic: MNEMONIC, enabled_chains: ['tx'], word_count: 12 } }),
    );
    await ok(driver.invoke('wallet_persist', { args: { password: PASSWORD } }));
    await ok(driver.invoke('wallet_remember_password', { args: { password: PASSWORD } }));
    const tx = wallet.accounts[0];
    const delegator = toBech32('testcore', fromBech32(tx.address).data);
    Object.assign(nodeData, {
      accounts: { [delegator]: { accountNumber: 4, sequence: 1 } },
      delegations: { [delegator]: [{ validator: VALIDATOR, amount: '2000000' }] },
      // 1.2345678 TX pending, as an 18-decimal DecCoin of utestcore.
      rewards: { [VALIDATOR]: [{ denom: 'utestcore', amount: '1234567800000000000000000' }] },
    });
    await ok(
      driver.execAsync(
        `const T = window.__varnholmTest; const [w, rpc] = args;
         T.store.setState((s) => ({
           wallets: [{ id: w.id, label: w.label, source: { type: 'bip39', encryptedMnemonic: 'x', hasPassphrase: false, wordCount: 12 }, enabledChains: ['tx'], createdAt: 0 }],
           accounts: w.accounts.map((a) => ({ id: a.id, walletId: a.wallet_id, chain: a.chain, derivationPath: a.derivation_path,
             accountIndex: a.account_index, publicKey: a.public_key_hex, address: a.address, label: a.label, readOnly: false })),
           activeWalletId: w.id,
           network: { environment: 'testnet', configs: [{ chain: 'tx', environment: 'testnet', rpcUrl: rpc, explorerUrl: '' }] },
           // The day's slot at midnight: a daily strategy that has not fired today is due whenever the test runs.
           settings: { ...s.settings, backgroundAutoStakeEnabled: true, backgroundAutoStakeDesired: true, rememberPasswordOnThisPc: false, backgroundAutoStakeTime: '00:00' },
           vault: { ...s.vault, initialized: true },
         }));`,
        [wallet, node.url],
      ),
    );
    await ok(driver.execAsync(strategyScript(), ['varnholm-strategies-' + wallet.id, strategyKey()]));
  } finally {
    await driver.stop();
  }
});

afterAll(async () => {
  await node?.close();
  home.cleanup();
});

it('a runner start fires the due strategy headless, logs the summary and exits 0', async () => {
  const started = Date.now();
  const run = startApp(home, ['--runner']);
  const states = new Set();
  let done = false;
  const watch = (async () => {
    while (!done) {
      states.add(await windowState());
      await sleep(100);
    }
  })();
  const exit = await Promise.race([run.exited, sleep(90_000).then(() => ({ code: 'timeout' }))]);
  done = true;
  await watch;
  if (exit.code === 'timeout') await stopApp(run);
  assert.equal(exit.code, 0, run.output());
  assert.ok(!states.has('viewable'), `the window was shown: ${[...states]}`);
  assert.ok(frontend('auto-stake background run: fired=1 skipped=0 errors=0').length === 1, JSON.stringify(frontend('auto-stake')));
  assert.deepEqual(delegations(), ['1234567']);

  // A new process reads the fire time the run stored.
  const d2 = await Driver.start(home);
  try {
    const record = await readStrategy(d2);
    assert.ok(record?.lastFiredAt >= started, JSON.stringify(record));
    // Reset for the next test: due again, and the password remembered again.
    await ok(d2.execAsync(strategyScript(), ['varnholm-strategies-' + wallet.id, strategyKey()]));
  } finally {
    await d2.stop();
  }
});

it('a second "--runner" start makes the running, locked app fire without unlocking its screens', async () => {
  const d = await Driver.start(home);
  try {
    await waitFor('the unlock screen', () => d.exec(`return !!document.querySelector('input[placeholder="master password"]')`));
    await ok(d.invoke('wallet_remember_password', { args: { password: PASSWORD } }));
    const before = node.broadcasts.length;
    const second = startApp(home, ['--runner']);
    assert.equal((await second.exited).code, 0, second.output());
    await waitFor('the in-app pass', () => frontend('runner-trigger (app open): fired=1 skipped=0 errors=0').length === 1, 60_000);
    assert.equal(node.broadcasts.length, before + 2);
    // The screens stayed locked, and so did the core afterwards.
    assert.equal(await d.exec(`return window.__varnholmTest.store.getState().vault.unlocked`), false);
    assert.ok(await d.exec(`return !!document.querySelector('input[placeholder="master password"]')`));
    await waitFor('the core locked again', async () => {
      const status = await d.invoke('vault_status');
      return status.ok && status.value.unlocked === false;
    });
    const signed = await d.invoke('wallet_sign', {
      args: { wallet_id: wallet.id, derivation_path: wallet.accounts[0].derivation_path, mode: 'secp256k1-compact', bytes_hex: '00'.repeat(32) },
    });
    assert.deepEqual(signed, { ok: false, error: 'vault is locked', type: 'string' });
    await ok(d.execAsync(strategyScript(), ['varnholm-strategies-' + wallet.id, strategyKey()]));
    await ok(d.invoke('wallet_remember_password', { args: { password: PASSWORD } }));
  } finally {
    await d.stop();
  }
});

it('the core ends a run that does not finish by its own deadline, with an error line', async () => {
  nodeData.delayMs = 60_000; // the page never gets past its first read
  const env = { ...home.env, VARNHOLM_TEST_RUNNER_DEADLINE_MS: '4000' };
  const t0 = Date.now();
  const run = startApp({ ...home, env }, ['--runner']);
  try {
    const exit = await Promise.race([run.exited, sleep(60_000).then(() => ({ code: 'timeout' }))]);
    assert.equal(exit.code, 0, run.output());
    assert.ok(Date.now() - t0 < 30_000, `the run took ${Date.now() - t0} ms`);
    const line = logLines(home).find((l) => l.fields?.message === 'auto-stake background run: deadline passed — ending the run');
    assert.equal(line?.level, 'ERROR', JSON.stringify(line));
    assert.equal(frontend('auto-stake background run: fired=').length, 1, 'no second summary: the run ended before its fires');
  } finally {
    nodeData.delayMs = 0;
    await stopApp(run);
  }
});

it('two normal starts during a run: the run finishes its fire in flight, one start becomes the app, the other hands over to it', async () => {
  nodeData.delayMs = 1000; // keeps the run's fire in flight for a while
  const broadcastsBefore = node.broadcasts.length;
  const summariesBefore = frontend('auto-stake background run: fired=').length;
  const t0 = Date.now();
  const run = startApp(home, ['--runner']);
  const seen = node.log.length;
  const starts: ReturnType<typeof startApp>[] = [];
  try {
    await waitFor('the run to reach the chain', () => node.log.length > seen, 60_000);
    starts.push(startApp(home, ['--first']), startApp(home, ['--second', 'with space']));
    // Both are answered "busy" and wait; the run starts no further fire but finishes this one.
    await waitFor('both starts told to wait', () =>
      logLines(home).filter((l) => l.fields?.message === 'a background auto-stake run is ending — starting after it').length >= 2, 30_000);
    const exit = await Promise.race([run.exited, sleep(180_000).then(() => ({ code: 'timeout' }))]);
    assert.equal(exit.code, 0, run.output());
    assert.equal(frontend('auto-stake background run: fired=1 skipped=0 errors=0').length, summariesBefore + 1);
    assert.equal(node.broadcasts.length, broadcastsBefore + 2, 'the claim and its restake both went out');
    // One start is the app now; the other handed its arguments over to it and ended with 0.
    const first = await Promise.race([...starts.map((s, i) => s.exited.then((e: any) => ({ i, ...e }))), sleep(60_000).then(() => null)]);
    assert.ok(first, 'neither start ended: one of them should have handed over');
    assert.equal(first.code, 0, starts[first.i].output());
    const winner = starts[1 - first.i];
    assert.equal(winner.child.exitCode, null, 'the other start runs as the app');
    await waitFor('the app window', async () => (await windowState()) === 'viewable', 60_000);
    const loserArgs = first.i === 0 ? ['--first'] : ['--second', 'with space'];
    const handed = await waitFor('the hand-over', () =>
      logLines(home).find((l) => l.fields?.message === 'second instance attempted — focusing main' && JSON.stringify(l).includes(loserArgs[0])));
    for (const arg of loserArgs) assert.ok(JSON.stringify(handed).includes(arg), JSON.stringify(handed));
    // The run was told once, however often the waiting starts knocked.
    assert.equal(logLines(home).filter((l) => l.fields?.message === 'normal start during a background auto-stake run — ending the run').length, 1);
    assert.ok(Date.now() - t0 < 240_000);
  } finally {
    nodeData.delayMs = 0;
    for (const s of starts) await stopApp(s);
    await stopApp(run);
  }
  // Due again for the tests after this one.
  const d = await Driver.start(home);
  try {
    await ok(d.execAsync(strategyScript(), ['varnholm-strategies-' + wallet.id, strategyKey()]));
  } finally {
    await d.stop();
  }
});

it('a run waiting for a display answers a normal start "busy" and makes way; the app starts within seconds', async () => {
  const runnerEnv = { ...home.env, VARNHOLM_TEST_DISPLAY_WAIT_MS: '90000' };
  delete runnerEnv.DISPLAY;
  delete runnerEnv.WAYLAND_DISPLAY;
  const calls = path.join(home.runtime, 'fake-systemctl', 'calls');
  fs.writeFileSync(calls, '');
  const run = startApp({ ...home, env: runnerEnv }, ['--runner']);
  let normal: ReturnType<typeof startApp> | undefined;
  try {
    await waitFor('the run asking for a display', () => fs.readFileSync(calls, 'utf8').includes('show-environment'), 30_000);
    const t0 = Date.now();
    normal = startApp(home, ['--autostart']);
    const exit = await Promise.race([run.exited, sleep(20_000).then(() => ({ code: 'timeout' }))]);
    assert.equal(exit.code, 0, run.output());
    assert.ok(logLines(home).some((l) => l.fields?.message === 'auto-stake background run: the app is starting — exiting'));
    await waitFor('the app window', async () => (await windowState()) === 'viewable', 30_000);
    assert.ok(Date.now() - t0 < 15_000, `the app took ${Date.now() - t0} ms to show`);
    assert.equal(normal.child.exitCode, null, normal.output());
  } finally {
    if (normal) await stopApp(normal);
    await stopApp(run);
  }
});

it('without a display a runner start asks the user manager, then logs and exits 0', async () => {
  const env = { ...home.env, VARNHOLM_TEST_DISPLAY_WAIT_MS: '1500' };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  fs.writeFileSync(path.join(home.runtime, 'fake-systemctl', 'calls'), '');
  const run = startApp({ ...home, env }, ['--runner']);
  const exit = await Promise.race([run.exited, sleep(30_000).then(() => ({ code: 'timeout' }))]);
  if (exit.code === 'timeout') await stopApp(run);
  assert.equal(exit.code, 0, run.output());
  assert.ok(logLines(home).some((l) => l.fields?.message === 'auto-stake background run: no display — exiting'));
  const calls = fs
    .readFileSync(path.join(home.runtime, 'fake-systemctl', 'calls'), 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((l) => JSON.parse(l).argv);
  assert.ok(calls.some((argv) => argv.join(' ').endsWith('--user show-environment')), JSON.stringify(calls));
});
