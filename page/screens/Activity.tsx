import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Advice } from '../shell/FailureNotice';
import { chainName, describeFailure, formatAmount, nodeOf, shortenAddress, type Failure } from '../shell/format';
import { toast } from '../shell/toast';
import { currentNetworkEnv } from '../state/activeEndpoints';
import { useStore, type Account, type ChainId, type Wallet } from '../state/store';
import {
  ACTIVITY_TYPES,
  activityCsv,
  counterpartyLabel,
  csvFileName,
  defaultFilters,
  explorerTxUrl,
  filterActivity,
  type ActivityEntry,
  type ActivityFilters,
  type ActivityType,
} from './activity';
import { FETCHERS, activityLog, loadSolanaTxDetails, targetText } from './activityFetch';
import './wallets.css';

const CHAINS: ChainId[] = ['xrpl', 'tx', 'solana'];
const CHAIN_NAMES: Record<ChainId, string> = { xrpl: 'XRPL', tx: 'TX', solana: 'SOLANA' };

/** The toast after an export: the file and where it went. */
export const exportedText = (name: string) => `Saved ${name} to your Downloads folder`;

interface Target {
  walletId: string;
  chain: ChainId;
  address: string;
}

function targetsOf(wallets: Wallet[], accounts: Account[]): Target[] {
  const out: Target[] = [];
  for (const w of wallets) {
    for (const chain of w.enabledChains) {
      const account = accounts.find((a) => a.walletId === w.id && a.chain === chain);
      if (account) out.push({ walletId: w.id, chain, address: account.address });
    }
  }
  return out;
}

/** Changes only when a wallet, its enabled chains or its accounts change. */
function loadKey(wallets: Wallet[], accounts: Account[]): string {
  return JSON.stringify(
    wallets.map((w) => [
      w.id,
      w.enabledChains,
      accounts
        .filter((a) => a.walletId === w.id)
        .map((a) => a.chain + ':' + a.address)
        .sort(),
    ]),
  );
}

const capital = (t: string) => t.charAt(0).toUpperCase() + t.slice(1);

/** Every target failed: one line, with the reason of each chain (once when they share it). */
function AllFailedNotice({ failed, onRetry }: { failed: { chain: ChainId; failure: Failure }[]; onRetry: () => void }) {
  const reasons = [...new Set(failed.map((f) => f.failure.reason))];
  const first = failed.find((f) => f.failure.kind === 'offline') ?? failed[0];
  const raw = failed
    .filter((f) => f.failure.raw)
    .map((f) => chainName(f.chain) + ': ' + f.failure.raw)
    .join('; ');
  return (
    <div className="failure-notice" role="status" data-failure="all">
      <strong>Could not load any activity</strong> — {reasons.join(', ')}. {first && <Advice failure={first.failure} />}{' '}
      <button type="button" className="link-btn failure-retry" onClick={onRetry}>
        Retry
      </button>
      {raw && <span className="failure-raw mono">({raw})</span>}
    </div>
  );
}

