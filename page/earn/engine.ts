// Staking strategies per delegation and the engine that fires the due ones: it claims rewards
// (and for auto-compound re-delegates them) through the chain adapter, signing without the
// review dialog, and keeps a per-wallet log of every fire.
import { getAdapter } from '../chains/registry';
import type { StakingPosition } from '../chains/types';
import { ipc } from '../state/ipc';
import { toAtomic } from '../state/decimal';
import { useStore } from '../state/store';
import type { Account, Wallet } from '../state/store';
import { toast } from '../shell/toast';
import { claimedOnTx, TX_NATIVE_DECIMALS } from './engineClaim';

export type StrategyKind =
  | 'manual'
  | 'auto-claim'
  | 'auto-compound'
  | 'auto-claim-route'
  | 'auto-claim-swap-usdc'
  | 'validator-bot-compound';

export interface StrategyRecord {
  strategy: StrategyKind | string;
  autoFireEnabled?: boolean;
  intervalHours?: number;
  threshold?: number;
  lastFiredAt?: number;
  network?: 'testnet' | 'mainnet' | string;
  botGrantedAt?: number;
  botGrantExpiresAt?: number;
  botValidator?: string;
  /** Address of the account that signs for this position; absent: the wallet's first account on the chain. */
  account?: string;
}

export type StrategyMap = Record<string, StrategyRecord>;

export interface FireRecord {
  timestamp: number;
  chain: string;
  validator: string;
  strategy: 'auto-claim' | 'auto-compound';
  claimed_amount: number;
  restaked_amount: number;
  tx_hash: string;
  status: 'success' | 'error';
  error_message?: string;
  network: string;
  source?: FireSource;
}

export type FireSource = 'tick' | 'background' | 'manual';

export type SkipReason =
  | 'vault-locked'
  | 'unsupported-chain'
  | 'not-enabled'
  | 'env-mismatch'
  | 'interval-gate'
  | 'no-adapter'
  | 'no-position'
  | 'threshold-gate'
  | 'in-flight';

export interface FireOneRequest {
  walletId: string;
  chain: string;
  validator: string;
  account: Account;
  bypassIntervalGate: boolean;
  vaultUnlocked: boolean;
  source?: FireSource;
  /** Raise no toasts: the pass runs while the page is locked, or headless. */
  quiet?: boolean;
}

export interface FireResult {
  fired: boolean;
  skipReason?: SkipReason;
  error?: string;
  txHash?: string;
  claimedAmount?: number;
  restakedAmount?: number;
}

export interface FireAllRequest {
  wallets: Wallet[];
  accounts: Account[];
  vaultUnlocked: boolean;
  source: FireSource;
  bypassIntervalGate?: boolean;
  onBotCompound?: (chain: string, validator: string, record: StrategyRecord) => void;
  firing?: Set<string>;
  isCancelled?: () => boolean;
  /** Raise no toasts: the pass runs while the page is locked, or headless. */
  quiet?: boolean;
}

export interface FireAllSummary {
  fired: number;
  skipped: number;
  errors: number;
}

export const CADENCE_HOURS = { daily: 24, '3-day': 72, weekly: 168, '2-week': 336, monthly: 730 } as const;
export const FIRE_LOG_LIMIT = 200;
export const STRATEGIES_PREFIX = 'varnholm-strategies-';
export const FIRE_LOG_PREFIX = 'varnholm-runner-fires-';
const HOUR_MS = 3_600_000;

/** Texts the screens show for a fire that was skipped. */
export const IN_FLIGHT_TEXT = 'Already firing — wait for it to finish';

/**
 * How long one fire may wait on the network. A read of the positions is bounded here; a
 * broadcast waits for inclusion inside the adapter, so its bound here is only a backstop. One
 * fire therefore ends within ONE_FIRE_MAX_MS (the headless run's limits are built on it).
 */
