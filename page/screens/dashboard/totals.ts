// The dashboard's dollar figures from what answered: a balance that failed is never counted as
// zero, a total that leaves something out says what, and a price from the built-in fallback is
// known as such.
import type { PriceSource } from '../../chains/prices/prices';
import { chainName, type Failure } from '../../shell/format';

export { excludingText } from '../../shell/format';

export interface BalanceRow {
  walletId: string;
  chain: string;
  address: string;
  /** "ok", or why there is no figure; "timeout" when the screen's time limit ran out. */
  state: 'ok' | 'timeout' | 'error';
  /** The failure in the wallet's words (failed rows only). */
  failure?: Failure;
  /** Exact decimal texts in coin units; empty on a failed row. */
  total: string;
  available: string;
  staked: string;
  /** The coin the amounts are in ("XRP", "TX", "SOL"). */
  ticker: string;
}

export interface TokenRow {
  walletId: string;
  chain: string;
  mint: string;
  symbol: string;
  amount: string;
  decimals: number;
  verified: boolean;
  usdValue: number | null;
  iconUrl?: string;
}

export interface PriceQuote {
  usd: number;
  source: PriceSource;
}

export interface WalletName {
  id: string;
  label: string;
}

export interface Totals {
  /** Native coins and tokens of every row that answered; null when nothing answered or prices are pending. */
  totalUsd: number | null;
  stakedUsd: number | null;
  availableUsd: number | null;
  /** Native coins only: what the daily snapshots count. */
  nativeUsd: number | null;
  /** What the figures leave out ("TX", "XRPL on Second", "XRPL tokens"). */
  excluded: string[];
  /** Some figure is valued from the built-in fallback price. */
  fallback: boolean;
  /** Every balance target answered and every price is known. */
  complete: boolean;
}

const failed = (b: BalanceRow) => b.state !== 'ok';

/** The name of one wallet's chain in a list of what is left out. */
export function targetLabel(chain: string, walletId: string, wallets: readonly WalletName[]): string {
  if (wallets.length < 2) return chainName(chain);
  const label = wallets.find((w) => w.id === walletId)?.label ?? walletId;
  return `${chainName(chain)} on ${label}`;
}

/**
 * Dollar totals over the balance rows that answered plus the token rows, with what they leave
 * out (failed balances, failed token reads keyed "walletId:chain").
 */
export function dashboardTotals(
  balances: readonly BalanceRow[],
  tokens: readonly TokenRow[],
  tokenFailures: Readonly<Record<string, unknown>>,
  prices: Readonly<Record<string, PriceQuote | undefined>>,
  wallets: readonly WalletName[],
): Totals {
  const answered = balances.filter((b) => !failed(b));
  const excluded: string[] = [];
  for (const b of balances) {
    if (failed(b)) {
      const label = targetLabel(b.chain, b.walletId, wallets);
      if (!excluded.includes(label)) excluded.push(label);
    }
  }
  for (const key of Object.keys(tokenFailures)) {
    const [walletId, chain] = key.split(':');
    // A failed balance already leaves the whole chain out.
    if (balances.some((b) => b.walletId === walletId && b.chain === chain && failed(b))) continue;
    const label = targetLabel(chain, walletId, wallets) + ' tokens';
    if (!excluded.includes(label)) excluded.push(label);
  }
  const pending = answered.some((b) => prices[b.chain] === undefined);
  const fallback = answered.some((b) => prices[b.chain]?.source === 'fallback');
  if (answered.length === 0 || pending) {
    return { totalUsd: null, stakedUsd: null, availableUsd: null, nativeUsd: null, excluded, fallback, complete: false };
  }
  const price = (chain: string) => (prices[chain] as PriceQuote).usd;
  const nativeUsd = answered.reduce((sum, b) => sum + Number(b.total) * price(b.chain), 0);
  const stakedUsd = answered.reduce((sum, b) => sum + Number(b.staked) * price(b.chain), 0);
  // A chain left out is left out whole: its tokens too.
  const counted = (t: TokenRow) => answered.some((b) => b.walletId === t.walletId && b.chain === t.chain);
  const tokenUsd = tokens.filter(counted).reduce((sum, t) => sum + (t.usdValue ?? 0), 0);
  const totalUsd = nativeUsd + tokenUsd;
  return {
    totalUsd,
    stakedUsd,
    availableUsd: totalUsd - stakedUsd,
    nativeUsd,
    excluded,
    fallback,
    complete: answered.length === balances.length,
  };
}
