// The Send screen: recipient, exact amount and the chosen chain's extras become an unsigned
// native transfer built by the chain's adapter, reviewed and signed in the review dialog.
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { getAdapter } from '../chains/registry';
import type { ChainAdapter, TransferRequest, UnsignedTx } from '../chains/types';
import { ChainPicker } from '../shell/ChainPicker';
import { shortenAddress } from '../shell/format';
import { FailureText, plainFailure } from '../shell/nodeFailure';
import { toast } from '../shell/toast';
import { useStore } from '../state/store';
import type { Account } from '../state/store';
import { ReviewSignModal } from './ReviewSignModal';
import {
  checkAmount,
  checkDestinationTag,
  findAddressBookEntry,
  isFirstTimeRecipient,
  isUnusualSendAmount,
  isValidSendAddress,
  recordSend,
  searchAddressBook,
  trimRecipient,
  typicalSendCount,
  type SendChain,
} from './sendLogic';

interface SendReview {
  tx: UnsignedTx;
  adapter: ChainAdapter;
  accountId: string;
  amount: number;
  to: string;
  chain: SendChain;
  walletId: string;
}

interface SendNavState {
  chain?: string;
  toAddress?: string;
  source?: string;
}

const PLACEHOLDERS: Record<string, string> = { xrpl: 'r…', tx: 'core1…', solana: 'Base58…' };

const accountText = (a: Account) => a.label + ' • ' + shortenAddress(a.address);
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function NoWallet({ title }: { title: string }) {
  const navigate = useNavigate();
  return (
    <div className="screen stack">
      <h1 className="screen-title">{title}</h1>
      <p className="text-ink-300">Create or import a wallet first</p>
      <div>
        <button type="button" className="btn btn-primary" onClick={() => navigate('/wallets')}>
          Go to Wallets
        </button>
      </div>
    </div>
  );
}