export const FIRE_BOUNDS = { positionsMs: 30_000, buildMs: 30_000, broadcastMs: 120_000, claimEventsMs: 20_000 };
export const ONE_FIRE_MAX_MS =
  FIRE_BOUNDS.positionsMs + 2 * (FIRE_BOUNDS.buildMs + FIRE_BOUNDS.broadcastMs) + FIRE_BOUNDS.claimEventsMs;

/** The chains the engine fires; auto-fire is neither offered nor counted on any other. */
export const AUTO_FIRE_CHAINS: readonly string[] = ['tx'];
export const firesOnChain = (chain: string): boolean => AUTO_FIRE_CHAINS.includes(chain);

/** Strategies a background run fires (the route and swap variants only claim, in the open app). */
export const BACKGROUND_STRATEGIES: readonly string[] = ['auto-claim', 'auto-compound'];

/** The chain part of a strategy key ("wallet:chain:validator"), or "" when it has none. */
export function chainOfKey(key: string): string {
  return key.split(':')[1] ?? '';
}

export function strategyKey(walletId: string, chain: string, validator: string): string {
  return walletId + ':' + chain + ':' + validator;
}

export function strategyCadenceLabel(intervalHours: number, threshold: number): string {
  if (intervalHours === 0 && threshold > 0) return 'threshold ≥ ' + threshold;
  const named: Record<number, string> = { 24: 'daily', 72: '3-day', 168: 'weekly', 336: '2-week', 730: 'monthly' };
  if (named[intervalHours]) return named[intervalHours];
  if (intervalHours > 0) return 'every ' + intervalHours + 'h';
  return 'no cadence';
}

// ---------------------------------------------------------------------------------------------
// Storage. A duress session keeps its strategies and fire log in memory only, so it looks the
// same on screen and leaves nothing behind.

const duressStorage = new Map<string, string>();
const inMemoryMarks = new Map<string, number>();
let persistWarningShown = false;
let persistWarningLogged = false;

/** The keys of fires in progress in this page, shared by every caller unless one brings its own. */
export const firingNow = new Set<string>();

useStore.subscribe((state, previous) => {
  if (previous.vault.unlocked && !state.vault.unlocked) duressStorage.clear();
});

const inDuress = () => useStore.getState().vault.duressActive === true;

/**
 * Where a session keeps its strategies and fire log. A fire writes to the storage of the session
 * it began in, even when the page has locked (or opened another session) before it ended.
 */
type Session = 'real' | 'duress';
const currentSession = (): Session => (inDuress() ? 'duress' : 'real');

function readItem(key: string, session: Session = currentSession()): string | null {
  if (session === 'duress') return duressStorage.get(key) ?? null;
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Throws when the write fails. */
function writeItem(key: string, value: string, session: Session = currentSession()): void {
  if (session === 'duress') {
    duressStorage.set(key, value);
    return;
  }
  localStorage.setItem(key, value);
}

export function loadStrategies(walletId: string, session: Session = currentSession()): StrategyMap {
  try {
    const parsed = JSON.parse(readItem(STRATEGIES_PREFIX + walletId, session) ?? 'null');
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as StrategyMap) : {};
  } catch {
    return {};
  }
}

export function saveStrategies(walletId: string, map: StrategyMap, session: Session = currentSession()): boolean {
  try {
    writeItem(STRATEGIES_PREFIX + walletId, JSON.stringify(map), session);
    return true;
  } catch {
    return false;
  }
}

export function getStrategy(walletId: string, chain: string, validator: string): StrategyRecord {
  return loadStrategies(walletId)[strategyKey(walletId, chain, validator)] ?? { strategy: 'manual' };
}

export function hasStrategy(walletId: string, chain: string, validator: string): boolean {
  return strategyKey(walletId, chain, validator) in loadStrategies(walletId);
}

export function setStrategy(walletId: string, chain: string, validator: string, record: StrategyRecord): StrategyMap {
  const map = loadStrategies(walletId);
  map[strategyKey(walletId, chain, validator)] = record;
  saveStrategies(walletId, map);
  return map;
}

