// Price history for the drawer: the market-data service for native coins, the exchange-data
// service's busiest pool for tokens; cached in memory, and never asked in duress or
// decentralization mode.
import { isDuress } from '../../chains/duress';
import { COINGECKO_API_URL, GECKOTERMINAL_API_URL } from '../../chains/endpoints';
import { isDecentralizationMode } from '../../chains/mode';
import { withAbortTimer } from '../../state/common';
import type { PricePoint } from './chartPath';

export type PriceRange = '24h' | '7d' | '30d' | '90d';
export const PRICE_RANGES: readonly PriceRange[] = ['24h', '7d', '30d', '90d'];

export interface PriceSeries {
  points: PricePoint[];
  changePct: number | null;
  last: number | null;
  source: 'coingecko' | 'geckoterminal' | 'none';
  /** Why the request failed: the drawer says so instead of "no history" (never cached). */
  failed?: unknown;
}

export const EMPTY_SERIES: PriceSeries = Object.freeze({ points: [], changePct: null, last: null, source: 'none' }) as PriceSeries;

export function seriesFromPoints(points: PricePoint[], source: PriceSeries['source']): PriceSeries {
  const last = points.length ? points[points.length - 1].p : null;
  if (points.length < 2) return { points, changePct: null, last, source };
  const first = points[0].p;
  return { points, changePct: first > 0 ? (last! - first) / first : null, last, source };
}

const MARKET_IDS: Record<string, string> = { xrpl: 'ripple', tx: 'coreum', solana: 'solana' };
const DAYS: Record<PriceRange, number> = { '24h': 1, '7d': 7, '30d': 30, '90d': 90 };
const NETWORKS: Record<string, string> = { solana: 'solana', xrpl: 'xrpl', tx: 'coreum' };
const CANDLES: Record<PriceRange, [string, number, number]> = {
  '24h': ['minute', 15, 96],
  '7d': ['hour', 4, 42],
  '30d': ['hour', 12, 60],
  '90d': ['day', 1, 90],
};

// A pool address from an answer becomes part of the next request's path, so only a plain
// address of the chain is accepted.
const POOL_ADDRESS: Record<string, RegExp> = {
  solana: /^[1-9A-HJ-NP-Za-km-z]{32,44}$/,
  xrpl: /^r[1-9A-HJ-NP-Za-km-z]{24,34}$/,
  tx: /^core1[02-9ac-hj-np-z]{38,58}$/,
};

const seg = encodeURIComponent;

const finitePositive = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;

export async function fetchMarketChart(chain: string, range: PriceRange): Promise<PriceSeries> {
  const id = MARKET_IDS[chain];
  if (!id) return EMPTY_SERIES;
  return withAbortTimer(6000, async (signal) => {
    const url = `${COINGECKO_API_URL}/coins/${seg(id)}/market_chart?vs_currency=usd&days=${DAYS[range]}`;
    const response = await fetch(url, { signal });
    if (!response.ok) throw new Error(`coingecko ${response.status}`);
    const body = (await response.json()) as { prices?: unknown };
    const points: PricePoint[] = [];
    for (const pair of Array.isArray(body?.prices) ? body.prices : []) {
      if (!Array.isArray(pair)) continue;
      const [t, p] = pair as unknown[];
      if (typeof t === 'number' && Number.isFinite(t) && typeof p === 'number' && Number.isFinite(p)) points.push({ t, p });
    }
    return seriesFromPoints(points, 'coingecko');
  });
}

export async function fetchGeckoTerminalOhlcv(chain: string, tokenId: string, range: PriceRange): Promise<PriceSeries> {
  const network = NETWORKS[chain];
  if (!network) return EMPTY_SERIES;
  const headers = { accept: 'application/json' };
  return withAbortTimer(7000, async (signal) => {
    const pools = await fetch(`${GECKOTERMINAL_API_URL}/networks/${seg(network)}/tokens/${seg(tokenId)}/pools?page=1`, {
      headers,
      signal,
    });
    if (!pools.ok) throw new Error(`geckoterminal pools ${pools.status}`);
    const poolBody = (await pools.json()) as { data?: { attributes?: { address?: unknown } }[] };
    const pool = Array.isArray(poolBody?.data) ? poolBody.data[0]?.attributes?.address : undefined;
    if (typeof pool !== 'string' || !POOL_ADDRESS[chain].test(pool)) return EMPTY_SERIES;
    const [timeframe, aggregate, limit] = CANDLES[range];
    const query = `aggregate=${aggregate}&limit=${limit}&currency=usd&token=${seg(tokenId)}`;
    const candles = await fetch(`${GECKOTERMINAL_API_URL}/networks/${seg(network)}/pools/${seg(pool)}/ohlcv/${timeframe}?${query}`, {
      headers,
      signal,
    });
    if (!candles.ok) throw new Error(`geckoterminal ohlcv ${candles.status}`);
    const body = (await candles.json()) as { data?: { attributes?: { ohlcv_list?: unknown } } };
    const list = body?.data?.attributes?.ohlcv_list;
    const points: PricePoint[] = [];
    for (const entry of Array.isArray(list) ? list : []) {
      if (!Array.isArray(entry)) continue;
      const seconds = entry[0];
      const close = entry[4];
      if (typeof seconds === 'number' && Number.isFinite(seconds) && finitePositive(close)) points.push({ t: seconds * 1000, p: close });
    }
    points.sort((a, b) => a.t - b.t);
    return seriesFromPoints(points, 'geckoterminal');
  });
}

// For the life of the page.
const cache = new Map<string, { at: number; series: PriceSeries }>();
const ttl = (range: PriceRange) => (range === '24h' ? 60_000 : 300_000);

async function cached(key: string, range: PriceRange, load: () => Promise<PriceSeries>): Promise<PriceSeries> {
  if (isDuress() || isDecentralizationMode()) return EMPTY_SERIES;
  const hit = cache.get(key);
  if (hit && Date.now() - hit.at < ttl(range)) return hit.series;
  try {
    const series = await load();
    cache.set(key, { at: Date.now(), series });
    return series;
  } catch (error) {
    return { ...EMPTY_SERIES, failed: error };
  }
}

export function fetchNativePriceSeries(chain: string, range: PriceRange): Promise<PriceSeries> {
  return cached(`native:${chain}:${range}`, range, () => fetchMarketChart(chain, range));
}

export function fetchTokenPriceSeries(chain: string, tokenId: string, range: PriceRange): Promise<PriceSeries> {
  return cached(`token:${chain}:${tokenId}:${range}`, range, () => fetchGeckoTerminalOhlcv(chain, tokenId, range));
}

/** Forgets every cached series (tests). */
export function clearPriceSeriesCache(): void {
  cache.clear();
}
