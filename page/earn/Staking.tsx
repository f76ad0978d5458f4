// The staking screen: positions on every staking chain of the active wallet with claim,
// re-delegate, undelegate and cancel-unbond, validator discovery with filters, a reward strategy
// per position, and the auto-fire views. Every transaction but the engine's own fires and the
// grant revocation goes through the review dialog.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { getAdapter } from '../chains/registry';
import { buildAuthzRevoke, toTxChainAddress, txAdapter } from '../chains/tx/adapter';
import type { ChainAdapter, UnsignedTx, Validator } from '../chains/types';
import { ReviewSignModal } from '../screens/ReviewSignModal';
import { FailureNotice } from '../shell/FailureNotice';
import {
  chainName,
  describeFailure,
  excludingText,
  formatAmount,
  formatDuration,
  formatPercent,
  nodeOf,
  shortenAddress,
  type Failure,
} from '../shell/format';
import { Modal } from '../shell/Modal';
import { SettingsLink } from '../shell/SettingsLink';
import { Tabs } from '../shell/Tabs';
import { toast } from '../shell/toast';
import { parseAtomicLenient, sumDecimals } from '../state/decimal';
import { useStore } from '../state/store';
import type { Account } from '../state/store';
import {
  fireNow,
  firesOnChain,
  getStrategy,
  hasStrategy,
  loadFireLog,
  loadStrategies,
  setStrategy,
  strategyHeldByOtherAccount,
  strategyAccount,
  strategyCadenceLabel,
  IN_FLIGHT_TEXT,
  type FireRecord,
  type StrategyRecord,
} from './engine';
import {
  CADENCE_CHOICES,
  DEFAULT_VALIDATOR_FILTERS,
  RECOMMENDED_PRESET,
  RESTAKE_OPERATORS,
  STRATEGY_CHOICES,
  claimAllGroups,
  countdown,
  filterValidators,
  fireTxUrl,
  grantDaysLeft,
  nextTickAt,
  pendingOf,
  positionTotals,
  relativeAge,
  strategyFormOf,
  strategyRecordToSave,
  trimDecimal,
  type ClaimGroup,
  type PositionEntry,
  type StrategyForm,
  type ValidatorFilters,
} from './staking';
import './earn.css';

/** Why a position offers no auto-fire: the engine fires TX-chain positions only. */
function noAutoFireReason(chain: string): string {
  const name = chain === 'solana' ? 'Solana' : chain === 'xrpl' ? 'XRPL' : chain.toUpperCase();
  return (
    'Hands-off auto-fire is not available for ' +
    name +
    ' positions — the runner fires TX-chain strategies only' +
    (chain === 'solana' ? ' (Solana rewards compound at protocol level).' : '.')
  );
}

const CHAIN_LABEL: Record<string, string> = { tx: 'TX', solana: 'Solana', xrpl: 'XRPL' };
const SHORT_CHAIN: Record<string, string> = { tx: 'TX', solana: 'SOL', xrpl: 'XRP' };
const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));
const isPositive = (amount: string) => parseAtomicLenient(amount, 24) > 0n;

interface PendingReview {
  tx: UnsignedTx;
  adapter: ChainAdapter;
  accountId: string;
  after: (hash: string) => void;
}

function useActiveWallet() {
  const wallets = useStore((s) => s.wallets);
  const accounts = useStore((s) => s.accounts);
  const activeWalletId = useStore((s) => s.activeWalletId);
  const wallet = wallets.find((w) => w.id === activeWalletId) ?? null;
  const walletAccounts = useMemo(() => accounts.filter((a) => a.walletId === wallet?.id), [accounts, wallet?.id]);
  return { wallet, walletAccounts, accounts };
}

/** An account's address as the user knows it on the current network. */
function shownAddress(account: Account, environment: string): string {
  if (account.chain !== 'tx') return account.address;
  try {
    return toTxChainAddress(account.address, environment === 'mainnet' ? 'mainnet' : 'testnet');
  } catch {
    return account.address;
  }
}

// ---------------------------------------------------------------------------------------------

export function StrategyBadge({ walletId, entry, version }: { walletId: string; entry: PositionEntry; version: number }) {
  void version;
  const now = Date.now();
  if (entry.chain === 'solana') return <div className="strategy-badge">Compounds at protocol level — no action needed</div>;
  if (entry.chain === 'xrpl') return <div className="strategy-badge">Not stakeable</div>;
  const record = getStrategy(walletId, entry.chain, entry.position.validator.address);
  if (record.strategy === 'manual') return <div className="strategy-badge">Manual</div>;
  if (record.strategy === 'validator-bot-compound') {
    const days = grantDaysLeft(record, now);
    const left = record.botGrantExpiresAt ? record.botGrantExpiresAt - now : 0;
    const grant =
      days === null || left <= 0 ? (
        <span className="text-red">Grant expired</span>
      ) : days < 7 ? (
        <span className="text-red">Grant: {days}d remaining</span>
      ) : days < 30 ? (
        <span className="text-amber">Grant: {days}d remaining</span>
      ) : (
        <span className="text-green">Grant: {(left / DAY / 30).toFixed(1)}mo remaining</span>
      );
    return (
      <div className="strategy-badge">
        Bot compound · {record.botValidator ? record.botValidator.slice(0, 20) + '…' : 'unknown'} {grant}
      </div>
    );
  }
  const interval = record.intervalHours ?? 24;
  const name = record.strategy === 'auto-compound' ? 'Auto-compound' : 'Auto-claim';
  const fired = record.lastFiredAt !== undefined && record.lastFiredAt > 0;
  const hoursSince = fired ? Math.round((now - (record.lastFiredAt as number)) / HOUR) : 0;
  return (
    <div className="strategy-badge">
      {name} · {strategyCadenceLabel(interval, record.threshold ?? 0)}
      {record.autoFireEnabled ? '' : ' (paused)'}
      {fired ? <span> · Last: {hoursSince}h ago</span> : null}
      {fired && interval > 0 ? <span> · Next: in {Math.max(0, Math.round(interval - hoursSince))}h</span> : null}
    </div>
  );
}

const ONE_STRATEGY_TEXT = 'One strategy per validator per wallet';