export function lastFireOf(walletId: string, chain: string, validator: string, record: StrategyRecord): number {
  return Math.max(record.lastFiredAt ?? 0, inMemoryMarks.get(strategyKey(walletId, chain, validator)) ?? 0);
}

function leadingInt(text: string | undefined, max: number): number {
  const match = /^\d+/.exec((text ?? '').trim());
  const value = match ? Number(match[0]) : 0;
  return Math.min(max, Math.max(0, value));
}

/** Hour and minute of a "HH:MM" text, each clamped; unreadable parts count 0. */
export function parseSlot(slot: string): { hh: number; mm: number } {
  const [h, m] = slot.split(':');
  return { hh: leadingInt(h, 23), mm: leadingInt(m, 59) };
}

/** Due when now is at or after today's local slot and the last fire was before it. */
export function isDailySlotDue(lastFiredAt: number, slot: string, now: number): boolean {
  const { hh, mm } = parseSlot(slot);
  const at = new Date(now);
  at.setHours(hh, mm, 0, 0);
  const slotMs = at.getTime();
  return now >= slotMs && lastFiredAt < slotMs;
}

/**
 * Notes a fire. The record is read again from storage, as the user may have changed it while the
 * fire was under way: only its fire time and network are set. A record that is gone, set to
 * manual, or saved for another network meanwhile is left as the user left it; the in-memory mark
 * still keeps this page from firing it again before its time.
 */
export function markFired(
  walletId: string,
  chain: string,
  validator: string,
  firedAt: number,
  environment: string,
  quiet = false,
  session: Session = currentSession(),
): void {
  const key = strategyKey(walletId, chain, validator);
  inMemoryMarks.set(key, firedAt);
  const map = loadStrategies(walletId, session);
  const now = map[key];
  if (!now || now.strategy === 'manual' || (now.network !== undefined && now.network !== environment)) return;
  map[key] = { ...now, lastFiredAt: firedAt, network: environment };
  if (saveStrategies(walletId, map, session)) return;
  if (!persistWarningLogged) {
    persistWarningLogged = true;
    log('warn', 'auto-stake: lastFiredAt persist failed (localStorage quota) — relying on in-memory guard');
  }
  if (quiet || persistWarningShown) return;
  persistWarningShown = true;
  toast(
    'Auto-staking could not save its last-fired timestamp (browser storage full or disabled). Free some space — until then an in-session guard still prevents repeat fires.',
    'warn',
    12_000,
  );
}

export function loadFireLog(walletId: string, session: Session = currentSession()): FireRecord[] {
  try {
    const parsed = JSON.parse(readItem(FIRE_LOG_PREFIX + walletId, session) ?? 'null');
    return Array.isArray(parsed) ? (parsed as FireRecord[]) : [];
  } catch {
    return [];
  }
}

export function appendFireLog(walletId: string, entry: FireRecord, session: Session = currentSession()): void {
  try {
    const entries = [...loadFireLog(walletId, session), entry];
    writeItem(FIRE_LOG_PREFIX + walletId, JSON.stringify(entries.slice(-FIRE_LOG_LIMIT)), session);
  } catch {
    // a lost log entry never stops a fire
  }
}

export function log(level: 'info' | 'warn' | 'error', msg: string): void {
  try {
    Promise.resolve(ipc('debug_log', { level, msg })).catch(() => undefined);
  } catch {
    // logging never fails its caller
  }
}

/**
 * The account that signs for a position: the one the strategy names, else the wallet's first
 * account on the chain. Null when there is none (or the named one is gone).
 */
export function strategyAccount(
  walletId: string,
  chain: string,
  record: StrategyRecord,
  accounts: readonly Account[],
): Account | null {
  const own = accounts.filter((a) => a.walletId === walletId && a.chain === chain);
  if (record.account !== undefined) return own.find((a) => a.address === record.account) ?? null;
  return own[0] ?? null;
}

