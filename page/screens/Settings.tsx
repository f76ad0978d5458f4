// The Settings screen: every change takes effect when it is made; there is no save for the whole.
import { useEffect, useState, type ComponentType, type ReactNode } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { HoldToConfirm } from '../shell/HoldToConfirm';
import { SettingsLink } from '../shell/SettingsLink';
import { ACCENT_THEMES, applyAccent } from '../shell/theme';
import { toast } from '../shell/toast';
import { errorText, ipc, nativeBridge } from '../state/ipc';
import { useStore, type ChainId } from '../state/store';
import type { FollowedToken } from '../chains/prices/tokens';
import { BotTab } from './BotTab';
import { isDuress, screenValue, setScreenValue } from './settings/duress';
import { loadTokens, shownTokens, unfollowToken } from './settings/followed';
import {
  AntiPhishingModal,
  ChangePasswordModal,
  DuressTestModal,
  FollowTokenModal,
  initialPhishingDraft,
  type PhishingDraft,
} from './settings/Modals';
import {
  defaultRow,
  nextPriceOverrides,
  PRICE_OVERRIDE_CHAINS,
  rowEdit,
  SETTINGS_TABS,
  settingsPath,
  tabOfLocation,
} from './settings/rules';
import './settings/settings.css';

// The auto-stake tab's body. Mounting the real tab replaces this one line with its component.
import { AutoStakeTab } from '../earn/AutoStakeTab';

export { SETTINGS_TABS, settingsPath, tabOfLocation };

export const FIAT_CURRENCIES = ['USD', 'EUR', 'GBP', 'JPY', 'CAD', 'AUD', 'CHF'] as const;

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="panel settings-section stack">
      <h2 className="section-title">{title}</h2>
      {children}
    </section>
  );
}

/** A section holding one slider, named by its title, with the value shown beside it. */
function RangeSection({
  title,
  min,
  max,
  value,
  shown,
  onChange,
}: {
  title: string;
  min: number;
  max: number;
  value: number;
  shown: string;
  onChange: (value: number) => void;
}) {
  return (
    <Section title={title}>
      <div className="row gap">
        <input type="range" min={min} max={max} aria-label={title} value={value} onChange={(e) => onChange(Number(e.target.value))} />
        <span className="mono">{shown}</span>
      </div>
    </Section>
  );
}

function Toggle({ label, text, checked, onChange }: { label: string; text: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="check">
      <input type="checkbox" aria-label={label} checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span className="text-ink-300 small">{text}</span>
    </label>
  );
}

// ---------------------------------------------------------------------------------------------

function PriceOverrideRow({ chain }: { chain: ChainId }) {
  const stored = useStore((s) => s.settings.priceOverrides[chain]);
  // The field's own text, so a half-typed number is not replaced while it is being typed.
  const [text, setText] = useState(stored === undefined ? '' : String(stored));
  return (
    <div className="row gap price-row">
      <span className="price-chain">{chain.toUpperCase()}</span>
      <span className="text-ink-300">$</span>
      <input
        className="input"
        type="number"
        step="0.000001"
        min={0}
        aria-label={chain.toUpperCase() + ' price override'}
        placeholder="(use live price)"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          const s = useStore.getState();
          s.patchSettings({ priceOverrides: nextPriceOverrides(s.settings.priceOverrides, chain, e.target.value) });
        }}
      />
    </div>
  );
}

