// Native coin prices: the TX chain's own price indexer, the public market-price service, and
// a fixed fallback so that an answer always exists.
import { withAbortTimer } from '../../state/common';
import { isDuress } from '../duress';
import { COINGECKO_SIMPLE_PRICE_URL, TX_PRICE_INDEXER_URL } from '../endpoints';
import { currentEnvironment, debugLog } from '../env';
import type { Environment } from '../env';
import { isDecentralizationMode } from '../mode';

export const COINGECKO_IDS: Readonly<Record<string, string>> = { xrpl: 'ripple', tx: 'coreum', solana: 'solana' };
export const FALLBACK_USD_PRICES: Readonly<Record<string, number>> = { xrpl: 2.1, tx: 0.0057, solana: 150 };

const TIMEOUT_MS = 5000;

export interface PriceResult {
  data: Record<string, { usd?: number; usd_24h_change?: number }>;
  fetchedAt: number;
}

const withAbort = <T>(run: (signal: AbortSignal) => Promise<T>) => withAbortTimer(TIMEOUT_MS, run);

export async function fetchCoinGeckoPrices(ids: string[], demoKey?: string): Promise<PriceResult> {
  if (ids.length === 0 || isDecentralizationMode() || isDuress()) return { data: {}, fetchedAt: Date.now() };
  const query = `ids=${ids.map(encodeURIComponent).join(',')}&vs_currencies=usd&include_24hr_change=true`;
  return withAbort(async (signal) => {
    const headers: Record<string, string> = {};
    if (demoKey) headers['x-cg-demo-api-key'] = demoKey;
    const response = await fetch(`${COINGECKO_SIMPLE_PRICE_URL}?${query}`, { headers, signal });
    if (!response.ok) throw new Error(`CoinGecko API error: ${response.status}`);
    return { data: (await response.json()) as PriceResult['data'], fetchedAt: Date.now() };
  });
}

export function fetchChainNativePrices(chains: string[], demoKey?: string): Promise<PriceResult> {
  return fetchCoinGeckoPrices(
    chains.map((c) => COINGECKO_IDS[c]).filter((id): id is string => !!id),
    demoKey,
  );
}

export const TX_PRICE_QUERY =
  'query LatestTokenPrice($denom: String!) { token_price(where: {unit_name: {_eq: $denom}}, order_by: {timestamp: desc}, limit: 1) { price timestamp unit_name } }';

export async function fetchTxOnchainPrice(environment: Environment): Promise<number | null> {
  if (isDecentralizationMode()) return null;
  try {
    return await withAbort(async (signal) => {
      const response = await fetch(TX_PRICE_INDEXER_URL[environment], {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ query: TX_PRICE_QUERY, variables: { denom: 'tx' } }),
        signal,
      });
      if (!response.ok) return null;
      const body = (await response.json()) as { data?: { token_price?: { price?: unknown }[] } };
      const price = Number(body?.data?.token_price?.[0]?.price);
      return Number.isFinite(price) && price > 0 ? price : null;
    });
  } catch {
    return null;
  }
}

/**
 * Where a native price came from: a live source, the built-in figure used when both live sources
 * fail ("fallback"), or the user's own override (set by callers that apply one).
 */
export type PriceSource = 'onchain' | 'coingecko' | 'fallback' | 'override';

export interface NativeUsdQuote {
  usd: number;
  source: PriceSource;
}

/** The native coin's USD price and its source, so that screens can mark a fallback figure. */
export async function resolveNativeUsdQuote(chain: string): Promise<NativeUsdQuote> {
  const hit = (source: 'onchain' | 'coingecko', price: number): NativeUsdQuote => {
    debugLog('info', `price ${chain}: ${source} -> $${price}`);
    return { usd: price, source };
  };
  if (chain === 'tx') {
    try {
      const onchain = await fetchTxOnchainPrice(currentEnvironment() === 'mainnet' ? 'mainnet' : 'testnet');
      if (typeof onchain === 'number') return hit('onchain', onchain);
    } catch {
      /* next source */
    }
  }
  try {
    const prices = await fetchChainNativePrices([chain]);
    const usd = prices.data[COINGECKO_IDS[chain]]?.usd;
    if (typeof usd === 'number' && Number.isFinite(usd)) return hit('coingecko', usd);
  } catch {
    /* fallback below */
  }
  const fallback = FALLBACK_USD_PRICES[chain] ?? 0;
  debugLog('warn', `price ${chain}: BOTH live sources failed — using fallback $${fallback}`);
  return { usd: fallback, source: 'fallback' };
}

export async function resolveNativeUsdPrice(chain: string): Promise<number> {
  return (await resolveNativeUsdQuote(chain)).usd;
}