/**
 * Whether another account of the wallet already holds a strategy for this validator. Records are
 * keyed by wallet, chain and validator, so a second account saving one would take the first one's
 * over: its Strategy button stays disabled instead. A manual record or one whose account is gone
 * holds nothing.
 */
export function strategyHeldByOtherAccount(
  walletId: string,
  chain: string,
  validator: string,
  accountAddress: string,
  accounts: readonly Account[],
): boolean {
  const record = loadStrategies(walletId)[strategyKey(walletId, chain, validator)];
  if (!record || record.strategy === 'manual') return false;
  const owner = strategyAccount(walletId, chain, record, accounts);
  return owner !== null && owner.address !== accountAddress;
}

// ---------------------------------------------------------------------------------------------
// Firing

class StepTimeout extends Error {}

async function bounded<T>(step: string, ms: number, work: Promise<T>): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      const text = 'auto-stake: ' + step + ' timed out';
      log('warn', text);
      reject(new StepTimeout(text));
    }, ms);
  });
  try {
    return await Promise.race([work, expired]);
  } finally {
    clearTimeout(timer);
  }
}

const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);

function pendingOf(position: StakingPosition): number {
  let sum = 0;
  for (const reward of position.pendingRewards ?? []) {
    const value = parseFloat(reward?.amount ?? '0');
    if (Number.isFinite(value)) sum += value;
  }
  return sum;
}

/**
 * Whether a fire started now is due by its strategy's own interval: daily strategies at the
 * day's slot (the background time of day), others once their interval has passed since the last
 * fire; threshold-only strategies (interval 0) at any time. A background run stands for a timer
 * wake on the wall clock, which may come up to an hour early against the last fire (a
 * daylight-saving day, a run whose fires were spread over minutes), so it allows that slack; it
 * never fires a strategy fired within the last hour.
 */
export function intervalDue(record: StrategyRecord, last: number, now: number, slot: string, background: boolean): boolean {
  if (background && last !== 0 && now - last < HOUR_MS) return false;
  const interval = record.intervalHours ?? 24;
  if (interval === 24) return isDailySlotDue(last, slot, now);
  if (last === 0 || !(Number.isFinite(interval) && interval > 0)) return true;
  const period = interval * HOUR_MS;
  const slack = background ? Math.min(HOUR_MS, period / 2) : 0;
  return now - last >= period - slack;
}

/**
 * Toasts of one pass are shown only while the page is unlocked on screen: a pass that starts
 * while it is locked raises none, and one that sees it lock goes quiet for the rest, so nothing
 * real appears over the unlock screen or in the session that follows it.
 */
function toastGate(quiet: boolean): { open: () => boolean; close: () => void } {
  let open = !quiet && useStore.getState().vault.unlocked;
  if (!open) return { open: () => false, close: () => undefined };
  const stop = useStore.subscribe((s) => {
    if (!s.vault.unlocked) open = false;
  });
  return { open: () => open && useStore.getState().vault.unlocked, close: stop };
}

/** Decides one position's gates and fires it when due. Never throws. */
export async function fireOne(req: FireOneRequest): Promise<FireResult> {
  const gate = toastGate(req.quiet === true);
  try {
    return await fireOneGated(req, gate.open);
  } finally {
    gate.close();
  }
}

