// The yield screen's figures: liquid-staking APYs from the pools' own services (with fallbacks
// and a 30-minute cache), the impermanent-loss model of a 50/50 pool and the AMM requests.
import { LST_APY_URLS } from '../chains/endpoints';
import { isDecentralizationMode } from '../chains/mode';
import type { AmmDepositRequest, AmmPool, AmmWithdrawRequest } from '../chains/types';
import type { Account } from '../state/store';
import { fromAtomicShort } from '../state/decimal';

export const WSOL_MINT = 'So11111111111111111111111111111111111111112';
export const APY_CACHE_KEY = 'varnholm-lst-apy-cache';
export const APY_TTL_MS = 30 * 60_000;
export const APY_TIMEOUT_MS = 5_000;
export const ILLUSTRATIVE = 'Illustrative figures — not live data';

export interface LstApyRow {
  mint: string;
  symbol: string;
  apy: number;
  fetchedAt: number;
  source: string;
}

const num = (v: unknown): number | undefined => (typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : undefined);

export const LST_SOURCES: { symbol: keyof typeof LST_APY_URLS; mint: string; endpoint: string; parse: (j: any) => number | undefined }[] = [
  {
    symbol: 'JitoSOL',
    mint: 'J1toso1uCk3RLmjorhTtrVwY9HJ7X8V9yYac6Y7kGCPn',
    endpoint: LST_APY_URLS.JitoSOL,
    parse: (j) => (Array.isArray(j?.apy) && j.apy.length > 0 ? num(j.apy[0]?.apy) : undefined),
  },
  { symbol: 'mSOL', mint: 'mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So', endpoint: LST_APY_URLS.mSOL, parse: (j) => num(j?.value) },
  { symbol: 'jupSOL', mint: '7Q2afV64in6N6SeZsAAB81TJzwDoD6zpqmHkzi9Dcavn', endpoint: LST_APY_URLS.jupSOL, parse: (j) => num(j?.data?.jupSolApr) },
  { symbol: 'bSOL', mint: 'bSo13r4TkiE4KumL71LsHTPpL2euBYLFx6h9HP3piy1', endpoint: LST_APY_URLS.bSOL, parse: (j) => num(j?.apy) },
  { symbol: 'INF', mint: '5oVNBeEEQvYi1cX3ir8Dx5n1P7pdxydbGF2X4TxVusJm', endpoint: LST_APY_URLS.INF, parse: (j) => num(j?.apy) },
];

const FALLBACK_APY: Record<string, number> = { JitoSOL: 0.072, mSOL: 0.069, jupSOL: 0.074, bSOL: 0.068, INF: 0.07 };
export const FALLBACK_LST_APYS: LstApyRow[] = LST_SOURCES.map((s) => ({ mint: s.mint, symbol: s.symbol, apy: FALLBACK_APY[s.symbol], fetchedAt: 0, source: 'fallback' }));

export const LST_EXCHANGE_RATES: Record<string, { symbol: string; name: string; exchangeRate: number; delta7d: number }> = {
  J1toso1uCk3RLmjorhTtrVwY9HJ7X8V9yYac6Y7kGCPn: { symbol: 'JitoSOL', name: 'Jito Staked SOL', exchangeRate: 0.994, delta7d: 0.002 },
  mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So: { symbol: 'mSOL', name: 'Marinade Staked SOL', exchangeRate: 0.996, delta7d: -0.001 },
  '7Q2afV64in6N6SeZsAAB81TJzwDoD6zpqmHkzi9Dcavn': { symbol: 'jupSOL', name: 'Jupiter Staked SOL', exchangeRate: 0.993, delta7d: 0.0015 },
  bSo13r4TkiE4KumL71LsHTPpL2euBYLFx6h9HP3piy1: { symbol: 'bSOL', name: 'BlazeStake SOL', exchangeRate: 0.997, delta7d: -0.0005 },
  '5oVNBeEEQvYi1cX3ir8Dx5n1P7pdxydbGF2X4TxVusJm': { symbol: 'INF', name: 'Sanctum Infinity', exchangeRate: 0.995, delta7d: 0.001 },
};

type ApyMap = Record<string, LstApyRow>;
let memory: { data: ApyMap; timestamp: number } | null = null;

/** Forgets the in-memory copy (tests; a new page starts without one). */
export function resetLstApyMemory(): void {
  memory = null;
}