function PositionCard({
  walletId,
  entry,
  version,
  strategyHeldElsewhere,
  onStrategy,
  onClaim,
  onRedelegate,
  onUndelegate,
  onCancelUnbond,
}: {
  walletId: string;
  entry: PositionEntry;
  version: number;
  strategyHeldElsewhere: boolean;
  onStrategy: () => void;
  onClaim: () => void;
  onRedelegate: () => void;
  onUndelegate: () => void;
  onCancelUnbond: (index: number) => void;
}) {
  const { position, chain } = entry;
  const now = Date.now();
  return (
    <div className="panel position-card" data-testid="position-card" data-validator={position.validator.address}>
      <div className="row between">
        <div className="card-head">
          <div>
            <span className="badge badge-chain">{CHAIN_LABEL[chain] ?? chain}</span> <strong>{position.validator.moniker}</strong>
          </div>
          <div className="mono small text-ink-300" title={position.validator.address}>
            {shortenAddress(position.validator.address, 12, 6)}
          </div>
        </div>
        <button
          type="button"
          className="btn btn-small"
          disabled={strategyHeldElsewhere}
          title={strategyHeldElsewhere ? ONE_STRATEGY_TEXT : undefined}
          onClick={onStrategy}
        >
          Strategy
        </button>
      </div>
      <StrategyBadge walletId={walletId} entry={entry} version={version} />
      {strategyHeldElsewhere ? <div className="caption text-ink-300">{ONE_STRATEGY_TEXT}</div> : null}
      <div className="position-figures">
        <div>
          <div className="label">Delegated</div>
          <div className="mono">{formatAmount(position.delegated)}</div>
        </div>
        <div>
          <div className="label">Pending Rewards</div>
          {position.pendingRewards.map((r) => (
            <div key={r.stream} className="mono">
              + {formatAmount(r.amount)} {r.stream}
            </div>
          ))}
        </div>
      </div>
      {position.unbonding.map((u, i) => (
        <div key={i} className="row gap unbonding-line">
          <span>
            Unbonding {formatAmount(u.amount)} — completes in {formatDuration(u.completesAt - now)}
          </span>
          {chain === 'tx' && u.creationHeight > 0 ? (
            <button type="button" className="link-btn" onClick={() => onCancelUnbond(i)}>
              cancel
            </button>
          ) : null}
        </div>
      ))}
      <div className="row gap">
        <button type="button" className="btn btn-small" disabled={position.pendingRewards.length === 0} onClick={onClaim}>
          Claim
        </button>
        <button type="button" className="btn btn-small" onClick={onRedelegate}>
          Redelegate
        </button>
        <button type="button" className="btn btn-small" onClick={onUndelegate}>
          Undelegate
        </button>
      </div>
      {chain === 'solana' ? (
        <div className="caption text-amber">Deactivation epoch ETA: ~5-6 days (5-day-congestion warning)</div>
      ) : null}
    </div>
  );
}

// ---------------------------------------------------------------------------------------------

function StrategyModal({
  walletId,
  entry,
  onClose,
  onSaved,
}: {
  walletId: string;
  entry: PositionEntry;
  onClose: () => void;
  onSaved: () => void;
}) {
  const settings = useStore((s) => s.settings);
  const environment = useStore((s) => s.network.environment);
  const accounts = useStore((s) => s.accounts);
  const validator = entry.position.validator.address;
  const stored = hasStrategy(walletId, entry.chain, validator) ? getStrategy(walletId, entry.chain, validator) : null;
  const [form, setForm] = useState<StrategyForm>(() => strategyFormOf(stored, settings.rewardStrategyDefault));
  const [operator, setOperator] = useState(RESTAKE_OPERATORS[0].address);
  const [confirmRevoke, setConfirmRevoke] = useState(false);
  const [revoking, setRevoking] = useState(false);
  const patch = (p: Partial<StrategyForm>) => setForm((f) => ({ ...f, ...p }));
  const timed = form.strategy === 'auto-claim' || form.strategy === 'auto-compound';
  const isBot = stored?.strategy === 'validator-bot-compound';
  const canAutoFire = firesOnChain(entry.chain);

  const save = () => {
    const record = strategyRecordToSave(form, stored, environment, entry.account.address, entry.chain);
    setStrategy(walletId, entry.chain, validator, record);
    toast('Strategy saved', 'info', 3000);
    if (record.autoFireEnabled && !stored?.autoFireEnabled && !settings.backgroundAutoStakeEnabled) {
      toast(
        'Auto-fire is on, but it only runs while the wallet is open. To run on a schedule even when the app is closed, enable Settings → Auto-Stake.',
        'info',
        11_000,
      );
    }
    onSaved();
    onClose();
  };

  const revoke = async () => {
    if (!stored) return;
    setRevoking(true);
    try {
      const account = strategyAccount(walletId, 'tx', stored, accounts);
      if (!account) throw new Error('No TX account found for this wallet');
      const built = await buildAuthzRevoke(
        account.address,
        stored.botValidator ?? operator,
        '/cosmos.staking.v1beta1.MsgDelegate',
        account.publicKey,
      );
      await txAdapter.signAndBroadcast(built, { accountId: account.id });
      const next: StrategyRecord = { strategy: 'validator-bot-compound', autoFireEnabled: false };
      if (stored.lastFiredAt !== undefined) next.lastFiredAt = stored.lastFiredAt;
      if (stored.account !== undefined) next.account = stored.account;
      setStrategy(walletId, entry.chain, validator, next);
      toast('Authorization revoked. Compounding stops at the next bot run after revocation.', 'info', 8000);
      onSaved();
      onClose();
    } catch (e) {
      toast('Revoke failed: ' + messageOf(e), 'error', 10_000);
    } finally {
      setRevoking(false);
    }
  };

  const days = stored ? grantDaysLeft(stored, Date.now()) : null;
  const grantActive = !!stored?.botGrantExpiresAt && stored.botGrantExpiresAt > Date.now();

  return (
    <Modal open onClose={onClose} title={'Strategy — ' + entry.position.validator.moniker}>
      {isBot ? (
        <div className="stack" data-testid="bot-panel">
          <div className="note-warn">
            Validator REStake bot is <strong>unavailable</strong> in this build — it requires a verified Coreum validator
            address that hasn't been wired in yet, so authorizing it would do nothing on-chain. Use Auto-compound instead
            for hands-off restaking; it compounds your existing delegation directly.
          </div>
          <div className="label">Grant status</div>
          {!stored?.botGrantExpiresAt ? (
            <div>No active grant — click below to authorize a validator's REStake bot.</div>
          ) : !grantActive ? (
            <div className="text-red">Grant expired — click below to re-authorize.</div>
          ) : (days ?? 0) < 7 ? (
            <div className="text-red">Grant active — expires in {days} days. Re-grant to keep compounding.</div>
          ) : (
            <div className={(days ?? 0) < 30 ? 'text-amber' : 'text-green'}>Grant active — expires in {days} days.</div>
          )}
          <label className="label" htmlFor="restake-operator">
            REStake bot validator
          </label>
          <select id="restake-operator" className="input" value={operator} onChange={(e) => setOperator(e.target.value)}>
            {RESTAKE_OPERATORS.map((o) => (
              <option key={o.address} value={o.address}>
                {o.label}
              </option>
            ))}
          </select>
          <div className="caption">
            See{' '}
            <a href="https://restake.app/coreum" target="_blank" rel="noopener noreferrer">
              restake.app/coreum
            </a>{' '}
            for validators running REStake bots on Coreum.
          </div>
          <button type="button" className="btn" disabled>
            {grantActive ? 'Re-grant authorization (1 year)' : 'Grant authorization (1 year)'}
          </button>
          {grantActive && !confirmRevoke ? (
            <button type="button" className="btn btn-danger" onClick={() => setConfirmRevoke(true)}>
              Revoke
            </button>
          ) : null}
          {confirmRevoke ? (
            <div className="panel-raised stack confirm-box">
              <div>
                Revoke validator REStake authorization? You can re-grant any time. Compounding stops at the next bot run
                after revocation.
              </div>
              <div className="row gap">
                <button type="button" className="btn" disabled={revoking} onClick={() => setConfirmRevoke(false)}>
                  Cancel
                </button>
                <button type="button" className="btn btn-danger" disabled={revoking} onClick={() => void revoke()}>
                  {revoking ? 'Revoking…' : 'Confirm revoke'}
                </button>
              </div>
            </div>
          ) : null}
        </div>
      ) : (
        <div className="stack">
          <fieldset className="stack strategy-choices">
            {STRATEGY_CHOICES.map(([value, label]) => (
              <label key={value} className="check">
                <input
                  type="radio"
                  name="strategy"
                  value={value}
                  checked={form.strategy === value}
                  onChange={() => patch({ strategy: value })}
                />{' '}
                {label}
              </label>
            ))}
            <label className="check text-ink-400">
              <input type="radio" name="strategy" disabled /> Validator REStake bot (auto-compound) — unavailable
            </label>
          </fieldset>
          {timed ? (
            <div className="stack">
              <label className="label" htmlFor="strategy-cadence">
                Cadence
              </label>
              <select
                id="strategy-cadence"
                className="input"
                value={form.cadence}
                onChange={(e) => patch({ cadence: e.target.value as StrategyForm['cadence'] })}
              >
                {CADENCE_CHOICES.map(([value, label]) => (
                  <option key={value} value={value}>
                    {label}
                  </option>
                ))}
              </select>
              {form.cadence === 'custom' ? (
                <>
                  <label className="label" htmlFor="strategy-hours">
                    Custom interval (hours)
                  </label>
                  <input
                    id="strategy-hours"
                    className="input"
                    type="number"
                    min={1}
                    value={form.customHours}
                    onChange={(e) => patch({ customHours: Math.max(1, Math.floor(Number(e.target.value) || 1)) })}
                  />
                </>
              ) : null}
              <label className="label" htmlFor="strategy-threshold">
                Minimum rewards before firing (0 = no minimum)
              </label>
              <input
                id="strategy-threshold"
                className="input"
                type="number"
                min={0}
                step={0.01}
                value={form.threshold}
                onChange={(e) => patch({ threshold: Math.max(0, Number(e.target.value) || 0) })}
              />
              <label className="check">
                <input
                  type="checkbox"
                  checked={form.autoFire && canAutoFire}
                  disabled={!canAutoFire}
                  onChange={(e) => patch({ autoFire: e.target.checked })}
                />{' '}
                Enable hands-off auto-fire — this will sign and broadcast transactions without per-tx confirmation while the
                wallet is unlocked.
              </label>
              {!canAutoFire ? (
                <div className="caption text-amber">{noAutoFireReason(entry.chain)}</div>
              ) : !form.autoFire ? (
                <div className="caption text-amber">Auto-fire is off. Runner will skip this position even when cadence is due.</div>
              ) : null}
            </div>
          ) : null}
        </div>
      )}
      <div className="row gap end modal-actions">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn-primary" onClick={save}>
          Save
        </button>
      </div>
    </Modal>
  );
}

