// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { VERIFIED_SPL_MINTS } from '../chains/prices/tokens';
import {
  WSOL_MINT,
  fetchQuote,
  fetchSwapTransaction,
  hopsText,
  quoteDepartures,
  maxAmount,
  pickerTokens,
  quoteUrl,
  slippageBps,
  swapAtomicAmount,
  verifiedSwapTokens,
} from './swapLogic';

describe('swap amounts and slippage', () => {
  it.each([
    ['1.5', 6, { atomic: '1500000' }],
    ['0.000001', 6, { atomic: '1' }],
    ['0.1', 9, { atomic: '100000000' }],
    // 0.1 + 0.2 style inputs stay exact: no binary fraction reaches the request.
    ['0.3', 9, { atomic: '300000000' }],
    ['123456789.123456789', 9, { atomic: '123456789123456789' }],
    ['', 6, null],
    ['0', 6, null],
    ['0.000', 6, null],
    ['1.0000001', 6, { error: 'amount has more decimals (7) than denom permits (6)' }],
    ['1e3', 6, { error: 'invalid amount: 1e3' }],
    ['-1', 6, { error: 'invalid amount: -1' }],
  ])('amount %j with %i decimals', (text, decimals, expected) => {
    expect(swapAtomicAmount(text, decimals)).toEqual(expected);
  });

  it.each([
    ['0.5', 50],
    ['0.1', 10],
    ['1', 100],
    ['0.25', 25],
    ['0.29', 29],
    ['0.255', 25],
    ['.3', 30],
    ['3.', 300],
    ['100', 10_000],
    ['100.01', null],
    ['abc', null],
    ['-1', null],
    ['', null],
  ])('slippage %j is %j bps', (text, bps) => {
    expect(slippageBps(text)).toBe(bps);
  });

  it.each([
    ['1.5', 9, true, '1.49'],
    ['0.005', 9, true, '0'],
    ['0.01', 9, true, '0'],
    ['12.345678', 6, false, '12.345678'],
  ])('MAX of balance %s (SOL: %s) is %s', (balance, decimals, isSol, expected) => {
    expect(maxAmount(balance, decimals, isSol)).toBe(expected);
  });

  it('hops read in the singular for one', () => {
    expect([hopsText(1), hopsText(2)]).toEqual(['via 1 hop, best price', 'via 2 hops, best price']);
  });
});

describe('tokens', () => {
  it('the verified list starts with wrapped SOL and keeps the verified order without repeating it', () => {
    const list = verifiedSwapTokens();
    expect(list[0]).toEqual({ mint: WSOL_MINT, symbol: 'wSOL', name: 'Wrapped SOL', decimals: 9, verified: true });
    expect(list.map((t) => t.symbol)).toEqual(['wSOL', 'USDC', 'USDT', 'WETH', 'mSOL', 'jupSOL', 'JitoSOL', 'bSOL', 'INF']);
    expect(list.length).toBe(Object.keys(VERIFIED_SPL_MINTS).length);
  });

  it('the picker leaves out the other side and searches symbols (any case) or mints (exact text)', () => {
    localStorage.setItem(
      'varnholm-tokens-w1',
      JSON.stringify({
        a: { id: 'BonkMint11111111111111111111111111111111111', mint: 'BonkMint11111111111111111111111111111111111', chain: 'solana', symbol: 'BONK', name: 'Bonk', decimals: 5, verified: false, ignored: false },
        b: { id: 'x', chain: 'solana', symbol: 'GONE', name: 'Ignored', decimals: 5, verified: false, ignored: true },
        c: { id: 'r.USD', chain: 'xrpl', symbol: 'USD', name: 'x', decimals: 0, verified: false, ignored: false },
      }),
    );
    expect(pickerTokens('verified', 'w1', WSOL_MINT, '').map((t) => t.symbol)).not.toContain('wSOL');
    expect(pickerTokens('followed', 'w1', undefined, '').map((t) => t.symbol)).toEqual(['BONK']);
    expect(pickerTokens('all', 'w1', undefined, 'bonk').map((t) => t.symbol)).toEqual(['BONK']);
    expect(pickerTokens('verified', 'w1', undefined, 'sol').map((t) => t.symbol)).toEqual(['wSOL', 'mSOL', 'jupSOL', 'JitoSOL', 'bSOL']);
    expect(pickerTokens('verified', 'w1', undefined, 'EPjFWdd5').map((t) => t.symbol)).toEqual(['USDC']);
    expect(pickerTokens('verified', 'w1', undefined, 'epjfwdd5')).toEqual([]);
  });
});

