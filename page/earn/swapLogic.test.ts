// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { VERIFIED_SPL_MINTS } from '../chains/prices/tokens';
import {
  WSOL_MINT,
  fetchQuote,
  fetchSwapTransaction,
  hopsText,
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

  it('the shown quote asks for onlyDirectRoutes only with MEV protection', () => {
    const base = { inputMint: 'A', outputMint: 'B', amount: '1500000', slippageBps: 25 };
    expect(quoteUrl(base)).toBe('https://api.jup.ag/swap/v1/quote?inputMint=A&outputMint=B&amount=1500000&slippageBps=25');
    expect(new URL(quoteUrl({ ...base, mev: true })).searchParams.get('onlyDirectRoutes')).toBe('false');
  });

  it('a request still unanswered after 15 seconds fails with the given text', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('fetch', (_url: string, init: RequestInit) => new Promise((_, reject) => init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))));
    const quote = fetchQuote({ inputMint: 'A', outputMint: 'B', amount: '1', slippageBps: 50 }, (s) => `Quote failed: ${s}`, 'Quote fetch failed');
    const swap = fetchSwapTransaction({} as any, 'owner', 'medium', false);
    const settled = Promise.allSettled([quote, swap]);
    await vi.advanceTimersByTimeAsync(14_999);
    await vi.advanceTimersByTimeAsync(1);
    expect((await settled).map((r) => (r as PromiseRejectedResult).reason.message)).toEqual(['Quote fetch failed', 'Swap preparation failed']);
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
    await expect(fetchQuote({ inputMint: 'A', outputMint: 'B', amount: '1', slippageBps: 50 }, (s) => `Quote failed: ${s}`, 'x')).rejects.toThrow('Quote failed: 429');
    expect(await fetchSwapTransaction({ outAmount: '5' } as any, 'OWNER', 'high', false)).toBe('AQID');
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
