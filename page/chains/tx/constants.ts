// Figures of the TX chain's staking economics, read by the reward projection.

/** TX paid to stakers each month by the emission: 100 billion TX over 84 months, 40 % to stakers. */
export const PSE_MONTHLY_POOL_TX = (100_000_000_000 * 0.4) / 84;
/** Bonded TX assumed when the staking pool cannot be read. */
export const FALLBACK_BONDED_TX = 2_006_978_805;
/** Base staking APR assumed when no live estimate exists. */
export const FALLBACK_BASE_APR = 0.0925;

export interface TxAprEstimate {
  bondedTokens: number;
  bondedLive: boolean;
  baseAprNet: number | null;
  assumedCommission: number;
}