// ---------------------------------------------------------------------------------------------

function ValidatorCard({
  validator,
  chain,
  decentralization,
  onStake,
}: {
  validator: Validator;
  chain: string;
  decentralization: boolean;
  onStake: () => void;
}) {
  const heavy = decentralization && validator.votingPower > 0.005;
  return (
    <div className={'panel validator-card' + (heavy ? ' validator-heavy' : '')} data-testid="validator-card">
      <div className="row between">
        <strong>{validator.moniker}</strong>
        {validator.jailed ? <span className="badge badge-fail">JAILED</span> : null}
      </div>
      <div className="mono text-ink-300 small" title={validator.address}>
        {shortenAddress(validator.address, 12, 6)}
      </div>
      <dl className="validator-figures">
        <dt>APY</dt>
        <dd>{formatPercent(validator.apy)}</dd>
        <dt>Commission</dt>
        <dd>{formatPercent(validator.commission)}</dd>
        <dt>Uptime</dt>
        <dd>{formatPercent(validator.uptime)}</dd>
        <dt>Voting Power</dt>
        <dd className={heavy ? 'text-amber' : ''}>{formatPercent(validator.votingPower)}</dd>
      </dl>
      {chain === 'solana' ? <div className="caption">{validator.mevEnabled ? 'MEV: ON' : 'MEV: OFF'}</div> : null}
      <button type="button" className="btn btn-primary btn-small" onClick={onStake}>
        Stake
      </button>
    </div>
  );
}

/** The amount of a staking dialog, as typed (trimmed). */
function AmountField({ id, value, onChange }: { id: string; value: string; onChange: (value: string) => void }) {
  return (
    <>
      <label className="label" htmlFor={id}>
        Amount
      </label>
      <input id={id} className="input" inputMode="decimal" placeholder="0" value={value} onChange={(e) => onChange(e.target.value.trim())} />
    </>
  );
}

function ConfirmRow({ onCancel, disabled, onConfirm }: { onCancel: () => void; disabled: boolean; onConfirm: () => void }) {
  return (
    <div className="row gap end">
      <button type="button" className="btn" onClick={onCancel}>
        Cancel
      </button>
      <button type="button" className="btn btn-primary" disabled={disabled} onClick={onConfirm}>
        Confirm
      </button>
    </div>
  );
}

