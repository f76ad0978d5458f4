// What the staking screen decides without drawing anything: validator filters and sorts, the
// claim-all groups, the strategy record a save writes, the fire views' time texts and the
// explorer links of fire-log entries.
import type { ChainId, StakingPosition, Validator } from '../chains/types';
import { parseAtomicLenient, sumDecimals } from '../state/decimal';
import { DEFAULT_NETWORK_CONFIGS } from '../state/endpoints';
import type { Account } from '../state/store';
import { CADENCE_HOURS, firesOnChain, type StrategyRecord } from './engine';

export interface PositionEntry {
  chain: string;
  account: Account;
  position: StakingPosition;
}

export type VotingPowerFilter = 'ALL' | 'UNDER_5' | 'UNDER_10';
export type MevFilter = 'EITHER' | 'ON' | 'OFF';
export type ValidatorSort = 'apy' | 'commission' | 'votingPower' | 'uptime';

export interface ValidatorFilters {
  apyMin: number;
  apyMax: number;
  commissionMax: number;
  uptimeMin: number;
  votingPowerFilter: VotingPowerFilter;
  hideJailed: boolean;
  mevFilter: MevFilter;
  sort: ValidatorSort;
}

export const DEFAULT_VALIDATOR_FILTERS: ValidatorFilters = {
  apyMin: 0,
  apyMax: 1,
  commissionMax: 1,
  uptimeMin: 0,
  votingPowerFilter: 'ALL',
  hideJailed: false,
  mevFilter: 'EITHER',
  sort: 'apy',
};

export const RECOMMENDED_PRESET: ValidatorFilters = {
  apyMin: 0.04,
  apyMax: 1,
  commissionMax: 0.1,
  uptimeMin: 0.95,
  votingPowerFilter: 'UNDER_5',
  hideJailed: true,
  mevFilter: 'EITHER',
  sort: 'apy',
};

export const RESTAKE_OPERATORS: readonly { label: string; address: string }[] = [
  { label: 'Zeeve', address: 'corevaloper1_zeeve_placeholder' },
];

const known = (n: number | null | undefined): n is number => typeof n === 'number' && Number.isFinite(n);

/**
 * The validators the filters keep, sorted. Uptime applies only where the chain knows it; sorted by
 * uptime, an unknown one comes after every known one. The sort is stable.
 */
export function filterValidators(
  validators: readonly Validator[],
  filters: ValidatorFilters,
  chain: string,
  decentralizationMode: boolean,
): Validator[] {
  const kept = validators.filter((v) => {
    if (known(v.apy) && (v.apy < filters.apyMin || v.apy > filters.apyMax)) return false;
    if (v.commission > filters.commissionMax) return false;
    if (known(v.uptime) && v.uptime < filters.uptimeMin) return false;
    if (filters.hideJailed && v.jailed) return false;
    if (decentralizationMode && v.votingPower > 0.01) return false;
    if (filters.votingPowerFilter === 'UNDER_5' && v.votingPower > 0.05) return false;
    if (filters.votingPowerFilter === 'UNDER_10' && v.votingPower > 0.1) return false;
    if (chain === 'solana' && filters.mevFilter === 'ON' && v.mevEnabled !== true) return false;
    if (chain === 'solana' && filters.mevFilter === 'OFF' && v.mevEnabled === true) return false;
    return true;
  });
  const by: Record<ValidatorSort, (a: Validator, b: Validator) => number> = {
    apy: (a, b) => (known(b.apy) ? b.apy : 0) - (known(a.apy) ? a.apy : 0),
    commission: (a, b) => a.commission - b.commission,
    votingPower: (a, b) => a.votingPower - b.votingPower,
    uptime: (a, b) => {
      if (!known(a.uptime) || !known(b.uptime)) return (known(a.uptime) ? 0 : 1) - (known(b.uptime) ? 0 : 1);
      return b.uptime - a.uptime;
    },
  };
  return kept
    .map((v, i) => ({ v, i }))
    .sort((x, y) => by[filters.sort](x.v, y.v) || x.i - y.i)
    .map((x) => x.v);
}

export interface ClaimGroup {
  chain: string;
  account: Account;
  validators: string[];
}

/**
 * Whether a position has something "Claim All" can claim: pending rewards above 0, and on Solana
 * a deactivated stake (its claim withdraws the stake account, which the chain allows only once
 * the stake is no longer active; an active stake always lists its two reward streams).
 */
