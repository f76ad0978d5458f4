import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../chains/registry', () => ({ getAdapter: vi.fn() }));
vi.mock('../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn(async () => null) }));
// What a claim withdrew is read from the chain; here each test says it.
vi.mock('./engineClaim', async (orig) => ({ ...(await orig<object>()), claimedOnTx: vi.fn() }));

import type { StakingPosition } from '../chains/types';
import type { Account, Wallet } from '../state/store';
import type { FireRecord, StrategyRecord } from './engine';
import { sumDecimals } from '../state/decimal';

// Each test gets fresh modules: the engine keeps page-lifetime state (marks, the in-flight set).
let getAdapter: typeof import('../chains/registry').getAdapter;
let ipc: typeof import('../state/ipc').ipc;
let useStore: typeof import('../state/store').useStore;
let useToastStore: typeof import('../shell/toast').useToastStore;
let E: typeof import('./engine');
let claimedOnTx: typeof import('./engineClaim').claimedOnTx;

const HOUR = 3_600_000;
const VAL = 'corevaloper1aaa';
const VAL2 = 'corevaloper1bbb';

function acct(id: string, walletId: string, chain: Account['chain'], address: string): Account {
  return { id, walletId, chain, derivationPath: "m/44'/990'/0'/0/0", accountIndex: 0, publicKey: '02ab', address, label: id, readOnly: false };
}
const wallet = (id: string): Wallet => ({
  id,
  label: id,
  source: { type: 'bip39', encryptedMnemonic: 'x', hasPassphrase: false, wordCount: 12 },
  enabledChains: ['tx'],
  createdAt: 0,
});

const A1 = acct('a1', 'w1', 'tx', 'core1first');
const A2 = acct('a2', 'w1', 'tx', 'core1second');

function position(validator: string, amounts: (string | undefined)[], moniker = 'Val ' + validator.slice(-3)): StakingPosition {
  return {
    validator: { address: validator, moniker, commission: 0, apy: null, uptime: 0, votingPower: 0, jailed: false },
    delegated: '10',
    unbonding: [],
    pendingRewards: amounts.map((amount) => ({ stream: 'base', amount: amount as string })),
    strategy: 'manual',
  };
}

interface Fake {
  calls: { op: string; arg: any }[];
  positions: StakingPosition[] | (() => Promise<StakingPosition[]>);
  broadcast: (tx: any) => Promise<string>;
  delegate?: boolean;
  /** What the claim's events say it withdrew (null: unreadable); by default the pending sum cut to 6 decimals. */
  withdrawn?: string | null;
}

function fakeAdapter(f: Fake) {
  let n = 0;
  const adapter: any = {
    getStakingPositions: async (address: string) => {
      f.calls.push({ op: 'positions', arg: address });
      return typeof f.positions === 'function' ? f.positions() : f.positions;
    },
    buildClaimRewards: async (req: any) => {
      f.calls.push({ op: 'claim', arg: req });
      return { kind: 'claim' };
    },
    signAndBroadcast: async (tx: any, options: any) => {
      f.calls.push({ op: 'sign', arg: { kind: tx.kind, accountId: options.accountId } });
      return f.broadcast({ ...tx, n: ++n });
    },
  };
  if (f.delegate !== false)
    adapter.buildDelegate = async (req: any) => {
      f.calls.push({ op: 'delegate', arg: req });
      return { kind: 'delegate' };
    };
  return adapter;
}

let fake: Fake;

const ev = (amount: string, validator: string) => ({
  type: 'withdraw_rewards',
  attributes: [
    { key: 'amount', value: amount },
    { key: 'validator', value: validator },
    { key: 'delegator', value: 'core1first' },
  ],
});

function useFake(partial: Partial<Fake> = {}) {
  fake = { calls: [], positions: [position(VAL, ['1.5'])], broadcast: async (tx) => 'HASH-' + tx.kind, ...partial };
  vi.mocked(getAdapter).mockImplementation((chain: string) => (chain === 'tx' ? fakeAdapter(fake) : undefined) as any);
  vi.mocked(claimedOnTx).mockImplementation(async (hash: string, validator: string) => {
    fake.calls.push({ op: 'events', arg: { hash, validator } });
    if (fake.withdrawn !== undefined) return fake.withdrawn;
    const positions = typeof fake.positions === 'function' ? await fake.positions() : fake.positions;
    const p = positions.find((x) => x.validator.address === validator);
    return sumDecimals((p?.pendingRewards ?? []).map((r) => r.amount), 6);
  });
}

function toasts() {
  return useToastStore.getState().toasts.map((t) => [t.kind, t.message, t.ttlMs]);
}

function record(partial: Partial<StrategyRecord> = {}): StrategyRecord {
  return { strategy: 'auto-claim', autoFireEnabled: true, intervalHours: 24, ...partial };
}

const base = { walletId: 'w1', chain: 'tx', validator: VAL, account: A1, bypassIntervalGate: false, vaultUnlocked: true };

beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  ({ getAdapter } = await import('../chains/registry'));
  ({ ipc } = await import('../state/ipc'));
  ({ useStore } = await import('../state/store'));
  ({ useToastStore } = await import('../shell/toast'));
  E = await import('./engine');
  ({ claimedOnTx } = await import('./engineClaim'));
  useToastStore.setState({ toasts: [] });
  useStore.setState({
    wallets: [wallet('w1')],
    accounts: [A1, A2],
    network: { environment: 'testnet', configs: [] },
    vault: { ...useStore.getState().vault, unlocked: true, duressActive: false },
    settings: { ...useStore.getState().settings, backgroundAutoStakeTime: '09:00' },
  });
  vi.mocked(ipc).mockClear();
  useFake();
});

