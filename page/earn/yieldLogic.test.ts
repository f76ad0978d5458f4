// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setChainState, account } from '../../tests/fixtures/chains/kit';
import type { AmmPool } from '../chains/types';
import {
  APY_CACHE_KEY,
  LST_SOURCES,
  ammDepositRequest,
  ammWithdrawRequest,
  feeText,
  fetchLstApys,
  impermanentLoss,
  poolAmountText,
  resetLstApyMemory,
} from './yieldLogic';

describe('impermanent loss of a 50/50 pool', () => {
  it.each([
    // p0, p1, V, held, pool, IL
    [1, 1, 1000, 1000, 1000, 0],
    [2.5, 2.5, 400, 400, 400, 0],
    [1, 4, 1000, 2500, 2000, -0.2],
    [4, 1, 1000, 625, 500, -0.2],
    [1, 1.5, 1000, 1250, 1224.744871391589, 1224.744871391589 / 1250 - 1],
    [0.1, 5, 100, 2550, 707.1067811865476, 707.1067811865476 / 2550 - 1],
  ])('p0 %f → p1 %f, V %f', (p0, p1, v, held, pool, il) => {
    const r = impermanentLoss(p0, p1, v);
    expect(r.held).toBeCloseTo(held, 9);
    expect(r.pool).toBeCloseTo(pool, 9);
    expect(r.il).toBeCloseTo(il, 12);
    // The pool value equals V·√r whatever the route through the held value.
    expect(r.pool).toBeCloseTo(v * Math.sqrt(p1 / p0), 9);
  });

  it('pool amounts: XRP from drops, issued values as they are', () => {
    expect([poolAmountText('XRP', '1000000000'), poolAmountText('XRP', '1234567'), poolAmountText('USD', '500.25'), poolAmountText('XRP', '0')]).toEqual([
      '1000',
      '1.234567',
      '500.25',
      '0',
    ]);
  });

  it('a pool fee of 500 (units of 1/100,000) is 0.500 %', () => {
    expect([feeText(500), feeText(1000), feeText(1)]).toEqual(['0.500%', '1.000%', '0.001%']);
  });
});

describe('AMM deposit and withdraw requests by mode', () => {
  const from = account({ chain: 'xrpl', address: 'rSigner', publicKey: '' });
  const pool: AmmPool = {
    poolAddress: 'rPool',
    asset1: { currency: 'XRP', amount: '1000' },
    asset2: { currency: 'USD', issuer: 'rIssuer', amount: '500' },
    tradingFeeBps: 500,
    totalLpTokens: '700',
  };
  const assets = { asset: { currency: 'XRP' }, asset2: { currency: 'USD', issuer: 'rIssuer' } };
  const f = (amount = '', amount2 = '', lp = '') => ({ amount, amount2, lp });

  it.each([
    ['two-asset', f('10', '5.25'), { amount: '10', amount2: '5.25' }],
    ['two-asset', f('10'), 'both amounts required'],
    ['single', f(' 2.5 ', '9'), { amount: '2.5' }],
    ['single', f('', '9', '1'), 'amount required'],
    ['lp-out', f('1', '1', '42'), { lpTokenOut: '42' }],
    ['lp-out', f('1'), 'LP tokens out required'],
  ] as const)('deposit %s', (mode, inputs, expected) => {
    const r = ammDepositRequest(from, pool, mode, inputs);
    expect(r).toEqual(typeof expected === 'string' ? expected : { from, ...assets, ...expected });
  });

  it.each([
    ['lp-burn', f('', '', '3'), { lpTokenIn: '3' }],
    ['lp-burn', f('1'), 'LP tokens in required'],
    ['single', f('7'), { amount: '7' }],
    ['single', f(), 'amount required'],
    ['two-asset', f('7', '8'), { amount: '7', amount2: '8' }],
    ['two-asset', f('', '8'), 'both amounts required'],
    ['one-asset-lp', f('7', '', '2'), { amount: '7', lpTokenIn: '2' }],
    ['one-asset-lp', f('7'), 'amount + LP tokens required'],
  ] as const)('withdraw %s', (mode, inputs, expected) => {
    const r = ammWithdrawRequest(from, pool, mode, inputs);
    expect(r).toEqual(typeof expected === 'string' ? expected : { from, ...assets, ...expected });
  });
});

describe('liquid-staking APYs', () => {
  let answers: Record<string, () => Promise<Response>>;
  const requested: string[] = [];
  beforeEach(() => {
    resetLstApyMemory();
    localStorage.clear();
    requested.length = 0;
    setChainState({ settings: { decentralizationMode: false } });
    answers = {};
    vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
      requested.push(url);
      const answer = answers[url];
      if (!answer) return Promise.resolve(new Response('{}', { status: 503 }));
      return new Promise((resolve, reject) => {
        init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
        answer().then(resolve, reject);
      });
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });
  const json = (body: unknown) => () => Promise.resolve(new Response(JSON.stringify(body), { status: 200 }));
  const url = (symbol: string) => LST_SOURCES.find((s) => s.symbol === symbol)!.endpoint;

  it('reads each pool its own way', async () => {
    answers[url('JitoSOL')] = json({ apy: [{ apy: 0.081 }, { apy: 0.07 }] });
    answers[url('mSOL')] = json({ value: 0.0712 });
    answers[url('jupSOL')] = json({ data: { jupSolApr: 0.083 } });
    answers[url('bSOL')] = json({ apy: 0.069 });
    answers[url('INF')] = json({ apy: 'not a number' });
    const rows = await fetchLstApys();
    expect(Object.values(rows).map((r) => [r.symbol, r.apy, r.source])).toEqual([
      ['JitoSOL', 0.081, 'kobe.mainnet.jito.network'],
      ['mSOL', 0.0712, 'api.marinade.finance'],
      ['jupSOL', 0.083, 'worker.jup.ag'],
      ['bSOL', 0.069, 'stake.solblaze.org'],
    ]);
  });

  it('only Marinade answering: one row, cached; a second call within 30 minutes asks nobody', async () => {
    answers[url('mSOL')] = json({ value: 0.0712 });
    const first = await fetchLstApys();
    expect(Object.keys(first)).toEqual(['mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So']);
    expect(JSON.parse(localStorage.getItem(APY_CACHE_KEY)!).data).toEqual(first);
    requested.length = 0;
    resetLstApyMemory(); // as after a reload: the stored copy answers
    expect(await fetchLstApys()).toEqual(first);
    expect(requested).toEqual([]);
  });

  it('nothing answering caches nothing; a source slower than 5 seconds counts as failed', async () => {
    vi.useFakeTimers();
    answers[url('bSOL')] = () => new Promise((resolve) => setTimeout(() => resolve(new Response(JSON.stringify({ apy: 0.07 }))), 5_001));
    const pending = fetchLstApys();
    await vi.advanceTimersByTimeAsync(5_001);
    expect(await pending).toEqual({});
    expect(localStorage.getItem(APY_CACHE_KEY)).toBeNull();
    requested.length = 0;
    const again = fetchLstApys();
    await vi.advanceTimersByTimeAsync(5_001);
    await again;
    expect(requested.length).toBe(5);
  });

  it('decentralization mode asks nobody', async () => {
    setChainState({ settings: { decentralizationMode: true } });
    expect(await fetchLstApys(true)).toEqual({});
    expect(requested).toEqual([]);
  });
});
