// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { PublicKey } from '@solana/web3.js';
import { isValidClassicAddress } from 'ripple-address-codec';
import { fakeCore, httpFixture, setChainState } from '../../../tests/fixtures/chains/kit';
import type { CoreCall } from '../../../tests/fixtures/chains/kit';

vi.mock('../../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn() }));
import { ipc } from '../../state/ipc';
import { PROGRAM_IDS } from '../solana/programs';
import { XRPL_AMM_PAIRS } from '../xrpl/adapter';
import {
  FALLBACK_USD_PRICES,
  VERIFIED_SPL_MINTS,
  VERIFIED_XRPL_ISSUERS,
  computePseProjection,
  fetchCoinGeckoPrices,
  follow,
  isVerifiedToken,
  listFollowedIds,
  loadFollowed,
  loadPortfolioSnapshots,
  resolveNativeUsdPrice,
  resolveNativeUsdQuote,
  savePortfolioSnapshots,
  takeDailySnapshot,
  unfollow,
} from './index';
import { FALLBACK_BASE_APR, FALLBACK_BONDED_TX, PSE_MONTHLY_POOL_TX } from '../tx/constants';

let answer: Parameters<typeof httpFixture>[0] = () => undefined;
let server: Awaited<ReturnType<typeof httpFixture>>;
const calls: CoreCall[] = [];
const realFetch = globalThis.fetch;

beforeAll(async () => {
  server = await httpFixture((req) => answer(req));
});
afterAll(() => server.close());
beforeEach(() => {
  answer = () => undefined;
  server.log.length = 0;
  calls.length = 0;
  localStorage.clear();
  vi.stubGlobal('fetch', (input: string | URL | Request, init?: RequestInit) => {
    const url = String(input instanceof Request ? input.url : input).replace(/^https:\/\/[^/]+/, server.url);
    return realFetch(url, init);
  });
  vi.mocked(ipc).mockImplementation(fakeCore({}, calls) as any);
  setChainState({ settings: { decentralizationMode: false, priceOverrides: {} } });
});

const logs = () => calls.filter((c) => c.cmd === 'debug_log').map((c) => [c.args.level, c.args.msg]);

describe('built-in addresses', () => {
  it('every mint and program id is a 32-byte Solana address', () => {
    for (const address of [...Object.keys(VERIFIED_SPL_MINTS), ...Object.values(PROGRAM_IDS)])
      expect(new PublicKey(address).toBase58(), address).toBe(address);
  });

  it('every XRP Ledger issuer passes its checksum', () => {
    for (const address of [...Object.keys(VERIFIED_XRPL_ISSUERS), ...XRPL_AMM_PAIRS.map((p) => p.issuer)])
      expect(isValidClassicAddress(address), address).toBe(true);
  });
});

describe('followed tokens', () => {
  it.each([
    ['xrpl', 'rsoLo2S1kiGeCcn6hCUXVrCpGMWLrRrLZz.534F4C4F00000000000000000000000000000000', true],
    ['xrpl', 'rsoLo2S1kiGeCcn6hCUXVrCpGMWLrRrLZz', true],
    ['xrpl', '.USD', false],
    ['xrpl', 'rGRiqDnSMhJWMrdDqjyHYpxjr3SatPLBhi.SOLO', false],
    ['solana', 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v', true],
    ['solana', 'toString', false],
    ['tx', 'ucore', false],
  ])('isVerifiedToken(%s, %s) is %s', (chain, id, verified) => expect(isVerifiedToken(chain, id)).toBe(verified));

  it('follow replaces an entry and renews its time; ignored entries are not listed', async () => {
    const base = { id: 'ux', chain: 'tx', symbol: 'X', name: 'X', decimals: 6, verified: false, denom: 'ux' };
    const first = follow('w1', base)['ux'].followedAt;
    await new Promise((r) => setTimeout(r, 5));
    const second = follow('w1', { ...base, symbol: 'X2' })['ux'];
    expect(second.symbol).toBe('X2');
    expect(second.followedAt).toBeGreaterThan(first);
    follow('w1', { ...base, id: 'uy' });
    const map = loadFollowed('w1');
    map['uy'].ignored = true;
    localStorage.setItem('varnholm-tokens-w1', JSON.stringify(map));
    expect(listFollowedIds('w1', 'tx')).toEqual(['ux']);
    expect(listFollowedIds('w1', 'xrpl')).toEqual([]);
    expect(Object.keys(unfollow('w1', 'ux'))).toEqual(['uy']);
    localStorage.setItem('varnholm-tokens-w2', '{not json');
    expect(loadFollowed('w2')).toEqual({});
  });
});

describe('prices', () => {
  it('market prices: query shape, demo key, and the status error', async () => {
    answer = (req) => (req.url.startsWith('/api/v3/simple/price') ? { json: { ripple: { usd: 0.5 } } } : undefined);
    const result = await fetchCoinGeckoPrices(['ripple', 'solana'], 'demo-1');
    expect(result.data).toEqual({ ripple: { usd: 0.5 } });
    expect(server.log[0].url).toBe('/api/v3/simple/price?ids=ripple,solana&vs_currencies=usd&include_24hr_change=true');
    answer = () => ({ status: 429, json: {} });
    await expect(fetchCoinGeckoPrices(['ripple'])).rejects.toThrow('CoinGecko API error: 429');
    server.log.length = 0;
    expect((await fetchCoinGeckoPrices([])).data).toEqual({});
    expect(server.log).toEqual([]);
  });

  it('TX price from the indexer first, then the market service, then the fallback', async () => {
    answer = (req) =>
      req.url === '/v1/graphql' ? { json: { data: { token_price: [{ price: 0.0123, timestamp: 't', unit_name: 'tx' }] } } } : undefined;
    expect(await resolveNativeUsdPrice('tx')).toBe(0.0123);
    const post = server.log[0];
    expect(JSON.parse(post.body).variables).toEqual({ denom: 'tx' });
    expect(JSON.parse(post.body).query).toContain('LatestTokenPrice');
    answer = (req) =>
      req.url === '/v1/graphql'
        ? { json: { data: { token_price: [{ price: 0 }] } } }
        : req.url.startsWith('/api/v3/simple/price')
          ? { json: { coreum: { usd: 0.02 } } }
          : undefined;
    expect(await resolveNativeUsdPrice('tx')).toBe(0.02);
    answer = () => ({ status: 500, json: {} });
    expect(await resolveNativeUsdPrice('solana')).toBe(150);
    expect(logs()).toEqual([
      ['info', 'price tx: onchain -> $0.0123'],
      ['info', 'price tx: coingecko -> $0.02'],
      ['warn', 'price solana: BOTH live sources failed — using fallback $150'],
    ]);
  });

  it('each price says where it came from, so a fallback figure can be marked', async () => {
    answer = (req) =>
      req.url === '/v1/graphql'
        ? { json: { data: { token_price: [{ price: 0.0123 }] } } }
        : req.url.includes('ids=ripple')
          ? { json: { ripple: { usd: 2.4 } } }
          : { status: 503, json: {} };
    expect(await resolveNativeUsdQuote('tx')).toEqual({ usd: 0.0123, source: 'onchain' });
    expect(await resolveNativeUsdQuote('xrpl')).toEqual({ usd: 2.4, source: 'coingecko' });
    expect(await resolveNativeUsdQuote('solana')).toEqual({ usd: 150, source: 'fallback' });
  });

  it('decentralization mode asks nothing and answers the fallback', async () => {
    setChainState({ settings: { decentralizationMode: true } });
    expect(await resolveNativeUsdPrice('tx')).toBe(FALLBACK_USD_PRICES.tx);
    expect(server.log).toEqual([]);
    expect(logs()).toEqual([['warn', 'price tx: BOTH live sources failed — using fallback $0.0057']]);
  });
});

describe('portfolio snapshots', () => {
  const TODAY = () => new Date().toISOString().slice(0, 10);
  const HOLDING = [{ chain: 'xrpl', total: '10', available: '8', staked: '2' }];
  const stored = (totalUsd: number, complete?: true) => ({
    walletId: 'w1',
    date: TODAY(),
    totalUsd,
    availableUsd: 0,
    stakedUsd: 0,
    byChain: {},
    ...(complete ? { complete } : {}),
  });

  it('the first snapshot of the day stands; overrides skip the price request', async () => {
    setChainState({ settings: { priceOverrides: { xrpl: 3 } } });
    const first = await takeDailySnapshot('w1', [{ chain: 'xrpl', total: '10', available: '8', staked: '0' }]);
    expect(first).toMatchObject({ totalUsd: 30, availableUsd: 24, stakedUsd: 0, byChain: { xrpl: { totalUsd: 30 } }, complete: true });
    expect(first!.date).toBe(TODAY());
    expect(server.log).toEqual([]);
    const again = await takeDailySnapshot('w1', [{ chain: 'xrpl', total: '99', available: '99', staked: '0' }]);
    expect(again).toEqual(first);
    expect(loadPortfolioSnapshots('w1')).toHaveLength(1);
  });

  // What the day already holds, how the price answers, and what the day holds afterwards.
  it.each([
    ['nothing yet, live price', [], 'live', false, [{ totalUsd: 25, complete: true }]],
    ['a snapshot written before the rule gives way to a complete one', [stored(999)], 'live', false, [{ totalUsd: 25, complete: true }]],
    ['a complete snapshot stands for the day', [stored(7, true)], 'live', false, [{ totalUsd: 7, complete: true }]],
    ['nothing is written at the built-in fallback price', [], 'fallback', false, []],
    ['a snapshot before the rule is kept, not replaced, at the fallback price', [stored(999)], 'fallback', false, [{ totalUsd: 999 }]],
    ['decentralization mode writes at the fallback price by design', [], 'fallback', true, [{ totalUsd: 21, complete: true }]],
  ] as const)('%s', async (_name, before, price, decentralized, after) => {
    savePortfolioSnapshots('w1', [...before]);
    setChainState({ settings: { decentralizationMode: decentralized, priceOverrides: {} } });
    answer = (req) => (price === 'live' && req.url.startsWith('/api/v3/simple/price') ? { json: { ripple: { usd: 2.5 } } } : { status: 503, json: {} });
    const taken = await takeDailySnapshot('w1', HOLDING);
    const list = loadPortfolioSnapshots('w1');
    expect(list.map((s) => ({ totalUsd: s.totalUsd, ...(s.complete ? { complete: s.complete } : {}) }))).toEqual(after);
    expect(taken === null ? null : taken.totalUsd).toBe(after.length ? after[0].totalUsd : null);
  });

  it('keeps a year: the 366th day drops the oldest', async () => {
    const days = Array.from({ length: 365 }, (_, i) => ({
      walletId: 'w1',
      date: new Date(Date.UTC(2020, 0, 1 + i)).toISOString().slice(0, 10),
      totalUsd: i,
      availableUsd: 0,
      stakedUsd: 0,
      byChain: {},
    }));
    savePortfolioSnapshots('w1', days);
    setChainState({ settings: { priceOverrides: { solana: 1 } } });
    await takeDailySnapshot('w1', [{ chain: 'solana', total: 1, available: 1, staked: 0 }]);
    const kept = loadPortfolioSnapshots('w1');
    expect(kept).toHaveLength(365);
    expect(kept[0].date).toBe('2020-01-02');
  });
});

describe('reward projection', () => {
  it.each([
    [0, null, { pseMonthly: 0, baseMonthly: 0, bondedLive: false, baseAprLive: false, bondedTokens: FALLBACK_BONDED_TX, baseApr: FALLBACK_BASE_APR }],
    [1200, null, { share: 1200 / FALLBACK_BONDED_TX, baseMonthly: (1200 * FALLBACK_BASE_APR) / 12, baseAprLive: false }],
    [
      1000,
      { bondedTokens: 1_000_000, bondedLive: true, baseAprNet: 0.12, assumedCommission: 0.05 },
      { share: 0.001, pseMonthly: PSE_MONTHLY_POOL_TX * 0.001, baseMonthly: 10, baseAprLive: true, bondedLive: true },
    ],
  ] as const)('stake %d with %j', (stake, estimate, expected) => {
    const figures = computePseProjection(stake, estimate as any);
    for (const [k, v] of Object.entries(expected))
      if (typeof v === 'number') expect((figures as any)[k], k).toBeCloseTo(v, 9);
      else expect((figures as any)[k], k).toBe(v);
  });

  it('the monthly pool is 40 % of 100 billion over 84 months', () => {
    expect(PSE_MONTHLY_POOL_TX).toBeCloseTo(476_190_476.19, 1);
  });
});

