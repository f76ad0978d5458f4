// The landing screen after unlock: balances, tokens and stakes of every wallet on every enabled
// chain, valued in US dollars, with the portfolio history and a price drawer per asset. Signs nothing.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { getAdapter } from '../chains/registry';
import type { Balance, StakingPosition, TokenBalance } from '../chains/types';
import { debugLog } from '../chains/env';
import { FALLBACK_USD_PRICES, resolveNativeUsdPrice } from '../chains/prices/prices';
import { loadPortfolioSnapshots, useDailySnapshot, type Holding, type PortfolioSnapshot } from '../chains/prices/snapshots';
import { PseProjection } from '../chains/prices/PseProjection';
import { toTxChainAddress } from '../chains/tx/address';
import { formatAmount, formatFiat, shortenAddress } from '../shell/format';
import { fromAtomic, parseAtomicLenient, sumDecimals } from '../state/decimal';
import { useStore, type Account, type Wallet } from '../state/store';
import { PortfolioChart, ProfitLossPanel, USD } from './dashboard/charts';
import { chainColour, chainLogoFor, tokenLogoFor } from './dashboard/logos';
import { PriceChartDrawer, TokenIcon, TutorialOverlay, type ChartSelection } from './dashboard/widgets';
import './dashboard/dashboard.css';

type ChainStatus = 'loading' | 'ok' | 'timeout' | 'error';
type Env = 'mainnet' | 'testnet';

export interface BalanceRow {
  walletId: string;
  chain: string;
  address: string;
  /** Exact decimal texts in coin units. */
  total: string;
  available: string;
  staked: string;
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

const CHAIN_NAMES: Record<string, string> = { xrpl: 'XRPL', tx: 'TX', solana: 'Solana' };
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
  const [stakes, setStakes] = useState<StakeRow[]>([]);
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
      setStakes([]);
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
        const zero = { ...t, total: '0', available: '0', staked: '0', ticker: t.chain.toUpperCase() };
        debugLog('info', `dashboard ${t.chain} getBalance request: addr=${t.address} env=${env} ceiling=${balanceCeiling}ms`);
        const r = await raced<Balance>(() => getAdapter(t.chain)!.getBalance(t.address), balanceCeiling);
        if (gone) return zero;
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
          return { ...t, total, available, staked: difference(total, available), ticker: b.ticker };
        }
        if (r.kind === 'timeout') {
          debugLog('warn', `dashboard ${t.chain} getBalance TIMEOUT after ${balanceCeiling}ms (addr=${t.address})`);
          mark(t.chain, 'timeout');
        } else {
          debugLog('error', `dashboard ${t.chain} getBalance FAILED (addr=${t.address}): ${errorText(r.error)}`);
          mark(t.chain, 'error');
        }
        return zero;
      }),
    ).then((rows) => {
      if (gone) return;
      setBalances(rows);
      setLoadingBalances(false);
    });

    const tokenCeiling = CEILINGS.tokens[env];
    void Promise.all(
      targets.map(async (t): Promise<TokenRow[]> => {
        const r = await raced<TokenBalance[]>(() => getAdapter(t.chain)!.getTokenBalances(t.address, []), tokenCeiling);
        if (r.kind === 'error') debugLog('warn', `dashboard ${t.chain} getTokenBalances FAILED: ${errorMessage(r.error)}`);
        if (r.kind !== 'ok' || !Array.isArray(r.value)) return [];
        return r.value.map((tb) => ({
          walletId: t.walletId,
          chain: t.chain,
          mint: tb.id,
          symbol: tb.symbol,
          amount: tb.amount,
          decimals: tb.decimals,
          verified: tb.verified,
          usdValue: typeof tb.usdValue === 'number' && Number.isFinite(tb.usdValue) ? tb.usdValue : null,
          iconUrl: tb.iconUrl,
        }));
      }),
    ).then((rows) => {
      if (!gone) setTokens(rows.flat());
    });

    const stakeCeiling = CEILINGS.stakes[env];
    const stakeTargets = accounts
      .filter((a) => (a.chain === 'tx' || a.chain === 'solana') && wallets.some((w) => w.id === a.walletId))
      .map((a) => ({ walletId: a.walletId, chain: a.chain, address: shownAddress(a.chain, a.address, env) }));
    void Promise.all(
      stakeTargets.map(async (t): Promise<StakeRow[]> => {
        const r = await raced<StakingPosition[]>(() => getAdapter(t.chain)!.getStakingPositions(t.address), stakeCeiling);
        if (r.kind === 'error') debugLog('warn', `dashboard ${t.chain} getStakingPositions FAILED: ${errorMessage(r.error)}`);
        if (r.kind !== 'ok' || !Array.isArray(r.value)) return [];
        return r.value.map((p) => ({ ...p, chain: t.chain, walletId: t.walletId }));
      }),
    ).then((rows) => {
      if (gone) return;
      setStakes(rows.flat());
      setLoadingStakes(false);
    });

    return () => {
      gone = true;
    };
  }, [key, env, refresh]);

  return {
    balances,
    tokens,
    stakes,
    status,
    loadingBalances,
    loadingStakes,
    refresh: useCallback(() => setRefresh((n) => n + 1), []),
  };
}