async function fetchOne(source: (typeof LST_SOURCES)[number]): Promise<LstApyRow | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), APY_TIMEOUT_MS);
  try {
    const response = await fetch(source.endpoint, { signal: controller.signal });
    if (!response.ok) return null;
    const apy = source.parse(await response.json());
    if (typeof apy !== 'number' || !Number.isFinite(apy)) return null;
    return { mint: source.mint, symbol: source.symbol, apy, fetchedAt: Date.now(), source: new URL(source.endpoint).hostname };
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** Live APYs by mint (possibly none); cached for 30 minutes in memory and local storage. */
export async function fetchLstApys(force = false): Promise<ApyMap> {
  if (isDecentralizationMode()) return {};
  const now = Date.now();
  if (!force) {
    if (memory && now - memory.timestamp < APY_TTL_MS) return memory.data;
    try {
      const stored = JSON.parse(localStorage.getItem(APY_CACHE_KEY) ?? 'null');
      if (stored && typeof stored.timestamp === 'number' && stored.data && typeof stored.data === 'object' && now - stored.timestamp < APY_TTL_MS) {
        memory = { data: stored.data, timestamp: stored.timestamp };
        return memory.data;
      }
    } catch {
      /* unreadable cache: query again */
    }
  }
  const rows = await Promise.all(LST_SOURCES.map(fetchOne));
  const data: ApyMap = {};
  for (const row of rows) if (row) data[row.mint] = row;
  if (Object.keys(data).length > 0) {
    memory = { data, timestamp: Date.now() };
    try {
      localStorage.setItem(APY_CACHE_KEY, JSON.stringify(memory));
    } catch {
      /* storage failures are ignored */
    }
  }
  return data;
}

export interface IlResult {
  held: number;
  pool: number;
  il: number;
}

/** A 50/50 constant-product pool: value held outside it, value inside it, and their ratio − 1. */
export function impermanentLoss(p0: number, p1: number, value: number): IlResult {
  const r = p1 / p0;
  const held = value / 2 + (value / 2) * r;
  const pool = (held * 2 * Math.sqrt(r)) / (1 + r);
  return { held, pool, il: held === 0 ? 0 : pool / held - 1 };
}

export type DepositMode = 'two-asset' | 'single' | 'lp-out';
export type WithdrawMode = 'lp-burn' | 'single' | 'two-asset' | 'one-asset-lp';

export interface AmmInputs {
  amount: string;
  amount2: string;
  lp: string;
}

const filled = (v: string) => v.trim() !== '';

/** The deposit request of a mode, or the text that stops it. */
export function ammDepositRequest(from: Account, pool: AmmPool, mode: DepositMode, f: AmmInputs): AmmDepositRequest | string {
  const base = { from, asset: { currency: pool.asset1.currency }, asset2: { currency: pool.asset2.currency, issuer: pool.asset2.issuer } };
  if (mode === 'two-asset') return filled(f.amount) && filled(f.amount2) ? { ...base, amount: f.amount.trim(), amount2: f.amount2.trim() } : 'both amounts required';
  if (mode === 'single') return filled(f.amount) ? { ...base, amount: f.amount.trim() } : 'amount required';
  return filled(f.lp) ? { ...base, lpTokenOut: f.lp.trim() } : 'LP tokens out required';
}

/** The withdrawal request of a mode, or the text that stops it. */
export function ammWithdrawRequest(from: Account, pool: AmmPool, mode: WithdrawMode, f: AmmInputs): AmmWithdrawRequest | string {
  const base = { from, asset: { currency: pool.asset1.currency }, asset2: { currency: pool.asset2.currency, issuer: pool.asset2.issuer } };
  if (mode === 'lp-burn') return filled(f.lp) ? { ...base, lpTokenIn: f.lp.trim() } : 'LP tokens in required';
  if (mode === 'single') return filled(f.amount) ? { ...base, amount: f.amount.trim() } : 'amount required';
  if (mode === 'two-asset') return filled(f.amount) && filled(f.amount2) ? { ...base, amount: f.amount.trim(), amount2: f.amount2.trim() } : 'both amounts required';
  return filled(f.amount) && filled(f.lp) ? { ...base, amount: f.amount.trim(), lpTokenIn: f.lp.trim() } : 'amount + LP tokens required';
}

/**
 * The pool's trading fee in percent with 3 decimals. The ledger counts it in units of 1/100,000
 * (500 is 0.5 %, 1,000 the 1 % maximum).
 */
export function feeText(tradingFee: number): string {
  return (tradingFee / 1000).toFixed(3) + '%';
}

/** A pool amount as shown: the ledger reports XRP in drops, issued currencies as decimal values. */
export function poolAmountText(currency: string, amount: string): string {
  if (currency !== 'XRP' || !/^\d+$/.test(amount)) return amount;
  return fromAtomicShort(amount, 6);
}