export function claimable(entry: PositionEntry): boolean {
  const p = entry.position;
  if (parseAtomicLenient(pendingOf(p), 24) <= 0n) return false;
  if (entry.chain === 'solana') return parseAtomicLenient(p.delegated, 24) === 0n && p.unbonding.length > 0;
  return true;
}

/** Claimable positions grouped by chain and account, in list order. */
export function claimAllGroups(positions: readonly PositionEntry[]): ClaimGroup[] {
  const groups: ClaimGroup[] = [];
  for (const p of positions) {
    if (!claimable(p)) continue;
    let group = groups.find((g) => g.chain === p.chain && g.account.id === p.account.id);
    if (!group) groups.push((group = { chain: p.chain, account: p.account, validators: [] }));
    if (!group.validators.includes(p.position.validator.address)) group.validators.push(p.position.validator.address);
  }
  return groups;
}

/** Exact sums for the three figures of the positions tab. */
export function positionTotals(positions: readonly PositionEntry[]): { staked: string; pending: string; unbonding: string } {
  const ps = positions.map((p) => p.position);
  return {
    staked: sumDecimals(ps.map((p) => p.delegated), 24),
    pending: sumDecimals(
      ps.flatMap((p) => p.pendingRewards.map((r) => r.amount)),
      24,
    ),
    unbonding: sumDecimals(
      ps.flatMap((p) => p.unbonding.map((u) => u.amount)),
      24,
    ),
  };
}

export type CadenceChoice = 'daily' | 'threshold' | '3-day' | 'weekly' | '2-week' | 'monthly' | 'custom';

export const CADENCE_CHOICES: readonly [CadenceChoice, string][] = [
  ['daily', 'Daily (24h)'],
  ['3-day', 'Every 3 days (72h)'],
  ['weekly', 'Weekly (168h)'],
  ['2-week', 'Every 2 weeks (336h)'],
  ['monthly', 'Monthly (730h)'],
  ['threshold', 'Threshold only (no interval)'],
  ['custom', 'Custom'],
];

export function cadenceChoiceOf(intervalHours: number | undefined): CadenceChoice {
  if (intervalHours === undefined || intervalHours === 24) return 'daily';
  const named: Record<number, CadenceChoice> = { 0: 'threshold', 72: '3-day', 168: 'weekly', 336: '2-week', 730: 'monthly' };
  return named[intervalHours] ?? 'custom';
}

export const STRATEGY_CHOICES: readonly [string, string][] = [
  ['manual', 'Manual'],
  ['auto-claim', 'Auto-claim'],
  ['auto-compound', 'Auto-compound'],
  ['auto-claim-route', 'Auto-claim-route'],
  ['auto-claim-swap-usdc', 'Auto-claim-swap-USDC'],
];

export interface StrategyForm {
  strategy: string;
  cadence: CadenceChoice;
  customHours: number;
  threshold: number;
  autoFire: boolean;
}

/** What the modal opens with for a position: its stored record, else the default setting. */
export function strategyFormOf(record: StrategyRecord | null, defaultStrategy: string): StrategyForm {
  const strategy = record ? record.strategy : defaultStrategy;
  return {
    strategy: STRATEGY_CHOICES.some(([v]) => v === strategy) || strategy === 'validator-bot-compound' ? strategy : 'manual',
    cadence: cadenceChoiceOf(record?.intervalHours),
    customHours: record?.intervalHours ?? 24,
    threshold: record?.threshold ?? 0,
    autoFire: record?.autoFireEnabled ?? false,
  };
}

/**
 * The record a save writes. It names the position's account, so the engine signs with the
 * account that holds the delegation even when that is not the wallet's first one.
 */