async function fireOneGated(req: FireOneRequest, canToast: () => boolean): Promise<FireResult> {
  const skip = (skipReason: SkipReason): FireResult => ({ fired: false, skipReason });
  if (!req.vaultUnlocked) return skip('vault-locked');
  if (req.chain === 'solana' || req.chain === 'xrpl') return skip('unsupported-chain');
  const session = currentSession();
  const record = getStrategy(req.walletId, req.chain, req.validator);
  if (record.autoFireEnabled !== true || record.strategy === 'manual') return skip('not-enabled');
  const state = useStore.getState();
  const environment = state.network.environment;
  if (record.network !== undefined && record.network !== environment) return skip('env-mismatch');
  const isClaim = ['auto-claim', 'auto-claim-route', 'auto-claim-swap-usdc'].includes(record.strategy);
  const isCompound = record.strategy === 'auto-compound';
  const background = req.source === 'background';
  if (background && !BACKGROUND_STRATEGIES.includes(record.strategy)) return skip('not-enabled');

  if (!req.bypassIntervalGate) {
    const last = lastFireOf(req.walletId, req.chain, req.validator, record);
    const slot = state.settings.backgroundAutoStakeTime || '09:00';
    if (!intervalDue(record, last, Date.now(), slot, background)) return skip('interval-gate');
  }

  const adapter = getAdapter(req.chain);
  if (!adapter || typeof adapter.buildClaimRewards !== 'function') return skip('no-adapter');

  let positions: StakingPosition[];
  try {
    positions = await bounded('getStakingPositions', FIRE_BOUNDS.positionsMs, adapter.getStakingPositions(req.account.address));
  } catch (error) {
    if (error instanceof StepTimeout) return { fired: false, error: error.message };
    return skip('no-position');
  }
  const position = positions.find((p) => p.validator?.address === req.validator);
  if (!position) return skip('no-position');
  const pending = pendingOf(position);
  if (pending < (record.threshold ?? 0)) return skip('threshold-gate');

  if (!isClaim && !isCompound) return skip('not-enabled');
  const firedAt = Date.now();
  const moniker = position.validator.moniker;
  const ticker = req.chain.toUpperCase();
  const signOptions = { accountId: req.account.id };
  const say = (message: string, kind: 'info' | 'error', ms: number) => {
    if (canToast()) toast(message, kind, ms);
  };

  let claimHash = '';
  let delegateHash = '';
  let restaked = 0;
  let error: string | undefined;
  try {
    const claim = await bounded(
      'buildClaimRewards',
      FIRE_BOUNDS.buildMs,
      adapter.buildClaimRewards({ account: req.account, validators: [req.validator] }),
    );
    claimHash = await bounded('signAndBroadcast', FIRE_BOUNDS.broadcastMs, adapter.signAndBroadcast(claim, signOptions));
    if (isCompound) {
      // The restake is what the claim withdrew, as its own events say; never a figure read before.
      const restake = await bounded('claim events', FIRE_BOUNDS.claimEventsMs, claimedOnTx(claimHash, req.validator));
      if (restake === null) throw new Error('the claimed amount could not be read');
      if (typeof adapter.buildDelegate === 'function' && BigInt(toAtomic(restake, TX_NATIVE_DECIMALS)) > 0n) {
        const delegation = await bounded(
          'buildDelegate',
          FIRE_BOUNDS.buildMs,
          adapter.buildDelegate({ account: req.account, validator: req.validator, amount: restake }),
        );
        delegateHash = await bounded(
          'signAndBroadcast',
          FIRE_BOUNDS.broadcastMs,
          adapter.signAndBroadcast(delegation, signOptions),
        );
        restaked = Number(restake);
      }
    }
  } catch (caught) {
    error = messageOf(caught);
  }

  // A claim that went out is marked even when the restake after it failed: the rewards are
  // now liquid, and firing again before the next due time would delegate the user's funds.
  if (claimHash !== '') markFired(req.walletId, req.chain, req.validator, firedAt, environment, !canToast(), session);
  if (isCompound) {
    if (error === undefined) {
      say(
        restaked > 0
          ? 'Auto-compound fired: ' + moniker + ' (+' + restaked.toFixed(4) + ' ' + ticker + ' restaked)'
          : 'Auto-compound fired (claim only): ' + moniker,
        'info',
        8000,
      );
    } else if (claimHash !== '') {
      say('Auto-compound failed: ' + moniker + ' — ' + error + ' (claim done; restake skipped)', 'error', 10_000);
    } else {
      say('Auto-compound failed: ' + moniker + ' — ' + error + ' (will retry next tick)', 'error', 10_000);
    }
  } else if (error === undefined) {
    say('Auto-claim fired: ' + moniker + ' (+' + pending.toFixed(4) + ' ' + ticker + ')', 'info', 8000);
  } else {
    say('Auto-claim failed: ' + moniker + ' — ' + error + ' (will retry next tick)', 'error', 10_000);
  }

  const entry: FireRecord = {
    timestamp: firedAt,
    chain: req.chain,
    validator: req.validator,
    strategy: isCompound ? 'auto-compound' : 'auto-claim',
    claimed_amount: pending,
    restaked_amount: restaked,
    tx_hash: claimHash || delegateHash,
    status: claimHash !== '' ? 'success' : 'error',
    network: environment,
  };
  if (error !== undefined) entry.error_message = error;
  if (req.source !== undefined) entry.source = req.source;
  appendFireLog(req.walletId, entry, session);

  if (error !== undefined) {
    const failed: FireResult = { fired: false, error, claimedAmount: pending, restakedAmount: restaked };
    if (claimHash) failed.txHash = claimHash;
    return failed;
  }
  return { fired: true, txHash: claimHash, claimedAmount: pending, restakedAmount: restaked };
}

