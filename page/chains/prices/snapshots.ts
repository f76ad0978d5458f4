// One portfolio snapshot per UTC day and wallet, kept for a year in local storage.
import { useEffect, useState } from 'react';
import { useStore } from '../../state/store';
import { isDuress } from '../duress';
import { priceOverrides } from '../env';
import { resolveNativeUsdPrice } from './prices';

export interface PortfolioSnapshot {
  walletId: string;
  date: string;
  totalUsd: number;
  availableUsd: number;
  stakedUsd: number;
  byChain: Record<string, { totalUsd: number }>;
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

export async function takeDailySnapshot(walletId: string, holdings: Holding[]): Promise<PortfolioSnapshot> {
  const today = new Date().toISOString().slice(0, 10);
  const existing = loadPortfolioSnapshots(walletId).find((s) => s.date === today);
  if (existing) return existing;
  const overrides = priceOverrides();
  const chains = [...new Set(holdings.map((h) => h.chain))];
  const prices = new Map<string, number>(
    await Promise.all(
      chains.map(async (chain): Promise<[string, number]> => {
        const override = overrides[chain];
        return [chain, typeof override === 'number' && Number.isFinite(override) ? override : await resolveNativeUsdPrice(chain)];
      }),
    ),
  );
  const snapshot: PortfolioSnapshot = { walletId, date: today, totalUsd: 0, availableUsd: 0, stakedUsd: 0, byChain: {} };
  for (const h of holdings) {
    const price = prices.get(h.chain) ?? 0;
    const total = Number(h.total) * price;
    snapshot.totalUsd += total;
    snapshot.availableUsd += Number(h.available) * price;
    snapshot.stakedUsd += Number(h.staked) * price;
    snapshot.byChain[h.chain] = { totalUsd: total };
  }
  // Read again: another view may have stored today's snapshot while prices were fetched.
  const list = loadPortfolioSnapshots(walletId);
  const raced = list.find((s) => s.date === today);
  if (raced) return raced;
  list.push(snapshot);
  savePortfolioSnapshots(walletId, list);
  return snapshot;
}

/**
 * The day's snapshot of the holdings. Pass a memoized list: the snapshot is taken again whenever
 * the list's identity changes. A duress session reads and writes no snapshot.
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