afterEach(() => {
  vi.useRealTimers();
  delete process.env.TZ;
});

describe('daily slot', () => {
  // Local times, written as [year, month (1-12), day, hour, minute] in the zone of the case.
  type Local = [number, number, number, number, number];
  const cases: { tz: string; slot: string; last: Local | null; now: Local; due: boolean; why: string }[] = [
    { tz: 'UTC', slot: '09:00', last: [2026, 6, 9, 9, 10], now: [2026, 6, 10, 8, 59], due: false, why: 'before the slot' },
    { tz: 'UTC', slot: '09:00', last: [2026, 6, 9, 9, 10], now: [2026, 6, 10, 9, 0], due: true, why: 'at the slot' },
    { tz: 'UTC', slot: '09:00', last: [2026, 6, 10, 9, 5], now: [2026, 6, 10, 23, 59], due: false, why: 'fired after today’s slot' },
    { tz: 'UTC', slot: '09:00', last: [2026, 6, 10, 9, 5], now: [2026, 6, 11, 9, 0], due: true, why: 'tomorrow’s slot' },
    { tz: 'UTC', slot: '09:00', last: null, now: [2026, 6, 10, 8, 0], due: false, why: 'never fired, before the slot' },
    { tz: 'UTC', slot: '09:00', last: null, now: [2026, 6, 10, 9, 1], due: true, why: 'never fired, after the slot' },
    { tz: 'UTC', slot: '7:5', last: null, now: [2026, 6, 10, 7, 5], due: true, why: 'short slot text' },
    { tz: 'UTC', slot: '25:99', last: null, now: [2026, 6, 10, 23, 58], due: false, why: 'clamped to 23:59' },
    { tz: 'UTC', slot: 'x', last: null, now: [2026, 6, 10, 0, 0], due: true, why: 'unreadable slot is midnight' },
    // Spring forward (Berlin, 29 March 2026: 02:00 → 03:00). Only 23 hours since yesterday's
    // slot, and still due at 09:00 local.
    { tz: 'Europe/Berlin', slot: '09:00', last: [2026, 3, 28, 9, 0], now: [2026, 3, 29, 8, 59], due: false, why: 'spring: before' },
    { tz: 'Europe/Berlin', slot: '09:00', last: [2026, 3, 28, 9, 0], now: [2026, 3, 29, 9, 0], due: true, why: 'spring: 23 h later' },
    // Fall back (Berlin, 25 October 2026): 24 elapsed hours is 08:00 local, not yet the slot.
    { tz: 'Europe/Berlin', slot: '09:00', last: [2026, 10, 24, 9, 0], now: [2026, 10, 25, 8, 0], due: false, why: 'fall: 24 h later' },
    { tz: 'Europe/Berlin', slot: '09:00', last: [2026, 10, 24, 9, 0], now: [2026, 10, 25, 9, 0], due: true, why: 'fall: 25 h later' },
    // A slot inside the skipped hour (New York, 8 March 2026) falls to the first real minute after.
    { tz: 'America/New_York', slot: '02:30', last: [2026, 3, 7, 2, 30], now: [2026, 3, 8, 3, 29], due: false, why: 'gap: before 03:30' },
    { tz: 'America/New_York', slot: '02:30', last: [2026, 3, 7, 2, 30], now: [2026, 3, 8, 3, 30], due: true, why: 'gap: at 03:30' },
  ];
  it.each(cases)('$tz $slot: $why', ({ tz, slot, last, now, due }) => {
    process.env.TZ = tz;
    const at = (l: Local) => new Date(l[0], l[1] - 1, l[2], l[3], l[4]).getTime();
    expect(E.isDailySlotDue(last ? at(last) : 0, slot, at(now))).toBe(due);
  });
});

describe('cadence labels', () => {
  it.each([
    [0, 5, 'threshold ≥ 5'],
    [24, 0, 'daily'],
    [730, 3, 'monthly'],
    [5, 0, 'every 5h'],
    [0, 0, 'no cadence'],
    [-2, 0, 'no cadence'],
  ])('%s h, threshold %s → %s', (hours, threshold, label) => {
    expect(E.strategyCadenceLabel(hours, threshold)).toBe(label);
  });
});