/** Fires one position unless a fire of it is already under way in this page. */
async function fireGuarded(key: string, firing: Set<string>, req: FireOneRequest): Promise<FireResult> {
  if (firing.has(key)) return { fired: false, skipReason: 'in-flight' };
  firing.add(key);
  try {
    return await fireOne(req);
  } finally {
    firing.delete(key);
  }
}

/**
 * "Fire now" for one position: ignores the interval, signs with the strategy's account, and
 * shares the in-flight guard of every other caller.
 */
export async function fireNow(walletId: string, chain: string, validator: string): Promise<FireResult> {
  const state = useStore.getState();
  const record = getStrategy(walletId, chain, validator);
  const account = strategyAccount(walletId, chain, record, state.accounts);
  if (!account) return { fired: false, error: 'No account found for this chain' };
  const key = strategyKey(walletId, chain, validator);
  return fireGuarded(key, firingNow, {
    walletId,
    chain,
    validator,
    account,
    bypassIntervalGate: true,
    vaultUnlocked: state.vault.unlocked,
  });
}

/** Fires every due strategy of the given wallets, one after another. */
export async function fireAll(req: FireAllRequest): Promise<FireAllSummary> {
  const summary: FireAllSummary = { fired: 0, skipped: 0, errors: 0 };
  if (!req.vaultUnlocked) return summary;
  const firing = req.firing ?? firingNow;
  const cancelled = req.isCancelled ?? (() => false);
  for (const wallet of req.wallets) {
    const map = loadStrategies(wallet.id);
    for (const [key, record] of Object.entries(map)) {
      if (cancelled()) return summary;
      if (!record || record.strategy === 'manual') {
        summary.skipped++;
        continue;
      }
      const [, chain, validator] = key.split(':');
      if (!chain || !validator) {
        summary.skipped++;
        continue;
      }
      if (record.strategy === 'validator-bot-compound') {
        req.onBotCompound?.(chain, validator, record);
        summary.skipped++;
        continue;
      }
      if (record.autoFireEnabled !== true || firing.has(strategyKey(wallet.id, chain, validator))) {
        summary.skipped++;
        continue;
      }
      const account = strategyAccount(wallet.id, chain, record, req.accounts);
      if (!account) continue;
      let result: FireResult;
      try {
        result = await fireGuarded(strategyKey(wallet.id, chain, validator), firing, {
          walletId: wallet.id,
          chain,
          validator,
          account,
          bypassIntervalGate: req.bypassIntervalGate === true,
          vaultUnlocked: true,
          source: req.source,
          quiet: req.quiet === true,
        });
      } catch {
        result = { fired: false, error: 'fire failed' };
      }
      if (result.error !== undefined) summary.errors++;
      else if (result.fired) summary.fired++;
      else summary.skipped++;
      if (cancelled()) return summary;
    }
  }
  return summary;
}
