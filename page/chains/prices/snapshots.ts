// One portfolio snapshot per UTC day and wallet, kept for a year in local storage.
import { useEffect, useState } from 'react';
import { useStore } from '../../state/store';
import { isDuress } from '../duress';
import { priceOverrides } from '../env';
import { isDecentralizationMode } from '../mode';
import { resolveNativeUsdQuote, type NativeUsdQuote } from './prices';

export interface PortfolioSnapshot {
  walletId: string;
  date: string;
  totalUsd: number;
  availableUsd: number;
  stakedUsd: number;
  byChain: Record<string, { totalUsd: number }>;
  /**
   * Taken from a load in which every balance answered, at live (or the user's own) prices. A
   * snapshot of the day without it was written before that rule and gives way to the day's first
   * such snapshot.
   */
  complete?: true;
}

export interface Holding {
  chain: string;
  total: number | string;
  available: number | string;
  staked: number | string;
}

const KEY_PREFIX = 'varnholm-portfolio-';
const KEEP = 365;

export function loadPortfolioSnapshots(walletId: string): PortfolioSnapshot[] {
  try {
    const parsed = JSON.parse(localStorage.getItem(KEY_PREFIX + walletId) ?? 'null');
    return Array.isArray(parsed) ? (parsed as PortfolioSnapshot[]) : [];
  } catch {
    return [];
  }
}

export function savePortfolioSnapshots(walletId: string, list: PortfolioSnapshot[]): void {
  try {
    localStorage.setItem(KEY_PREFIX + walletId, JSON.stringify(list.slice(-KEEP)));
  } catch {
    /* storage errors are ignored */
  }
}

/**
 * The day's snapshot of holdings that every balance target answered for (callers pass nothing
 * else). The day's first such snapshot stands for the whole day; one written before that rule is
 * replaced. Nothing is written while a price is only the built-in fallback (both live sources
 * failed), except in decentralization mode, where the fallback is the price by design: a made-up
 * price would stand in the history for good. Answers the day's snapshot, or null when none could
 * be taken.
 */
export async function takeDailySnapshot(walletId: string, holdings: Holding[]): Promise<PortfolioSnapshot | null> {
  const today = new Date().toISOString().slice(0, 10);
  const existing = loadPortfolioSnapshots(walletId).find((s) => s.date === today);
  if (existing?.complete) return existing;
  const overrides = priceOverrides();
  const chains = [...new Set(holdings.map((h) => h.chain))];
  const quotes = new Map<string, NativeUsdQuote>(
    await Promise.all(
      chains.map(async (chain): Promise<[string, NativeUsdQuote]> => {
        const override = overrides[chain];
        return [
          chain,
          typeof override === 'number' && Number.isFinite(override)
            ? { usd: override, source: 'override' }
            : await resolveNativeUsdQuote(chain),
        ];
      }),
    ),
  );
  if (!isDecentralizationMode() && [...quotes.values()].some((q) => q.source === 'fallback')) return existing ?? null;
  const snapshot: PortfolioSnapshot = {
    walletId,
    date: today,
    totalUsd: 0,
    availableUsd: 0,
    stakedUsd: 0,
    byChain: {},
    complete: true,
  };
  for (const h of holdings) {
    const price = quotes.get(h.chain)?.usd ?? 0;
    const total = Number(h.total) * price;
    snapshot.totalUsd += total;
    snapshot.availableUsd += Number(h.available) * price;
    snapshot.stakedUsd += Number(h.staked) * price;
    snapshot.byChain[h.chain] = { totalUsd: total };
  }
  // Read again: another view may have stored today's snapshot while prices were fetched.
  const list = loadPortfolioSnapshots(walletId);
  const index = list.findIndex((s) => s.date === today);
  if (index >= 0 && list[index].complete) return list[index];
  if (index >= 0) list[index] = snapshot;
  else list.push(snapshot);
  savePortfolioSnapshots(walletId, list);
  return snapshot;
}

/**
 * The day's snapshot of the holdings. Pass a memoized list, and an empty one unless every balance
 * target answered: the snapshot is taken again whenever the list's identity changes. A duress
 * session reads and writes no snapshot.
 */
export function useDailySnapshot(walletId: string, holdings: Holding[]): PortfolioSnapshot | null {
  const [snapshot, setSnapshot] = useState<PortfolioSnapshot | null>(null);
  const duress = useStore((s) => s.vault.duressActive);
  useEffect(() => {
    if (duress || isDuress() || holdings.length === 0) return undefined;
    let gone = false;
    takeDailySnapshot(walletId, holdings).then(
      (s) => {
        if (!gone) setSnapshot(s);
      },
      () => undefined,
    );
    return () => {
      gone = true;
    };
  }, [walletId, holdings, duress]);
  return duress ? null : snapshot;
}