function StakeModal({
  validator,
  accounts,
  environment,
  onClose,
  onConfirm,
}: {
  validator: Validator;
  accounts: Account[];
  environment: string;
  onClose: () => void;
  onConfirm: (account: Account, amount: string) => void;
}) {
  const [accountId, setAccountId] = useState(accounts[0]?.id ?? '');
  const [amount, setAmount] = useState('');
  const account = accounts.find((a) => a.id === accountId) ?? accounts[0];
  return (
    <Modal open onClose={onClose} title="Stake">
      <div className="stack">
        <div>
          <strong>{validator.moniker}</strong>
          <div className="mono small text-ink-300">{validator.address}</div>
        </div>
        {accounts.length > 1 ? (
          <>
            <label className="label" htmlFor="stake-account">
              From Account
            </label>
            <select id="stake-account" className="input" value={accountId} onChange={(e) => setAccountId(e.target.value)}>
              {accounts.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.label} — {shortenAddress(shownAddress(a, environment), 10, 6)}
                </option>
              ))}
            </select>
          </>
        ) : null}
        <AmountField id="stake-amount" value={amount} onChange={setAmount} />
        <ConfirmRow onCancel={onClose} disabled={!isPositive(amount) || !account} onConfirm={() => account && onConfirm(account, amount)} />
      </div>
    </Modal>
  );
}

function RedelegateModal({
  entry,
  onClose,
  onConfirm,
}: {
  entry: PositionEntry;
  onClose: () => void;
  onConfirm: (toValidator: string, amount: string) => void;
}) {
  const [to, setTo] = useState('');
  const [amount, setAmount] = useState('');
  return (
    <Modal open onClose={onClose} title="Redelegate">
      <div className="stack">
        <div className="text-ink-300 small">
          From {entry.position.validator.moniker} ({formatAmount(entry.position.delegated)} delegated)
        </div>
        <label className="label" htmlFor="redelegate-to">
          To Validator Address
        </label>
        <input
          id="redelegate-to"
          className="input"
          placeholder="Validator address"
          value={to}
          onChange={(e) => setTo(e.target.value.trim())}
        />
        <AmountField id="redelegate-amount" value={amount} onChange={setAmount} />
        <ConfirmRow onCancel={onClose} disabled={to === '' || !isPositive(amount)} onConfirm={() => onConfirm(to, amount)} />
      </div>
    </Modal>
  );
}

// ---------------------------------------------------------------------------------------------

type LogFilter = 'all' | 'success' | 'error';

function filterLog(entries: FireRecord[], filter: LogFilter): FireRecord[] {
  const newest = [...entries].sort((a, b) => b.timestamp - a.timestamp);
  return filter === 'all' ? newest : newest.filter((e) => e.status === filter);
}

function FireEntry({ entry, when }: { entry: FireRecord; when: string }) {
  const link = entry.status === 'success' ? fireTxUrl(entry.chain, entry.tx_hash, entry.network) : null;
  const hashText = entry.tx_hash ? entry.tx_hash.slice(0, 16) + '…' : '';
  return (
    <li className="fire-entry" data-testid="fire-entry">
      <span className={entry.status === 'success' ? 'text-green' : 'text-red'}>{entry.status === 'success' ? '✓' : '✗'}</span>{' '}
      {entry.strategy === 'auto-compound' ? 'compound' : 'claim'} · {entry.chain.toUpperCase()}{' '}
      <span className="mono">{shortenAddress(entry.validator, 12, 4)}</span> <span className="text-ink-300">{when}</span>
      {entry.status === 'success' ? (
        <span>
          {' '}
          claimed {entry.claimed_amount}
          {entry.restaked_amount > 0 ? ' · restaked ' + entry.restaked_amount : ''}{' '}
          {link ? (
            <a className="mono" href={link} target="_blank" rel="noopener noreferrer">
              {hashText}
            </a>
          ) : (
            <span className="mono">{hashText}</span>
          )}
        </span>
      ) : (
        <span className="text-red"> {entry.error_message}</span>
      )}
    </li>
  );
}

