// The landing screen after unlock: balances, tokens and stakes of every wallet on every enabled
// chain, valued in US dollars, with the portfolio history and a price drawer per asset. Signs nothing.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { getAdapter } from '../chains/registry';
import type { Balance, StakingPosition, TokenBalance } from '../chains/types';
import { debugLog } from '../chains/env';
import { resolveNativeUsdQuote } from '../chains/prices/prices';
import { loadPortfolioSnapshots, useDailySnapshot, type Holding, type PortfolioSnapshot } from '../chains/prices/snapshots';
import { PseProjection } from '../chains/prices/PseProjection';
import { toTxChainAddress } from '../chains/tx/address';
import { FailureNotice } from '../shell/FailureNotice';
import {
  chainName,
  coinUnit,
  describeFailure,
  formatAmount,
  formatFiat,
  nodeOf,
  shortenAddress,
  TimeLimitError,
  type Failure,
} from '../shell/format';
import { fromAtomic, parseAtomicLenient, sumDecimals } from '../state/decimal';
import { useStore, type Account, type Wallet } from '../state/store';
import { PortfolioChart, ProfitLossPanel, USD } from './dashboard/charts';
import { chainColour, chainLogoFor, tokenLogoFor } from './dashboard/logos';
import { dashboardTotals, excludingText, type BalanceRow, type PriceQuote, type TokenRow } from './dashboard/totals';
import { PriceChartDrawer, TokenIcon, TutorialOverlay, type ChartSelection } from './dashboard/widgets';
import './dashboard/dashboard.css';

export type { BalanceRow, TokenRow } from './dashboard/totals';

type ChainStatus = 'loading' | 'ok' | 'timeout' | 'error';
type Env = 'mainnet' | 'testnet';

interface StakeFailure {
  walletId: string;
  chain: string;
  failure: Failure;
}

export type StakeRow = StakingPosition & { chain: string; walletId: string };

interface Target {
  walletId: string;
  chain: string;
  address: string;
}

const CEILINGS = {
  balance: { mainnet: 25_000, testnet: 8_000 },
  tokens: { mainnet: 12_000, testnet: 8_000 },
  stakes: { mainnet: 30_000, testnet: 12_000 },
} as const;

const SNAPSHOT_ID = '__all__';
const NO_HOLDINGS: Holding[] = [];
const NO_SNAPSHOTS: PortfolioSnapshot[] = [];

// Exact decimal arithmetic for amounts shown on screen; 18 places covers every chain here.
const PLACES = 18;
const trim = (text: string) => (text.includes('.') ? text.replace(/\.?0+$/, '') : text);
const exact = (atomic: bigint) => trim(fromAtomic((atomic < 0n ? 0n : atomic).toString(), PLACES));
const difference = (a: string, b: string) => exact(parseAtomicLenient(a, PLACES) - parseAtomicLenient(b, PLACES));
const plain = (value: unknown) => exact(parseAtomicLenient(value, PLACES));
const positive = (text: string) => parseAtomicLenient(text, PLACES) > 0n;

type Settled<T> = { kind: 'ok'; value: T } | { kind: 'timeout' } | { kind: 'error'; error: unknown };

function raced<T>(work: () => Promise<T>, ms: number): Promise<Settled<T>> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ kind: 'timeout' }), ms);
    Promise.resolve()
      .then(work)
      .then(
        (value) => resolve({ kind: 'ok', value }),
        (error) => resolve({ kind: 'error', error }),
      )
      .finally(() => clearTimeout(timer));
  });
}

const errorText = (e: unknown) => (e instanceof Error ? `${e.name}: ${e.message}` : String(e));
const errorMessage = (e: unknown) => (e instanceof Error ? e.message : String(e));
/** A settled read that did not answer, as the wallet says it. */
const failureOf = (chain: string, r: Settled<unknown>, ms: number): Failure =>
  describeFailure(nodeOf(chain), r.kind === 'error' ? r.error : new TimeLimitError(ms));

/** The address to show and query: TX-chain addresses take the prefix of the environment. */
const shownAddress = (chain: string, address: string, env: Env) => (chain === 'tx' ? toTxChainAddress(address, env) : address);

