import { FALLBACK_BASE_APR, FALLBACK_BONDED_TX, PSE_MONTHLY_POOL_TX } from '../tx/constants';
import type { TxAprEstimate } from '../tx/constants';

export interface PseProjectionFigures {
  bondedTokens: number;
  bondedLive: boolean;
  pseMonthly: number;
  baseMonthly: number;
  baseApr: number;
  baseAprLive: boolean;
  share: number;
}

/** Monthly PSE bonus and base staking reward of a TX stake. */
export function computePseProjection(stake: number, estimate: TxAprEstimate | null): PseProjectionFigures {
  const bondedTokens = estimate?.bondedTokens ?? FALLBACK_BONDED_TX;
  const bondedLive = estimate?.bondedLive ?? false;
  const share = bondedTokens > 0 ? stake / bondedTokens : 0;
  const baseAprLive = estimate?.baseAprNet !== undefined && estimate?.baseAprNet !== null;
  const baseApr = baseAprLive ? (estimate!.baseAprNet as number) : FALLBACK_BASE_APR;
  return {
    bondedTokens,
    bondedLive,
    pseMonthly: PSE_MONTHLY_POOL_TX * share,
    baseMonthly: (stake * baseApr) / 12,
    baseApr,
    baseAprLive,
    share,
  };
}