function GeneralTab() {
  const settings = useStore((s) => s.settings);
  const patch = useStore((s) => s.patchSettings);
  return (
    <div className="stack settings-stack">
      <Section title="Fiat Currency">
        <select className="input narrow" aria-label="Fiat Currency" value={settings.fiat} onChange={(e) => patch({ fiat: e.target.value })}>
          {FIAT_CURRENCIES.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
        <p className="small text-ink-400">Figures are shown in US dollars in this build.</p>
      </Section>
      <Section title="Time Zone">
        <p className="text-ink-300">Local time zone (auto-detected) — Phase 2</p>
      </Section>
      <RangeSection
        title="Refresh Interval"
        min={15}
        max={600}
        value={settings.refreshIntervalSecs}
        shown={settings.refreshIntervalSecs + 's'}
        onChange={(v) => patch({ refreshIntervalSecs: v })}
      />
      <Section title="Decentralization Mode">
        <Toggle
          label="Decentralization Mode"
          checked={settings.decentralizationMode}
          onChange={(on) => patch({ decentralizationMode: on })}
          text="Disable third-party data sources (CoinGecko, Jupiter, Realms, LST APIs). Balances and chain RPCs still work; prices, swaps, governance, and yield comparisons are unavailable."
        />
      </Section>
      <Section title="Price overrides">
        <p className="small text-ink-300">
          Override the live CoinGecko price per chain. Useful when the on-chain DEX disagrees with CEX listings (most common
          for TX where the Coreum DEX trades well below CEX-aggregated price). Leave blank to use the live feed. Updates take
          effect on the next dashboard refresh.
        </p>
        {PRICE_OVERRIDE_CHAINS.map((chain) => (
          <PriceOverrideRow key={chain} chain={chain} />
        ))}
      </Section>
    </div>
  );
}

// ---------------------------------------------------------------------------------------------

function Swatch({ id, label, colour, on, onPick }: { id: string; label: string; colour?: string; on: boolean; onPick: () => void }) {
  return (
    <button
      type="button"
      className={'swatch' + (on ? ' swatch-on' : '')}
      title={label}
      aria-label={label}
      aria-pressed={on}
      data-accent={id}
      style={colour ? { background: colour } : undefined}
      onClick={onPick}
    >
      {colour ? '' : '⊘'}
    </button>
  );
}

function AppearanceTab() {
  const accent = useStore((s) => s.theme.accent);
  const setTheme = useStore((s) => s.setTheme);
  const wallet = useStore((s) => s.wallets.find((w) => w.id === s.activeWalletId));
  const setWalletAccent = (id: string | undefined) => {
    if (!wallet) return;
    useStore.setState((s) => ({
      wallets: s.wallets.map((w) => {
        if (w.id !== wallet.id) return w;
        const next = { ...w };
        if (id === undefined) delete next.themeAccent;
        else next.themeAccent = id;
        return next;
      }),
    }));
    applyAccent(id ?? useStore.getState().theme.accent);
  };
  return (
    <div className="stack settings-stack">
      <Section title="Accent Color">
        <p className="small text-ink-300">
          Varnholm is dark by design. Pick the accent that recolors the whole app — buttons, highlights, charts, the works.
        </p>
        <div className="row wrap gap">
          {ACCENT_THEMES.map((t) => (
            <Swatch
              key={t.id}
              id={t.id}
              label={t.label}
              colour={t.swatch}
              on={accent === t.id}
              onPick={() => {
                setTheme({ accent: t.id });
                applyAccent(t.id);
              }}
            />
          ))}
        </div>
      </Section>
      {wallet && (
        <Section title="Per-Wallet Accent">
          <p className="small text-ink-300">
            Give {wallet.label} its own accent — it overrides the global one whenever this wallet is active. Handy for telling
            your main wallet from the trading-bot wallet at a glance.
          </p>
          <div className="row wrap gap">
            <Swatch id="" label="Use global accent" on={!wallet.themeAccent} onPick={() => setWalletAccent(undefined)} />
            {ACCENT_THEMES.map((t) => (
              <Swatch
                key={t.id}
                id={t.id}
                label={t.label}
                colour={t.swatch}
                on={wallet.themeAccent === t.id}
                onPick={() => setWalletAccent(t.id)}
              />
            ))}
          </div>
        </Section>
      )}
    </div>
  );
}

// ---------------------------------------------------------------------------------------------

export const REMEMBER_WARNING =
  "Convenience feature — seals your master password with this user account's protection key so the next launch auto-unlocks. Any program running under your user account can unseal it. Leave OFF unless you accept that trade-off.";
export const REMEMBER_AUTOSTAKE_TEXT =
  'Background auto-staking unlocks with this remembered password. Turning this off stops the scheduled runs until auto-staking is set up again; turn auto-staking off in Settings → Auto-Stake to stop both.';

const REMEMBER_KEY = 'remember-password';

function RememberPassword() {
  const stored = useStore((s) => s.settings.rememberPasswordOnThisPc);
  const autoStake = useStore((s) => s.settings.backgroundAutoStakeEnabled);
  const patch = useStore((s) => s.patchSettings);
  // A duress session changes the switch on screen only: the flag and the remembered password
  // belong to the real wallets.
  const [shown, setShownState] = useState<boolean | undefined>(() => screenValue<boolean>(REMEMBER_KEY));
  const setShown = (value: boolean) => {
    setScreenValue(REMEMBER_KEY, value);
    setShownState(value);
  };
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const on = shown ?? stored;
  const change = async (next: boolean) => {
    setError(null);
    if (isDuress()) {
      setShown(next);
      return;
    }
    if (next) {
      patch({ rememberPasswordOnThisPc: true });
      return;
    }
    setBusy(true);
    try {
      await ipc('wallet_forget_password');
      patch({ rememberPasswordOnThisPc: false });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Section title="Remember password on this PC">
      <label className="check">
        <input
          type="checkbox"
          aria-label="Remember password on this PC"
          checked={on}
          disabled={busy}
          onChange={(e) => void change(e.target.checked)}
        />
        <span className="small text-amber">{REMEMBER_WARNING}</span>
      </label>
      {autoStake && (
        <p className="small text-ink-300">
          {REMEMBER_AUTOSTAKE_TEXT.slice(0, REMEMBER_AUTOSTAKE_TEXT.indexOf('Settings → Auto-Stake'))}
          <SettingsLink tab="autostake" />
          {REMEMBER_AUTOSTAKE_TEXT.slice(REMEMBER_AUTOSTAKE_TEXT.indexOf('Settings → Auto-Stake') + 'Settings → Auto-Stake'.length)}
        </p>
      )}
      {error && (
        <p className="small text-red" role="alert">
          {error}
        </p>
      )}
    </Section>
  );
}

function SecurityTab({ openDialog }: { openDialog: (d: Dialog) => void }) {
  const settings = useStore((s) => s.settings);
  const marker = useStore((s) => s.vault.antiPhishing);
  const patch = useStore((s) => s.patchSettings);
  return (
    <div className="stack settings-stack">
      <Section title="Anti-Phishing Word">
        <div className="row gap">
          <div className="antiphish">
            <span className="antiphish-value">{marker?.value ?? '(none set)'}</span>
          </div>
          <button type="button" className="link-btn" onClick={() => openDialog('phishing')}>
            change…
          </button>
        </div>
      </Section>
      <Section title="Enable Allow-List">
        <Toggle
          label="Enable Allow-List"
          text="Restrict sends to pre-approved addresses"
          checked={settings.allowListEnabled}
          onChange={(on) => patch({ allowListEnabled: on })}
        />
      </Section>
      <Section title="Virtual Keyboard">
        <Toggle
          label="Virtual Keyboard"
          text="Show on-screen keyboard for password entry"
          checked={settings.virtualKeyboardEnabled}
          onChange={(on) => patch({ virtualKeyboardEnabled: on })}
        />
      </Section>
      <RememberPassword />
      <Section title="Change Master Password">
        <div>
          <button type="button" className="btn" onClick={() => openDialog('password')}>
            change password…
          </button>
        </div>
      </Section>
      <Section title="Duress Test">
        <div>
          <button type="button" className="btn" onClick={() => openDialog('duress')}>
            test duress password…
          </button>
        </div>
      </Section>
      <RangeSection
        title="Auto-Lock"
        min={1}
        max={1440}
        value={settings.autoLockMinutes}
        shown={settings.autoLockMinutes === 0 ? 'never' : settings.autoLockMinutes + 'm'}
        onChange={(v) => patch({ autoLockMinutes: v })}
      />
    </div>
  );
}

// ---------------------------------------------------------------------------------------------

function NetworkTab() {
  const environment = useStore((s) => s.network.environment);
  const configs = useStore((s) => s.network.configs);
  const setEnvironment = useStore((s) => s.setEnvironment);
  const patchNetworkConfig = useStore((s) => s.patchNetworkConfig);
  const [pending, setPending] = useState<Record<string, string>>({});
  const other = environment === 'mainnet' ? 'testnet' : 'mainnet';
  return (
    <div className="stack settings-stack">
      <Section title="Network">
        {environment === 'mainnet' && (
          <div>
            <span className="badge badge-mainnet">mainnet</span>
          </div>
        )}
        <div>
          <HoldToConfirm
            label={'switch to ' + other}
            variant={environment === 'mainnet' ? 'danger' : 'primary'}
            onConfirm={() => {
              setEnvironment(other);
              toast('switched to ' + other, 'info');
            }}
          />
        </div>
      </Section>
      <Section title="RPC Configs">
        <p className="small text-ink-300">
          Edit any chain's RPC URL inline. Changes apply on the next dashboard refresh — no app restart required. Only
          addresses on the wallet's allowed network list can be reached.
        </p>
        {configs.map((row) => {
          const key = row.chain + ':' + row.environment;
          const edit = rowEdit(row, pending[key]);
          const name = row.chain.toUpperCase();
          const done = () =>
            setPending((p) => {
              const next = { ...p };
              delete next[key];
              return next;
            });
          return (
            <div key={key} className="rpc-row stack" data-row={key}>
              <div className="row gap">
                <span className="price-chain">{name}</span>
                <span className={'small ' + (row.environment === 'mainnet' ? 'text-red' : 'text-amber')}>{row.environment}</span>
              </div>
              <div className="row gap">
                <input
                  className="input"
                  aria-label={name + ' ' + row.environment + ' RPC'}
                  placeholder="https://"
                  spellCheck={false}
                  value={edit.shown}
                  onChange={(e) => setPending((p) => ({ ...p, [key]: e.target.value }))}
                />
                <button
                  type="button"
                  className="btn"
                  disabled={!edit.save}
                  title={edit.warning ?? undefined}
                  onClick={() => {
                    if (!edit.save) return;
                    patchNetworkConfig(row.chain, row.environment, edit.save.rpcUrl, edit.save.wsUrl);
                    done();
                    toast('saved ' + name + ' RPC', 'info');
                  }}
                >
                  save
                </button>
                <button
                  type="button"
                  className="btn"
                  disabled={!edit.restorable || !defaultRow(row.chain, row.environment)}
                  onClick={() => {
                    const builtIn = defaultRow(row.chain, row.environment);
                    if (!builtIn) return;
                    // The whole built-in row comes back, its provider key and WebSocket address with it.
                    useStore.setState((st) => ({
                      network: {
                        ...st.network,
                        configs: st.network.configs.map((c) => (c.chain === row.chain && c.environment === row.environment ? { ...builtIn } : c)),
                      },
                    }));
                    done();
                    toast('restored ' + name + ' ' + row.environment + ' default', 'info');
                  }}
                >
                  Restore default
                </button>
              </div>
              {edit.warning && <p className="small text-amber rpc-warning">{edit.warning}</p>}
            </div>
          );
        })}
      </Section>
    </div>
  );
}

// ---------------------------------------------------------------------------------------------

export function FollowedTokenRow({ token, walletId }: { token: FollowedToken; walletId: string }) {
  const [gone, setGone] = useState(false);
  if (gone) return null;
  return (
    <div className="token-row row gap between" data-token-id={token.id}>
      <div className="stack token-facts">
        <div className="row gap">
          <b>{token.symbol}</b>
          <span className="small text-ink-300">{String(token.chain).toUpperCase()}</span>
          {token.verified && <span className="badge badge-verified">verified</span>}
        </div>
        <span className="mono small text-ink-400 token-id">{token.id}</span>
      </div>
      <button
        type="button"
        className="btn"
        onClick={() => {
          unfollowToken(walletId, token.id);
          setGone(true);
          toast('unfollowed ' + token.symbol, 'info');
        }}
      >
        unfollow
      </button>
    </div>
  );
}

export function FollowedTokenList({ walletId, nonce, onAdd }: { walletId: string | null; nonce: number; onAdd: () => void }) {
  if (!walletId) return <p className="text-ink-300">No active wallet selected</p>;
  const tokens = shownTokens(loadTokens(walletId));
  return (
    <Section title="Followed tokens">
      <div>
        <button type="button" className="btn" onClick={onAdd}>
          add token
        </button>
      </div>
      <div className="stack" key={nonce}>
        {tokens.length === 0 ? (
          <p className="text-ink-300">No followed tokens for this wallet.</p>
        ) : (
          tokens.map((t) => <FollowedTokenRow key={t.id} token={t} walletId={walletId} />)
        )}
      </div>
    </Section>
  );
}

// ---------------------------------------------------------------------------------------------

function LogsTab() {
  const [folder, setFolder] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const bridge = nativeBridge();
    if (!bridge) {
      setFolder('');
      return;
    }
    bridge
      .plugin('path', 'resolve_directory', { directory: 'log' })
      .then((answer) => live && setFolder(typeof answer === 'string' ? answer : ''))
      .catch(() => live && setFolder(''));
    return () => {
      live = false;
    };
  }, []);
  const where = folder === null ? '…' : folder === '' ? 'the logs folder of the wallet\'s data folder' : folder;
  return (
    <Section title="Logs">
      <p className="text-ink-200">
        Logs at <span className="mono log-folder">{where}</span>
      </p>
      <p className="small text-ink-300">Daily files, kept 7 days; page messages redacted</p>
    </Section>
  );
}

