// The swap screen: a quote from the aggregator while the user types, then the aggregator's ready
// transaction for the selected Solana account, reviewed instruction by instruction and signed in
// the review dialog.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { VersionedTransaction, type MessageV0 } from '@solana/web3.js';
import { getAdapter } from '../chains/registry';
import { solText } from '../chains/solana/fee';
import { versionedFee } from '../chains/solana/review';
import type { JupiterSwapPayload, UnsignedTx } from '../chains/types';
import { ReviewSignModal } from '../screens/ReviewSignModal';
import { DecentralizationBanner } from '../shell/DecentralizationBanner';
import { Modal } from '../shell/Modal';
import { formatFiat, shortenAddress } from '../shell/format';
import { FailureText, plainFailure } from '../shell/nodeFailure';
import { toast } from '../shell/toast';
import { bytesToHex } from '../state/common';
import { useStore } from '../state/store';
import {
  PRIORITY_LEVELS,
  QUOTE_DEBOUNCE_MS,
  QUOTE_TTL_MS,
  SLIPPAGE_PRESETS,
  STALE_MS,
  WSOL_MINT,
  atomicToText,
  fetchQuote,
  fetchSwapTransaction,
  hopsText,
  maxAmount,
  pickerTokens,
  quoteDepartures,
  slippageBps,
  swapAtomicAmount,
  verifiedSwapTokens,
  type PriorityLevel,
  type Quote,
  type SwapToken,
} from './swapLogic';
import './earn.css';

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback);

/**
 * MEV protection makes the aggregator add a tip transfer to a stranger, which the review refuses:
 * the switch stays off and requests go without it.
 */
export const MEV_NOTE = 'MEV protection is not supported in this build';

function TokenPicker({
  open,
  onClose,
  onSelect,
  walletId,
  excludeMint,
}: {
  open: boolean;
  onClose: () => void;
  onSelect: (t: SwapToken) => void;
  walletId: string | null;
  excludeMint?: string;
}) {
  const [tab, setTab] = useState<'verified' | 'followed' | 'all'>('verified');
  const [search, setSearch] = useState('');
  const list = open ? pickerTokens(tab, walletId, excludeMint, search) : [];
  return (
    <Modal open={open} onClose={onClose} title="Select token">
      <div className="stack">
        <input className="input" placeholder="Search symbol or mint…" value={search} onChange={(e) => setSearch(e.target.value)} autoFocus />
        <div className="row gap" role="tablist">
          {(['verified', 'followed', 'all'] as const).map((t) => (
            <button key={t} type="button" role="tab" aria-selected={tab === t} className={'btn btn-small' + (tab === t ? ' btn-primary' : '')} onClick={() => setTab(t)}>
              {t[0].toUpperCase() + t.slice(1)}
            </button>
          ))}
        </div>
        <div className="token-list stack">
          {list.length === 0 && <div className="text-ink-300 small">No tokens found</div>}
          {list.map((t) => (
            <button
              key={t.mint}
              type="button"
              className="token-row"
              onClick={() => {
                onSelect(t);
                onClose();
              }}
            >
              <span className="token-symbol">{t.symbol}</span>
              <span className="mono small text-ink-300">{shortenAddress(t.mint)}</span>
              {t.verified && <span className="badge badge-ok">verified</span>}
            </button>
          ))}
        </div>
      </div>
    </Modal>
  );
}

interface NavState {
  fromMint?: string;
  toMint?: string;
}

/** A quote with what it was asked for: it stands for the user's inputs only while they are the same. */
interface ShownQuote {
  key: string;
  quote: Quote;
  fetchedAt: number;
}

/** The balance beside the From panel: being read, read, or failed with its text. */
type BalanceState = { state: 'reading' } | { state: 'read'; value: string } | { state: 'failed'; error: string };

const quoteKey = (from: string, to: string, atomic: string, bps: number) => `${from}:${to}:${atomic}:${bps}`;

