// The swap screen's arithmetic and aggregator requests: exact atomic amounts, slippage in basis
// points, the verified token list and requests that give up after 15 seconds.
import { VERIFIED_SPL_MINTS, loadFollowed } from '../chains/prices/tokens';
import { JUPITER_API_BASE } from '../chains/endpoints';
import { fromAtomic, toAtomic } from '../state/decimal';

export const WSOL_MINT = 'So11111111111111111111111111111111111111112';
export const QUOTE_TTL_MS = 12_000;
export const STALE_MS = 30_000;
export const QUOTE_DEBOUNCE_MS = 300;
export const REQUEST_TIMEOUT_MS = 15_000;
export const SLIPPAGE_PRESETS = ['0.1', '0.5', '1'] as const;
/** Lamports kept back by "MAX" when swapping SOL, for fees. */
export const SOL_FEE_RESERVE = '0.01';

export const PRIORITY_LEVELS = {
  low: { priorityLevel: 'low', maxLamports: 5_000_000 },
  medium: { priorityLevel: 'medium', maxLamports: 10_000_000 },
  high: { priorityLevel: 'high', maxLamports: 30_000_000 },
} as const;
export type PriorityLevel = keyof typeof PRIORITY_LEVELS;

export interface SwapToken {
  mint: string;
  symbol: string;
  name: string;
  decimals: number;
  verified: boolean;
  iconUrl?: string;
}

/** Wrapped SOL first, then the other verified mints in their order. */
export function verifiedSwapTokens(): SwapToken[] {
  const out: SwapToken[] = [{ mint: WSOL_MINT, symbol: 'wSOL', name: 'Wrapped SOL', decimals: 9, verified: true }];
  for (const [mint, t] of Object.entries(VERIFIED_SPL_MINTS)) {
    if (mint !== WSOL_MINT) out.push({ mint, symbol: t.symbol, name: t.name, decimals: t.decimals, verified: true });
  }
  return out;
}

export function followedSwapTokens(walletId: string | null): SwapToken[] {
  if (!walletId) return [];
  return Object.values(loadFollowed(walletId))
    .filter((t) => t.chain === 'solana' && !t.ignored)
    .map((t) => ({ mint: t.mint ?? t.id ?? '', symbol: t.symbol, name: t.name, decimals: t.decimals, verified: t.verified, iconUrl: t.iconUrl }));
}

/** The picker's list for a tab: without the other side's token, filtered by symbol or exact mint text. */
export function pickerTokens(tab: 'verified' | 'followed' | 'all', walletId: string | null, excludeMint: string | undefined, search: string): SwapToken[] {
  const verified = verifiedSwapTokens();
  const followed = followedSwapTokens(walletId);
  let list = tab === 'verified' ? verified : tab === 'followed' ? followed : [...verified, ...followed.filter((f) => !verified.some((v) => v.mint === f.mint))];
  list = list.filter((t) => t.mint !== excludeMint);
  const q = search.trim();
  if (!q) return list;
  return list.filter((t) => t.symbol.toLowerCase().includes(q.toLowerCase()) || t.mint.includes(q));
}

export type AmountCheck = { atomic: string } | { error: string } | null;

/** The atomic amount of a typed amount; null when it is empty or not above 0 (nothing to quote). */
export function swapAtomicAmount(text: string, decimals: number): AmountCheck {
  if (text.trim() === '') return null;
  let atomic: string;
  try {
    atomic = toAtomic(text, decimals);
  } catch (e) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
  return BigInt(atomic) > 0n ? { atomic } : null;
}

/** Slippage percent text × 100, floored, exactly ("0.255" → 25); null when it is not a plain decimal. */
export function slippageBps(percent: string): number | null {
  let text = percent.trim();
  if (text.startsWith('.')) text = '0' + text;
  if (!/^\d+(\.\d*)?$/.test(text)) return null;
  const [whole, fraction = ''] = text.split('.');
  const bps = BigInt(whole) * 100n + BigInt((fraction + '00').slice(0, 2));
  return bps > 10_000n ? null : Number(bps);
}

/** The shortest decimal text of an atomic amount. */
export function atomicToText(atomic: string, decimals: number): string {
  const text = fromAtomic(atomic, decimals);
  return decimals === 0 ? text : text.replace(/\.?0+$/, '');
}

/** "MAX": the whole balance, or for SOL the balance less the fee reserve (never below 0). */
export function maxAmount(balance: string, decimals: number, isSol: boolean): string {
  const atomic = BigInt(toAtomic(balance, decimals));
  const reserve = isSol ? BigInt(toAtomic(SOL_FEE_RESERVE, decimals)) : 0n;
  const rest = atomic > reserve ? atomic - reserve : 0n;
  return atomicToText(rest.toString(), decimals);
}

export function hopsText(hops: number): string {
  return `via ${hops} hop${hops === 1 ? '' : 's'}, best price`;
}

export interface Quote {
  inputMint: string;
  outputMint: string;
  inAmount: string;
  outAmount: string;
  otherAmountThreshold: string;
  slippageBps: number;
  routePlan?: unknown[];
  priceImpactPct?: string | number;
  [key: string]: unknown;
}

/** fetch that gives up after 15 seconds; a time-out rejects with `timeoutText`. */
export async function timedFetch(url: string, init: RequestInit, timeoutText: string): Promise<Response> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
  try {
    return await fetch(url, { ...init, signal: controller.signal });
  } catch (e) {
    if (controller.signal.aborted) throw new Error(timeoutText);
    throw e;
  } finally {
    clearTimeout(timer);
  }
}

export function quoteUrl(p: { inputMint: string; outputMint: string; amount: string; slippageBps: number; mev?: boolean }): string {
  const q = new URLSearchParams({ inputMint: p.inputMint, outputMint: p.outputMint, amount: p.amount, slippageBps: String(p.slippageBps) });
  if (p.mev) q.set('onlyDirectRoutes', 'false');
  return `${JUPITER_API_BASE}/swap/v1/quote?${q.toString()}`;
}

export async function fetchQuote(p: Parameters<typeof quoteUrl>[0], failText: (status: number) => string, timeoutText: string): Promise<Quote> {
  const response = await timedFetch(quoteUrl(p), {}, timeoutText);
  if (!response.ok) throw new Error(failText(response.status));
  return (await response.json()) as Quote;
}

export async function fetchSwapTransaction(quote: Quote, userPublicKey: string, priority: PriorityLevel, mev: boolean): Promise<string> {
  const response = await timedFetch(
    `${JUPITER_API_BASE}/swap/v1/swap`,
    {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        quoteResponse: quote,
        userPublicKey,
        wrapAndUnwrapSol: true,
        prioritizationFeeLamports: { priorityLevelWithMaxLamports: PRIORITY_LEVELS[priority] },
        dynamicComputeUnitLimit: true,
        useMevProtect: mev,
      }),
    },
    'Swap preparation failed',
  );
  if (!response.ok) throw new Error('Swap instruction failed');
  const body = (await response.json()) as { swapTransaction?: unknown };
  if (typeof body?.swapTransaction !== 'string') throw new Error('Swap instruction failed');
  return body.swapTransaction;
}
