import { describe, expect, it } from 'vitest';
import { dashboardTotals, excludingText, type BalanceRow, type PriceQuote, type TokenRow } from './totals';

const ok = (walletId: string, chain: string, total: string, staked = '0'): BalanceRow => ({
  walletId,
  chain,
  address: 'a',
  state: 'ok',
  total,
  available: String(Number(total) - Number(staked)),
  staked,
  ticker: 'X',
});
const failed = (walletId: string, chain: string, state: 'timeout' | 'error' = 'timeout'): BalanceRow => ({
  walletId,
  chain,
  address: 'a',
  state,
  total: '',
  available: '',
  staked: '',
  ticker: 'X',
});
const token = (walletId: string, chain: string, usdValue: number | null): TokenRow => ({
  walletId,
  chain,
  mint: 'm',
  symbol: 'T',
  amount: '1',
  decimals: 6,
  verified: false,
  usdValue,
});
const live = (usd: number): PriceQuote => ({ usd, source: 'coingecko' });
const ONE = [{ id: 'w1', label: 'Main' }];
const TWO = [...ONE, { id: 'w2', label: 'Second' }];
const PRICES = { xrpl: live(2), tx: live(0.5), solana: live(100) };

describe('dashboard totals', () => {
  // balances, tokens, failed token reads, prices, wallets → total, staked, available, native, excluded, fallback, complete
  it.each([
    {
      name: 'everything answered',
      balances: [ok('w1', 'xrpl', '10', '2'), ok('w1', 'solana', '1')],
      tokens: [token('w1', 'xrpl', 5)],
      want: { totalUsd: 125, stakedUsd: 4, availableUsd: 121, nativeUsd: 120, excluded: [], fallback: false, complete: true },
    },
    {
      name: 'a failed chain is left out and named, never counted as zero',
      balances: [ok('w1', 'xrpl', '10'), failed('w1', 'tx')],
      want: { totalUsd: 20, nativeUsd: 20, excluded: ['TX'], complete: false },
    },
    {
      name: 'the tokens of a chain left out are left out with it',
      balances: [ok('w1', 'xrpl', '10'), failed('w1', 'solana')],
      tokens: [token('w1', 'xrpl', 5), token('w1', 'solana', 1000)],
      want: { totalUsd: 25, nativeUsd: 20, excluded: ['Solana'] },
    },
    {
      name: 'with two wallets the failed one is named',
      balances: [ok('w1', 'xrpl', '10'), failed('w2', 'xrpl', 'error')],
      wallets: TWO,
      want: { totalUsd: 20, excluded: ['XRPL on Second'], complete: false },
    },
    {
      name: 'nothing answered: no figure at all',
      balances: [failed('w1', 'xrpl'), failed('w1', 'tx', 'error'), failed('w1', 'solana')],
      want: { totalUsd: null, stakedUsd: null, availableUsd: null, nativeUsd: null, excluded: ['XRPL', 'TX', 'Solana'], complete: false },
    },
    {
      name: 'a failed token read is named; the native figures still count',
      balances: [ok('w1', 'xrpl', '10')],
      tokenFailures: { 'w1:xrpl': {} },
      want: { totalUsd: 20, excluded: ['XRPL tokens'], complete: true },
    },
    {
      name: 'a failed token read of a failed chain is not named twice',
      balances: [failed('w1', 'xrpl'), ok('w1', 'tx', '4')],
      tokenFailures: { 'w1:xrpl': {} },
      want: { totalUsd: 2, excluded: ['XRPL'] },
    },
    {
      name: 'a price still loading gives no figure yet',
      balances: [ok('w1', 'xrpl', '10'), ok('w1', 'tx', '1')],
      prices: { xrpl: live(2) },
      want: { totalUsd: null, complete: false },
    },
    {
      name: 'the built-in fallback price is known as such',
      balances: [ok('w1', 'xrpl', '10'), ok('w1', 'solana', '1')],
      prices: { xrpl: live(2), solana: { usd: 150, source: 'fallback' } as PriceQuote },
      want: { totalUsd: 170, fallback: true, complete: true },
    },
    {
      name: 'the fallback price of a failed chain marks nothing',
      balances: [ok('w1', 'xrpl', '10'), failed('w1', 'solana')],
      prices: { xrpl: live(2), solana: { usd: 150, source: 'fallback' } as PriceQuote },
      want: { totalUsd: 20, fallback: false },
    },
    {
      name: 'an override of 0 prices the coins at 0',
      balances: [ok('w1', 'xrpl', '10')],
      prices: { xrpl: { usd: 0, source: 'override' } as PriceQuote },
      want: { totalUsd: 0, complete: true },
    },
  ])('$name', ({ balances, tokens = [], tokenFailures = {}, prices = PRICES, wallets = ONE, want }) => {
    const got = dashboardTotals(balances, tokens, tokenFailures, prices, wallets);
    for (const [k, v] of Object.entries(want)) {
      if (typeof v === 'number') expect((got as any)[k], k).toBeCloseTo(v, 9);
      else expect((got as any)[k], k).toEqual(v);
    }
  });

  it.each([
    [[], ''],
    [['TX'], 'excluding TX'],
    [['TX', 'Solana'], 'excluding TX and Solana'],
    [['XRPL on Main', 'TX', 'XRPL tokens'], 'excluding XRPL on Main, TX and XRPL tokens'],
  ])('%j reads %j', (list, text) => expect(excludingText(list)).toBe(text));
});