describe('gates of one fire', () => {
  const NOW = Date.UTC(2026, 5, 10, 12, 0);
  type Case = {
    name: string;
    rec?: StrategyRecord;
    req?: Partial<typeof base> & { source?: 'tick' | 'background' | 'manual' };
    env?: 'testnet' | 'mainnet';
    positions?: Fake['positions'];
    skip?: string;
  };
  const cases: Case[] = [
    { name: 'locked vault', rec: record(), req: { vaultUnlocked: false }, skip: 'vault-locked' },
    { name: 'solana', rec: record(), req: { chain: 'solana' }, skip: 'unsupported-chain' },
    { name: 'xrpl', rec: record(), req: { chain: 'xrpl' }, skip: 'unsupported-chain' },
    { name: 'no record', skip: 'not-enabled' },
    { name: 'auto-fire off', rec: record({ autoFireEnabled: false }), skip: 'not-enabled' },
    { name: 'manual', rec: record({ strategy: 'manual' }), skip: 'not-enabled' },
    { name: 'bot strategy', rec: record({ strategy: 'validator-bot-compound' }), skip: 'not-enabled' },
    { name: 'saved on testnet, running mainnet', rec: record({ network: 'testnet' }), env: 'mainnet', skip: 'env-mismatch' },
    { name: 'background route variant', rec: record({ strategy: 'auto-claim-route', lastFiredAt: NOW - 2 * HOUR }), req: { source: 'background' }, skip: 'not-enabled' },
    { name: 'weekly at 167 h', rec: record({ intervalHours: 168, lastFiredAt: NOW - 167 * HOUR }), skip: 'interval-gate' },
    { name: 'weekly at 168 h', rec: record({ intervalHours: 168, lastFiredAt: NOW - 168 * HOUR }) },
    { name: 'daily fired after today’s slot', rec: record({ lastFiredAt: Date.UTC(2026, 5, 10, 9, 5) }), skip: 'interval-gate' },
    { name: 'daily fired yesterday', rec: record({ lastFiredAt: Date.UTC(2026, 5, 9, 9, 5) }) },
    { name: 'background within the hour', rec: record({ intervalHours: 168, lastFiredAt: NOW - 59 * 60_000 }), req: { source: 'background' }, skip: 'interval-gate' },
    { name: 'background after an hour, weekly', rec: record({ intervalHours: 168, lastFiredAt: NOW - 61 * 60_000 }), req: { source: 'background' }, skip: 'interval-gate' },
    { name: 'background, weekly a week later', rec: record({ intervalHours: 168, lastFiredAt: NOW - 168 * HOUR }), req: { source: 'background' } },
    { name: 'bypass', rec: record({ intervalHours: 168, lastFiredAt: NOW - HOUR }), req: { bypassIntervalGate: true } },
    { name: 'threshold not reached', rec: record({ intervalHours: 0, threshold: 5 }), positions: [position(VAL, ['4.9'])], skip: 'threshold-gate' },
    { name: 'threshold reached', rec: record({ intervalHours: 0, threshold: 5, lastFiredAt: NOW - 1000 }), positions: [position(VAL, ['2.5', '2.5'])] },
    { name: 'no such position', rec: record(), positions: [position(VAL2, ['1'])], skip: 'no-position' },
    {
      name: 'positions unreadable',
      rec: record(),
      positions: async () => {
        throw new Error('offline');
      },
      skip: 'no-position',
    },
    { name: 'unknown chain', rec: record(), req: { chain: 'cosmos' }, skip: 'no-adapter' },
  ];
  it.each(cases)('$name', async (c) => {
    vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
    process.env.TZ = 'UTC';
    useFake(c.positions ? { positions: c.positions } : {});
    useStore.setState({ network: { environment: c.env ?? 'testnet', configs: [] } });
    const chain = c.req?.chain ?? 'tx';
    if (c.rec) E.setStrategy('w1', chain, VAL, c.rec);
    const result = await E.fireOne({ ...base, ...c.req });
    if (c.skip) {
      expect(result).toEqual({ fired: false, skipReason: c.skip });
      expect(fake.calls.filter((x) => x.op === 'sign')).toEqual([]);
      expect(E.loadFireLog('w1')).toEqual([]);
    } else {
      expect(result.fired).toBe(true);
      expect(E.loadFireLog('w1')).toHaveLength(1);
    }
  });
});

