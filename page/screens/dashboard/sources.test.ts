import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setChainState } from '../../../tests/fixtures/chains/kit';
import { toastSymbol } from '../../chains/prices/tokens';
import { chainLogoFor, tokenLogoFor } from './logos';
import {
  clearPriceSeriesCache,
  fetchGeckoTerminalOhlcv,
  fetchMarketChart,
  fetchNativePriceSeries,
  fetchTokenPriceSeries,
} from './priceSeries';

const USDC = 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v';
const BRIDGED_XRP = 'drop-core1zhs909jp9yktml6qqx9f0ptcq2xnhhj99cja03j3lfcsp2pgm86studdrz';
const ICON = 'https://cdn.example.org/icon.png';

describe('tokenLogoFor', () => {
  const logo = (name: string) => new RegExp(`(^|/)${name}(-[\\w-]+)?\\.svg|^data:image/svg\\+xml`);
  const own = (name: string) => expect.stringMatching(logo(name));
  it.each([
    ['TX denom table, any letter case', 'tx', BRIDGED_XRP.toUpperCase(), 'JUNK', ICON, true, false, own('xrp')],
    ['the TX denom table is not read for other chains', 'solana', 'ucore', 'ZZ', undefined, false, false, undefined],
    ['mint table (Solana)', 'solana', USDC, 'FAKE', ICON, true, false, own('usdc')],
    ['mint table (XRP Ledger)', 'xrpl', USDC.toLowerCase(), 'FAKE', ICON, true, false, own('usdc')],
    ['the mint table is not read for TX', 'tx', USDC, 'QQ', undefined, false, false, undefined],
    ['a verified token’s HTTPS icon, before the symbol table', 'solana', 'Mint1', 'SOL', ICON, true, false, ICON],
    ['scheme compared without letter case', 'solana', 'Mint1', 'QQ', 'HTTPS://cdn.example.org/a.png', true, false, 'HTTPS://cdn.example.org/a.png'],
    ['a plain-HTTP icon is never used', 'solana', 'Mint1', 'QQ', 'http://cdn.example.org/a.png', true, false, undefined],
    ['an unverified token’s icon is skipped (symbol table)', 'solana', 'Mint1', 'sol', ICON, false, false, own('sol')],
    ['an unverified token’s icon is skipped (lettered disc)', 'xrpl', 'rIssuer.ABC', 'ABC', ICON, false, false, undefined],
    ['decentralization mode skips even a verified icon', 'solana', 'Mint1', 'wsol', ICON, true, true, own('sol')],
    ['symbol table, upper-cased', 'xrpl', 'rIssuer.524C', 'rlusd', undefined, false, false, own('rlusd')],
    ['unknown everything: the lettered disc', 'solana', 'Mint1', 'NEW', undefined, false, false, undefined],
  ])('%s', (_name, chain, id, symbol, icon, verified, decentralized, want) => {
    expect(tokenLogoFor(chain, id, symbol, icon, { verified, decentralized })).toEqual(want);
  });

  it('reads decentralization mode from the settings when not told', () => {
    setChainState({ settings: { decentralizationMode: true } });
    expect(tokenLogoFor('solana', 'Mint1', 'QQ', ICON, { verified: true })).toBeUndefined();
    setChainState({ settings: { decentralizationMode: false } });
    expect(tokenLogoFor('solana', 'Mint1', 'QQ', ICON, { verified: true })).toBe(ICON);
  });

  it('chain logos', () => {
    expect(chainLogoFor('xrpl')).toMatch(/^data:image\/svg\+xml|xrp/);
    expect(chainLogoFor('solana')).toMatch(/(^|\/)sol(-[\w-]+)?\.svg/);
    expect(chainLogoFor('tx')).toMatch(/(^|\/)tx(-[\w-]+)?\.svg/);
    expect(chainLogoFor('eth')).toBeUndefined();
    expect(chainLogoFor('__proto__')).toBeUndefined();
  });
});

describe('toast symbol of a received token', () => {
  it.each([
    ['USDC', 'USDC'],
    ['  jupSOL ', 'jupSOL'],
    ['wETH.e-2', 'wETH.e-2'],
    ['ABCDEFGHIJKLMNOP', 'ABCDEFGHIJKL'],
    ['Visit scam.io', 'Mint…9Zz9'],
    ['https://x.io', 'Mint…9Zz9'],
    ['USDC✅', 'Mint…9Zz9'],
    ['ЅOL', 'Mint…9Zz9'], // Cyrillic look-alike letter
    ['', 'Mint…9Zz9'],
    [undefined, 'Mint…9Zz9'],
    ['<b>x</b>', 'Mint…9Zz9'],
  ])('%j → %j', (symbol, shown) => {
    expect(toastSymbol(symbol, 'MintAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA9Zz9')).toBe(shown);
  });
});