function useLivePrices(balances: BalanceRow[]): Record<string, number> {
  const [live, setLive] = useState<Record<string, number>>({});
  useEffect(() => {
    if (balances.length === 0) return undefined;
    let gone = false;
    const chains = [...new Set(balances.map((b) => b.chain))];
    void Promise.all(chains.map(async (c) => [c, await resolveNativeUsdPrice(c)] as const)).then((pairs) => {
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

export default function Dashboard() {
  const navigate = useNavigate();
  const wallets = useStore((s) => s.wallets);
  const accounts = useStore((s) => s.accounts);
  const activeWalletId = useStore((s) => s.activeWalletId);
  const env: Env = useStore((s) => (s.network.environment === 'mainnet' ? 'mainnet' : 'testnet'));
  const hideZero = useStore((s) => s.settings.hideZeroBalances);
  const hideBalances = useStore((s) => s.settings.hideBalances);
  const overrides = useStore((s) => s.settings.priceOverrides);
  const duress = useStore((s) => s.vault.duressActive);
  const patchSettings = useStore((s) => s.patchSettings);

  const { balances, tokens, stakes, status, loadingBalances, loadingStakes, refresh } = useHoldings(env);
  const live = useLivePrices(balances);
  const [selection, setSelection] = useState<ChartSelection | null>(null);
  const closeDrawer = useCallback(() => setSelection(null), []);

  const priceOf = (chain: string): number => {
    const o = (overrides as Record<string, unknown>)?.[chain];
    if (typeof o === 'number' && Number.isFinite(o)) return o;
    return live[chain] ?? FALLBACK_USD_PRICES[chain] ?? 0;
  };

  const tokenUsd = tokens.reduce((sum, t) => sum + (t.usdValue ?? 0), 0);
  const totalUsd = balances.reduce((sum, b) => sum + Number(b.total) * priceOf(b.chain), 0) + tokenUsd;
  const stakedUsd = balances.reduce((sum, b) => sum + Number(b.staked) * priceOf(b.chain), 0);
  const availableUsd = totalUsd - stakedUsd;

  // One entry per chain, summed over wallets; the same list object until the balances change.
  const holdings = useMemo<Holding[]>(() => {
    if (balances.length === 0) return NO_HOLDINGS;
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
  const dot = statuses.some((s) => s === 'timeout' || s === 'error')
    ? 'dot-amber'
    : statuses.some((s) => s === 'loading')
      ? 'dot-grey animate-pulse'
      : 'dot-cyan';
  const txStaked = balances.filter((b) => b.chain === 'tx').reduce((sum, b) => sum + Number(b.staked), 0);

  const walletBlocks = wallets
    .map((w) => {
      const rows = balances
        .filter((b) => b.walletId === w.id)
        .map((b) => ({ balance: b, tokens: tokens.filter((t) => t.walletId === w.id && t.chain === b.chain) }))
        .filter((r) => !hideZero || positive(r.balance.total) || r.tokens.length > 0);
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
          {loadingBalances && balances.length === 0 ? (
            <div className="placeholder-bar animate-pulse" />
          ) : (
            <div className="dash-figure" data-card="available">
              {money(availableUsd)}
            </div>
          )}
        </div>
        <div className="panel dash-card">
          <div className="caption row gap">
            Staked
            {stakedUsd > 0 && !loadingStakes && <span className="tag tag-ok">earning</span>}
          </div>
          {loadingBalances && balances.length === 0 ? (
            <div className="placeholder-bar animate-pulse" />
          ) : (
            <div className="dash-figure" data-card="staked">
              {money(stakedUsd)}
            </div>
          )}
        </div>
        <div className="panel dash-card">
          <div className="caption">Total</div>
          {loadingBalances && balances.length === 0 ? (
            <div className="placeholder-bar animate-pulse" />
          ) : (
            <div className="dash-figure" data-card="total">
              {money(totalUsd)}
            </div>
          )}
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
            {loadingBalances && balances.length === 0 ? (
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
                const walletUsd = rows.reduce(
                  (sum, r) =>
                    sum + Number(r.balance.total) * priceOf(r.balance.chain) + r.tokens.reduce((s, t) => s + (t.usdValue ?? 0), 0),
                  0,
                );
                return (
                  <div key={wallet.id} className="wallet-block" data-wallet={wallet.id}>
                    <div className="row between wallet-head">
                      <div className="row gap">
                        <span className="wallet-label">{wallet.label}</span>
                        {wallet.id === activeWalletId && <span className="tag">active</span>}
                      </div>
                      <span className="wallet-value">{money(walletUsd)}</span>
                    </div>
                    {rows.map(({ balance: b, tokens: toks }) => {
                      const price = priceOf(b.chain);
                      const rowUsd = Number(b.total) * price + toks.reduce((s, t) => s + (t.usdValue ?? 0), 0);
                      const account = accounts.find((a) => a.walletId === wallet.id && a.chain === b.chain);
                      const st = status[b.chain];
                      const tag = st === 'timeout' || st === 'error' ? st : st === 'loading' || loadingBalances ? 'querying' : null;
                      const showStaked = Number(b.staked) > 0.000001;
                      return (
                        <div key={b.chain} className="chain-group" data-chain={b.chain}>
                          <button
                            type="button"
                            className="holding-row"
                            title={`View ${b.ticker} chart`}
                            onClick={() =>
                              setSelection({
                                kind: 'native',
                                chain: b.chain,
                                symbol: b.ticker,
                                amount: Number(b.total),
                                usdValue: Number(b.total) * price,
                                iconUrl: chainLogoFor(b.chain),
                              })
                            }
                          >
                            <TokenIcon src={chainLogoFor(b.chain)} symbol={b.ticker} color={chainColour(b.chain)} size={36} />
                            <div className="holding-main">
                              <div className="row gap">
                                <span className="holding-name">{CHAIN_NAMES[b.chain] ?? b.chain}</span>
                                {tag && <span className={'tag tag-' + tag}>{tag}</span>}
                                <span className="caption mono">
                                  {account ? shortenAddress(shownAddress(b.chain, account.address, env)) : b.chain.toUpperCase()}
                                </span>
                                <span className="holding-value">{money(rowUsd)}</span>
                              </div>
                              <div className="row between">
                                <span className="caption">
                                  {b.ticker} · liquid {formatAmount(b.available)}
                                  {showStaked && ` · ${b.chain === 'tx' ? 'staked' : 'reserved'} ${formatAmount(b.staked)}`}
                                </span>
                                <span className="holding-amount" data-amount={b.chain}>
                                  {formatAmount(b.total)} {b.ticker}
                                </span>
                              </div>
                            </div>
                          </button>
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
                                  amount: Number(t.amount),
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

          {(loadingStakes || stakes.length > 0) && (
            <section className="panel dash-panel" aria-label="Active Stakes">
              <h2 className="dash-heading">Active Stakes</h2>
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
                        {formatAmount(p.delegated)} {p.chain === 'solana' ? 'SOL' : 'TX'}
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
          <ProfitLossPanel snapshots={snapshots} totalUsd={totalUsd} masked={hideBalances} />
          {txStaked > 0 && <PseProjection variant="card" totalDelegatedTx={txStaked} txUsdPrice={priceOf('tx')} />}
        </div>
      </div>

      <PriceChartDrawer selection={selection} hideBalances={hideBalances} onClose={closeDrawer} />
      <TutorialOverlay />
    </div>
  );
}