export default function Swap() {
  const location = useLocation();
  const navigate = useNavigate();
  const nav = useRef((location.state ?? {}) as NavState);
  const decentral = useStore((s) => s.settings.decentralizationMode);
  const walletId = useStore((s) => s.activeWalletId);
  const allAccounts = useStore((s) => s.accounts);
  const accounts = useMemo(() => allAccounts.filter((a) => a.walletId === walletId && a.chain === 'solana'), [allAccounts, walletId]);

  const verified = useMemo(() => verifiedSwapTokens(), []);
  const preset = (mint?: string) => verified.find((t) => t.mint === mint) ?? null;
  const [chainTab, setChainTab] = useState<'solana' | 'xrpl' | 'coreum'>('solana');
  const [accountId, setAccountId] = useState<string | null>(null);
  const account = accounts.find((a) => a.id === accountId) ?? accounts[0] ?? null;
  const [from, setFrom] = useState<SwapToken | null>(() => preset(nav.current.fromMint));
  const [to, setTo] = useState<SwapToken | null>(() => preset(nav.current.toMint));
  const [amount, setAmount] = useState('');
  const [output, setOutput] = useState('');
  const [customSlippage, setCustomSlippage] = useState('');
  const [presetSlippage, setPresetSlippage] = useState<string>('0.5');
  const [priority, setPriority] = useState<PriorityLevel>('medium');
  // The quote request of the current inputs, and the preparation after Continue: each its own
  // busy state, so that no answer of an earlier request can leave either one on.
  const [quoting, setQuoting] = useState(false);
  const [preparing, setPreparing] = useState(false);
  const [shown, setShown] = useState<ShownQuote | null>(null);
  // What went wrong with the quote; a request that failed can be asked again.
  const [quoteError, setQuoteError] = useState<{ text: string; retry: boolean } | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [quoteRetry, setQuoteRetry] = useState(0);
  const [picker, setPicker] = useState<'from' | 'to' | null>(null);
  const [review, setReview] = useState<UnsignedTx<JupiterSwapPayload> | null>(null);
  const [balance, setBalance] = useState<BalanceState | null>(null);
  const [balanceRetry, setBalanceRetry] = useState(0);
  const [prices, setPrices] = useState<Record<string, number | null>>({});
  const cache = useRef(new Map<string, { response: Quote; fetchedAt: number }>());
  const generation = useRef(0);
  const busy = quoting || preparing;

  useEffect(() => {
    // The preselection is consumed once: a reload does not repeat it.
    if (location.state) navigate(location.pathname, { replace: true, state: null });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const slippageText = customSlippage !== '' ? customSlippage : presetSlippage;
  const bps = slippageBps(slippageText);
  const check = from ? swapAtomicAmount(amount, from.decimals) : null;
  const currentKey = from && to && check && 'atomic' in check && bps !== null ? quoteKey(from.mint, to.mint, check.atomic, bps) : null;
  // The quote shown stands for the inputs only while they are the ones it was asked for.
  const quote = shown && shown.key === currentKey ? shown.quote : null;
  const quoteAt = quote ? shown!.fetchedAt : null;

  // The shown quote: 300 ms after the last change; cached answers younger than 12 s are reused.
  useEffect(() => {
    const mine = ++generation.current;
    // From this change on, an earlier request's answer is stale: its busy state ends here.
    setQuoting(false);
    setNotice(null);
    const timer = setTimeout(() => {
      void (async () => {
        if (!from || !to || decentral || check === null) {
          setShown(null);
          setQuoteError(null);
          setOutput('');
          return;
        }
        if ('error' in check || bps === null) {
          setShown(null);
          setOutput('');
          setQuoteError({ text: 'error' in check ? check.error : 'Invalid slippage', retry: false });
          return;
        }
        const key = quoteKey(from.mint, to.mint, check.atomic, bps);
        const hit = cache.current.get(key);
        if (hit && Date.now() - hit.fetchedAt < QUOTE_TTL_MS) {
          setShown({ key, quote: hit.response, fetchedAt: hit.fetchedAt });
          setQuoteError(null);
          setOutput(atomicToText(String(hit.response.outAmount), to.decimals));
          return;
        }
        setQuoting(true);
        setQuoteError(null);
        try {
          const response = await fetchQuote({ inputMint: from.mint, outputMint: to.mint, amount: check.atomic, slippageBps: bps }, (status) => `Quote failed: ${status}`);
          if (mine !== generation.current) return;
          const now = Date.now();
          cache.current.set(key, { response, fetchedAt: now });
          setShown({ key, quote: response, fetchedAt: now });
          setOutput(atomicToText(String(response.outAmount), to.decimals));
        } catch (e) {
          if (mine !== generation.current) return;
          setQuoteError({ text: messageOf(e, 'Quote fetch failed'), retry: true });
          setShown(null);
          setOutput('');
        } finally {
          if (mine === generation.current) setQuoting(false);
        }
      })();
    }, QUOTE_DEBOUNCE_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [from?.mint, to?.mint, amount, slippageText, decentral, quoteRetry]);

  // Redraw once the quote turns stale, so the mark shows without waiting for another change.
  const [, redraw] = useState(0);
  useEffect(() => {
    if (quoteAt === null) return;
    const timer = setTimeout(() => redraw((n) => n + 1), Math.max(0, quoteAt + STALE_MS + 50 - Date.now()));
    return () => clearTimeout(timer);
  }, [quoteAt]);

  // The balance of the from token on the selected account (SOL itself for wrapped SOL). The
  // adapter's reads are time-limited; a failure is shown and can be read again.
  useEffect(() => {
    setBalance(null);
    if (!from || !account || decentral) return;
    let gone = false;
    setBalance({ state: 'reading' });
    const adapter = getAdapter('solana')!;
    const read =
      from.mint === WSOL_MINT
        ? adapter.getBalance(account.address).then((b) => b.available)
        : adapter.getTokenBalances(account.address, [from.mint]).then((list) => list.find((t) => t.id === from.mint)?.amount ?? '0');
    read.then(
      (value) => {
        if (!gone) setBalance({ state: 'read', value });
      },
      (e) => {
        if (!gone) setBalance({ state: 'failed', error: messageOf(e, 'Balance could not be read') });
      },
    );
    return () => {
      gone = true;
    };
  }, [from?.mint, account?.address, decentral, balanceRetry]);

  // USD prices of the two tokens from the adapter's price lookup, when it knows them.
  useEffect(() => {
    const mints = [from?.mint, to?.mint].filter((m): m is string => !!m && !(m in prices));
    if (mints.length === 0 || decentral) return;
    let gone = false;
    import('../chains/solana/adapter')
      .then((m) => m.fetchSolanaTokenPrices(mints))
      .then(
        (answer) => {
          if (gone) return;
          const next: Record<string, number | null> = {};
          for (const m of mints) {
            const p = answer.data?.[m]?.usdPrice;
            next[m] = typeof p === 'number' && Number.isFinite(p) ? p : null;
          }
          setPrices((old) => ({ ...old, ...next }));
        },
        () => undefined,
      );
    return () => {
      gone = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [from?.mint, to?.mint, decentral]);

  const usd = (token: SwapToken | null, text: string) => {
    const price = token ? prices[token.mint] : null;
    const n = Number(text);
    if (!token || text === '' || !(n > 0) || price === null || price === undefined) return '—';
    return formatFiat(n * price, 'USD');
  };

  const onContinue = async () => {
    if (!quote || !account || !from || !to || check === null || 'error' in check || bps === null) return;
    const key = currentKey!;
    const ask = { inputMint: from.mint, outputMint: to.mint, amount: check.atomic, slippageBps: bps };
    setPreparing(true);
    setNotice(null);
    try {
      let fresh: Quote;
      try {
        fresh = await fetchQuote(ask, () => 'Failed to refresh quote');
      } catch (e) {
        throw new Error(messageOf(e, 'Failed to refresh quote'));
      }
      // Only a quote for exactly what was asked, at no worse a floor than the one shown, goes on.
      const departures = quoteDepartures(fresh, ask, quote);
      if (departures.length > 0) {
        const floorOnly = departures.length === 1 && departures[0] === 'minimum received';
        if (floorOnly) {
          const now = Date.now();
          cache.current.set(key, { response: fresh, fetchedAt: now });
          setShown({ key, quote: fresh, fetchedAt: now });
          setOutput(atomicToText(String(fresh.outAmount), to.decimals));
          setNotice(
            `The new quote pays less: minimum received ${atomicToText(String(quote.otherAmountThreshold), to.decimals)} → ` +
              `${atomicToText(String(fresh.otherAmountThreshold), to.decimals)} ${to.symbol}. Nothing was signed — check the new figures and press Continue again.`,
          );
        } else {
          setNotice(`The refreshed quote does not match your swap (${departures.join(', ')}). Nothing was signed — press Continue to ask again.`);
        }
        return;
      }
      const swapTransaction = await fetchSwapTransaction(fresh, account.address, priority);
      const bytes = Uint8Array.from(atob(swapTransaction), (c) => c.charCodeAt(0));
      const versioned = VersionedTransaction.deserialize(bytes);
      const first = versioned.message.staticAccountKeys[0]?.toBase58();
      if (first !== account.address)
        throw new Error(
          `Jupiter response feePayer (${first ?? 'none'}) does not match your selected account (${account.address}). Refusing to sign.`,
        );
      const fee = versioned.message.version === 0 ? solText(versionedFee(versioned.message as MessageV0).total) : '0.000005';
      setReview({
        chain: 'solana',
        estimatedFee: fee,
        feeTicker: 'SOL',
        payload: {
          swapTransactionBase64: swapTransaction,
          messageHex: bytesToHex(versioned.message.serialize()),
          feePayer: account.address,
          inputMint: String(fresh.inputMint),
          outputMint: String(fresh.outputMint),
          inAmount: String(fresh.inAmount),
          outAmount: String(fresh.outAmount),
          minOut: String(fresh.otherAmountThreshold),
          slippageBps: Number(fresh.slippageBps),
          priorityLevel: PRIORITY_LEVELS[priority].priorityLevel,
          priorityMaxLamports: PRIORITY_LEVELS[priority].maxLamports,
          inputDecimals: from.decimals,
          outputDecimals: to.decimals,
        },
      });
    } catch (e) {
      const text = messageOf(e, 'Swap preparation failed');
      toast(plainFailure(text), 'error');
      setNotice(plainFailure(text));
    } finally {
      setPreparing(false);
    }
  };

  const onSigned = (signature: string, signed: UnsignedTx) => {
    // Only the answer for the swap under review clears the form.
    if (signed !== review) return;
    toast(`Swap broadcasted: ${String(signature).slice(0, 12)}…`, 'info');
    setReview(null);
    setAmount('');
    setOutput('');
    setShown(null);
  };

  const flip = () => {
    setFrom(to);
    setTo(from);
    setAmount(output);
    setOutput('');
  };

  if (decentral) {
    return (
      <div className="screen stack">
        <h1 className="screen-title">Swap</h1>
        <DecentralizationBanner feature="Swap" providers="Jupiter aggregator (quote, swap, token list)" />
      </div>
    );
  }

  const stale = quoteAt !== null && Date.now() - quoteAt > STALE_MS;
  const hops = Array.isArray(quote?.routePlan) ? quote!.routePlan!.length : 0;
  const impact = quote ? Number(quote.priceImpactPct) : NaN;
  const canContinue = !!quote && !!account && !!from && !!to && !busy;
  const unit = from ? (from.mint === WSOL_MINT ? 'SOL' : from.symbol) : '';
  const balanceValue = balance?.state === 'read' ? balance.value : null;

  return (
    <div className="screen swap-screen stack">
      <h1 className="screen-title">Swap</h1>
      <div className="row gap" role="tablist" aria-label="Chain">
        {(
          [
            ['solana', 'Solana'],
            ['xrpl', 'XRPL DEX'],
            ['coreum', 'Coreum DEX'],
          ] as const
        ).map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={chainTab === id} className={'btn' + (chainTab === id ? ' btn-primary' : '')} onClick={() => setChainTab(id)}>
            {label}
          </button>
        ))}
      </div>

      {chainTab === 'xrpl' && <div className="panel pad text-ink-300">Coming in Phase 5 — XRPL native DEX integration</div>}
      {chainTab === 'coreum' && <div className="panel pad text-ink-300">Coming in Phase 5 — Coreum DEX integration</div>}
      {chainTab === 'solana' && (
        <div className="panel pad stack swap-form">
          {accounts.length > 1 && (
            <label className="field">
              <span className="label">From account</span>
              <select className="input" value={account?.id ?? ''} onChange={(e) => setAccountId(e.target.value)}>
                {accounts.map((a) => (
                  <option key={a.id} value={a.id}>
                    {a.label} ({shortenAddress(a.address)})
                  </option>
                ))}
              </select>
            </label>
          )}
          <div className="swap-side panel-raised stack">
            <div className="row between">
              <span className="label">From</span>
              {account && (
                <span className="small text-ink-300" data-testid="swap-balance">
                  Balance:{' '}
                  {!from || !balance
                    ? '—'
                    : balance.state === 'reading'
                      ? '…'
                      : balance.state === 'read'
                        ? `${balance.value} ${unit}`
                        : 'unavailable'}
                </span>
              )}
            </div>
            {balance?.state === 'failed' && (
              <div className="small text-red row gap wrap" role="alert" data-testid="swap-balance-error">
                <span>
                  <FailureText text={balance.error} />
                </span>
                <button type="button" className="btn btn-small" onClick={() => setBalanceRetry((n) => n + 1)}>
                  Retry
                </button>
              </div>
            )}
            <div className="row gap">
              <button type="button" className="btn token-btn" onClick={() => setPicker('from')}>
                {from ? `${from.symbol} · ${from.name}` : 'Select token'}
              </button>
              <input
                className="input swap-amount"
                type="number"
                min="0"
                step="any"
                placeholder="0.00"
                aria-label="Amount"
                value={amount}
                onChange={(e) => setAmount(e.target.value)}
              />
              <button
                type="button"
                className="btn btn-small"
                disabled={!from || balanceValue === null}
                onClick={() => from && balanceValue !== null && setAmount(maxAmount(balanceValue, from.decimals, from.mint === WSOL_MINT))}
              >
                MAX
              </button>
            </div>
            {from && <div className="small text-ink-300">≈ {usd(from, amount)}</div>}
          </div>

          <div className="row centre">
            <button type="button" className="icon-btn flip-btn" aria-label="Flip tokens" onClick={flip}>
              ⇅
            </button>
          </div>

          <div className="swap-side panel-raised stack">
            <span className="label">To</span>
            <div className="row gap">
              <button type="button" className="btn token-btn" onClick={() => setPicker('to')}>
                {to ? `${to.symbol} · ${to.name}` : 'Select token'}
              </button>
              <div className="swap-output mono" aria-label="Output amount">
                {quoting ? 'fetching quote…' : output !== '' ? output : '0.00'}
              </div>
            </div>
            {output !== '' && <div className="small text-ink-300">≈ {usd(to, output)}</div>}
            {hops > 0 && (
              <div className="small text-ink-300">
                {hopsText(hops)}
                {stale && <span className="text-amber"> stale (refresh)</span>}
              </div>
            )}
          </div>

          <div className="row gap wrap">
            <span className="label">Slippage</span>
            {SLIPPAGE_PRESETS.map((p) => (
              <button
                key={p}
                type="button"
                className={'btn btn-small' + (customSlippage === '' && presetSlippage === p ? ' btn-primary' : '')}
                onClick={() => {
                  setPresetSlippage(p);
                  setCustomSlippage('');
                }}
              >
                {p}%
              </button>
            ))}
            <input
              className="input slippage-input"
              type="number"
              min="0"
              step="any"
              placeholder="custom"
              aria-label="Custom slippage"
              value={customSlippage}
              onChange={(e) => setCustomSlippage(e.target.value)}
            />
          </div>
          <div className="row gap wrap">
            <span className="label">MEV protection</span>
            <button type="button" className="btn btn-small" aria-pressed={false} disabled aria-label="MEV protection: off">
              off
            </button>
            <span className="small text-ink-300">{MEV_NOTE}</span>
          </div>
          <div className="row gap wrap">
            <span className="label">Priority fee</span>
            {(Object.keys(PRIORITY_LEVELS) as PriorityLevel[]).map((p) => (
              <button key={p} type="button" className={'btn btn-small' + (priority === p ? ' btn-primary' : '')} onClick={() => setPriority(p)}>
                {p}
              </button>
            ))}
          </div>
          {quote && to && (
            <dl className="swap-facts small">
              <div className="row between">
                <dt>Minimum received</dt>
                <dd className="mono">
                  {atomicToText(String(quote.otherAmountThreshold), to.decimals)} {to.symbol}
                </dd>
              </div>
              <div className="row between">
                <dt>Price impact</dt>
                <dd className={'mono' + (impact > 1 ? ' text-amber' : '')}>{String(quote.priceImpactPct)}%</dd>
              </div>
            </dl>
          )}
          {quoteError && (
            <div className="error-box row between gap" role="alert" data-testid="swap-quote-error">
              <span>
                <FailureText text={quoteError.text} />
              </span>
              {quoteError.retry && (
                <button type="button" className="btn btn-small" onClick={() => setQuoteRetry((n) => n + 1)}>
                  Retry
                </button>
              )}
            </div>
          )}
          {notice && (
            <div className="error-box" role="alert" data-testid="swap-quote-notice">
              {notice}
            </div>
          )}
          <button type="button" className="btn btn-primary btn-wide" disabled={!canContinue} onClick={() => void onContinue()}>
            {busy ? 'Fetching quote…' : 'Continue'}
          </button>
        </div>
      )}

      <TokenPicker
        open={picker !== null}
        onClose={() => setPicker(null)}
        walletId={walletId}
        excludeMint={picker === 'from' ? to?.mint : from?.mint}
        onSelect={(t) => (picker === 'from' ? setFrom(t) : setTo(t))}
      />
      <ReviewSignModal
        open={review !== null}
        onClose={() => setReview(null)}
        tx={review}
        adapter={getAdapter('solana') ?? null}
        signerAccountId={account?.id ?? null}
        onSigned={onSigned}
      />
    </div>
  );
}