function LogFilterButtons({ filter, onChange }: { filter: LogFilter; onChange: (f: LogFilter) => void }) {
  const choices: [LogFilter, string][] = [
    ['all', 'All'],
    ['success', 'Success'],
    ['error', 'Errors'],
  ];
  return (
    <div className="row gap">
      {choices.map(([value, label]) => (
        <button
          key={value}
          type="button"
          className={'seg-btn' + (filter === value ? ' seg-on' : '')}
          aria-pressed={filter === value}
          onClick={() => onChange(value)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

function FireLogModal({ entries, initial, onClose }: { entries: FireRecord[]; initial: LogFilter; onClose: () => void }) {
  const [filter, setFilter] = useState(initial);
  const shown = filterLog(entries, filter);
  return (
    <Modal open onClose={onClose} title={`Full Auto-fire Log (${shown.length})`}>
      <LogFilterButtons filter={filter} onChange={setFilter} />
      {shown.length === 0 ? (
        <p className="text-ink-300">No matching entries.</p>
      ) : (
        <ul className="fire-list">
          {shown.map((e, i) => (
            <FireEntry key={i} entry={e} when={new Date(e.timestamp).toLocaleString()} />
          ))}
        </ul>
      )}
    </Modal>
  );
}

function AutoFireHistoryModal({ walletId, onClose }: { walletId: string | null; onClose: () => void }) {
  const entries = walletId ? filterLog(loadFireLog(walletId), 'all') : [];
  return (
    <Modal open onClose={onClose} title="Auto-fire history">
      {entries.length === 0 ? (
        <p className="text-ink-300">No auto-fire events yet.</p>
      ) : (
        <ul className="fire-list">
          {entries.map((e, i) => (
            <li key={i} className="fire-entry">
              <span className={e.status === 'success' ? 'text-green' : 'text-red'}>{e.status === 'success' ? '✓' : '✗'}</span>{' '}
              {new Date(e.timestamp).toLocaleString()} · {e.chain.toUpperCase()}{' '}
              {e.status === 'success' ? (
                <span>
                  claimed {e.claimed_amount}
                  {e.restaked_amount > 0 ? ' · restaked ' + e.restaked_amount : ''} · tx: {(e.tx_hash ?? '').slice(0, 16)}…
                </span>
              ) : (
                <span className="text-red">{e.error_message}</span>
              )}
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}

function AutoFireTab({
  walletId,
  positions,
  version,
  onFired,
  onShowPositions,
}: {
  walletId: string | null;
  positions: PositionEntry[];
  version: number;
  onFired: () => void;
  onShowPositions: () => void;
}) {
  const unlocked = useStore((s) => s.vault.unlocked);
  const background = useStore((s) => s.settings.backgroundAutoStakeEnabled);
  const environment = useStore((s) => s.network.environment);
  const [openedAt] = useState(() => Date.now());
  const [now, setNow] = useState(() => Date.now());
  const [firing, setFiring] = useState<Set<string>>(new Set());
  const [filter, setFilter] = useState<LogFilter>('all');
  const [showLog, setShowLog] = useState(false);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(timer);
  }, []);

  if (!unlocked) {
    return (
      <div className="panel stack pad">
        <div>Runner paused while vault is locked.</div>
        <div className="text-ink-300">Unlock your wallet to resume auto-fire.</div>
      </div>
    );
  }

  void version;
  const strategies = walletId ? loadStrategies(walletId) : {};
  const log = walletId ? loadFireLog(walletId) : [];
  const rows = Object.entries(strategies).map(([key, record]) => {
    const rest = key.slice((walletId ?? '').length + 1);
    const split = rest.indexOf(':');
    return { key, record, chain: rest.slice(0, split), validator: rest.slice(split + 1) };
  });
  const enabled = rows.filter(
    (r) =>
      r.record.autoFireEnabled &&
      r.record.strategy !== 'manual' &&
      r.record.strategy !== 'validator-bot-compound' &&
      firesOnChain(r.chain),
  );
  const bots = rows.filter((r) => r.record.strategy === 'validator-bot-compound');
  const matching = (chain: string, validator: string) =>
    positions.find((p) => p.chain === chain && p.position.validator.address === validator);
  const recent = filterLog(log, filter);

  const fire = async (chain: string, validator: string, key: string) => {
    if (!walletId) return;
    setFiring((s) => new Set(s).add(key));
    try {
      const result = await fireNow(walletId, chain, validator);
      if (!result.fired) {
        const text =
          result.skipReason === 'vault-locked'
            ? 'Vault is locked — unlock first'
            : result.skipReason === 'threshold-gate'
              ? 'Pending rewards below threshold'
              : result.skipReason === 'env-mismatch'
                ? 'This position was set up on a different network. Switch networks or re-save its strategy on the current one.'
                : result.skipReason === 'in-flight'
                  ? IN_FLIGHT_TEXT
                  : (result.error ?? 'Skipped: ' + result.skipReason);
        toast(text, 'warn', 7000);
      }
    } finally {
      setFiring((s) => {
        const next = new Set(s);
        next.delete(key);
        return next;
      });
      onFired();
    }
  };

  const anyAuto = enabled.length > 0;
  return (
    <div className="stack autofire-tab">
      {background ? (
        <div className="panel pad">
          Background scheduling is <strong>ON</strong> — due strategies fire on a schedule even when the app is closed
          (network: {environment}).
          {!anyAuto ? (
            <div className="note-warn">
              Background scheduling is on, but <strong>no position has auto-fire enabled</strong> — the scheduled run will
              compound nothing. Open each validator below and turn on auto-fire in its Strategy.
            </div>
          ) : null}
        </div>
      ) : (
        <div className="panel pad">
          Background scheduling is off — auto-fire only runs while the wallet is open. Turn it on in <SettingsLink tab="autostake" />{' '}
          to run on a schedule.
        </div>
      )}
      <div className="figures">
        <div className="panel figure">
          <div className="label">Runner</div>
          <div>Active</div>
        </div>
        <div className="panel figure">
          <div className="label">Next tick</div>
          <div>{countdown(nextTickAt(openedAt, now), now)}</div>
        </div>
        <div className="panel figure">
          <div className="label">Auto-fire positions</div>
          <div>{enabled.length}</div>
        </div>
      </div>
      <h3 className="section-title">Enabled Positions</h3>
      {enabled.length === 0 ? (
        <div className="panel pad">
          <div>No auto-fire positions yet.</div>
          <div className="text-ink-300">
            Enable hands-off auto-fire on a position from the{' '}
            <button type="button" className="link-btn" onClick={onShowPositions}>
              Positions
            </button>{' '}
            tab.
          </div>
        </div>
      ) : (
        enabled.map(({ key, record, chain, validator }) => {
          const p = matching(chain, validator);
          const pending = p ? pendingOf(p.position) : '0';
          const threshold = record.threshold ?? 0;
          const interval = record.intervalHours ?? 24;
          const last = log
            .filter((e) => e.chain === chain && e.validator === validator)
            .sort((a, b) => b.timestamp - a.timestamp)[0];
          const next =
            interval === 0 && threshold > 0
              ? 'when rewards ≥ ' + threshold
              : record.lastFiredAt && interval > 0
                ? record.lastFiredAt + interval * HOUR > now
                  ? countdown(record.lastFiredAt + interval * HOUR, now)
                  : 'ready'
                : !record.lastFiredAt
                  ? 'ready (never fired)'
                  : 'unknown';
          const busy = firing.has(key);
          return (
            <div key={key} className="panel pad stack" data-testid="autofire-card">
              <div className="row between">
                <div>
                  <span className="badge badge-chain">{SHORT_CHAIN[chain] ?? chain}</span>{' '}
                  <strong>{p?.position.validator.moniker ?? shortenAddress(validator, 12, 6)}</strong>{' '}
                  {p ? <span className="text-ink-300">{formatPercent(p.position.validator.commission)}</span> : null}
                </div>
                <button type="button" className="btn btn-small" disabled={busy} onClick={() => void fire(chain, validator, key)}>
                  {busy ? 'Firing…' : 'Fire now'}
                </button>
              </div>
              <div className="autofire-grid">
                <span className="label">Strategy</span>
                <span>{String(record.strategy).replace('auto-', 'Auto-')}</span>
                <span className="label">Cadence</span>
                <span>{strategyCadenceLabel(interval, threshold)}</span>
                <span className="label">Pending rewards</span>
                <span className={threshold > 0 && Number(pending) >= threshold ? 'text-green' : ''}>
                  {formatAmount(pending)}
                  {threshold > 0 ? ' / ' + threshold : ''}
                </span>
                <span className="label">Next fire</span>
                <span>{next}</span>
              </div>
              {last ? (
                <div className="small">
                  {last.status === 'success' ? '✓' : '✗'} Last fired: {relativeAge(last.timestamp, now)}{' '}
                  {last.status === 'success'
                    ? 'claimed ' +
                      last.claimed_amount.toFixed(4) +
                      (last.restaked_amount > 0 ? ' · restaked ' + last.restaked_amount.toFixed(4) : '')
                    : last.error_message}
                </div>
              ) : (
                <div className="small text-ink-300">Never fired</div>
              )}
            </div>
          );
        })
      )}
      {bots.length > 0 ? (
        <>
          <h3 className="section-title">Validator REStake Bot Positions</h3>
          {bots.map(({ key, record, chain, validator }) => {
            const p = matching(chain, validator);
            const days = grantDaysLeft(record, now);
            const grant =
              days === null || days < 0
                ? 'Grant expired'
                : days < 7
                  ? days + 'd remaining — re-grant soon'
                  : days < 30
                    ? days + 'd remaining'
                    : Math.floor(days / 30) + 'mo remaining';
            return (
              <div key={key} className="panel pad stack">
                <div>
                  <span className="badge badge-chain">{SHORT_CHAIN[chain] ?? chain}</span>{' '}
                  <strong>{p?.position.validator.moniker ?? shortenAddress(validator, 12, 6)}</strong>
                </div>
                <div className="autofire-grid">
                  <span className="label">Strategy</span>
                  <span>Bot compound</span>
                  <span className="label">Bot validator</span>
                  <span>{record.botValidator ? record.botValidator.slice(0, 20) + '…' : 'unknown'}</span>
                  <span className="label">Grant</span>
                  <span>{grant}</span>
                </div>
                <div className="caption">Compounding is handled by the validator's REStake bot — no manual fire needed.</div>
              </div>
            );
          })}
        </>
      ) : null}
      <div className="row between">
        <h3 className="section-title">Recent Activity</h3>
        <LogFilterButtons filter={filter} onChange={setFilter} />
      </div>
      {recent.length === 0 ? (
        <p className="text-ink-300">{filter === 'all' ? 'No auto-fire events yet.' : 'No matching entries.'}</p>
      ) : (
        <ul className="fire-list">
          {recent.slice(0, 20).map((e, i) => (
            <FireEntry key={i} entry={e} when={relativeAge(e.timestamp, now)} />
          ))}
        </ul>
      )}
      {recent.length >= 20 ? (
        <button type="button" className="link-btn" onClick={() => setShowLog(true)}>
          View all
        </button>
      ) : null}
      {showLog ? <FireLogModal entries={log} initial={filter} onClose={() => setShowLog(false)} /> : null}
    </div>
  );
}

// ---------------------------------------------------------------------------------------------

type Tab = 'positions' | 'discover' | 'autoFire';

export default function Staking() {
  const { wallet, walletAccounts } = useActiveWallet();
  const environment = useStore((s) => s.network.environment);
  const decentralization = useStore((s) => s.settings.decentralizationMode);
  const patchSettings = useStore((s) => s.patchSettings);
  const walletId = wallet?.id ?? null;

  const [tab, setTab] = useState<Tab>('positions');
  const [loadingPositions, setLoadingPositions] = useState(true);
  const [positions, setPositions] = useState<PositionEntry[]>([]);
  const [loadingValidators, setLoadingValidators] = useState(false);
  const [validators, setValidators] = useState<Validator[]>([]);
  // Failed loads are said, never shown as "no stakes" or as the filters' fault.
  const [positionFailures, setPositionFailures] = useState<{ chain: string; failure: Failure }[]>([]);
  const [validatorFailure, setValidatorFailure] = useState<Failure | null>(null);
  const [retry, setRetry] = useState({ positions: 0, validators: 0 });
  const [selectedChain, setSelectedChain] = useState('tx');
  const [filters, setFilters] = useState<ValidatorFilters>(DEFAULT_VALIDATOR_FILTERS);
  const [review, setReview] = useState<PendingReview | null>(null);
  const [stake, setStake] = useState<{ validator: Validator; accounts: Account[] } | null>(null);
  const [redelegate, setRedelegate] = useState<PositionEntry | null>(null);
  const [strategyFor, setStrategyFor] = useState<PositionEntry | null>(null);
  const [history, setHistory] = useState(false);
  const [version, setVersion] = useState(0);
  const loadSeq = useRef(0);
  const bump = useCallback(() => setVersion((v) => v + 1), []);

  const stakingChains = useMemo(
    () => (wallet ? wallet.enabledChains.filter((c) => getAdapter(c)?.capabilities.nativeStaking) : ['tx', 'solana']),
    [wallet],
  );

  // Positions: every staking chain of the wallet, each account in store order; a later load wins.
  const accountsKey = walletAccounts.map((a) => a.id + a.address).join('|') + '/' + (wallet?.enabledChains.join(',') ?? '');
  useEffect(() => {
    const seq = ++loadSeq.current;
    if (!wallet) return;
    setLoadingPositions(true);
    void (async () => {
      const found: PositionEntry[] = [];
      const failed: { chain: string; failure: Failure }[] = [];
      for (const chain of wallet.enabledChains) {
        const adapter = getAdapter(chain);
        if (!adapter?.capabilities.nativeStaking) continue;
        for (const account of walletAccounts.filter((a) => a.chain === chain)) {
          try {
            for (const position of await adapter.getStakingPositions(account.address)) found.push({ chain, account, position });
          } catch (e) {
            console.warn('[staking] positions of an account failed:', messageOf(e));
            if (!failed.some((f) => f.chain === chain)) failed.push({ chain, failure: describeFailure(nodeOf(chain), e) });
          }
        }
      }
      if (seq !== loadSeq.current) return;
      setPositions(found);
      setPositionFailures(failed);
      setLoadingPositions(false);
    })();
    // The key stands for the wallet's accounts and chains, so a new array of the same accounts does not reload.
  }, [accountsKey, environment, retry.positions]);

  useEffect(() => {
    if (tab !== 'discover') return;
    const adapter = getAdapter(selectedChain);
    if (!adapter) return;
    let current = true;
    setLoadingValidators(true);
    setValidatorFailure(null);
    adapter.getValidators().then(
      (list) => {
        if (current) setValidators(list);
      },
      (e) => {
        if (current) setValidatorFailure(describeFailure(nodeOf(selectedChain), e));
      },
    ).finally(() => {
      if (current) setLoadingValidators(false);
    });
    return () => {
      current = false;
    };
  }, [tab, selectedChain, environment, retry.validators]);

  const shownValidators = useMemo(
    () => filterValidators(validators, filters, selectedChain, decentralization),
    [validators, filters, selectedChain, decentralization],
  );
  const totals = useMemo(() => positionTotals(positions), [positions]);

  const openReview = (tx: UnsignedTx, adapter: ChainAdapter, account: Account, after: (hash: string) => void) =>
    setReview({ tx, adapter, accountId: account.id, after });

  const act = async (
    build: (() => Promise<UnsignedTx>) | null,
    failure: string,
    account: Account,
    adapter: ChainAdapter,
    after: (hash: string) => void,
  ): Promise<boolean> => {
    if (!build) return false;
    try {
      openReview(await build(), adapter, account, after);
      return true;
    } catch (e) {
      console.warn('[staking] build failed:', messageOf(e));
      toast(failure, 'error');
      return false;
    }
  };

  const claim = (entry: PositionEntry) => {
    const adapter = getAdapter(entry.chain);
    if (!adapter?.buildClaimRewards) return;
    void act(
      () => adapter.buildClaimRewards!({ account: entry.account, validators: [entry.position.validator.address] }),
      'Failed to build claim transaction',
      entry.account,
      adapter,
      () => toast('Claim broadcast', 'info'),
    );
  };

  const claimGroup = (groups: ClaimGroup[], index: number, failed = 0): void => {
    const group = groups[index];
    // "All claims broadcast" only when every group went out; a failed one was reported already.
    const next = (failedNow: number): void =>
      index + 1 < groups.length
        ? claimGroup(groups, index + 1, failedNow)
        : failedNow === 0
          ? toast('All claims broadcast', 'info')
          : undefined;
    const adapter = getAdapter(group.chain);
    if (!adapter?.buildClaimRewards) return next(failed + 1);
    // A group that cannot be built is reported (by act) and the queue goes on with the next one.
    void act(
      () => adapter.buildClaimRewards!({ account: group.account, validators: group.validators }),
      'Failed to build claim transaction',
      group.account,
      adapter,
      () => next(failed),
    ).then((built) => {
      if (!built) next(failed + 1);
    });
  };

  const claimAll = () => {
    const groups = claimAllGroups(positions);
    if (groups.length === 0) {
      toast('No pending rewards to claim', 'info');
      return;
    }
    claimGroup(groups, 0);
  };

  const undelegate = (entry: PositionEntry) => {
    const adapter = getAdapter(entry.chain);
    if (!adapter?.buildUndelegate) return;
    void act(
      () =>
        adapter.buildUndelegate!({ account: entry.account, validator: entry.position.validator.address, amount: entry.position.delegated }),
      'Failed to build undelegate transaction',
      entry.account,
      adapter,
      () => setPositions((list) => list.filter((p) => p !== entry)),
    );
  };

  const cancelUnbond = (entry: PositionEntry, index: number) => {
    const adapter = getAdapter(entry.chain);
    const unbond = entry.position.unbonding[index];
    if (!adapter?.buildCancelUnbond) {
      toast('Cancel-unbond not supported on this chain', 'warn');
      return;
    }
    if (!unbond?.creationHeight) {
      toast('Unbonding entry missing creation_height — cannot cancel', 'error');
      return;
    }
    void act(
      () =>
        adapter.buildCancelUnbond!({
          account: entry.account,
          validator: entry.position.validator.address,
          amount: unbond.amount,
          creationHeight: unbond.creationHeight,
        }),
      'Failed to build cancel-unbond transaction',
      entry.account,
      adapter,
      () => {
        setPositions((list) =>
          list.map((p) =>
            p !== entry
              ? p
              : {
                  ...p,
                  position: {
                    ...p.position,
                    delegated: trimDecimal(sumDecimals([p.position.delegated, unbond.amount], 24)),
                    unbonding: p.position.unbonding.filter((_u, i) => i !== index),
                  },
                },
          ),
        );
        toast('Unbond cancelled — funds returned to active delegation', 'info');
      },
    );
  };

  const confirmRedelegate = (entry: PositionEntry, toValidator: string, amount: string) => {
    const adapter = getAdapter(entry.chain);
    if (!adapter?.buildRedelegate) return;
    void act(
      () =>
        adapter.buildRedelegate!({ account: entry.account, fromValidator: entry.position.validator.address, toValidator, amount }),
      'Failed to build redelegate transaction',
      entry.account,
      adapter,
      () => toast('Redelegate successful', 'info'),
    ).then((built) => {
      if (built) setRedelegate(null);
    });
  };

  const openStake = (validator: Validator) => {
    const accounts = walletAccounts.filter((a) => a.chain === selectedChain);
    if (accounts.length === 0) return;
    setStake({ validator, accounts });
  };

  const confirmStake = (validator: Validator, account: Account, amount: string) => {
    const adapter = getAdapter(account.chain);
    if (!adapter?.buildDelegate) return;
    void act(
      () => adapter.buildDelegate!({ account, validator: validator.address, amount }),
      'Failed to build stake transaction',
      account,
      adapter,
      () => toast('Stake successful', 'info'),
    ).then((built) => {
      if (built) setStake(null);
    });
  };

  const anyPending = positions.some((p) => p.position.pendingRewards.length > 0);
  const mainnet = environment === 'mainnet';
  // Sums of positions that could not be read are not zero.
  const figure = (amount: string) => (!loadingPositions && positions.length === 0 && positionFailures.length > 0 ? '—' : formatAmount(amount));

  return (
    <div className="earn-screen stack">
      <div className="row between">
        <div className="row gap">
          <h1 className="screen-title">Staking</h1>
          <SettingsLink tab="network">
            <span
              className={'badge ' + (mainnet ? 'badge-mainnet' : 'badge-testnet')}
              title="Auto-staking fires against this network. Set it in Settings → Network."
            >
              {mainnet ? 'MAINNET' : 'testnet'}
            </span>
          </SettingsLink>
        </div>
        <button type="button" className="btn" onClick={() => setHistory(true)}>
          Auto-fire history
        </button>
      </div>
      <Tabs<Tab>
        tabs={[
          ['positions', 'Positions'],
          ['discover', 'Discover & Stake'],
          ['autoFire', 'Auto-Fire'],
        ]}
        value={tab}
        onChange={setTab}
      />

      {tab === 'positions' ? (
        <div className="stack">
          <div className="figures">
            <div className="panel figure">
              <div className="label">Total Staked</div>
              <div className="mono" data-testid="total-staked">
                {figure(totals.staked)}
              </div>
            </div>
            <div className="panel figure">
              <div className="label">Pending Rewards</div>
              <div className="mono">{figure(totals.pending)}</div>
            </div>
            <div className="panel figure">
              <div className="label">Unbonding</div>
              <div className="mono">{figure(totals.unbonding)}</div>
            </div>
          </div>
          {!loadingPositions && positions.length > 0 && positionFailures.length > 0 ? (
            <div className="caption text-amber">{excludingText(positionFailures.map((f) => chainName(f.chain)))}</div>
          ) : null}
          {!loadingPositions &&
            positionFailures.map((f) => (
              <FailureNotice
                key={f.chain}
                what={chainName(f.chain) + ' staking positions'}
                failure={f.failure}
                onRetry={() => setRetry((r) => ({ ...r, positions: r.positions + 1 }))}
              />
            ))}
          <div className="row between">
            <span className="caption">Per-position Redelegate / Undelegate / Cancel-unbond on each card below.</span>
            <button type="button" className="btn btn-primary" disabled={!anyPending} onClick={claimAll}>
              ⚡ Claim All
            </button>
          </div>
          {loadingPositions ? (
            <div className="card-grid">
              {[0, 1, 2].map((i) => (
                <div key={i} className="panel skeleton-card" aria-hidden="true" />
              ))}
            </div>
          ) : positions.length === 0 ? (
            positionFailures.length === 0 ? <p className="text-ink-300">No active stakes. Browse validators in Discover &amp; Stake.</p> : null
          ) : (
            <div className="card-grid">
              {positions.map((entry) => (
                <PositionCard
                  key={entry.chain + entry.account.id + entry.position.validator.address}
                  walletId={walletId ?? ''}
                  entry={entry}
                  version={version}
                  strategyHeldElsewhere={strategyHeldByOtherAccount(
                    walletId ?? '',
                    entry.chain,
                    entry.position.validator.address,
                    entry.account.address,
                    walletAccounts,
                  )}
                  onStrategy={() => setStrategyFor(entry)}
                  onClaim={() => claim(entry)}
                  onRedelegate={() => setRedelegate(entry)}
                  onUndelegate={() => undelegate(entry)}
                  onCancelUnbond={(i) => cancelUnbond(entry, i)}
                />
              ))}
            </div>
          )}
        </div>
      ) : null}

      {tab === 'discover' ? (
        <div className="stack">
          <div className="row gap">
            {stakingChains.map((c) => (
              <button
                key={c}
                type="button"
                className={'seg-btn' + (selectedChain === c ? ' seg-on' : '')}
                aria-pressed={selectedChain === c}
                onClick={() => setSelectedChain(c)}
              >
                {wallet ? (CHAIN_LABEL[c] ?? c) : c}
              </button>
            ))}
          </div>
          <section className="panel pad filters-panel" aria-label="Filters">
            <h3 className="section-title">Filters</h3>
            <div className="filter-grid">
              <label className="label">
                APY Range
                <span className="row gap">
                  <NumberInput value={filters.apyMin} onChange={(v) => setFilters((f) => ({ ...f, apyMin: v }))} label="APY minimum" />
                  <NumberInput value={filters.apyMax} onChange={(v) => setFilters((f) => ({ ...f, apyMax: v }))} label="APY maximum" />
                </span>
              </label>
              <label className="label">
                Max Commission
                <NumberInput
                  value={filters.commissionMax}
                  onChange={(v) => setFilters((f) => ({ ...f, commissionMax: v }))}
                  label="Max Commission"
                />
              </label>
              <label className="label">
                Min Uptime
                <NumberInput value={filters.uptimeMin} onChange={(v) => setFilters((f) => ({ ...f, uptimeMin: v }))} label="Min Uptime" />
              </label>
              <label className="label">
                Voting Power
                <select
                  className="input"
                  value={filters.votingPowerFilter}
                  onChange={(e) => setFilters((f) => ({ ...f, votingPowerFilter: e.target.value as ValidatorFilters['votingPowerFilter'] }))}
                >
                  <option value="ALL">ALL</option>
                  <option value="UNDER_5">UNDER 5%</option>
                  <option value="UNDER_10">UNDER 10%</option>
                </select>
              </label>
              {selectedChain === 'solana' ? (
                <label className="label">
                  MEV
                  <select
                    className="input"
                    value={filters.mevFilter}
                    onChange={(e) => setFilters((f) => ({ ...f, mevFilter: e.target.value as ValidatorFilters['mevFilter'] }))}
                  >
                    <option value="EITHER">EITHER</option>
                    <option value="ON">ON</option>
                    <option value="OFF">OFF</option>
                  </select>
                </label>
              ) : null}
              <label className="label">
                Sort By
                <select
                  className="input"
                  value={filters.sort}
                  onChange={(e) => setFilters((f) => ({ ...f, sort: e.target.value as ValidatorFilters['sort'] }))}
                >
                  <option value="apy">APY</option>
                  <option value="commission">Commission</option>
                  <option value="votingPower">Voting Power</option>
                  <option value="uptime">Uptime</option>
                </select>
              </label>
            </div>
            <div className="row gap">
              <button type="button" className="btn" onClick={() => setFilters(RECOMMENDED_PRESET)}>
                Recommended Preset
              </button>
              <label className="check">
                <input
                  type="checkbox"
                  checked={decentralization}
                  onChange={(e) => patchSettings({ decentralizationMode: e.target.checked })}
                />{' '}
                Decentralization Mode
              </label>
            </div>
          </section>
          <p className="caption">
            {filters.hideJailed ? 'Hiding jailed validators. ' : ''}Showing validators{' '}
            {selectedChain === 'tx' ? 'on Coreum' : 'on ' + selectedChain}.
          </p>
          {loadingValidators ? (
            <div className="card-grid">
              {[0, 1, 2, 3, 4, 5].map((i) => (
                <div key={i} className="panel skeleton-card" aria-hidden="true" />
              ))}
            </div>
          ) : validatorFailure ? (
            <FailureNotice
              what={chainName(selectedChain) + ' validators'}
              failure={validatorFailure}
              onRetry={() => setRetry((r) => ({ ...r, validators: r.validators + 1 }))}
            />
          ) : shownValidators.length === 0 ? (
            <p className="text-ink-300">No validators match your filters.</p>
          ) : (
            <div className="card-grid">
              {shownValidators.map((v) => (
                <ValidatorCard
                  key={v.address}
                  validator={v}
                  chain={selectedChain}
                  decentralization={decentralization}
                  onStake={() => openStake(v)}
                />
              ))}
            </div>
          )}
        </div>
      ) : null}

      {tab === 'autoFire' ? (
        <AutoFireTab
          walletId={walletId}
          positions={positions}
          version={version}
          onFired={bump}
          onShowPositions={() => setTab('positions')}
        />
      ) : null}

      {strategyFor && walletId ? (
        <StrategyModal walletId={walletId} entry={strategyFor} onClose={() => setStrategyFor(null)} onSaved={bump} />
      ) : null}
      {stake ? (
        <StakeModal
          validator={stake.validator}
          accounts={stake.accounts}
          environment={environment}
          onClose={() => setStake(null)}
          onConfirm={(account, amount) => confirmStake(stake.validator, account, amount)}
        />
      ) : null}
      {redelegate ? (
        <RedelegateModal
          entry={redelegate}
          onClose={() => setRedelegate(null)}
          onConfirm={(to, amount) => confirmRedelegate(redelegate, to, amount)}
        />
      ) : null}
      {history ? <AutoFireHistoryModal walletId={walletId} onClose={() => setHistory(false)} /> : null}
      <ReviewSignModal
        open={review !== null}
        tx={review?.tx ?? null}
        adapter={review?.adapter ?? null}
        signerAccountId={review?.accountId ?? null}
        onClose={() => setReview(null)}
        onSigned={(hash, signed) => {
          // Each answer runs only its own review's follow-up (the next claim of a queue included).
          if (!review || review.tx !== signed) return;
          const after = review.after;
          setReview(null);
          after(hash);
        }}
      />
    </div>
  );
}

function NumberInput({ value, onChange, label }: { value: number; onChange: (v: number) => void; label: string }) {
  return (
    <input
      className="input input-number"
      type="number"
      min={0}
      max={1}
      step={0.01}
      aria-label={label}
      value={value}
      onChange={(e) => {
        const v = Number(e.target.value);
        if (Number.isFinite(v)) onChange(Math.min(1, Math.max(0, v)));
      }}
    />
  );
}