export default function Send() {
  const location = useLocation();
  const navigate = useNavigate();
  const nav = (location.state ?? {}) as SendNavState;
  const initial = useRef(nav);

  const wallets = useStore((s) => s.wallets);
  const allAccounts = useStore((s) => s.accounts);
  const activeWalletId = useStore((s) => s.activeWalletId);
  const settings = useStore((s) => s.settings);
  const wallet = wallets.find((w) => w.id === activeWalletId) ?? null;
  const walletAccounts = useMemo(() => allAccounts.filter((a) => a.walletId === wallet?.id), [allAccounts, wallet?.id]);

  const chains = useMemo(
    () => (wallet?.enabledChains ?? []).filter((c) => walletAccounts.some((a) => a.chain === c)) as SendChain[],
    [wallet, walletAccounts],
  );
  const [chosen, setChosen] = useState<string | undefined>(initial.current.chain);
  const chain = (chosen && chains.includes(chosen as SendChain) ? chosen : chains[0]) as SendChain | undefined;

  const senders = useMemo(() => walletAccounts.filter((a) => a.chain === chain), [walletAccounts, chain]);
  const senderKey = senders.map((a) => a.id).join(',');
  const [senderId, setSenderId] = useState<string | null>(senders[0]?.id ?? null);
  useEffect(() => {
    setSenderId(senders[0]?.id ?? null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [senderKey]);
  const sender = senders.find((a) => a.id === senderId) ?? null;

  const [to, setTo] = useState(initial.current.toAddress ?? '');
  const [source, setSource] = useState(initial.current.source);
  const [amountText, setAmountText] = useState('');
  const [memo, setMemo] = useState('');
  const [tagText, setTagText] = useState('');
  const [building, setBuilding] = useState(false);
  const [buildError, setBuildError] = useState<string | null>(null);
  const [review, setReview] = useState<SendReview | null>(null);
  // Each built transfer with what it was built from: an answer is recorded for its own recipient.
  const built = useRef(new WeakMap<UnsignedTx, SendReview>());
  const listId = useId();

  useEffect(() => {
    const prefill = location.state as SendNavState | null;
    if (!prefill) return;
    // A prefill that arrives while Send is open (the palette's "Send to last recipient") fills the
    // form as opening Send with it does; the rest of the form belonged to the previous recipient.
    if (prefill !== initial.current) {
      if (prefill.chain) setChosen(prefill.chain);
      setTo(prefill.toAddress ?? '');
      setSource(prefill.source);
      setAmountText('');
      setMemo('');
      setTagText('');
      setBuildError(null);
    }
    // The prefill is consumed once: a reload shows an empty form.
    navigate(location.pathname, { replace: true, state: null });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [location.key]);

  if (!wallet) return <NoWallet title="Send" />;
  if (chains.length === 0 || !chain) {
    return (
      <div className="screen stack">
        <h1 className="screen-title">Send</h1>
        <p className="text-ink-300">No chains enabled on this wallet.</p>
      </div>
    );
  }

  const addressValid = isValidSendAddress(to, chain);
  const amount = checkAmount(amountText, chain);
  const tag = chain === 'xrpl' ? checkDestinationTag(tagText) : {};
  const suggestions = to.length >= 2 ? searchAddressBook(wallet.id, to, chain).slice(0, 10) : [];
  const saved = addressValid ? findAddressBookEntry(wallet.id, chain, to) : undefined;
  const firstTime = addressValid && isFirstTimeRecipient(wallet.id, chain, to);
  const multiplier = settings.unusualAmountMultiplier ?? 10;
  const unusual =
    addressValid && amount.amount !== undefined && isUnusualSendAmount(amount.amount, chain, multiplier, typicalSendCount(wallet.id, chain));
  const canContinue = !!sender && addressValid && amount.amount !== undefined && !tag.error && !building;

  const onContinue = async () => {
    if (!sender || amount.amount === undefined || tag.error) return;
    const adapter = getAdapter(chain);
    if (!adapter) return;
    setBuilding(true);
    setBuildError(null);
    try {
      const req: TransferRequest = { from: sender, to, amount: amount.amount };
      // Only the chosen chain's extras reach its builder.
      if (chain === 'tx' && memo !== '') req.memo = memo;
      if (chain === 'xrpl' && tag.tag !== undefined) req.destinationTag = tag.tag;
      const tx = await adapter.buildTransfer(req);
      const next: SendReview = { tx, adapter, accountId: sender.id, amount: parseFloat(amount.amount), to, chain, walletId: wallet.id };
      built.current.set(tx, next);
      setReview(next);
    } catch (e) {
      const text = messageOf(e);
      setBuildError(text);
      toast('Build failed: ' + plainFailure(text), 'error');
    } finally {
      setBuilding(false);
    }
  };

  const onSigned = (hash: string, signedTx: UnsignedTx) => {
    const signed = built.current.get(signedTx);
    if (signed) recordSend(signed.walletId, signed.chain, signed.to);
    // Only the answer for the transfer still under review closes it and clears the form.
    if (review?.tx !== signedTx) return;
    toast('Sent — ' + String(hash).slice(0, 12) + '…', 'info');
    setTo('');
    setAmountText('');
    setMemo('');
    setTagText('');
    setSource(undefined);
    setReview(null);
  };

  return (
    <div className="screen send-screen stack">
      <h1 className="screen-title">Send</h1>
      <div className="panel form-panel stack">
        <ChainPicker chains={chains} chosen={chain} onChoose={setChosen} />

        <div className="field">
          <span className="label">From</span>
          {senders.length === 1 && <div className="mono small">{accountText(senders[0])}</div>}
          {senders.length >= 2 && (
            <select
              className="input"
              aria-label="From"
              value={senderId ?? ''}
              onChange={(e) => setSenderId(e.target.value || null)}
            >
              <option value="">Select account</option>
              {senders.map((a) => (
                <option key={a.id} value={a.id}>
                  {accountText(a)}
                </option>
              ))}
            </select>
          )}
        </div>

        <label className="field">
          <span className="label">
            To address
            {source === 'last-recipient' && to !== '' && <span className="prefill-note"> prefilled from last recipient</span>}
          </span>
          <input
            className="input mono"
            value={to}
            placeholder={PLACEHOLDERS[chain]}
            list={listId}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => {
              setTo(trimRecipient(e.target.value));
              setSource(undefined);
            }}
          />
          <datalist id={listId}>
            {suggestions.map((s, i) => (
              <option key={i} value={s.address} label={s.label} />
            ))}
          </datalist>
          {to !== '' && !addressValid && <span className="field-error">Invalid address format</span>}
          {saved && <span className="field-note">saved as: {saved.label}</span>}
        </label>

        <label className="field">
          <span className="label">Amount</span>
          <div className="input-with-unit">
            <input
              className="input"
              type="text"
              inputMode="decimal"
              placeholder="0.0"
              value={amountText}
              autoComplete="off"
              onChange={(e) => setAmountText(e.target.value)}
            />
            <span className="unit">{chain.toUpperCase()}</span>
          </div>
          {amount.error && <span className="field-error">{amount.error}</span>}
        </label>

        {chain === 'xrpl' && (
          <label className="field">
            <span className="label">Destination Tag (optional)</span>
            <input
              className="input"
              type="text"
              inputMode="numeric"
              placeholder="0"
              value={tagText}
              autoComplete="off"
              onChange={(e) => setTagText(e.target.value)}
            />
            {tag.error && <span className="field-error">{tag.error}</span>}
          </label>
        )}
        {chain === 'tx' && (
          <label className="field">
            <span className="label">Memo (optional)</span>
            <input
              className="input"
              type="text"
              placeholder="Add a note (optional)"
              value={memo}
              onChange={(e) => setMemo(e.target.value)}
            />
          </label>
        )}

        {firstTime && <div className="text-amber small">⚠ First-time recipient on this chain</div>}
        {unusual && <div className="text-amber small">⚠ Amount is unusually large (≥ {multiplier}× typical)</div>}
        {buildError && (
          <div className="error-box" role="alert">
            <FailureText text={buildError} />
          </div>
        )}
        <div>
          <button type="button" className="btn btn-primary" disabled={!canContinue} onClick={() => void onContinue()}>
            {building ? 'Building…' : 'Continue'}
          </button>
        </div>
      </div>

      <ReviewSignModal
        open={review !== null}
        onClose={() => setReview(null)}
        tx={review?.tx ?? null}
        adapter={review?.adapter ?? null}
        signerAccountId={review?.accountId ?? null}
        amountInNative={review?.amount}
        onSigned={onSigned}
      />
    </div>
  );
}