describe('price history', () => {
  const requests: string[] = [];
  let answers: ((url: string) => Response | Promise<Response>)[] = [];
  const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });

  beforeEach(() => {
    requests.length = 0;
    answers = [];
    clearPriceSeriesCache();
    setChainState({ settings: { decentralizationMode: false } });
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string, init?: RequestInit) => {
        requests.push(url);
        if (init?.signal?.aborted) throw new Error('aborted');
        const next = answers.shift();
        if (!next) throw new Error('unexpected request ' + url);
        return next(url);
      }),
    );
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('native coin: market chart of the coin, points and change from the answer', async () => {
    answers.push(() => json({ prices: [[1000, 2], [2000, 'x'], [3000, 3]] }));
    const s = await fetchMarketChart('xrpl', '30d');
    expect(requests).toEqual(['https://api.coingecko.com/api/v3/coins/ripple/market_chart?vs_currency=usd&days=30']);
    expect(s).toEqual({ points: [{ t: 1000, p: 2 }, { t: 3000, p: 3 }], changePct: 0.5, last: 3, source: 'coingecko' });
    answers.push(() => json({}, 429));
    await expect(fetchMarketChart('tx', '24h')).rejects.toThrow('coingecko 429');
    expect(requests[1]).toContain('/coins/coreum/market_chart?vs_currency=usd&days=1');
  });

  it('token: first pool, then its candles; ids are percent-encoded and bad closes dropped', async () => {
    const id = 'rIssuer.USD/../x?y#z';
    answers.push(() => json({ data: [{ attributes: { address: 'rPoo1AddressAAAAAAAAAAAAAAAAAAA' } }] }));
    answers.push(() =>
      json({ data: { attributes: { ohlcv_list: [[300, 0, 0, 0, 1.5, 9], [100, 0, 0, 0, 2, 9], [200, 0, 0, 0, 0, 9], [400, 0, 0, 0, 'x', 9]] } } }),
    );
    const s = await fetchGeckoTerminalOhlcv('xrpl', id, '7d');
    const enc = encodeURIComponent(id);
    expect(requests).toEqual([
      `https://api.geckoterminal.com/api/v2/networks/xrpl/tokens/${enc}/pools?page=1`,
      `https://api.geckoterminal.com/api/v2/networks/xrpl/pools/rPoo1AddressAAAAAAAAAAAAAAAAAAA/ohlcv/hour?aggregate=4&limit=42&currency=usd&token=${enc}`,
    ]);
    expect(s).toEqual({ points: [{ t: 100_000, p: 2 }, { t: 300_000, p: 1.5 }], changePct: -0.25, last: 1.5, source: 'geckoterminal' });
  });

  it.each([
    ['no pool', { data: [] }],
    ['a pool that is no address of the chain', { data: [{ attributes: { address: '../../tokens/x' } }] }],
    ['an XRP Ledger address on Solana', { data: [{ attributes: { address: 'rPoo1AddressAAAAAAAAAAAAAAAAAAA' } }] }],
  ])('%s gives the empty series and no second request', async (_name, body) => {
    answers.push(() => json(body));
    expect(await fetchGeckoTerminalOhlcv('solana', 'Mint1', '90d')).toEqual({ points: [], changePct: null, last: null, source: 'none' });
    expect(requests).toHaveLength(1);
  });

  it('candle ranges and errors', async () => {
    answers.push(() => json({ data: [{ attributes: { address: 'core1qtk3eq20fuu2ndv3529zd7kqlskjefv3r09f8p' } }] }));
    answers.push(() => json({}, 500));
    await expect(fetchGeckoTerminalOhlcv('tx', 'ucore', '24h')).rejects.toThrow('geckoterminal ohlcv 500');
    expect(requests[0]).toContain('/networks/coreum/tokens/ucore/pools');
    expect(requests[1]).toContain('/ohlcv/minute?aggregate=15&limit=96&');
    answers.push(() => json({}, 404));
    await expect(fetchGeckoTerminalOhlcv('solana', 'Mint1', '30d')).rejects.toThrow('geckoterminal pools 404');
    expect(await fetchGeckoTerminalOhlcv('eth', 'x', '30d')).toMatchObject({ source: 'none' });
    expect(requests).toHaveLength(3);
  });

  it('cache: 60 s for 24h, 5 min otherwise; failures are not stored; empty series are', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000_000);
    const chart = () => json({ prices: [[1, 1], [2, 2]] });
    answers.push(chart);
    await fetchNativePriceSeries('solana', '24h');
    await fetchNativePriceSeries('solana', '24h');
    vi.setSystemTime(1_000_000 + 60_000);
    answers.push(chart);
    await fetchNativePriceSeries('solana', '24h');
    answers.push(chart);
    await fetchNativePriceSeries('solana', '7d');
    vi.setSystemTime(1_000_000 + 60_000 + 299_000);
    await fetchNativePriceSeries('solana', '7d');
    expect(requests).toHaveLength(3);

    answers.push(() => json({}, 500));
    const failed = await fetchTokenPriceSeries('solana', 'Mint1', '7d');
    expect(failed).toMatchObject({ source: 'none', points: [] });
    expect(String(failed.failed)).toBe('Error: geckoterminal pools 500');
    answers.push(() => json({ data: [] }));
    expect(await fetchTokenPriceSeries('solana', 'Mint1', '7d')).toMatchObject({ source: 'none' });
    expect(await fetchTokenPriceSeries('solana', 'Mint1', '7d')).toMatchObject({ source: 'none' });
    expect(requests).toHaveLength(5);
  });

  it.each([
    ['a duress session', { duress: true }],
    ['decentralization mode', { settings: { decentralizationMode: true } }],
  ])('%s asks nothing', async (_name, state) => {
    setChainState(state);
    expect(await fetchNativePriceSeries('xrpl', '7d')).toMatchObject({ points: [], source: 'none' });
    expect(await fetchTokenPriceSeries('solana', USDC, '7d')).toMatchObject({ points: [], source: 'none' });
    expect(requests).toEqual([]);
  });

  it('the 6 s abort ends a hanging market request', async () => {
    vi.useFakeTimers();
    (fetch as unknown as ReturnType<typeof vi.fn>).mockImplementationOnce(
      (_url: string, init: RequestInit) =>
        new Promise((_, reject) => init.signal!.addEventListener('abort', () => reject(new Error('aborted')))),
    );
    const pending = fetchNativePriceSeries('tx', '90d');
    await vi.advanceTimersByTimeAsync(5_999);
    let settled = false;
    void pending.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await pending).toMatchObject({ source: 'none' });
  });
});
