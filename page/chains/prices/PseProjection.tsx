// The TX reward projection: PSE bonus plus base staking, as a card or the full explanation.
import { useEffect, useState } from 'react';
import { formatAmount, formatFiat, formatPercent } from '../../shell/format';
import { useStore } from '../../state/store';
import { PSE_MONTHLY_POOL_TX } from '../tx/constants';
import type { TxAprEstimate } from '../tx/constants';
import { computePseProjection } from './projection';

export interface PseProjectionProps {
  totalDelegatedTx: number;
  txUsdPrice?: number | null;
  /** The price is the built-in fallback (both live sources failed): its dollar figures are marked. */
  priceIsFallback?: boolean;
  variant?: 'card' | 'full';
}

const PERIODS = [
  { name: 'monthly', multiplier: 1 },
  { name: 'quarterly', multiplier: 3 },
  { name: 'annual', multiplier: 12 },
] as const;

export function PseProjection({ totalDelegatedTx, txUsdPrice, priceIsFallback = false, variant = 'full' }: PseProjectionProps) {
  const duress = useStore((s) => s.vault.duressActive);
  const [estimate, setEstimate] = useState<TxAprEstimate | null>(null);
  const [loading, setLoading] = useState(!duress);
  const [period, setPeriod] = useState<(typeof PERIODS)[number]>(PERIODS[0]);

  useEffect(() => {
    let gone = false;
    setEstimate(null);
    if (duress) {
      setLoading(false);
      return undefined;
    }
    setLoading(true);
    import('../tx/adapter')
      .then((m) => m.estimateTxStakingApr())
      .then(
        (e) => {
          if (!gone) setEstimate(e);
        },
        () => undefined,
      )
      .finally(() => {
        if (!gone) setLoading(false);
      });
    return () => {
      gone = true;
    };
  }, [duress]);

  const f = computePseProjection(totalDelegatedTx, estimate);
  const monthly = f.pseMonthly + f.baseMonthly;
  const usd = (tx: number) => (txUsdPrice ? tx * txUsdPrice : 0);
  const mark = priceIsFallback ? <span className="fallback-mark"> fallback price</span> : null;

  if (variant === 'card') {
    return (
      <div className="pse-projection pse-card">
        <div className="pse-title">
          PSE + Staking Projection {!loading && f.bondedLive && <span className="badge">live</span>}
        </div>
        <div>
          ~{formatAmount(monthly)} TX / mo{txUsdPrice ? ` (${formatFiat(usd(monthly))})` : ''}
          {txUsdPrice ? mark : null}
        </div>
        <div>
          PSE bonus ~{formatAmount(f.pseMonthly)} + base ~{formatAmount(f.baseMonthly)} TX
        </div>
      </div>
    );
  }

  const total = monthly * period.multiplier;
  const badge = loading ? 'loading' : f.bondedLive ? 'live' : 'estimate';
  const hint =
    badge === 'live'
      ? 'Total bonded TX queried live from the chain.'
      : badge === 'estimate'
        ? 'Live pool query unavailable — using a documented snapshot.'
        : undefined;
  return (
    <div className="pse-projection pse-full">
      <div className="pse-periods">
        {PERIODS.map((p) => (
          <button key={p.name} type="button" aria-pressed={p === period} onClick={() => setPeriod(p)}>
            {p.multiplier}× {p.name}
          </button>
        ))}
      </div>
      <div>
        Projected {period.name} (PSE + base)
        <span className="badge" title={hint}>
          {badge}
        </span>
      </div>
      <div>
        ~{formatAmount(total)} TX{txUsdPrice ? ` ${formatFiat(usd(total))}` : ''}
        {txUsdPrice ? mark : null}
      </div>
      <div className="pse-tiles">
        <div>
          <div>PSE bonus</div>
          <div>{formatAmount(f.pseMonthly * period.multiplier)} TX</div>
        </div>
        <div>
          <div>Base staking{f.baseAprLive ? '' : ' (est.)'}</div>
          <div>{formatAmount(f.baseMonthly * period.multiplier)} TX</div>
          <div>net APR {formatPercent(f.baseApr)}</div>
        </div>
      </div>
      <div className="pse-how">
        <div>How this is calculated</div>
        <div>monthly_PSE = {formatAmount(PSE_MONTHLY_POOL_TX)} TX × (your_stake ÷ total_bonded)</div>
        <div>monthly_base = your_stake × net_APR ÷ 12</div>
        <div>your_stake: {formatAmount(totalDelegatedTx)} TX</div>
        <div>
          total_bonded: {formatAmount(f.bondedTokens)} TX {f.bondedLive ? '(live)' : '(snapshot)'}
        </div>
        <div>your_share: {(f.share * 100).toFixed(4)}%</div>
        <div>staker_pool: {formatAmount(PSE_MONTHLY_POOL_TX)} TX / mo (40% of emissions, 84-mo vesting)</div>
        <div>
          net_APR: {formatPercent(f.baseApr)} {f.baseAprLive ? '(live)' : '(documented)'}
        </div>
        <div>monthly_PSE: {formatAmount(f.pseMonthly)} TX</div>
        <div>monthly_base: {formatAmount(f.baseMonthly)} TX</div>
      </div>
      <details>
        <summary>How does PSE work?</summary>
        <p>
          Proof-of-Support-Emissions (PSE) are a bonus on top of base staking. 100,000,000,000 TX were locked at the merger and
          release over 84 months; 40% of each month&apos;s release is split among active delegators by score (stake × time
          staked). It auto-deposits into your delegation — there&apos;s no claim button.
        </p>
        <p>
          Your share ≈ your stake ÷ total bonded TX. This estimate is conservative: partial-month stakers shrink the real
          denominator, so a full-month staker&apos;s actual share runs a little higher.
        </p>
        <p>
          Base staking is the chain&apos;s ordinary inflation reward — net APR shown above is after the community tax and
          validator commission.
        </p>
      </details>
    </div>
  );
}