function targetsOf(wallets: Wallet[], accounts: Account[], env: Env): Target[] {
  const targets: Target[] = [];
  for (const w of wallets) {
    for (const chain of w.enabledChains) {
      const account = accounts.find((a) => a.walletId === w.id && a.chain === chain);
      if (account) targets.push({ walletId: w.id, chain, address: shownAddress(chain, account.address, env) });
    }
  }
  return targets;
}

function useHoldings(env: Env) {
  const wallets = useStore((s) => s.wallets);
  const accounts = useStore((s) => s.accounts);
  const [refresh, setRefresh] = useState(0);
  const [balances, setBalances] = useState<BalanceRow[]>([]);
  const [tokens, setTokens] = useState<TokenRow[]>([]);
  const [tokenFailures, setTokenFailures] = useState<Record<string, Failure>>({});
  const [stakes, setStakes] = useState<StakeRow[]>([]);
  const [stakeFailures, setStakeFailures] = useState<StakeFailure[]>([]);
  const [status, setStatus] = useState<Record<string, ChainStatus>>({});
  const [loadingBalances, setLoadingBalances] = useState(false);
  const [loadingStakes, setLoadingStakes] = useState(false);

  // Reload only when what is queried changes, not on every new array from the store.
  const key = useMemo(
    () =>
      wallets
        .map(
          (w) =>
            `${w.id}:${w.enabledChains.join(',')}:` +
            accounts
              .filter((a) => a.walletId === w.id)
              .map((a) => `${a.chain}=${a.address}`)
              .sort()
              .join(';'),
        )
        .join('|'),
    [wallets, accounts],
  );

  useEffect(() => {
    const { wallets, accounts } = useStore.getState();
    let gone = false;
    if (wallets.length === 0) {
      setBalances([]);
      setTokens([]);
      setTokenFailures({});
      setStakes([]);
      setStakeFailures([]);
      setStatus({});
      setLoadingBalances(false);
      setLoadingStakes(false);
      return undefined;
    }
    setLoadingBalances(true);
    setLoadingStakes(true);
    const initial: Record<string, ChainStatus> = {};
    for (const w of wallets) for (const c of w.enabledChains) initial[c] = 'loading';
    setStatus(initial);
    const mark = (chain: string, next: ChainStatus) =>
      setStatus((s) => (next !== 'ok' && s[chain] === 'ok' ? s : { ...s, [chain]: next }));

    const targets = targetsOf(wallets, accounts, env);

    const balanceCeiling = CEILINGS.balance[env];
    void Promise.all(
      targets.map(async (t): Promise<BalanceRow> => {
        // A failed read has no figure: never a zero that looks like an empty account.
        const none = { ...t, total: '', available: '', staked: '', ticker: coinUnit(t.chain) };
        debugLog('info', `dashboard ${t.chain} getBalance request: addr=${t.address} env=${env} ceiling=${balanceCeiling}ms`);
        const r = await raced<Balance>(() => getAdapter(t.chain)!.getBalance(t.address), balanceCeiling);
        if (gone) return { ...none, state: 'error' };
        if (r.kind === 'ok') {
          const b = r.value;
          // Figures are logged as the screen shows them: the adapters' raw texts differ in form
          // between real and decoy balances, and the log must not tell the sessions apart.
          debugLog(
            'info',
            `dashboard ${t.chain} getBalance ok: total=${formatAmount(b.total)} available=${formatAmount(b.available)} reserved=${formatAmount(b.reserved)} ticker=${b.ticker} addr=${t.address}`,
          );
          mark(t.chain, 'ok');
          const total = plain(b.total);
          const available = plain(b.available);
          return { ...t, state: 'ok', total, available, staked: difference(total, available), ticker: b.ticker || coinUnit(t.chain) };
        }
        if (r.kind === 'timeout') {
          debugLog('warn', `dashboard ${t.chain} getBalance TIMEOUT after ${balanceCeiling}ms (addr=${t.address})`);
          mark(t.chain, 'timeout');
        } else {
          debugLog('error', `dashboard ${t.chain} getBalance FAILED (addr=${t.address}): ${errorText(r.error)}`);
          mark(t.chain, 'error');
        }
        return { ...none, state: r.kind, failure: failureOf(t.chain, r, balanceCeiling) };
      }),
    ).then((rows) => {
      if (gone) return;
      setBalances(rows);
      setLoadingBalances(false);
    });

    const tokenCeiling = CEILINGS.tokens[env];
    void Promise.all(
      targets.map(async (t): Promise<[TokenRow[], Failure | null]> => {
        const r = await raced<TokenBalance[]>(() => getAdapter(t.chain)!.getTokenBalances(t.address, []), tokenCeiling);
        if (r.kind === 'error') debugLog('warn', `dashboard ${t.chain} getTokenBalances FAILED: ${errorMessage(r.error)}`);
        if (r.kind !== 'ok') return [[], failureOf(t.chain, r, tokenCeiling)];
        if (!Array.isArray(r.value)) return [[], null];
        return [
          r.value.map((tb) => ({
            walletId: t.walletId,
            chain: t.chain,
            mint: tb.id,
            symbol: tb.symbol,
            amount: tb.amount,
            decimals: tb.decimals,
            verified: tb.verified,
            usdValue: typeof tb.usdValue === 'number' && Number.isFinite(tb.usdValue) ? tb.usdValue : null,
            iconUrl: tb.iconUrl,
          })),
          null,
        ];
      }),
    ).then((results) => {
      if (gone) return;
      setTokens(results.flatMap(([rows]) => rows));
      const failures: Record<string, Failure> = {};
      results.forEach(([, failure], i) => {
        if (failure) failures[`${targets[i].walletId}:${targets[i].chain}`] = failure;
      });
      setTokenFailures(failures);
    });

    const stakeCeiling = CEILINGS.stakes[env];
    const stakeTargets = accounts
      .filter((a) => (a.chain === 'tx' || a.chain === 'solana') && wallets.some((w) => w.id === a.walletId))
      .map((a) => ({ walletId: a.walletId, chain: a.chain, address: shownAddress(a.chain, a.address, env) }));
    void Promise.all(
      stakeTargets.map(async (t): Promise<[StakeRow[], StakeFailure | null]> => {
        const r = await raced<StakingPosition[]>(() => getAdapter(t.chain)!.getStakingPositions(t.address), stakeCeiling);
        if (r.kind === 'error') debugLog('warn', `dashboard ${t.chain} getStakingPositions FAILED: ${errorMessage(r.error)}`);
        if (r.kind !== 'ok') return [[], { walletId: t.walletId, chain: t.chain, failure: failureOf(t.chain, r, stakeCeiling) }];
        if (!Array.isArray(r.value)) return [[], null];
        return [r.value.map((p) => ({ ...p, chain: t.chain, walletId: t.walletId })), null];
      }),
    ).then((results) => {
      if (gone) return;
      setStakes(results.flatMap(([rows]) => rows));
      setStakeFailures(results.flatMap(([, f]) => (f ? [f] : [])));
      setLoadingStakes(false);
    });

    return () => {
      gone = true;
    };
  }, [key, env, refresh]);

  return {
    balances,
    tokens,
    tokenFailures,
    stakes,
    stakeFailures,
    status,
    loadingBalances,
    loadingStakes,
    refresh: useCallback(() => setRefresh((n) => n + 1), []),
  };
}