describe('firing', () => {
  it('claims through the account, marks the record and logs the fire', async () => {
    E.setStrategy('w1', 'tx', VAL, record({ network: 'testnet' }));
    useFake({ positions: [position(VAL, ['1.23456789'], 'Alpha')] });
    const before = Date.now();
    const result = await E.fireOne({ ...base, bypassIntervalGate: true, source: 'tick' });
    expect(result).toEqual({ fired: true, txHash: 'HASH-claim', claimedAmount: 1.23456789, restakedAmount: 0 });
    expect(fake.calls.map((c) => c.op)).toEqual(['positions', 'claim', 'sign']);
    expect(fake.calls[0].arg).toBe('core1first');
    expect(fake.calls[1].arg).toEqual({ account: A1, validators: [VAL] });
    expect(fake.calls[2].arg.accountId).toBe('a1');
    expect(E.getStrategy('w1', 'tx', VAL).lastFiredAt).toBeGreaterThanOrEqual(before);
    expect(toasts()).toEqual([['info', 'Auto-claim fired: Alpha (+1.2346 TX)', 8000]]);
    const [entry] = E.loadFireLog('w1');
    expect(entry).toMatchObject({
      chain: 'tx',
      validator: VAL,
      strategy: 'auto-claim',
      claimed_amount: 1.23456789,
      restaked_amount: 0,
      tx_hash: 'HASH-claim',
      status: 'success',
      network: 'testnet',
      source: 'tick',
    });
    expect(entry.error_message).toBeUndefined();
  });

  it.each([
    { pending: ['0.1234567'], delegated: '0.123456', restaked: 0.123456, toast: 'Auto-compound fired: Alpha (+0.1235 TX restaked)' },
    { pending: ['0.000000999', undefined, '1.0000001'], delegated: '1.000000', restaked: 1, toast: 'Auto-compound fired: Alpha (+1.0000 TX restaked)' },
    { pending: ['0'], delegated: null, restaked: 0, toast: 'Auto-compound fired (claim only): Alpha' },
    { pending: ['0.0000009'], delegated: null, restaked: 0, toast: 'Auto-compound fired (claim only): Alpha' },
  ])('compounds $pending as $delegated', async ({ pending, delegated, restaked, toast }) => {
    E.setStrategy('w1', 'tx', VAL, record({ strategy: 'auto-compound' }));
    useFake({ positions: [position(VAL, pending, 'Alpha')] });
    const result = await E.fireOne({ ...base, bypassIntervalGate: true });
    expect(result.fired).toBe(true);
    expect(result.restakedAmount).toBe(restaked);
    const delegations = fake.calls.filter((c) => c.op === 'delegate').map((c) => c.arg);
    expect(delegations).toEqual(delegated === null ? [] : [{ account: A1, validator: VAL, amount: delegated }]);
    expect(toasts()).toEqual([['info', toast, 8000]]);
    expect(E.loadFireLog('w1')[0]).toMatchObject({ tx_hash: 'HASH-claim', restaked_amount: restaked, status: 'success' });
    expect(E.loadFireLog('w1')[0].source).toBeUndefined();
  });

  it('a failed claim marks nothing and retries next time', async () => {
    E.setStrategy('w1', 'tx', VAL, record({ strategy: 'auto-compound' }));
    useFake({ positions: [position(VAL, ['2'], 'Alpha')], broadcast: async () => Promise.reject(new Error('Broadcast failed: out of gas')) });
    const result = await E.fireOne({ ...base, bypassIntervalGate: true });
    expect(result).toEqual({ fired: false, error: 'Broadcast failed: out of gas', claimedAmount: 2, restakedAmount: 0 });
    expect(E.getStrategy('w1', 'tx', VAL).lastFiredAt).toBeUndefined();
    expect(toasts()).toEqual([['error', 'Auto-compound failed: Alpha — Broadcast failed: out of gas (will retry next tick)', 10_000]]);
    expect(E.loadFireLog('w1')[0]).toMatchObject({ status: 'error', tx_hash: '', error_message: 'Broadcast failed: out of gas' });
  });

  it('a failed restake after a claim is marked, so the claimed rewards are not delegated twice', async () => {
    E.setStrategy('w1', 'tx', VAL, record({ strategy: 'auto-compound' }));
    useFake({
      positions: [position(VAL, ['2'], 'Alpha')],
      broadcast: async (tx) => (tx.kind === 'claim' ? 'HASH-claim' : Promise.reject(new Error('insufficient funds'))),
    });
    const result = await E.fireOne({ ...base, bypassIntervalGate: true });
    expect(result).toMatchObject({ fired: false, error: 'insufficient funds', txHash: 'HASH-claim' });
    expect(E.getStrategy('w1', 'tx', VAL).lastFiredAt).toBeGreaterThan(0);
    expect(toasts()).toEqual([['error', 'Auto-compound failed: Alpha — insufficient funds (claim done; restake skipped)', 10_000]]);
    expect(E.loadFireLog('w1')[0]).toMatchObject({ status: 'success', tx_hash: 'HASH-claim', error_message: 'insufficient funds', restaked_amount: 0 });
    // The next tick does not fire it again.
    expect(await E.fireOne({ ...base })).toEqual({ fired: false, skipReason: 'interval-gate' });
  });

  it('keeps the newest 200 log entries', () => {
    const entry = (i: number): FireRecord => ({
      timestamp: i, chain: 'tx', validator: VAL, strategy: 'auto-claim', claimed_amount: 0, restaked_amount: 0, tx_hash: '', status: 'success', network: 'testnet',
    });
    for (let i = 1; i <= E.FIRE_LOG_LIMIT; i++) E.appendFireLog('w1', entry(i));
    expect(E.loadFireLog('w1')).toHaveLength(200);
    E.appendFireLog('w1', entry(201));
    const log = E.loadFireLog('w1');
    expect(log).toHaveLength(200);
    expect([log[0].timestamp, log[199].timestamp]).toEqual([2, 201]);
  });

  it('reads unreadable storage as empty', () => {
    localStorage.setItem('varnholm-strategies-w1', '{nope');
    localStorage.setItem('varnholm-runner-fires-w1', '{"a":1}');
    expect(E.getStrategy('w1', 'tx', VAL)).toEqual({ strategy: 'manual' });
    expect(E.loadFireLog('w1')).toEqual([]);
  });

  it('warns once when the fire time cannot be stored, and the in-memory mark still gates', async () => {
    E.setStrategy('w1', 'tx', VAL, record({ intervalHours: 5 }));
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    try {
      expect((await E.fireOne({ ...base, bypassIntervalGate: true })).fired).toBe(true);
      expect(await E.fireOne({ ...base })).toEqual({ fired: false, skipReason: 'interval-gate' });
      expect(toasts().filter((t) => t[0] === 'warn')).toHaveLength(1);
      expect(vi.mocked(ipc).mock.calls).toContainEqual([
        'debug_log',
        { level: 'warn', msg: 'auto-stake: lastFiredAt persist failed (localStorage quota) — relying on in-memory guard' },
      ]);
    } finally {
      setItem.mockRestore();
    }
  });
});