describe('aggregator requests', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('the quote never asks for MEV protection (this build cannot offer it)', () => {
    const base = { inputMint: 'A', outputMint: 'B', amount: '1500000', slippageBps: 25 };
    expect(quoteUrl(base)).toBe('https://api.jup.ag/swap/v1/quote?inputMint=A&outputMint=B&amount=1500000&slippageBps=25');
  });

  it.each([
    ['the request is never answered', () => new Promise<Response>(() => undefined)],
    ['the answer starts but its body never ends', () => Promise.resolve({ ok: true, status: 200, json: () => new Promise(() => undefined) } as unknown as Response)],
  ])('%s: the quote and the swap request fail at 8 seconds with plain words', async (_name, answer) => {
    vi.useFakeTimers();
    vi.stubGlobal('fetch', answer);
    const quote = fetchQuote({ inputMint: 'A', outputMint: 'B', amount: '1', slippageBps: 50 }, (s) => `Quote failed: ${s}`);
    const swap = fetchSwapTransaction({} as any, 'owner', 'medium');
    const results: string[] = [];
    const settled = Promise.allSettled([quote, swap]).then((all) => results.push(...all.map((r) => (r as PromiseRejectedResult).reason.message)));
    await vi.advanceTimersByTimeAsync(7_999);
    expect(results).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await settled;
    expect(results).toEqual(['Jupiter aggregator did not answer in 8 s', 'Jupiter aggregator did not answer in 8 s']);
  });

  it('a failed quote names its status; the swap request carries the account, the fee level and the MEV flag', async () => {
    const bodies: any[] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
      if (init.method === 'POST') {
        bodies.push(JSON.parse(String(init.body)));
        return new Response(JSON.stringify({ swapTransaction: 'AQID' }), { status: 200 });
      }
      return new Response('{}', { status: 429 });
    });
    await expect(fetchQuote({ inputMint: 'A', outputMint: 'B', amount: '1', slippageBps: 50 }, (s) => `Quote failed: ${s}`)).rejects.toThrow('Quote failed: 429');
    expect(await fetchSwapTransaction({ outAmount: '5' } as any, 'OWNER', 'high')).toBe('AQID');
    expect(bodies[0]).toEqual({
      quoteResponse: { outAmount: '5' },
      userPublicKey: 'OWNER',
      wrapAndUnwrapSol: true,
      prioritizationFeeLamports: { priorityLevelWithMaxLamports: { priorityLevel: 'high', maxLamports: 30_000_000 } },
      dynamicComputeUnitLimit: true,
      useMevProtect: false,
    });
  });
});

describe('the refreshed quote against the swap asked for and the quote seen', () => {
  const ask = { inputMint: WSOL_MINT, outputMint: 'mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So', amount: '400000000', slippageBps: 50 };
  const seen = { ...ask, inAmount: ask.amount, outAmount: '50000000000', otherAmountThreshold: '49750000000' } as any;
  it.each<[string, Record<string, unknown>, string[]]>([
    ['the same figures', {}, []],
    ['a higher floor', { otherAmountThreshold: '49750000001' }, []],
    ['a floor one unit lower', { otherAmountThreshold: '49749999999' }, ['minimum received']],
    ['a floor far lower', { otherAmountThreshold: '1' }, ['minimum received']],
    ['a floor that is not a whole number', { otherAmountThreshold: '4.975e10' }, ['minimum received']],
    ['another input mint', { inputMint: 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v' }, ['input token']],
    ['another output mint', { outputMint: WSOL_MINT }, ['output token']],
    ['another input amount', { inAmount: '400000001' }, ['input amount']],
    ['100,000 × the input amount', { inAmount: '40000000000000' }, ['input amount']],
    ['another slippage', { slippageBps: 51 }, ['slippage']],
    ['several at once', { outputMint: 'x', slippageBps: 5000, otherAmountThreshold: '0' }, ['output token', 'slippage', 'minimum received']],
  ])('%s', (_name, change, departures) => {
    expect(quoteDepartures({ ...seen, ...change }, ask, seen)).toEqual(departures);
  });
});