/** The live price of each chain in the balance list, with its source; a chain is absent until it answers. */
function useLivePrices(balances: BalanceRow[]): Record<string, PriceQuote> {
  const [live, setLive] = useState<Record<string, PriceQuote>>({});
  useEffect(() => {
    if (balances.length === 0) return undefined;
    let gone = false;
    const chains = [...new Set(balances.map((b) => b.chain))];
    void Promise.all(chains.map(async (c) => [c, await resolveNativeUsdQuote(c)] as const)).then((pairs) => {
      if (!gone) setLive(Object.fromEntries(pairs));
    });
    return () => {
      gone = true;
    };
  }, [balances]);
  return live;
}

function Welcome() {
  const navigate = useNavigate();
  return (
    <div className="centre-fill">
      <div className="welcome stack">
        <div className="welcome-mark">◈</div>
        <h1 className="screen-title">Welcome to Varnholm</h1>
        <p className="text-ink-300">
          A non-custodial tri-chain wallet for XRPL, TX, and Solana. Your keys stay on your machine — always.
        </p>
        <div className="row gap centre">
          <button type="button" className="btn btn-primary" onClick={() => navigate('/wallets/create')}>
            Create your first wallet
          </button>
          <button type="button" className="btn" onClick={() => navigate('/wallets/import')}>
            Import an existing wallet
          </button>
        </div>
        <p className="caption">testnet · no telemetry · no phone-home</p>
      </div>
    </div>
  );
}