describe('each strategy’s own interval, in the app and in a background run', () => {
  // 10 June 2026, 12:00 UTC; the day's slot is 09:00. Elapsed hours since the last fire.
  const NOW = Date.UTC(2026, 5, 10, 12, 0);
  const rows: [string, number, number | null, 'tick' | 'background', boolean][] = [
    // name, interval hours, hours since the last fire (null: never fired), source, due
    ['daily, fired yesterday after the slot', 24, 26, 'tick', true],
    ['daily, fired yesterday after the slot', 24, 26, 'background', true],
    ['daily, fired today after the slot', 24, 2, 'tick', false],
    ['daily, fired today after the slot', 24, 2, 'background', false],
    ['3-day at 71 h', 72, 71, 'tick', false],
    ['3-day at 72 h', 72, 72, 'tick', true],
    ['3-day at 70.9 h', 72, 70.9, 'background', false],
    ['3-day at 71 h, a timer wake an hour early', 72, 71, 'background', true],
    ['weekly at 61 min', 168, 61 / 60, 'background', false],
    ['weekly at a day', 168, 24, 'background', false],
    ['weekly at 166.9 h', 168, 166.9, 'background', false],
    ['weekly at 167 h', 168, 167, 'background', true],
    ['weekly at 167 h', 168, 167, 'tick', false],
    ['weekly at 168 h', 168, 168, 'tick', true],
    ['2-week at 334 h', 336, 334, 'background', false],
    ['2-week at 335 h', 336, 335, 'background', true],
    ['monthly at 30 days', 730, 720, 'background', false],
    ['monthly at 729 h', 730, 729, 'tick', false],
    ['monthly at 730 h', 730, 730, 'tick', true],
    ['every 5 h at 3.9 h', 5, 3.9, 'background', false],
    ['every 5 h at 4 h', 5, 4, 'background', true],
    ['hourly at 59 min', 1, 59 / 60, 'background', false],
    ['hourly at 59 min', 1, 59 / 60, 'tick', false],
    ['hourly at 60 min', 1, 1, 'background', true],
    ['threshold only at 30 min', 0, 0.5, 'tick', true],
    ['threshold only at 30 min', 0, 0.5, 'background', false],
    ['threshold only at 2 h', 0, 2, 'background', true],
    ['weekly, never fired', 168, null, 'background', true],
  ];
  it.each(rows)('%s (%s h interval, %s h ago) in a %s pass: due %s', (_name, interval, ago, source, due) => {
    process.env.TZ = 'UTC';
    const last = ago === null ? 0 : NOW - Math.round(ago * HOUR);
    expect(E.intervalDue({ strategy: 'auto-claim', intervalHours: interval }, last, NOW, '09:00', source === 'background')).toBe(due);
  });

  it('a background run fires only the strategies whose interval has passed', async () => {
    vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
    process.env.TZ = 'UTC';
    E.setStrategy('w1', 'tx', VAL, record({ intervalHours: 168, lastFiredAt: NOW - 2 * 24 * HOUR }));
    E.setStrategy('w1', 'tx', VAL2, record({ intervalHours: 72, lastFiredAt: NOW - 80 * HOUR }));
    useFake({ positions: [position(VAL, ['1']), position(VAL2, ['1'])] });
    const summary = await E.fireAll({ wallets: [wallet('w1')], accounts: [A1], vaultUnlocked: true, source: 'background' });
    expect(summary).toEqual({ fired: 1, skipped: 1, errors: 0 });
    expect(fake.calls.filter((c) => c.op === 'claim').map((c) => c.arg.validators)).toEqual([[VAL2]]);
    // "Fire now" stays the user's override.
    expect(await E.fireNow('w1', 'tx', VAL)).toMatchObject({ fired: true });
  });
});

