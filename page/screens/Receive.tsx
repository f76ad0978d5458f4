// The Receive screen: one account's address as text and as a QR code, copied through the core's
// self-clearing clipboard, with a short hint per chain.
import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { toTxChainAddress } from '../chains/tx/address';
import { ChainPicker } from '../shell/ChainPicker';
import { toast } from '../shell/toast';
import { ipc } from '../state/ipc';
import { useStore } from '../state/store';
import { QrCode } from './QrCode';
import { NoWallet } from './Send';
import { noAccountText, receiveHint } from './sendLogic';

export default function Receive() {
  const navigate = useNavigate();
  const wallets = useStore((s) => s.wallets);
  const accounts = useStore((s) => s.accounts);
  const activeWalletId = useStore((s) => s.activeWalletId);
  const setActiveWallet = useStore((s) => s.setActiveWallet);
  const ttl = useStore((s) => s.settings.clipboardTtlSecs ?? 30);
  const environment = useStore((s) => s.network.environment);
  const wallet = wallets.find((w) => w.id === activeWalletId) ?? null;

  const [chosenChain, setChosenChain] = useState<string | null>(null);
  const [pickedAccount, setPickedAccount] = useState<string | null>(null);
  const chains = wallet?.enabledChains ?? [];
  // The chosen chain survives a change of wallet; without one, the wallet's first chain.
  const chain = chosenChain ?? chains[0] ?? '';
  const chainAccounts = useMemo(
    () => accounts.filter((a) => a.walletId === wallet?.id && a.chain === chain),
    [accounts, wallet?.id, chain],
  );
  const account = chainAccounts.find((a) => a.id === pickedAccount) ?? chainAccounts[0] ?? null;

  if (!wallet) return <NoWallet title="Receive" />;

  const shown = account ? (chain === 'tx' ? toTxChainAddress(account.address, environment) : account.address) : '';
  const hint = receiveHint(chain);

  const copy = () => {
    ipc('clipboard_write_with_autoclear', { text: shown, ttl_secs: ttl }).then(
      () => toast('Copied — clears in ' + ttl + 's', 'info', 3000),
      () => undefined,
    );
  };

  return (
    <div className="screen receive-screen stack">
      <h1 className="screen-title">Receive</h1>
      <div className="panel form-panel stack">
        {wallets.length >= 2 && (
          <label className="field">
            <span className="label">Wallet</span>
            <select className="input" value={wallet.id} onChange={(e) => setActiveWallet(e.target.value)}>
              {wallets.map((w) => (
                <option key={w.id} value={w.id}>
                  {w.label}
                </option>
              ))}
            </select>
          </label>
        )}
        <div className="field">
          <span className="label">Chain</span>
          <ChainPicker
            chains={chains}
            chosen={chain}
            onChoose={(c) => {
              setChosenChain(c);
              setPickedAccount(null);
            }}
          />
        </div>
        {chainAccounts.length >= 2 && (
          <label className="field">
            <span className="label">Account</span>
            <select className="input" value={account?.id ?? ''} onChange={(e) => setPickedAccount(e.target.value)}>
              {chainAccounts.map((a) => (
                <option key={a.id} value={a.id}>
                  {a.label}
                </option>
              ))}
            </select>
          </label>
        )}
        {!account ? (
          <div className="stack">
            <p className="text-ink-300">{noAccountText(wallet.source.type, chain)}</p>
            <div>
              {wallet.source.type === 'xrplFamilySeed' && chain !== 'xrpl' ? (
                // No switch on the Wallets screen can give a seed wallet keys of another chain.
                <button type="button" className="btn" onClick={() => navigate('/wallets/import')}>
                  Import a wallet
                </button>
              ) : (
                <button type="button" className="btn" onClick={() => navigate('/wallets')}>
                  Go to Wallets
                </button>
              )}
            </div>
          </div>
        ) : (
          <div className="receive-body">
            <figure className="stack" style={{ margin: 0, alignItems: 'center' }}>
              <div className="qr-frame">
                <QrCode text={shown} />
              </div>
              <figcaption className="small text-ink-400">QR code of this address</figcaption>
            </figure>
            <div className="stack receive-info">
              <div className="mono receive-address" data-address={shown}>
                {shown}
              </div>
              <div>
                <button type="button" className="btn btn-primary" onClick={copy}>
                  Copy Address
                </button>
              </div>
              <p className="small text-ink-300">{'Address auto-clears from clipboard in ' + ttl + 's'}</p>
              {hint && <p className="small text-ink-300 receive-hint">{hint}</p>}
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
