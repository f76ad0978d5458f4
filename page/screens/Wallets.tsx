import { lazy, useRef, useState } from 'react';
import { Link, Navigate, Route, Routes } from 'react-router-dom';
import { toTxChainAddress } from '../chains/tx/address';
import { AntiPhishingBanner } from '../onboarding/AntiPhishingBanner';
import { PasswordInput } from '../onboarding/PasswordInput';
import { shortenAddress } from '../shell/format';
import { HoldToConfirm } from '../shell/HoldToConfirm';
import { Modal } from '../shell/Modal';
import { ACCENT_THEMES, applyAccent } from '../shell/theme';
import { toast } from '../shell/toast';
import { currentNetworkEnv } from '../state/activeEndpoints';
import { ipc, wipeWalletStorage } from '../state/ipc';
import { CHAIN_IDS } from '../state/records';
import { useStore, type Account, type Wallet } from '../state/store';
import { failureText } from './walletImport';
import { RenameNotSaved, renameWallet } from './walletLabels';
import './wallets.css';
import { AccentSwatches } from '../shell/AccentSwatches';

interface ExportState {
  open: boolean;
  walletId: string | null;
  password: string;
  wordsShown: boolean;
  phrase: string;
  loading: boolean;
  error: string | null;
}
interface DeleteState {
  open: boolean;
  walletId: string | null;
  password: string;
  loading: boolean;
  error: string | null;
  /** The core and the page already dropped the wallet; only the save is left to retry. */
  removed: boolean;
  label: string;
  addresses: string[];
}

const CLOSED_EXPORT: ExportState = { open: false, walletId: null, password: '', wordsShown: false, phrase: '', loading: false, error: null };
const CLOSED_DELETE: DeleteState = { open: false, walletId: null, password: '', loading: false, error: null, removed: false, label: '', addresses: [] };

const shownAddress = (a: Account) => (a.chain === 'tx' ? toTxChainAddress(a.address, currentNetworkEnv()) : a.address);

function setWalletField(walletId: string, patch: Partial<Wallet>): void {
  useStore.setState((s) => ({ wallets: s.wallets.map((w) => (w.id === walletId ? { ...w, ...patch } : w)) }));
}

function WalletCard({
  wallet,
  accounts,
  active,
  onExport,
  onDelete,
}: {
  wallet: Wallet;
  accounts: Account[];
  active: boolean;
  onExport: () => void;
  onDelete: () => void;
}) {
  const [editing, setEditing] = useState<string | null>(null);

  const save = async () => {
    if (editing === null || editing.trim() === '') return;
    try {
      await renameWallet(wallet.id, editing);
      setEditing(null);
      toast('Wallet renamed', 'info');
    } catch (e) {
      if (e instanceof RenameNotSaved) {
        // The card shows the label that is still in the wallet file.
        setEditing(null);
        toast('Rename not saved: ' + e.message + ' — the label stays "' + wallet.label + '"', 'error', 8000);
      } else toast('Error: ' + failureText(e), 'error');
    }
  };

  const copy = (address: string) => {
    ipc('clipboard_write_with_autoclear', { text: address }).catch(() => undefined);
    toast('Address copied', 'info');
  };

  const pickAccent = (id: string) => {
    setWalletField(wallet.id, { themeAccent: id });
    if (active) applyAccent(id);
  };

  return (
    <article className="panel wallet-card stack" data-wallet={wallet.id}>
      <div className="row between wrap gap">
        <div className="row gap">
          {editing === null ? (
            <button type="button" className="wallet-label" title="Rename" onClick={() => setEditing(wallet.label)}>
              {wallet.label}
            </button>
          ) : (
            <div className="row gap">
              <input
                className="input rename-input"
                aria-label="Wallet label"
                autoFocus
                value={editing}
                onChange={(e) => setEditing(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') void save();
                  if (e.key === 'Escape') setEditing(null);
                }}
              />
              <button type="button" className="btn" aria-label="Save" onClick={() => void save()}>
                ✓
              </button>
              <button type="button" className="btn" aria-label="Cancel" onClick={() => setEditing(null)}>
                ✕
              </button>
            </div>
          )}
          {wallet.themeAccent && (
            <span
              className="swatch swatch-small"
              title={wallet.themeAccent}
              style={{ background: ACCENT_THEMES.find((t) => t.id === wallet.themeAccent)?.swatch }}
            />
          )}
        </div>
        {active ? (
          <span className="badge badge-active">ACTIVE</span>
        ) : (
          <button
            type="button"
            className="btn"
            onClick={() => {
              useStore.getState().setActiveWallet(wallet.id);
              if (wallet.themeAccent) applyAccent(wallet.themeAccent);
            }}
          >
            Set active
          </button>
        )}
      </div>

      <div className="row gap wrap">
        {CHAIN_IDS.map((chain) => (
          <label key={chain} className="check chain-switch" title="Phase 2: toggles UI only">
            <input
              type="checkbox"
              checked={wallet.enabledChains.includes(chain)}
              onChange={(e) => useStore.getState().toggleWalletChain(wallet.id, chain, e.target.checked)}
            />
            {chain.toUpperCase()}
          </label>
        ))}
      </div>

      <ul className="account-list">
        {accounts.map((a) => (
          <li key={a.id} className="account-row">
            <span className="chain-tag">{a.chain.toUpperCase()}</span>
            <span className="mono" title={shownAddress(a)}>
              {shortenAddress(shownAddress(a))}
            </span>
            <button type="button" className="icon-btn small-icon" title="Copy address" aria-label="Copy address" onClick={() => copy(shownAddress(a))}>
              📋
            </button>
            {a.derivationPath && <span className="mono small text-ink-400">{a.derivationPath}</span>}
          </li>
        ))}
      </ul>

      <AccentSwatches value={wallet.themeAccent} onPick={pickAccent} />

      <div className="row gap wrap">
        <button type="button" className="btn" onClick={onExport}>
          Export mnemonic
        </button>
        <HoldToConfirm label="delete wallet" variant="danger" onConfirm={onDelete} />
      </div>
    </article>
  );
}