export function strategyRecordToSave(
  form: StrategyForm,
  previous: StrategyRecord | null,
  environment: string,
  account: string,
  chain = 'tx',
): StrategyRecord {
  const network = environment === 'mainnet' ? 'mainnet' : 'testnet';
  if (form.strategy === 'validator-bot-compound') {
    const bot: StrategyRecord = { strategy: 'validator-bot-compound', autoFireEnabled: false, network, account };
    if (previous?.lastFiredAt !== undefined) bot.lastFiredAt = previous.lastFiredAt;
    if (previous?.botGrantedAt !== undefined) bot.botGrantedAt = previous.botGrantedAt;
    if (previous?.botGrantExpiresAt !== undefined) bot.botGrantExpiresAt = previous.botGrantExpiresAt;
    if (previous?.botValidator !== undefined) bot.botValidator = previous.botValidator;
    return bot;
  }
  const hours: Record<string, number> = CADENCE_HOURS;
  const intervalHours =
    form.cadence === 'threshold' ? 0 : form.cadence === 'custom' ? form.customHours : (hours[form.cadence] ?? 24);
  const record: StrategyRecord = {
    strategy: form.strategy,
    intervalHours,
    threshold: form.threshold,
    // Auto-fire only where the engine fires: on other chains it would be a promise nothing keeps.
    autoFireEnabled: form.autoFire && (form.strategy === 'auto-claim' || form.strategy === 'auto-compound') && firesOnChain(chain),
    network,
    account,
  };
  if (previous?.lastFiredAt !== undefined) record.lastFiredAt = previous.lastFiredAt;
  return record;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** Age of a past time in whole units. */
export function relativeAge(at: number, now: number): string {
  const ms = now - at;
  if (ms < MINUTE) return 'just now';
  const d = Math.floor(ms / DAY);
  const h = Math.floor((ms % DAY) / HOUR);
  const m = Math.floor((ms % HOUR) / MINUTE);
  if (ms >= DAY) return `${d}d ${h}h ago`;
  if (ms >= HOUR) return `${h}h ${m}m ago`;
  return `${m}m ago`;
}

/** Time until a future moment in whole units. */
export function countdown(at: number, now: number): string {
  const ms = at - now;
  if (!(ms > 0)) return 'now';
  const d = Math.floor(ms / DAY);
  const h = Math.floor((ms % DAY) / HOUR);
  const m = Math.floor((ms % HOUR) / MINUTE);
  if (ms >= DAY) return `in ${d}d ${h}h`;
  if (ms >= HOUR) return `in ${h}h ${m}m`;
  return `in ${m}m`;
}

/** The shown "Next tick": the next whole half hour counted from when the tab was opened. */
export function nextTickAt(openedAt: number, now: number): number {
  const period = 30 * MINUTE;
  const elapsed = Math.max(0, now - openedAt);
  return openedAt + (Math.floor(elapsed / period) + 1) * period;
}

const TX_HASH = /^[0-9A-Fa-f]{64}$/;
const SOLANA_SIGNATURE = /^[1-9A-HJ-NP-Za-km-z]{64,88}$/;

/**
 * The explorer page of a fire's transaction, or null. Only a hash of the chain's alphabet and
 * length makes a link, and the explorer is the one of the network the fire ran on, so a testnet
 * hash never opens the mainnet explorer.
 */
export function fireTxUrl(chain: string, hash: string, network: string): string | null {
  const shape = chain === 'solana' ? SOLANA_SIGNATURE : chain === 'tx' || chain === 'xrpl' ? TX_HASH : null;
  if (!shape || typeof hash !== 'string' || !shape.test(hash)) return null;
  const environment = network === 'mainnet' ? 'mainnet' : network === 'testnet' ? 'testnet' : null;
  if (!environment) return null;
  const row = DEFAULT_NETWORK_CONFIGS.find((c) => c.chain === (chain as ChainId) && c.environment === environment);
  if (!row?.explorerUrl) return null;
  try {
    const url = new URL(row.explorerUrl);
    if (url.protocol !== 'https:') return null;
    url.pathname = url.pathname.replace(/\/+$/, '') + '/tx/' + encodeURIComponent(hash);
    return url.toString();
  } catch {
    return null;
  }
}

/** Whole days left of a grant, or null without one. */
export function grantDaysLeft(record: StrategyRecord, now: number): number | null {
  if (!record.botGrantExpiresAt) return null;
  return Math.floor((record.botGrantExpiresAt - now) / DAY);
}

/** The total pending reward of one position. */
export function pendingOf(position: StakingPosition): string {
  return sumDecimals(
    position.pendingRewards.map((r) => r.amount),
    24,
  );
}

/** The number shown for an amount: trailing fraction zeros dropped. */
export function trimDecimal(text: string): string {
  return text.includes('.') ? text.replace(/0+$/, '').replace(/\.$/, '') : text;
}