describe('a strategy changed while its fire is under way', () => {
  // The fire waits in its broadcast while the user saves; each row is what the user saved.
  const rows: { name: string; change: (r: StrategyRecord) => StrategyRecord | null; stored: Partial<StrategyRecord> | null; firesAgain: boolean }[] = [
    { name: 'auto-fire unticked', change: (r) => ({ ...r, autoFireEnabled: false }), stored: { autoFireEnabled: false, threshold: 0 }, firesAgain: false },
    { name: 'set to Manual', change: () => ({ strategy: 'manual', intervalHours: 0, threshold: 0, autoFireEnabled: false, network: 'testnet' }), stored: { strategy: 'manual', autoFireEnabled: false }, firesAgain: false },
    { name: 'threshold raised', change: (r) => ({ ...r, threshold: 50 }), stored: { autoFireEnabled: true, threshold: 50 }, firesAgain: false },
    { name: 'saved for mainnet', change: (r) => ({ ...r, network: 'mainnet' }), stored: { network: 'mainnet' }, firesAgain: false },
    { name: 'record gone', change: () => null, stored: null, firesAgain: false },
  ];
  it.each(rows)('$name', async ({ change, stored }) => {
    E.setStrategy('w1', 'tx', VAL, record({ strategy: 'auto-compound', intervalHours: 0, threshold: 0, network: 'testnet' }));
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    useFake({
      positions: [position(VAL, ['2'])],
      broadcast: async (tx) => {
        if (tx.kind === 'claim') await held;
        return 'HASH-' + tx.kind;
      },
    });
    const fire = E.fireAll({ wallets: [wallet('w1')], accounts: [A1], vaultUnlocked: true, source: 'tick' });
    await vi.waitFor(() => expect(fake.calls.some((c) => c.op === 'sign')).toBe(true));
    const now = E.loadStrategies('w1');
    const key = E.strategyKey('w1', 'tx', VAL);
    const next = change(now[key]);
    if (next) now[key] = next;
    else delete now[key];
    E.saveStrategies('w1', now);
    release();
    expect(await fire).toEqual({ fired: 1, skipped: 0, errors: 0 });

    const after = E.loadStrategies('w1')[key];
    if (stored === null) {
      expect(after).toBeUndefined();
    } else {
      expect(after).toMatchObject(stored);
      // Only the fire time (and network, where it is this one) was added to what the user saved.
      const { lastFiredAt, ...rest } = after;
      expect(rest).toEqual({ ...next, network: next!.network });
      if (next!.strategy !== 'manual' && next!.network === 'testnet') expect(lastFiredAt).toBeGreaterThan(0);
      else expect(lastFiredAt).toBeUndefined();
    }
    // The next pass leaves it alone.
    fake.calls.length = 0;
    await E.fireAll({ wallets: [wallet('w1')], accounts: [A1], vaultUnlocked: true, source: 'tick' });
    expect(fake.calls.filter((c) => c.op === 'sign')).toEqual([]);
  });
});

describe('the restake is what the claim withdrew', () => {
  it.each([
    // A read from a node that is behind says 5 pending; the claim withdrew almost nothing.
    { name: 'a stale reward read', pending: ['5'], withdrawn: '0.000001', delegated: '0.000001', restaked: 0.000001 },
    { name: 'a threshold-only record right after a fire', pending: ['2.5'], withdrawn: '0.000000', delegated: null, restaked: 0 },
    { name: 'the claim withdrew more than was read', pending: ['0.1'], withdrawn: '0.250000', delegated: '0.250000', restaked: 0.25 },
  ])('$name', async ({ pending, withdrawn, delegated, restaked }) => {
    E.setStrategy('w1', 'tx', VAL, record({ strategy: 'auto-compound', intervalHours: 0 }));
    useFake({ positions: [position(VAL, pending, 'Alpha')], withdrawn });
    const result = await E.fireOne({ ...base, bypassIntervalGate: true });
    expect(result).toMatchObject({ fired: true, restakedAmount: restaked });
    expect(fake.calls.find((c) => c.op === 'events')?.arg).toEqual({ hash: 'HASH-claim', validator: VAL });
    const delegations = fake.calls.filter((c) => c.op === 'delegate').map((c) => c.arg.amount);
    expect(delegations).toEqual(delegated === null ? [] : [delegated]);
  });

  it('when the claim’s events cannot be read the restake is skipped and the claim is marked', async () => {
    E.setStrategy('w1', 'tx', VAL, record({ strategy: 'auto-compound', intervalHours: 0 }));
    useFake({ positions: [position(VAL, ['2'], 'Alpha')], withdrawn: null });
    const result = await E.fireOne({ ...base, bypassIntervalGate: true });
    expect(result).toMatchObject({ fired: false, error: 'the claimed amount could not be read', txHash: 'HASH-claim', restakedAmount: 0 });
    expect(fake.calls.filter((c) => c.op === 'sign').map((c) => c.arg.kind)).toEqual(['claim']);
    expect(E.getStrategy('w1', 'tx', VAL).lastFiredAt).toBeGreaterThan(0);
    expect(toasts()).toEqual([
      ['error', 'Auto-compound failed: Alpha — the claimed amount could not be read (claim done; restake skipped)', 10_000],
    ]);
    expect(E.loadFireLog('w1')[0]).toMatchObject({ status: 'success', tx_hash: 'HASH-claim', restaked_amount: 0 });
  });

  it.each([
    ['one validator, native coin', [ev('123456ucore', VAL)], 123456n],
    ['native among other coins', [ev('5ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2,7ucore', VAL)], 7n],
    ['another validator’s event is not ours', [ev('9ucore', VAL2), ev('4ucore', VAL)], 4n],
    ['nothing to withdraw, in an older node’s words', [ev('', VAL)], 0n],
    ['nothing to withdraw, zero coin', [ev('0ucore', VAL)], 0n],
    ['only other coins', [ev('3uother', VAL)], 0n],
    ['no withdraw event', [{ type: 'transfer', attributes: [{ key: 'amount', value: '9ucore' }] }], null],
    ['only another validator', [ev('9ucore', VAL2)], null],
    ['an unreadable amount', [ev('12.5ucore', VAL)], null],
    ['no amount attribute', [{ type: 'withdraw_rewards', attributes: [{ key: 'validator', value: VAL }] }], null],
  ])('events: %s', async (_name, events, expected) => {
    const { withdrawnNative } = await vi.importActual<typeof import('./engineClaim')>('./engineClaim');
    expect(withdrawnNative(events as any, VAL, 'ucore')).toBe(expected);
  });
});