function WalletList() {
  const wallets = useStore((s) => s.wallets);
  const accounts = useStore((s) => s.accounts);
  const activeWalletId = useStore((s) => s.activeWalletId);
  const [exp, setExp] = useState<ExportState>(CLOSED_EXPORT);
  const [del, setDel] = useState<DeleteState>(CLOSED_DELETE);
  // Every opening and closing of the export dialog is a new one: an answer asked for by an
  // earlier opening (cancelled while the core was busy) is dropped, never shown in a later one.
  const exportOpening = useRef(0);
  const openExport = (walletId: string) => {
    exportOpening.current += 1;
    setExp({ ...CLOSED_EXPORT, open: true, walletId });
  };
  const closeExport = () => {
    exportOpening.current += 1;
    setExp(CLOSED_EXPORT);
  };

  const showMnemonic = async () => {
    if (!exp.walletId || exp.password === '' || exp.loading) return;
    const { walletId, password } = exp;
    const opening = exportOpening.current;
    setExp((s) => ({ ...s, loading: true, error: null }));
    try {
      const answer = await ipc<{ mnemonic: string }>('wallet_export_mnemonic', { wallet_id: walletId, password });
      if (opening !== exportOpening.current) return;
      setExp((s) => ({ ...s, loading: false, password: '', wordsShown: true, phrase: answer.mnemonic }));
    } catch (e) {
      if (opening !== exportOpening.current) return;
      setExp((s) => ({ ...s, loading: false, error: failureText(e) }));
    }
  };

  const copyPhrase = async () => {
    try {
      await ipc('clipboard_write_with_autoclear', { text: exp.phrase, ttl_secs: 30 });
      toast('Mnemonic copied to clipboard (30s auto-clear)', 'info');
    } catch (e) {
      toast('Copy failed: ' + failureText(e), 'error');
    }
  };

  const deleteForever = async () => {
    if (!del.walletId || del.password === '' || del.loading) return;
    const { walletId, password } = del;
    setDel((s) => ({ ...s, loading: true, error: null }));
    try {
      if (!del.removed) {
        await ipc('wallet_delete', { wallet_id: walletId, password });
        useStore.getState().removeWallet(walletId);
        wipeWalletStorage(walletId);
        setDel((s) => ({ ...s, removed: true }));
      }
      await ipc('wallet_persist', { password });
      setDel(CLOSED_DELETE);
      toast('Wallet deleted', 'info');
    } catch (e) {
      setDel((s) => ({ ...s, loading: false, error: failureText(e) }));
    }
  };

  const exportWallet = wallets.find((w) => w.id === exp.walletId);

  return (
    <div className="wallets-screen stack">
      <div className="row between wrap gap">
        <h1 className="screen-title">Wallets</h1>
        <div className="row gap">
          <Link className="btn" to="/wallets/create">
            + Create new
          </Link>
          <Link className="btn btn-primary" to="/wallets/import">
            + Import existing
          </Link>
        </div>
      </div>
      {wallets.length === 0 ? (
        <p className="text-ink-300">No wallets yet. Create or import one to get started.</p>
      ) : (
        <div className="wallet-grid">
          {wallets.map((w) => (
            <WalletCard
              key={w.id}
              wallet={w}
              accounts={accounts.filter((a) => a.walletId === w.id)}
              active={w.id === activeWalletId}
              onExport={() => openExport(w.id)}
              onDelete={() =>
                setDel({
                  ...CLOSED_DELETE,
                  open: true,
                  walletId: w.id,
                  label: w.label,
                  addresses: accounts.filter((a) => a.walletId === w.id).map(shownAddress),
                })
              }
            />
          ))}
        </div>
      )}

      <Modal open={exp.open} onClose={closeExport} title="Export mnemonic — read once, never share">
        <div className="stack">
          <AntiPhishingBanner context="export-key" />
          {exp.wordsShown ? (
            <>
              <p className="note-warn">
                These words give full access to this wallet.
                <br />
                Anyone with them can drain it. Don't screenshot. Don't store online.
              </p>
              <ol className="seed-grid export-phrase" data-testid="phrase">
                {exp.phrase.split(' ').map((word, i) => (
                  <li key={i} className="seed-word">
                    <span className="text-ink-400">{i + 1}. </span>
                    {word}
                  </li>
                ))}
              </ol>
              <div className="row between">
                <button type="button" className="btn" onClick={() => void copyPhrase()}>
                  Copy to clipboard
                </button>
                <button type="button" className="btn btn-primary" onClick={closeExport}>
                  Done
                </button>
              </div>
            </>
          ) : (
            <>
              <p className="text-ink-300">Re-enter your master password to export this wallet's seed phrase.</p>
              {exportWallet && <p className="small text-ink-400">Wallet: {exportWallet.label}</p>}
              <PasswordInput value={exp.password} onChange={(password) => setExp((s) => ({ ...s, password }))} placeholder="master password" autoFocus />
              {exp.error && (
                <p className="text-red" role="alert">
                  {exp.error}
                </p>
              )}
              <div className="row between">
                <button type="button" className="btn" onClick={closeExport}>
                  Cancel
                </button>
                <HoldToConfirm label="show mnemonic" onConfirm={() => void showMnemonic()} disabled={exp.password === '' || exp.loading} />
              </div>
            </>
          )}
        </div>
      </Modal>

      <Modal open={del.open} onClose={() => !del.loading && setDel(CLOSED_DELETE)} title="Delete wallet — irreversible">
        <div className="stack">
          <p>Wallet: {del.label}</p>
          <p className="text-ink-300">Addresses to be lost:</p>
          <ul className="account-list">
            {del.addresses.map((address, i) => (
              <li key={i} className="mono small">
                {shortenAddress(address, 8, 6)}
              </li>
            ))}
          </ul>
          <AntiPhishingBanner context="export-key" />
          <p className="text-ink-300">Re-enter your master password to confirm deletion.</p>
          <PasswordInput value={del.password} onChange={(password) => setDel((s) => ({ ...s, password }))} placeholder="master password" autoFocus />
          {del.error && (
            <p className="text-red" role="alert">
              {del.error}
            </p>
          )}
          <div className="row between">
            <button type="button" className="btn" disabled={del.loading} onClick={() => setDel(CLOSED_DELETE)}>
              Cancel
            </button>
            <HoldToConfirm label="delete forever" variant="danger" onConfirm={() => void deleteForever()} disabled={del.password === '' || del.loading} />
          </div>
        </div>
      </Modal>
    </div>
  );
}

const WalletImport = lazy(() => import('./WalletImport'));
const WalletCreate = lazy(() => import('./WalletCreate'));

/** Route `/wallets/*`: the list, the import and the creation of a wallet. */
export default function Wallets() {
  return (
    <Routes>
      <Route index element={<WalletList />} />
      <Route path="import" element={<WalletImport />} />
      <Route path="create" element={<WalletCreate />} />
      <Route path="*" element={<Navigate to="/dashboard" replace />} />
    </Routes>
  );
}
