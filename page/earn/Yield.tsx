// The yield screen: liquid-staking yields on Solana (live where the pools answer), XRPL AMM pools
// with deposits, withdrawals and trust lines signed through the review dialog, and the TX
// delegation summary. Every money figure is in US dollars.
import { useCallback, useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { getAdapter } from '../chains/registry';
import type { AmmPool, TokenBalance, UnsignedTx } from '../chains/types';
import { PseProjection } from '../chains/prices/PseProjection';
import { resolveNativeUsdQuote, type NativeUsdQuote } from '../chains/prices/prices';
import { ReviewSignModal } from '../screens/ReviewSignModal';
import { DecentralizationBanner } from '../shell/DecentralizationBanner';
import { HoldToConfirm } from '../shell/HoldToConfirm';
import { Modal } from '../shell/Modal';
import { FailureNotice } from '../shell/FailureNotice';
import { describeFailure, formatAmount, formatFiat, formatPercent, nodeOf, shortenAddress, type Failure } from '../shell/format';
import { toast } from '../shell/toast';
import { sumDecimals } from '../state/decimal';
import { useStore } from '../state/store';
import type { Account } from '../state/store';
import {
  FALLBACK_LST_APYS,
  ILLUSTRATIVE,
  LST_EXCHANGE_RATES,
  WSOL_MINT,
  ammDepositRequest,
  ammWithdrawRequest,
  feeText,
  fetchLstApys,
  impermanentLoss,
  poolAmountText,
  type DepositMode,
  type LstApyRow,
  type WithdrawMode,
} from './yieldLogic';
import './earn.css';

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

function useFirstAccount(chain: string, walletId?: string | null): Account | null {
  const active = useStore((s) => s.activeWalletId);
  const accounts = useStore((s) => s.accounts);
  const id = walletId ?? active;
  return accounts.find((a) => a.walletId === id && a.chain === chain) ?? null;
}

// --- Solana -------------------------------------------------------------------------------------

function SolanaYieldTab() {
  const decentral = useStore((s) => s.settings.decentralizationMode);
  const navigate = useNavigate();
  const [rows, setRows] = useState<LstApyRow[]>(FALLBACK_LST_APYS);

  useEffect(() => {
    if (decentral) return;
    let gone = false;
    fetchLstApys().then(
      (live) => {
        if (gone || Object.keys(live).length === 0) return;
        setRows((old) => old.map((r) => live[r.mint] ?? r));
      },
      () => undefined,
    );
    return () => {
      gone = true;
    };
  }, [decentral]);

  if (decentral) return <DecentralizationBanner feature="LST APY comparison" providers="Jito, Marinade, Jupiter, Solblaze, Sanctum" />;
  const anyFallback = rows.some((r) => r.source === 'fallback');
  return (
    <div className="stack">
      <div className="panel pad stack">
        <h2 className="section-title">Top LST Comparison</h2>
        <div className="table-scroll">
          <table className="yield-table">
            <thead>
              <tr>
                <th>Symbol</th>
                <th>Name</th>
                <th>APY</th>
                <th>Exchange Rate</th>
                <th>7d Δ</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => {
                const fixed = LST_EXCHANGE_RATES[r.mint];
                return (
                  <tr key={r.mint} data-symbol={r.symbol}>
                    <td className="token-symbol">{r.symbol}</td>
                    <td>{fixed?.name}</td>
                    <td data-source={r.source}>
                      {formatPercent(r.apy)}
                      {r.source === 'fallback' && <span className="illustrative"> †</span>}
                    </td>
                    <td className="mono">{fixed?.exchangeRate.toFixed(4)}</td>
                    <td className={fixed && fixed.delta7d > 0 ? 'text-green' : 'text-red'}>{formatPercent(fixed?.delta7d)}</td>
                    <td>
                      <div className="row gap">
                        <button type="button" className="btn btn-small" onClick={() => navigate('/swap', { state: { fromMint: WSOL_MINT, toMint: r.mint } })}>
                          Mint
                        </button>
                        <button type="button" className="btn btn-small" onClick={() => navigate('/swap', { state: { fromMint: r.mint, toMint: WSOL_MINT } })}>
                          Unstake
                        </button>
                      </div>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        <div className="illustrative">Exchange Rate and 7d Δ: {ILLUSTRATIVE}</div>
        {anyFallback && <div className="illustrative">† {ILLUSTRATIVE}</div>}
      </div>
      <div className="yield-cards">
        {[
          ['Solayer endoAVS', 'Restake your JitoSOL or mSOL with Solayer to earn additional AVS rewards.', 'Restake'],
          ['Jito Restaking VRTs', "Participate in Jito's Validator Rewards through their restaking protocol.", 'Participate'],
        ].map(([title, text, button]) => (
          <div key={title} className="panel yield-card stack">
            <div className="row between">
              <strong>{title}</strong>
              <span className="badge badge-warn">Phase 5 — coming soon</span>
            </div>
            <div className="small text-ink-300">{text}</div>
            <div>
              <button type="button" className="btn btn-small" disabled>
                {button}
              </button>
            </div>
          </div>
        ))}
      </div>
      <div className="panel pad stack">
        <h2 className="section-title">Yield Stack</h2>
        {(
          [
            ['SOL Base', '4.0%', 100, 'Low'],
            ['JitoSOL + MEV', '+0.2%', 2.5, 'Medium'],
            ['Restaking (AVS)', '+0.5%', 6.25, 'High'],
          ] as const
        ).map(([name, figure, bar, risk]) => (
          <div key={name} className="stack">
            <div className="row between small">
              <span>{name}</span>
              <span className="mono">{figure}</span>
            </div>
            <div className="bar">
              <span style={{ width: `${bar}%` }} />
            </div>
            <div className="small text-ink-300">Risk: {risk}</div>
          </div>
        ))}
        <div className="row between">
          <strong>Compounded Yield</strong>
          <strong className="mono">~4.7%</strong>
        </div>
        <div className="illustrative">{ILLUSTRATIVE}</div>
      </div>
    </div>
  );
}

// --- XRPL ---------------------------------------------------------------------------------------

const DEPOSIT_MODES: [DepositMode, string][] = [
  ['two-asset', 'Two-asset (deposit both)'],
  ['single', 'Single-asset (deposit one)'],
  ['lp-out', 'Buy LP tokens (specify LP out)'],
];
const WITHDRAW_MODES: [WithdrawMode, string][] = [
  ['lp-burn', 'Burn LP tokens (pro-rata both assets)'],
  ['single', 'Single-asset withdraw'],
  ['two-asset', 'Two-asset withdraw (specify both)'],
  ['one-asset-lp', 'Single-asset, capped by LP burn'],
];

function AmmPoolModal({ pool, account, onClose, onSigned }: { pool: AmmPool | null; account: Account | null; onClose: () => void; onSigned: () => void }) {
  const [tab, setTab] = useState<'deposit' | 'withdraw'>('deposit');
  const [depositMode, setDepositMode] = useState<DepositMode>('two-asset');
  const [withdrawMode, setWithdrawMode] = useState<WithdrawMode>('lp-burn');
  const [fields, setFields] = useState({ amount: '', amount2: '', lp: '' });
  const [error, setError] = useState<string | null>(null);
  const [building, setBuilding] = useState(false);
  const [tx, setTx] = useState<UnsignedTx | null>(null);

  const reset = () => {
    setTab('deposit');
    setDepositMode('two-asset');
    setWithdrawMode('lp-burn');
    setFields({ amount: '', amount2: '', lp: '' });
    setError(null);
    setTx(null);
  };
  const close = () => {
    reset();
    onClose();
  };
  if (!pool) return null;
  const mode = tab === 'deposit' ? depositMode : withdrawMode;
  const c1 = pool.asset1.currency;
  const c2 = pool.asset2.currency;
  const set = (k: keyof typeof fields) => (e: { target: { value: string } }) => setFields((f) => ({ ...f, [k]: e.target.value }));
  const input = (k: keyof typeof fields, label: string) => (
    <label className="field" key={k + label}>
      <span className="label">{label}</span>
      <input className="input" type="text" inputMode="decimal" placeholder="0.00" value={fields[k]} onChange={set(k)} />
    </label>
  );
  const inputs =
    mode === 'two-asset'
      ? [input('amount', c1), input('amount2', c2)]
      : mode === 'single'
        ? [input('amount', c1)]
        : mode === 'lp-out'
          ? [input('lp', 'LP tokens to mint')]
          : mode === 'lp-burn'
            ? [input('lp', 'LP tokens to burn')]
            : [input('amount', c1), input('lp', 'LP tokens to burn (cap)')];

  const onContinue = async () => {
    if (!account) return;
    const adapter = getAdapter('xrpl')!;
    const request = tab === 'deposit' ? ammDepositRequest(account, pool, depositMode, fields) : ammWithdrawRequest(account, pool, withdrawMode, fields);
    if (typeof request === 'string') {
      setError(request);
      return;
    }
    const build = tab === 'deposit' ? adapter.buildAmmDeposit : adapter.buildAmmWithdraw;
    if (!build) {
      setError(tab === 'deposit' ? 'AMM deposit not available' : 'AMM withdraw not available');
      return;
    }
    setBuilding(true);
    setError(null);
    try {
      setTx(await build(request as never));
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBuilding(false);
    }
  };

  return (
    <>
      <Modal open={tx === null} onClose={close} title={`AMM ${c1} / ${c2}`}>
        <div className="stack">
          <div className="row gap" role="tablist">
            {(['deposit', 'withdraw'] as const).map((t) => (
              <button
                key={t}
                type="button"
                role="tab"
                aria-selected={tab === t}
                className={'btn btn-small' + (tab === t ? ' btn-primary' : '')}
                onClick={() => {
                  setTab(t);
                  setFields({ amount: '', amount2: '', lp: '' });
                  setError(null);
                }}
              >
                {t === 'deposit' ? 'Deposit' : 'Withdraw'}
              </button>
            ))}
          </div>
          <dl className="facts panel-raised pad small">
            <dt>Pool</dt>
            <dd className="mono">{pool.poolAddress.slice(0, 12)}…</dd>
            <dt>Trading fee</dt>
            <dd>{feeText(pool.tradingFeeBps)}</dd>
            <dt>{c1} in pool</dt>
            <dd className="mono">{poolAmountText(c1, pool.asset1.amount)}</dd>
            <dt>{c2} in pool</dt>
            <dd className="mono">{poolAmountText(c2, pool.asset2.amount)}</dd>
          </dl>
          <label className="field">
            <span className="label">Mode</span>
            <select
              className="input"
              value={mode}
              onChange={(e) => {
                if (tab === 'deposit') setDepositMode(e.target.value as DepositMode);
                else setWithdrawMode(e.target.value as WithdrawMode);
                setFields({ amount: '', amount2: '', lp: '' });
              }}
            >
              {(tab === 'deposit' ? DEPOSIT_MODES : WITHDRAW_MODES).map(([id, label]) => (
                <option key={id} value={id}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          {inputs}
          <div className="text-amber small">
            ⚠ AMM positions are subject to <em>impermanent loss</em>: if the asset prices diverge after deposit, your USD value can fall vs. simply holding
            the assets. Each new IOU trustline costs 0.2 XRP in reserve.
          </div>
          {error && (
            <div className="error-box" role="alert">
              {error}
            </div>
          )}
          <div className="row gap">
            <button type="button" className="btn" onClick={close}>
              cancel
            </button>
            <button type="button" className="btn btn-primary" disabled={building} onClick={() => void onContinue()}>
              {building ? 'building…' : 'continue'}
            </button>
          </div>
        </div>
      </Modal>
      <ReviewSignModal
        open={tx !== null}
        onClose={() => setTx(null)}
        tx={tx}
        adapter={getAdapter('xrpl') ?? null}
        signerAccountId={account?.id ?? null}
        onSigned={(hash, signed) => {
          if (signed !== tx) return;
          toast(`broadcast — ${String(hash).slice(0, 12)}…`, 'info');
          reset();
          onClose();
          onSigned();
        }}
      />
    </>
  );
}

export function ImpermanentLossSimulator() {
  const [p0, setP0] = useState(1);
  const [p1, setP1] = useState(1.5);
  const [v, setV] = useState(1000);
  const { held, pool, il } = impermanentLoss(p0, p1, v);
  const change = (x: number) => (((x - v) / v) * 100).toFixed(2) + '% change';
  const ilClass = il < -0.05 ? 'text-red' : il < 0 ? 'text-amber' : 'text-green';
  const slider = (label: string, value: number, set: (n: number) => void, min: number, max: number, step: number, shown: string, ends: [string, string]) => (
    <label className="field">
      <span className="label">
        {label}: <span className="mono nowrap">{shown}</span>
      </span>
      <input type="range" min={min} max={max} step={step} value={value} aria-label={label} onChange={(e) => set(Number(e.target.value))} />
      <span className="row between small text-ink-300">
        <span>{ends[0]}</span>
        <span>{ends[1]}</span>
      </span>
    </label>
  );
  return (
    <div className="panel pad stack" data-testid="il-simulator">
      <h2 className="section-title">Impermanent Loss Simulator</h2>
      <div className="small text-ink-300">Model the impact of price divergence on your AMM liquidity position.</div>
      <div className="il-grid">
        {slider('Initial Price Ratio (Asset2/Asset1)', p0, setP0, 0.1, 5, 0.05, p0.toFixed(2), ['0.1', '5.0'])}
        {slider('Final Price Ratio (Asset2/Asset1)', p1, setP1, 0.1, 5, 0.05, p1.toFixed(2), ['0.1', '5.0'])}
        {slider('Initial LP Value (USD)', v, setV, 100, 100_000, 100, '$' + formatAmount(v, 0), ['$100', '$100,000'])}
      </div>
      <div className="yield-cards">
        <div className="panel-raised yield-card" data-testid="il-held">
          <div className="label">HODL Value</div>
          <div className="mono">${formatAmount(held, 2)}</div>
          <div className="small text-ink-300">{change(held)}</div>
        </div>
        <div className="panel-raised yield-card" data-testid="il-pool">
          <div className="label">AMM LP Value</div>
          <div className="mono">${formatAmount(pool, 2)}</div>
          <div className="small text-ink-300">{change(pool)}</div>
        </div>
        <div className="panel-raised yield-card" data-testid="il-loss">
          <div className="label">Impermanent Loss</div>
          <div className={'mono ' + ilClass}>{formatPercent(il)}</div>
          <div className={'small ' + ilClass}>${formatAmount(pool - held, 2)}</div>
        </div>
      </div>
      <div className="small text-ink-300">AMM trading fees are NOT included; IL only measures price-divergence loss vs HODL.</div>
    </div>
  );
}

function TrustlinesPanel({ walletId }: { walletId?: string }) {
  const account = useFirstAccount('xrpl', walletId);
  const [lines, setLines] = useState<TokenBalance[]>([]);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [adding, setAdding] = useState(false);
  const [issuer, setIssuer] = useState('');
  const [currency, setCurrency] = useState('');
  const [limit, setLimit] = useState('1000000000');
  const [removing, setRemoving] = useState<TokenBalance | null>(null);
  const [tx, setTx] = useState<UnsignedTx | null>(null);

  const load = useCallback(
    async (quiet = false) => {
      if (!account) return;
      if (!quiet) setLoading(true);
      try {
        // The adapter module is loaded by the registry already; empty lines are listed too.
        const { getTrustLines } = await import('../chains/xrpl/adapter');
        setLines(await getTrustLines(account.address));
        setFailure(null);
      } catch (e) {
        // Said in place of the list: a failed read is not "No trustlines found."
        if (!quiet) setFailure(describeFailure(nodeOf('xrpl'), e));
      } finally {
        if (!quiet) setLoading(false);
      }
    },
    [account],
  );
  useEffect(() => {
    void load();
  }, [load]);

  const resetAdd = () => {
    setIssuer('');
    setCurrency('');
    setLimit('1000000000');
  };

  const build = async (lineIssuer: string, lineCurrency: string, lineLimit: string): Promise<boolean> => {
    const adapter = getAdapter('xrpl')!;
    if (!account) return false;
    if (!adapter.buildTrustSet) {
      toast('TrustSet not implemented', 'error');
      return false;
    }
    if (!lineIssuer.trim() || !lineCurrency.trim()) {
      toast('issuer and currency required', 'error');
      return false;
    }
    try {
      setTx(await adapter.buildTrustSet({ from: account, issuer: lineIssuer.trim(), currency: lineCurrency.trim(), limit: lineLimit.trim() || '1000000000' }));
      return true;
    } catch (e) {
      toast('build failed: ' + messageOf(e), 'error');
      return false;
    }
  };

  const nameOf = (l: TokenBalance) => l.symbol || l.id.split('.')[1] || 'Unknown';

  return (
    <div className="panel pad stack">
      <div className="row between">
        <h2 className="section-title">Trustlines</h2>
        <button type="button" className="btn btn-small" disabled={!account} onClick={() => setAdding(true)}>
          Add Trustline
        </button>
      </div>
      <div className="small text-ink-300">Each trustline reserves 0.2 XRP. The reserve is returned when the line is removed.</div>
      {loading && <div className="small text-ink-300">Loading trustlines...</div>}
      {!loading && failure && <FailureNotice what="trust lines" failure={failure} onRetry={() => void load()} />}
      {!loading && !failure && lines.length === 0 && <div className="small text-ink-300">No trustlines found.</div>}
      {!failure && lines.map((l) => {
        const lineIssuer = l.id.split('.')[0] ?? '';
        return (
          <div key={l.id} className="panel-raised pool-row row between wrap gap" data-trustline={l.id}>
            <div className="stack">
              <strong>{nameOf(l)}</strong>
              <span className="small text-ink-300 mono">Issuer: {shortenAddress(lineIssuer, 8, 4)}</span>
              <span className="small">Balance: {l.amount}</span>
            </div>
            <button type="button" className="btn btn-small" onClick={() => setRemoving(l)}>
              Remove
            </button>
          </div>
        );
      })}

      <Modal
        open={adding}
        onClose={() => {
          setAdding(false);
          resetAdd();
        }}
        title="Add Trustline"
      >
        <div className="stack">
          <label className="field">
            <span className="label">Issuer Address</span>
            <input className="input mono" placeholder="rN7n7otQDd6FczFgLdlqtyMVrn3Rqx..." value={issuer} onChange={(e) => setIssuer(e.target.value)} />
            <span className="field-note">Must start with 'r' and be a valid XRPL address.</span>
          </label>
          <label className="field">
            <span className="label">Currency Code</span>
            <input className="input mono" placeholder="USD or 40-char hex" value={currency} onChange={(e) => setCurrency(e.target.value)} />
            <span className="field-note">3-letter ISO code (e.g., USD) or 40-character hex.</span>
          </label>
          <label className="field">
            <span className="label">Trust Limit</span>
            <input className="input mono" type="text" value={limit} onChange={(e) => setLimit(e.target.value)} />
            <span className="field-note">Maximum amount you're willing to hold. Default: 1 billion.</span>
          </label>
          <div className="text-amber small">This will reserve 0.2 XRP. Make sure you trust the issuer.</div>
          <HoldToConfirm
            label="Add Trustline"
            variant="danger"
            disabled={!issuer.trim() || !currency.trim()}
            onConfirm={() =>
              void build(issuer, currency, limit).then((ok) => {
                if (!ok) return;
                resetAdd();
                setAdding(false);
              })
            }
          />
        </div>
      </Modal>

      <Modal open={removing !== null} onClose={() => setRemoving(null)} title="Remove Trustline">
        {removing && (
          <div className="stack">
            <div>
              Remove trustline for <strong>{nameOf(removing)}</strong>?
            </div>
            <div className="small text-ink-300">Removing a trustline will return 0.2 XRP to your account. You must set the balance to zero before removal.</div>
            <div className="small text-amber">This action cannot be undone.</div>
            <HoldToConfirm
              label="Remove"
              variant="danger"
              onConfirm={() => {
                const dot = removing.id.indexOf('.');
                const lineIssuer = dot > 0 ? removing.id.slice(0, dot) : '';
                const lineCurrency = dot > 0 ? removing.id.slice(dot + 1) : '';
                if (!lineIssuer || !lineCurrency) {
                  toast('Invalid trustline id', 'error');
                  return;
                }
                void build(lineIssuer, lineCurrency, '0').then((ok) => {
                  if (ok) setRemoving(null);
                });
              }}
            />
          </div>
        )}
      </Modal>

      <ReviewSignModal
        open={tx !== null}
        onClose={() => setTx(null)}
        tx={tx}
        adapter={getAdapter('xrpl') ?? null}
        signerAccountId={account?.id ?? null}
        onSigned={(hash, signed) => {
          if (signed !== tx) return;
          toast(`TrustSet broadcast — ${String(hash).slice(0, 12)}…`, 'info');
          setTx(null);
          setTimeout(() => void load(true), 4000);
        }}
      />
    </div>
  );
}

function AmmPoolsPanel() {
  const account = useFirstAccount('xrpl');
  const [pools, setPools] = useState<AmmPool[]>([]);
  const [loading, setLoading] = useState(true);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [open, setOpen] = useState<AmmPool | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    setFailure(null);
    try {
      setPools((await getAdapter('xrpl')!.getAmmPools?.()) ?? []);
    } catch (e) {
      console.warn('[yield] AMM pools failed to load:', messageOf(e));
      setPools([]);
      setFailure(describeFailure(nodeOf('xrpl'), e));
    } finally {
      setLoading(false);
    }
  }, []);
  useEffect(() => {
    void load();
  }, [load]);

  return (
    <div className="stack">
      <div className="panel pad stack">
        <h2 className="section-title">AMM Pools</h2>
        <div className="small text-ink-300">Earn fees by providing liquidity to XRPL AMM pools.</div>
        {loading && <div className="small text-ink-300">Loading pools...</div>}
        {!loading && failure && <FailureNotice what="AMM pools" failure={failure} onRetry={() => void load()} />}
        {!loading && !failure && pools.length === 0 && (
          <div className="small text-ink-300">No AMM pools found on this network. The IL simulator below works for any pool.</div>
        )}
        {!loading &&
          pools.map((p) => (
            <div key={p.poolAddress} className="panel-raised pool-row row between wrap gap" data-pool={p.poolAddress}>
              <div className="stack">
                <strong>
                  {p.asset1.currency} / {p.asset2.currency}
                </strong>
                <span className="small text-ink-300 mono">Pool: {shortenAddress(p.poolAddress, 8, 4)}</span>
                <span className="small">Fee: {feeText(p.tradingFeeBps)}</span>
              </div>
              <button type="button" className="btn btn-small btn-primary" disabled={!account} onClick={() => setOpen(p)}>
                Provide Liquidity
              </button>
            </div>
          ))}
      </div>
      <ImpermanentLossSimulator />
      <TrustlinesPanel />
      <AmmPoolModal pool={open} account={account} onClose={() => setOpen(null)} onSigned={() => void load()} />
    </div>
  );
}

// --- TX -----------------------------------------------------------------------------------------

function TxYieldTab() {
  const account = useFirstAccount('tx');
  const override = useStore((s) => s.settings.priceOverrides?.tx);
  // A duress session asks no market service: its built-in prices are not marked, as a normal session's are not.
  const duress = useStore((s) => s.vault.duressActive);
  const navigate = useNavigate();
  const [loading, setLoading] = useState(false);
  const [summary, setSummary] = useState({ delegated: '0', pending: '0', validators: 0 });
  // A failed read is said, and carries no "live" badge: its figures are not zeros.
  const [failure, setFailure] = useState<Failure | null>(null);
  const [retry, setRetry] = useState(0);
  const [price, setPrice] = useState<NativeUsdQuote | null>(null);

  useEffect(() => {
    if (!account) return;
    let gone = false;
    setLoading(true);
    setFailure(null);
    getAdapter('tx')!
      .getStakingPositions(account.address)
      .then(
        (positions) => {
          if (gone) return;
          setSummary({
            delegated: sumDecimals(positions.map((p) => p.delegated), 6),
            pending: sumDecimals(positions.map((p) => p.pendingRewards.find((r) => r.stream === 'base')?.amount ?? '0'), 6),
            validators: positions.length,
          });
        },
        (e) => {
          if (gone) return;
          setSummary({ delegated: '0', pending: '0', validators: 0 });
          setFailure(describeFailure(nodeOf('tx'), e));
        },
      )
      .finally(() => {
        if (!gone) setLoading(false);
      });
    return () => {
      gone = true;
    };
  }, [account, retry]);

  useEffect(() => {
    if (typeof override === 'number' && override > 0) {
      setPrice({ usd: override, source: 'override' });
      return;
    }
    let gone = false;
    resolveNativeUsdQuote('tx').then(
      (p) => !gone && setPrice(p),
      () => undefined,
    );
    return () => {
      gone = true;
    };
  }, [override]);

  const delegated = failure ? 0 : Number(summary.delegated);
  const pending = Number(summary.pending);
  const fallbackPrice = price?.source === 'fallback' && !duress;
  const usd = (amount: number) =>
    amount !== 0 && price?.usd ? ` (${formatFiat(amount * price.usd, 'USD')}${fallbackPrice ? ', fallback price' : ''})` : '';
  const loaded = !!account && !loading && !failure;
  const trim = (t: string) => t.replace(/\.?0+$/, '') || '0';
  return (
    <div className="stack">
      <h2 className="section-title">TX Yield</h2>
      <div className="small text-ink-300">
        TX yield rides on the standard Cosmos delegation primitive — there is no separate LST or restaking product on TX. Two reward streams accrue to
        delegators: <strong>native staking rewards</strong> (claimable) and <strong>Proof of Support Emissions (PSE)</strong> (auto-deposited monthly per the
        84-month vesting schedule).
      </div>
      <div className="yield-cards">
        <div className="panel yield-card stack">
          <div className="row between">
            <strong>Native Staking</strong>
            {loaded && <span className="badge badge-ok">live</span>}
          </div>
          {!account && <div className="small text-ink-300">No TX account on the active wallet.</div>}
          {account && loading && <div className="small text-ink-300">Loading…</div>}
          {account && !loading && failure && (
            <FailureNotice what="TX staking positions" failure={failure} onRetry={() => setRetry((n) => n + 1)} />
          )}
          {loaded && (
            <dl className="facts small">
              <dt>Delegated</dt>
              <dd>
                {trim(summary.delegated)} TX{usd(delegated)}
              </dd>
              <dt>Validators</dt>
              <dd>{summary.validators}</dd>
              <dt>Pending base rewards</dt>
              <dd>
                {trim(summary.pending)} TX{usd(pending)}
              </dd>
            </dl>
          )}
          <div>
            <button type="button" className="btn btn-small" disabled={!account} onClick={() => navigate('/staking')}>
              {failure ? 'Open staking →' : delegated > 0 ? 'Manage staking →' : 'Stake TX →'}
            </button>
          </div>
        </div>
        <div className="panel yield-card stack">
          <div className="row between">
            <strong>PSE Emissions</strong>
            {loaded && <span className="badge badge-ok">live</span>}
          </div>
          <div className="small text-ink-300">
            40% of monthly emissions distributed to active delegators across an 84-month vesting schedule. Auto-deposits to your stake position — no claim
            button.
          </div>
          {failure ? (
            <div className="small text-ink-300">Your projection shows once your TX positions load.</div>
          ) : delegated > 0 ? (
            <PseProjection variant="card" totalDelegatedTx={delegated} txUsdPrice={price?.usd ?? null} priceIsFallback={fallbackPrice} />
          ) : loaded || !account ? (
            <div className="small text-ink-300">Delegate any amount of TX to start accruing PSE.</div>
          ) : null}
        </div>
      </div>
      {delegated > 0 && <PseProjection totalDelegatedTx={delegated} txUsdPrice={price?.usd ?? null} priceIsFallback={fallbackPrice} />}
      <div className="panel pad stack">
        <strong>Coreum DEX yield</strong>
        <div className="small text-ink-300">
          Active market-making on the on-chain orderbook (place + cancel limit orders, earn the spread) is a future addition. Not currently implemented.
        </div>
      </div>
    </div>
  );
}

export default function Yield() {
  const [tab, setTab] = useState<'solana' | 'xrpl' | 'tx'>('solana');
  return (
    <div className="screen yield-screen stack">
      <h1 className="screen-title">Yield</h1>
      <div className="row gap" role="tablist">
        {(
          [
            ['solana', 'Solana'],
            ['xrpl', 'XRPL'],
            ['tx', 'TX'],
          ] as const
        ).map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} className={'btn' + (tab === id ? ' btn-primary' : '')} onClick={() => setTab(id)}>
            {label}
          </button>
        ))}
      </div>
      {tab === 'solana' && <SolanaYieldTab />}
      {tab === 'xrpl' && <AmmPoolsPanel />}
      {tab === 'tx' && <TxYieldTab />}
    </div>
  );
}
