// The swap screen's arithmetic and aggregator requests: exact atomic amounts, slippage in basis
// points, the verified token list, the check of a refreshed quote against what the user asked and
// saw, and requests that give up after 8 seconds.
import { VERIFIED_SPL_MINTS, loadFollowed } from '../chains/prices/tokens';
import { JUPITER_API_BASE } from '../chains/endpoints';
import { fromAtomicShort, toAtomic } from '../state/decimal';

export const WSOL_MINT = 'So11111111111111111111111111111111111111112';
export const QUOTE_TTL_MS = 12_000;
export const STALE_MS = 30_000;
export const QUOTE_DEBOUNCE_MS = 300;
/** Like the chain nodes: a request of the swap flow (quote or transaction) gives up after 8 s. */
export const REQUEST_TIMEOUT_MS = 8_000;
export const AGGREGATOR_TIMEOUT_TEXT = `Jupiter aggregator did not answer in ${REQUEST_TIMEOUT_MS / 1000} s`;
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
  return fromAtomicShort(atomic, decimals);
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

/**
 * A request and the reading of its answer, both within the time limit; a time-out rejects with
 * `timeoutText`. `read` turns the answer into the value (and may reject it).
 */
export async function timedRequest<T>(url: string, init: RequestInit, timeoutText: string, read: (response: Response) => Promise<T>): Promise<T> {
  const controller = new AbortController();
  let timedOut = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
      reject(new Error(timeoutText));
    }, REQUEST_TIMEOUT_MS);
  });
  const work = (async () => {
    try {
      return await read(await fetch(url, { ...init, signal: controller.signal }));
    } catch (e) {
      if (timedOut) throw new Error(timeoutText);
      throw e;
    }
  })();
  try {
    return await Promise.race([work, deadline]);
  } finally {
    clearTimeout(timer);
    work.catch(() => undefined);
  }
}

/** The shown quote and its refresh: never with MEV protection (this build cannot offer it). */
export function quoteUrl(p: { inputMint: string; outputMint: string; amount: string; slippageBps: number }): string {
  const q = new URLSearchParams({ inputMint: p.inputMint, outputMint: p.outputMint, amount: p.amount, slippageBps: String(p.slippageBps) });
  return `${JUPITER_API_BASE}/swap/v1/quote?${q.toString()}`;
}

export async function fetchQuote(p: Parameters<typeof quoteUrl>[0], failText: (status: number) => string, timeoutText: string = AGGREGATOR_TIMEOUT_TEXT): Promise<Quote> {
  return timedRequest(quoteUrl(p), {}, timeoutText, async (response) => {
    if (!response.ok) throw new Error(failText(response.status));
    return (await response.json()) as Quote;
  });
}

export async function fetchSwapTransaction(quote: Quote, userPublicKey: string, priority: PriorityLevel): Promise<string> {
  return timedRequest(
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
        useMevProtect: false,
      }),
    },
    AGGREGATOR_TIMEOUT_TEXT,
    async (response) => {
      if (!response.ok) throw new Error('Swap instruction failed');
      const body = (await response.json()) as { swapTransaction?: unknown };
      if (typeof body?.swapTransaction !== 'string') throw new Error('Swap instruction failed');
      return body.swapTransaction;
    },
  );
}

/** What the user asked for: the mints, the exact atomic amount typed and the slippage. */
export interface SwapAsk {
  inputMint: string;
  outputMint: string;
  amount: string;
  slippageBps: number;
}

/**
 * How a refreshed quote departs from the user's swap and from the quote the user saw: each field
 * must be exactly what was asked, and the minimum out may not fall below the one shown (whole
 * atomic units). An empty list: the refreshed quote may be signed for.
 */
export function quoteDepartures(fresh: Quote, ask: SwapAsk, shown: Quote): string[] {
  const out: string[] = [];
  if (String(fresh.inputMint) !== ask.inputMint) out.push('input token');
  if (String(fresh.outputMint) !== ask.outputMint) out.push('output token');
  if (String(fresh.inAmount) !== ask.amount) out.push('input amount');
  if (Number(fresh.slippageBps) !== ask.slippageBps) out.push('slippage');
  const whole = (v: unknown) => (typeof v === 'string' && /^\d+$/.test(v) ? BigInt(v) : null);
  const floor = whole(fresh.otherAmountThreshold);
  const seen = whole(shown.otherAmountThreshold);
  if (floor === null || seen === null || floor < seen) out.push('minimum received');
  return out;
}