const QUICK_ACTIONS = [
  { label: 'Send', icon: '↑', to: '/send' },
  { label: 'Receive', icon: '↓', to: '/receive' },
  { label: 'Stake', icon: '⬡', to: '/staking' },
  { label: 'Swap', icon: '⇄', to: '/swap' },
];

/** A dollar figure while its parts are still coming in. */
const PENDING = '…';

export default function Dashboard() {
  const navigate = useNavigate();
  const wallets = useStore((s) => s.wallets);
  const accounts = useStore((s) => s.accounts);
  const activeWalletId = useStore((s) => s.activeWalletId);
  const env: Env = useStore((s) => (s.network.environment === 'mainnet' ? 'mainnet' : 'testnet'));
  const hideZero = useStore((s) => s.settings.hideZeroBalances);
  const hideBalances = useStore((s) => s.settings.hideBalances);
  const overrides = useStore((s) => s.settings.priceOverrides);
  const decentralized = useStore((s) => s.settings.decentralizationMode);
  const duress = useStore((s) => s.vault.duressActive);
  const patchSettings = useStore((s) => s.patchSettings);

  const { balances, tokens, tokenFailures, stakes, stakeFailures, status, loadingBalances, loadingStakes, refresh } = useHoldings(env);
  const live = useLivePrices(balances);
  const [selection, setSelection] = useState<ChartSelection | null>(null);
  const closeDrawer = useCallback(() => setSelection(null), []);

  // The user's override wins; otherwise the live answer (or the built-in fallback, marked as such).
  const prices = useMemo(() => {
    const out: Record<string, PriceQuote | undefined> = {};
    for (const chain of new Set(balances.map((b) => b.chain))) {
      const o = (overrides as Record<string, unknown>)?.[chain];
      out[chain] = typeof o === 'number' && Number.isFinite(o) ? { usd: o, source: 'override' } : live[chain];
    }
    return out;
  }, [balances, live, overrides]);
  const totals = dashboardTotals(balances, tokens, tokenFailures, prices, wallets);
  // A duress session asks no market service, so its prices are the built-in ones by design; marking
  // them would tell that session apart from a normal one.
  const fallback = totals.fallback && !duress;

  // One entry per chain, summed over wallets, and only from a load in which every balance answered:
  // a snapshot of part of the holdings would stand in the history as a loss and then a false gain.
  // The same list object until the balances change.
  const holdings = useMemo<Holding[]>(() => {
    if (balances.length === 0 || balances.some((b) => b.state !== 'ok')) return NO_HOLDINGS;
    const chains = [...new Set(balances.map((b) => b.chain))];
    return chains.map((chain) => {
      const rows = balances.filter((b) => b.chain === chain);
      return {
        chain,
        total: sumDecimals(
          rows.map((r) => r.total),
          PLACES,
        ),
        available: sumDecimals(
          rows.map((r) => r.available),
          PLACES,
        ),
        staked: sumDecimals(
          rows.map((r) => r.staked),
          PLACES,
        ),
      };
    });
  }, [balances]);
  // A duress session neither reads nor writes the stored snapshots.
  const today = useDailySnapshot(SNAPSHOT_ID, duress ? NO_HOLDINGS : holdings);
  const snapshots = useMemo(
    () => (duress ? NO_SNAPSHOTS : loadPortfolioSnapshots(SNAPSHOT_ID)),
    // read again whenever the balances change or the day's snapshot lands
    [balances, today, duress],
  );

  if (wallets.length === 0) return <Welcome />;

  const money = (v: number, mask = '••••••') => (hideBalances ? mask : formatFiat(v, USD));
  const statuses = Object.values(status);
  const anyFailed = balances.some((b) => b.state !== 'ok');
  const dot =
    anyFailed || statuses.some((s) => s === 'timeout' || s === 'error')
      ? 'dot-amber'
      : statuses.some((s) => s === 'loading')
        ? 'dot-grey animate-pulse'
        : 'dot-cyan';
  const txStaked = balances
    .filter((b) => b.chain === 'tx' && b.state === 'ok')
    .reduce((sum, b) => sum + Number(b.staked), 0);
  const firstLoad = loadingBalances && balances.length === 0;
  const pricesPending = balances.some((b) => b.state === 'ok' && prices[b.chain] === undefined);
  const noneAnswered = balances.length > 0 && balances.every((b) => b.state !== 'ok');
  const cardNote = noneAnswered ? 'no chain answered' : excludingText(totals.excluded);
  // Profit and loss compare the native coins the snapshots count, at live (or the user's) prices,
  // and only once every balance has answered.
  const comparable = totals.complete && (!fallback || decentralized);
  const plNote = !totals.complete
    ? anyFailed
      ? 'Shown once every chain has answered.'
      : undefined
    : comparable
      ? 'Native coins only; tokens are not counted.'
      : 'Not shown while a price is the built-in fallback.';

  const card = (name: string, value: number | null) =>
    firstLoad || (value === null && pricesPending) ? (
      <div className="placeholder-bar animate-pulse" />
    ) : (
      <>
        <div className="dash-figure" data-card={name}>
          {value === null ? '—' : money(value)}
        </div>
        {(cardNote || fallback) && (
          <div className="caption dash-card-note" data-card-note={name}>
            {cardNote}
            {cardNote && fallback ? ' · ' : ''}
            {fallback && <span className="fallback-mark">fallback price</span>}
          </div>
        )}
      </>
    );

  const walletBlocks = wallets
    .map((w) => {
      const rows = balances
        .filter((b) => b.walletId === w.id)
        .map((b) => ({ balance: b, tokens: tokens.filter((t) => t.walletId === w.id && t.chain === b.chain) }))
        .filter((r) => !hideZero || r.balance.state !== 'ok' || positive(r.balance.total) || r.tokens.length > 0);
      return { wallet: w, rows };
    })
    .filter((block) => block.rows.length > 0);

  return (
    <div className="dashboard stack">
      <div className="row between">
        <h1 className="screen-title">Dashboard</h1>
        <button
          type="button"
          className="link-btn small"
          title={hideBalances ? 'Show dollar values' : 'Hide dollar values'}
          onClick={() => patchSettings({ hideBalances: !hideBalances })}
        >
          {hideBalances ? 'show balances' : 'hide balances'}
        </button>
      </div>

      <div className="dash-cards">
        <div className="panel dash-card">
          <div className="caption row gap">
            <span className={'status-dot ' + dot} aria-hidden="true" />
            Available
          </div>
          {card('available', totals.availableUsd)}
        </div>
        <div className="panel dash-card">
          <div className="caption row gap">
            Staked
            {(totals.stakedUsd ?? 0) > 0 && !loadingStakes && <span className="tag tag-ok">earning</span>}
          </div>
          {card('staked', totals.stakedUsd)}
        </div>
        <div className="panel dash-card">
          <div className="caption">Total</div>
          {card('total', totals.totalUsd)}
        </div>
      </div>

      <div className="dash-actions">
        {QUICK_ACTIONS.map((a) => (
          <button key={a.to} type="button" className="btn dash-action" onClick={() => navigate(a.to)}>
            <span aria-hidden="true">{a.icon}</span> {a.label}
          </button>
        ))}
      </div>

      <div className="dash-columns">
        <div className="stack dash-main">
          <section className="panel dash-panel" aria-label="Holdings">
            <div className="row between">
              <h2 className="dash-heading">Holdings</h2>
              <div className="row gap">
                <label className="check small">
                  <input
                    type="checkbox"
                    checked={hideZero}
                    onChange={(e) => patchSettings({ hideZeroBalances: e.target.checked })}
                  />
                  hide zeros
                </label>
                <button
                  type="button"
                  className="link-btn small"
                  title="re-query balances"
                  disabled={loadingBalances}
                  onClick={refresh}
                >
                  {loadingBalances ? 'loading…' : 'refresh'}
                </button>
              </div>
            </div>
            {firstLoad ? (
              <div className="stack">
                {[0, 1, 2].map((i) => (
                  <div key={i} className="placeholder-row animate-pulse" />
                ))}
              </div>
            ) : walletBlocks.length === 0 ? (
              <div className="dash-empty">
                <p>No holdings to display</p>
                <p className="caption">
                  {hideZero ? 'All balances are zero — uncheck hide zeros' : 'Enable chains in Wallets to see balances'}
                </p>
              </div>
            ) : (
              walletBlocks.map(({ wallet, rows }) => {
                const answered = rows.filter((r) => r.balance.state === 'ok');
                const walletPending = answered.some((r) => prices[r.balance.chain] === undefined);
                const walletUsd = answered.reduce(
                  (sum, r) =>
                    sum +
                    Number(r.balance.total) * (prices[r.balance.chain]?.usd ?? 0) +
                    r.tokens.reduce((s, t) => s + (t.usdValue ?? 0), 0),
                  0,
                );
                const walletExcluded = excludingText(
                  rows.filter((r) => r.balance.state !== 'ok').map((r) => chainName(r.balance.chain)),
                );
                return (
                  <div key={wallet.id} className="wallet-block" data-wallet={wallet.id}>
                    <div className="row between wallet-head">
                      <div className="row gap">
                        <span className="wallet-label">{wallet.label}</span>
                        {wallet.id === activeWalletId && <span className="tag">active</span>}
                      </div>
                      <span className="wallet-value">
                        {walletExcluded && answered.length > 0 && <span className="caption">{walletExcluded} </span>}
                        {answered.length === 0 ? '—' : walletPending ? PENDING : money(walletUsd)}
                      </span>
                    </div>
                    {rows.map(({ balance: b, tokens: toks }) => {
                      const failed = b.state !== 'ok';
                      const price = prices[b.chain];
                      const nativeUsd = failed || !price ? null : Number(b.total) * price.usd;
                      const rowUsd = nativeUsd === null ? null : nativeUsd + toks.reduce((s, t) => s + (t.usdValue ?? 0), 0);
                      const account = accounts.find((a) => a.walletId === wallet.id && a.chain === b.chain);
                      const tag = loadingBalances ? 'querying' : failed ? b.state : null;
                      const showStaked = !failed && Number(b.staked) > 0.000001;
                      const fallbackPrice = !failed && price?.source === 'fallback' && !duress;
                      const tokenFailure = failed ? undefined : tokenFailures[`${wallet.id}:${b.chain}`];
                      return (
                        <div key={b.chain} className="chain-group" data-chain={b.chain} data-state={b.state}>
                          <button
                            type="button"
                            className="holding-row"
                            title={`View ${b.ticker} chart`}
                            onClick={() =>
                              setSelection({
                                kind: 'native',
                                chain: b.chain,
                                symbol: b.ticker,
                                amount: failed ? null : b.total,
                                usdValue: nativeUsd,
                                fallbackPrice,
                                iconUrl: chainLogoFor(b.chain),
                              })
                            }
                          >
                            <TokenIcon src={chainLogoFor(b.chain)} symbol={b.ticker} color={chainColour(b.chain)} size={36} />
                            <div className="holding-main">
                              <div className="row gap">
                                <span className="holding-name">{chainName(b.chain)}</span>
                                {tag && <span className={'tag tag-' + tag}>{tag}</span>}
                                <span className="caption mono">
                                  {account ? shortenAddress(shownAddress(b.chain, account.address, env)) : b.chain.toUpperCase()}
                                </span>
                                <span className="holding-value">
                                  {fallbackPrice && <span className="fallback-mark">fallback price </span>}
                                  {failed ? '—' : rowUsd === null ? PENDING : money(rowUsd)}
                                </span>
                              </div>
                              <div className="row between">
                                {failed ? (
                                  <span className="caption holding-failure" title={b.failure?.raw}>
                                    {b.failure?.reason ?? 'no answer'}
                                  </span>
                                ) : (
                                  <span className="caption">
                                    {b.ticker} · liquid {formatAmount(b.available)}
                                    {showStaked && ` · ${b.chain === 'tx' ? 'staked' : 'reserved'} ${formatAmount(b.staked)}`}
                                  </span>
                                )}
                                <span className="holding-amount" data-amount={b.chain}>
                                  {failed ? '—' : `${formatAmount(b.total)} ${b.ticker}`}
                                </span>
                              </div>
                            </div>
                          </button>
                          {tokenFailure && (
                            <div className="caption holding-failure token-failure" title={tokenFailure.raw}>
                              Tokens not loaded — {tokenFailure.reason}
                            </div>
                          )}
                          {toks.map((t) => (
                            <button
                              key={t.mint}
                              type="button"
                              className="holding-row token-row"
                              title={`View ${t.symbol} chart`}
                              onClick={() =>
                                setSelection({
                                  kind: 'token',
                                  chain: t.chain,
                                  symbol: t.symbol,
                                  address: t.mint,
                                  amount: t.amount,
                                  usdValue: t.usdValue,
                                  verified: t.verified,
                                  iconUrl: tokenLogoFor(t.chain, t.mint, t.symbol, t.iconUrl, { verified: t.verified }),
                                })
                              }
                            >
                              <TokenIcon
                                src={tokenLogoFor(t.chain, t.mint, t.symbol, t.iconUrl, { verified: t.verified })}
                                symbol={t.symbol}
                                color={chainColour(t.chain)}
                                size={26}
                              />
                              <div className="holding-main">
                                <div className="row gap">
                                  <span className="holding-name">{t.symbol}</span>
                                  {t.verified && <span className="tag tag-ok">verified</span>}
                                  <span className="caption mono">· {shortenAddress(t.mint, 4, 4)}</span>
                                  <span className="holding-amount">{formatAmount(t.amount)}</span>
                                </div>
                                {t.usdValue !== null && (
                                  <div className="caption token-usd">{hideBalances ? '••••' : formatFiat(t.usdValue, USD)}</div>
                                )}
                              </div>
                            </button>
                          ))}
                        </div>
                      );
                    })}
                  </div>
                );
              })
            )}
          </section>

          {(loadingStakes || stakes.length > 0 || stakeFailures.length > 0) && (
            <section className="panel dash-panel" aria-label="Active Stakes">
              <h2 className="dash-heading">Active Stakes</h2>
              {!loadingStakes &&
                stakeFailures.map((f) => (
                  <FailureNotice
                    key={f.walletId + ':' + f.chain}
                    what={`${chainName(f.chain)} stakes` + (wallets.length > 1 ? ` of ${wallets.find((w) => w.id === f.walletId)?.label ?? f.walletId}` : '')}
                    failure={f.failure}
                    onRetry={refresh}
                  />
                ))}
              {loadingStakes && stakes.length === 0 ? (
                <div className="placeholder-row animate-pulse" />
              ) : (
                stakes.map((p, i) => {
                  const pending = p.pendingRewards.length ? sumDecimals(p.pendingRewards.map((r) => r.amount), PLACES) : null;
                  return (
                    <div key={`${p.walletId}:${p.chain}:${p.validator.address}:${i}`} className="row between stake-row">
                      <div>
                        <div>{p.validator.moniker}</div>
                        <div className="caption mono">{shortenAddress(p.validator.address)}</div>
                      </div>
                      <div className="stake-amount">
                        {formatAmount(p.delegated)} {coinUnit(p.chain)}
                        {pending && positive(pending) && <div className="caption pl-gain">+{formatAmount(pending)} pending</div>}
                      </div>
                    </div>
                  );
                })
              )}
            </section>
          )}

          <section className="panel dash-panel" aria-label="Recent Activity">
            <div className="row between">
              <h2 className="dash-heading">Recent Activity</h2>
              <button type="button" className="link-btn small" onClick={() => navigate('/activity')}>
                view all →
              </button>
            </div>
            <p>No recent activity</p>
            <p className="caption">Transactions will appear here as your wallets are used</p>
          </section>
        </div>

        <div className="stack dash-side">
          {(duress || snapshots.length > 0) && <PortfolioChart data={snapshots} maskValue={hideBalances} />}
          <ProfitLossPanel
            snapshots={snapshots}
            totalUsd={comparable && totals.nativeUsd !== null ? totals.nativeUsd : Number.NaN}
            masked={hideBalances}
            note={plNote}
          />
          {txStaked > 0 && <PseProjection
              variant="card"
              totalDelegatedTx={txStaked}
              txUsdPrice={prices.tx?.usd ?? null}
              priceIsFallback={prices.tx?.source === 'fallback' && !duress}
            />}
        </div>
      </div>

      <PriceChartDrawer selection={selection} hideBalances={hideBalances} onClose={closeDrawer} />
      <TutorialOverlay />
    </div>
  );
}