// ---------------------------------------------------------------------------------------------

type Dialog = 'phishing' | 'duress' | 'password' | 'follow' | null;

export function Settings() {
  // The tab lives in the address, so links open it and it stays as the user switches.
  const location = useLocation();
  const navigate = useNavigate();
  const tab = tabOfLocation(location.pathname, location.hash);
  const setTab = (id: string) => navigate(settingsPath(id), { replace: true });
  useEffect(() => {
    // An address of the older form, or one naming no tab, shows its tab's own address.
    const own = settingsPath(tab);
    if (location.pathname !== own || location.hash) navigate(own, { replace: true });
  }, [tab, location.pathname, location.hash, navigate]);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [nonce, setNonce] = useState(0);
  const activeWalletId = useStore((s) => s.activeWalletId);
  const [draft, setDraftState] = useState<PhishingDraft>(() => initialPhishingDraft(useStore.getState().vault.antiPhishing));
  const setDraft = (update: (d: PhishingDraft) => PhishingDraft) => setDraftState(update);
  const close = () => setDialog(null);
  return (
    <div className="settings stack">
      <h1 className="screen-title">Settings</h1>
      <div className="settings-tabs" role="tablist" aria-label="Settings">
        {SETTINGS_TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            className={'settings-tab' + (tab === t.id ? ' settings-tab-on' : '')}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" data-tab={tab}>
        {tab === 'general' && <GeneralTab />}
        {tab === 'appearance' && <AppearanceTab />}
        {tab === 'security' && <SecurityTab openDialog={setDialog} />}
        {tab === 'autostake' && <AutoStakeTab />}
        {tab === 'bot' && <BotTab />}
        {tab === 'network' && <NetworkTab />}
        {tab === 'tokens' && <FollowedTokenList walletId={activeWalletId} nonce={nonce} onAdd={() => setDialog('follow')} />}
        {tab === 'logs' && <LogsTab />}
      </div>
      <AntiPhishingModal open={dialog === 'phishing'} onClose={close} draft={draft} setDraft={setDraft} />
      <DuressTestModal open={dialog === 'duress'} onClose={close} />
      <ChangePasswordModal open={dialog === 'password'} onClose={close} />
      <FollowTokenModal open={dialog === 'follow'} onClose={close} onFollowed={() => setNonce((n) => n + 1)} />
    </div>
  );
}

export default Settings;