describe('toasts only while the page is unlocked on screen', () => {
  it('a quiet (locked or headless) pass raises none; its fires are still logged', async () => {
    E.setStrategy('w1', 'tx', VAL, record({ intervalHours: 0 }));
    useStore.setState({ vault: { ...useStore.getState().vault, unlocked: false } });
    const summary = await E.fireAll({ wallets: [wallet('w1')], accounts: [A1], vaultUnlocked: true, source: 'background', quiet: true });
    expect(summary.fired).toBe(1);
    expect(toasts()).toEqual([]);
    expect(E.loadFireLog('w1')).toHaveLength(1);
  });

  it('a pass that sees the page lock goes quiet, so nothing reaches the next session', async () => {
    E.setStrategy('w1', 'tx', VAL, record({ intervalHours: 0 }));
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    useFake({ broadcast: async (tx) => (await held, 'HASH-' + tx.kind) });
    const fire = E.fireAll({ wallets: [wallet('w1')], accounts: [A1], vaultUnlocked: true, source: 'tick' });
    await vi.waitFor(() => expect(fake.calls.some((c) => c.op === 'sign')).toBe(true));
    useStore.setState({ vault: { ...useStore.getState().vault, unlocked: false } });
    useStore.setState({ vault: { ...useStore.getState().vault, unlocked: true, duressActive: true } });
    release();
    expect((await fire).fired).toBe(1);
    expect(toasts()).toEqual([]);
    // Its mark and log entry went to the session it began in, none into the one on screen now.
    expect(E.loadFireLog('w1')).toEqual([]);
    expect(E.getStrategy('w1', 'tx', VAL)).toEqual({ strategy: 'manual' });
    expect(JSON.parse(localStorage.getItem('varnholm-runner-fires-w1')!)).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem('varnholm-strategies-w1')!)['w1:tx:' + VAL].lastFiredAt).toBeGreaterThan(0);
  });
});

describe('E.fireAll', () => {
  it('counts, skips and chooses the signing account', async () => {
    useStore.setState({ accounts: [A1, A2, acct('s1', 'w1', 'solana', 'So1')] });
    E.setStrategy('w1', 'tx', VAL, record({ intervalHours: 0 }));
    E.setStrategy('w1', 'tx', VAL2, record({ intervalHours: 0, account: 'core1second' }));
    E.setStrategy('w1', 'tx', 'corevaloper1man', record({ strategy: 'manual' }));
    E.setStrategy('w1', 'tx', 'corevaloper1off', record({ autoFireEnabled: false }));
    E.setStrategy('w1', 'tx', 'corevaloper1gone', record({ account: 'core1removed' }));
    E.setStrategy('w1', 'solana', 'SoVal', record());
    useFake({ positions: [position(VAL, ['1']), position(VAL2, ['1'])] });
    const summary = await E.fireAll({ wallets: [wallet('w1')], accounts: useStore.getState().accounts, vaultUnlocked: true, source: 'tick' });
    // manual, auto-fire off and solana are skipped; the record whose account is gone is not counted.
    expect(summary).toEqual({ fired: 2, skipped: 3, errors: 0 });
    expect(fake.calls.filter((c) => c.op === 'positions').map((c) => c.arg)).toEqual(['core1first', 'core1second']);
    expect(fake.calls.filter((c) => c.op === 'sign').map((c) => c.arg.accountId)).toEqual(['a1', 'a2']);
  });

  it('does nothing while locked and stops when cancelled', async () => {
    E.setStrategy('w1', 'tx', VAL, record({ intervalHours: 0 }));
    E.setStrategy('w1', 'tx', VAL2, record({ intervalHours: 0 }));
    useFake({ positions: [position(VAL, ['1']), position(VAL2, ['1'])] });
    const args = { wallets: [wallet('w1')], accounts: [A1], source: 'tick' as const };
    expect(await E.fireAll({ ...args, vaultUnlocked: false })).toEqual({ fired: 0, skipped: 0, errors: 0 });
    let cancelled = false;
    useFake({
      positions: [position(VAL, ['1']), position(VAL2, ['1'])],
      broadcast: async () => {
        cancelled = true;
        return 'H';
      },
    });
    expect(await E.fireAll({ ...args, vaultUnlocked: true, isCancelled: () => cancelled })).toEqual({ fired: 1, skipped: 0, errors: 0 });
  });

  it('reports bot grants that expire within a week', async () => {
    const now = Date.now();
    E.setStrategy('w1', 'tx', VAL, { strategy: 'validator-bot-compound', botGrantExpiresAt: now + 86_400_000 });
    const seen: string[] = [];
    const summary = await E.fireAll({
      wallets: [wallet('w1')],
      accounts: [A1],
      vaultUnlocked: true,
      source: 'tick',
      onBotCompound: (chain, validator) => seen.push(chain + ' ' + validator),
    });
    expect(seen).toEqual(['tx ' + VAL]);
    expect(summary.skipped).toBe(1);
  });
});