export default function Activity() {
  const wallets = useStore((s) => s.wallets);
  const accounts = useStore((s) => s.accounts);
  const activeWalletId = useStore((s) => s.activeWalletId);
  const [entries, setEntries] = useState<ActivityEntry[]>([]);
  const [failed, setFailed] = useState<{ chain: ChainId; failure: Failure }[]>([]);
  const [allFailed, setAllFailed] = useState(false);
  const [firstLoad, setFirstLoad] = useState(true);
  const [retry, setRetry] = useState(0);
  const [filters, setFilters] = useState<ActivityFilters>(() => defaultFilters());
  const generation = useRef(0);

  const key = loadKey(wallets, accounts);
  useEffect(() => {
    const mine = ++generation.current;
    const current = () => generation.current === mine;
    const s = useStore.getState();
    const targets = targetsOf(s.wallets, s.accounts);
    if (targets.length === 0) {
      setEntries([]);
      setFailed([]);
      setAllFailed(false);
      setFirstLoad(false);
      return;
    }
    void (async () => {
      activityLog('info', 'load start env=' + currentNetworkEnv() + ' targets=' + targets.map((t) => targetText(t.chain, t.address)).join(' '));
      const all: ActivityEntry[] = [];
      const failedChains: { chain: ChainId; failure: Failure }[] = [];
      let failedTargets = 0;
      for (const t of targets) {
        try {
          all.push(...(await FETCHERS[t.chain](t.address, t.walletId)));
        } catch (error) {
          console.error('Failed to fetch activity for ' + t.chain + ':', error instanceof Error ? error.message : String(error));
          failedTargets++;
          if (!failedChains.some((f) => f.chain === t.chain)) failedChains.push({ chain: t.chain, failure: describeFailure(nodeOf(t.chain), error) });
        }
        if (!current()) return;
      }
      all.sort((a, b) => b.timestamp - a.timestamp);
      activityLog('info', 'load done — ' + all.length + ' total entries across all wallets (before date/type filters)');
      setEntries(all);
      setFailed(failedChains);
      setAllFailed(failedTargets === targets.length);
      setFirstLoad(false);
    })();
    return () => {
      // Leaving the screen or a newer load drops this one.
      if (generation.current === mine) generation.current++;
    };
  }, [key, retry]);

  const reload = () => {
    setFirstLoad(true);
    setRetry((n) => n + 1);
  };

  const shown = useMemo(() => filterActivity(entries, filters), [entries, filters]);

  const update = useCallback(
    (id: string, patch: Partial<ActivityEntry>) => setEntries((list) => list.map((e) => (e.id === id && e.chain === 'solana' ? { ...e, ...patch } : e))),
    [],
  );

  const exportCsv = () => {
    const blob = new Blob([activityCsv(shown)], { type: 'text/csv' });
    const url = URL.createObjectURL(blob);
    const name = csvFileName(activeWalletId ?? '');
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10_000);
    // The page hands the file to the window, which saves it in the user's downloads folder.
    toast(exportedText(name), 'info', 6000);
  };

  const toggle = <K extends 'chains' | 'types'>(field: K, value: ActivityFilters[K][number]) =>
    setFilters((f) => {
      const list = f[field] as string[];
      const next = list.includes(value) ? list.filter((v) => v !== value) : [...list, value];
      return { ...f, [field]: next };
    });

  if (!activeWalletId) {
    return (
      <div className="activity-screen stack">
        <h1 className="screen-title">Activity</h1>
        <p className="text-ink-300">No wallet selected</p>
      </div>
    );
  }

  return (
    <div className="activity-screen stack">
      <div className="row between">
        <h1 className="screen-title">Activity</h1>
        <button
          type="button"
          className="btn"
          disabled={entries.length === 0}
          title={entries.length === 0 ? 'Nothing loaded to export' : undefined}
          onClick={exportCsv}
        >
          Export CSV
        </button>
      </div>

      <section className="panel filters">
        <div className="filter-group">
          <span className="label">Chains</span>
          <div className="row gap wrap">
            {CHAINS.map((c) => (
              <button
                key={c}
                type="button"
                className={'toggle' + (filters.chains.includes(c) ? ' toggle-on' : '')}
                aria-pressed={filters.chains.includes(c)}
                onClick={() => toggle('chains', c)}
              >
                {CHAIN_NAMES[c]}
              </button>
            ))}
          </div>
        </div>
        <div className="filter-group">
          <span className="label">Date Range</span>
          <div className="row gap">
            <input
              type="date"
              className="input date-input"
              aria-label="from date"
              value={filters.from}
              onChange={(e) => setFilters((f) => ({ ...f, from: e.target.value }))}
            />
            <input
              type="date"
              className="input date-input"
              aria-label="to date"
              value={filters.to}
              onChange={(e) => setFilters((f) => ({ ...f, to: e.target.value }))}
            />
          </div>
        </div>
        <div className="filter-group filter-search">
          <label className="label" htmlFor="activity-search">
            Search (address / hash / memo)
          </label>
          <input
            id="activity-search"
            className="input date-input"
            placeholder="Search..."
            value={filters.search}
            onChange={(e) => setFilters((f) => ({ ...f, search: e.target.value }))}
          />
        </div>
        <div className="filter-group filter-types">
          <span className="label">Types</span>
          <div className="row gap wrap">
            {ACTIVITY_TYPES.map((t) => (
              <button
                key={t}
                type="button"
                className={'toggle' + (filters.types.includes(t) ? ' toggle-on' : '')}
                aria-pressed={filters.types.includes(t)}
                onClick={() => toggle('types', t as ActivityType)}
              >
                {t}
              </button>
            ))}
          </div>
        </div>
      </section>

      {!firstLoad && allFailed ? (
        <AllFailedNotice failed={failed} onRetry={reload} />
      ) : (
        !firstLoad &&
        failed.map(({ chain, failure }) => (
          <div key={chain} className="failure-notice" role="status" data-failure={failure.kind}>
            <strong>Could not load {chainName(chain)} history — showing the rest.</strong> {capital(failure.reason)}.{' '}
            <Advice failure={failure} />{' '}
            <button type="button" className="link-btn failure-retry" onClick={reload}>
              Retry
            </button>
            {failure.raw && <span className="failure-raw mono">({failure.raw})</span>}
          </div>
        ))
      )}

      {firstLoad ? (
        <p className="text-ink-300">Loading activity...</p>
      ) : shown.length === 0 ? (
        failed.length === 0 ? (
          <p className="text-ink-300">No transactions found</p>
        ) : allFailed ? null : (
          <p className="text-ink-300">No transactions found on the chains that answered</p>
        )
      ) : (
        <div className="table-wrap">
          <table className="activity-table">
            <thead>
              <tr>
                <th>Timestamp</th>
                <th>Chain</th>
                <th>Type</th>
                <th>Counterparty</th>
                <th>Amount</th>
                <th>Status</th>
                <th>Hash</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((e) => {
                const clickable = e.chain === 'solana' && !e.detailsLoaded;
                const link = explorerTxUrl(e.chain, e.hash);
                return (
                  <tr
                    key={e.chain + ':' + e.id + ':' + e.accountAddress}
                    className={clickable ? 'clickable' : undefined}
                    title={clickable ? 'Load details' : undefined}
                    onClick={clickable ? () => void loadSolanaTxDetails(e, update) : undefined}
                  >
                    <td className="when">{new Date(e.timestamp).toLocaleString()}</td>
                    <td>{e.chain.toUpperCase()}</td>
                    <td>{e.loadingDetail ? 'fetching detail...' : capital(e.type)}</td>
                    <td className="mono" title={e.counterparty}>
                      {counterpartyLabel(e)}
                    </td>
                    <td>{e.amount !== undefined ? formatAmount(e.amount, 6) + ' ' + (e.ticker ?? '') : '—'}</td>
                    <td>
                      <span className={'status status-' + e.status}>{e.status}</span>
                    </td>
                    <td>
                      {link ? (
                        <a className="hash-link" href={link} target="_blank" rel="noopener noreferrer" onClick={(ev) => ev.stopPropagation()}>
                          {shortenAddress(e.hash, 8, 6)}
                        </a>
                      ) : (
                        <span className="mono">{shortenAddress(e.hash, 8, 6)}</span>
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