describe('one fire per position at a time', () => {
  it('a fire in flight answers "in-flight" to every other caller until it ends', async () => {
    E.setStrategy('w1', 'tx', VAL, record({ strategy: 'auto-compound', intervalHours: 0 }));
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    useFake({
      positions: [position(VAL, ['3'])],
      broadcast: async (tx) => {
        await gate;
        return 'HASH-' + tx.kind;
      },
    });
    const first = E.fireNow('w1', 'tx', VAL);
    await vi.waitFor(() => expect(fake.calls.some((c) => c.op === 'sign')).toBe(true));
    expect(await E.fireNow('w1', 'tx', VAL)).toEqual({ fired: false, skipReason: 'in-flight' });
    const tick = await E.fireAll({ wallets: [wallet('w1')], accounts: [A1], vaultUnlocked: true, source: 'tick', bypassIntervalGate: true });
    expect(tick).toEqual({ fired: 0, skipped: 1, errors: 0 });
    release();
    expect(await first).toMatchObject({ fired: true, restakedAmount: 3 });
    // One claim and one delegation in all.
    expect(fake.calls.filter((c) => c.op === 'sign').map((c) => c.arg.kind)).toEqual(['claim', 'delegate']);
    expect(fake.calls.filter((c) => c.op === 'sign')).toHaveLength(2);
    // Freed afterwards.
    expect((await E.fireNow('w1', 'tx', VAL)).skipReason).toBeUndefined();
  });

  it('E.fireNow signs with the strategy’s account and ignores the interval', async () => {
    E.setStrategy('w1', 'tx', VAL, record({ intervalHours: 168, lastFiredAt: Date.now() - 1000, account: 'core1second' }));
    expect(await E.fireNow('w1', 'tx', VAL)).toMatchObject({ fired: true });
    expect(fake.calls[0].arg).toBe('core1second');
    E.setStrategy('w1', 'tx', VAL, record({ account: 'core1gone' }));
    expect(await E.fireNow('w1', 'tx', VAL)).toEqual({ fired: false, error: 'No account found for this chain' });
    useStore.setState({ vault: { ...useStore.getState().vault, unlocked: false } });
    E.setStrategy('w1', 'tx', VAL, record());
    expect(await E.fireNow('w1', 'tx', VAL)).toEqual({ fired: false, skipReason: 'vault-locked' });
  });
});

describe('bounded fires', () => {
  it.each([
    { step: 'getStakingPositions', hang: 'positions' as const, logged: true, error: true },
    { step: 'signAndBroadcast', hang: 'broadcast' as const, logged: true, error: true },
  ])('a hanging $step counts as an error and frees the position', async ({ step, hang }) => {
    Object.assign(E.FIRE_BOUNDS, { positionsMs: 30, buildMs: 30, broadcastMs: 30 });
    E.setStrategy('w1', 'tx', VAL, record({ intervalHours: 0 }));
    const never = new Promise<never>(() => undefined);
    useFake(hang === 'positions' ? { positions: () => never } : { broadcast: () => never });
    const summary = await E.fireAll({ wallets: [wallet('w1')], accounts: [A1], vaultUnlocked: true, source: 'tick' });
    expect(summary).toEqual({ fired: 0, skipped: 0, errors: 1 });
    const text = 'auto-stake: ' + step + ' timed out';
    expect(vi.mocked(ipc).mock.calls).toContainEqual(['debug_log', { level: 'warn', msg: text }]);
    if (hang === 'broadcast') expect(E.loadFireLog('w1')[0]).toMatchObject({ status: 'error', error_message: text });
    // The position is free again.
    useFake();
    expect((await E.fireNow('w1', 'tx', VAL)).fired).toBe(true);
  });
});

describe('duress session', () => {
  it('keeps strategies and fire logs in memory only, dropped at lock', async () => {
    useStore.setState({ vault: { ...useStore.getState().vault, unlocked: true, duressActive: true } });
    E.setStrategy('w1', 'tx', VAL, record());
    E.appendFireLog('w1', {
      timestamp: 1, chain: 'tx', validator: VAL, strategy: 'auto-claim', claimed_amount: 0, restaked_amount: 0, tx_hash: 'x', status: 'success', network: 'testnet',
    });
    expect(E.getStrategy('w1', 'tx', VAL).autoFireEnabled).toBe(true);
    expect(E.loadFireLog('w1')).toHaveLength(1);
    expect(Object.keys(localStorage).filter((k) => !k.startsWith('varnholm-app-state'))).toEqual([]);
    useStore.setState({ vault: { ...useStore.getState().vault, unlocked: false, duressActive: false } });
    useStore.setState({ vault: { ...useStore.getState().vault, unlocked: true, duressActive: true } });
    expect(E.getStrategy('w1', 'tx', VAL)).toEqual({ strategy: 'manual' });
  });
});
