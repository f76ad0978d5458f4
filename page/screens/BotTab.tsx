// The Settings tab for trading-bot scopes: list, halt, re-enable, revoke and create them, and
// show a new scope's bearer token exactly once.
import { useCallback, useEffect, useRef, useState } from 'react';
import { PasswordInput } from '../onboarding/PasswordInput';
import { Modal } from '../shell/Modal';
import { toast } from '../shell/toast';
import { errorText, ipc } from '../state/ipc';
import type { CreatedScope, ScopeView } from '../state/records';
import { useStore } from '../state/store';
import { canCreateScope, initialBotForm, parseCaps, type BotForm, type CapsField } from './settings/botForm';
import { isDuress, refuseAfterCheck, WRONG_PASSWORD_TEXT } from './settings/duress';

/** Scope commands that change the scope file; a duress session answers them without the core. */
function changeScopes<T = unknown>(cmd: string, args: Record<string, unknown>): Promise<T> {
  if (isDuress()) return refuseAfterCheck<T>(WRONG_PASSWORD_TEXT);
  return ipc<T>(cmd, args);
}

// ---------------------------------------------------------------------------------------------
// Master password dialog (in place of the browser's prompt, which shows the typed text)

interface PromptState {
  message: string;
  resolve: (answer: string | null) => void;
}

function usePasswordPrompt() {
  const [prompt, setPrompt] = useState<PromptState | null>(null);
  const ask = useCallback(
    (message: string) =>
      new Promise<string | null>((resolve) => {
        setPrompt({ message, resolve });
      }),
    [],
  );
  return { prompt, setPrompt, ask };
}

function PasswordPromptModal({ prompt, onDone }: { prompt: PromptState | null; onDone: () => void }) {
  const [value, setValue] = useState('');
  const finish = (answer: string | null) => {
    prompt?.resolve(answer);
    setValue('');
    onDone();
  };
  return (
    <Modal open={prompt !== null} onClose={() => finish(null)} title="Master password">
      <div className="stack">
        <p className="text-ink-200">{prompt?.message}</p>
        <PasswordInput value={value} onChange={setValue} onSubmit={() => finish(value)} autoFocus ariaLabel="Master password" />
        <div className="row gap between">
          <button type="button" className="btn" onClick={() => finish(null)}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={() => finish(value)}>
            OK
          </button>
        </div>
      </div>
    </Modal>
  );
}

// ---------------------------------------------------------------------------------------------

export function BotScopeRow({ scope, onChanged }: { scope: ScopeView; onChanged: () => void }) {
  const [busy, setBusy] = useState(false);
  const { prompt, setPrompt, ask } = usePasswordPrompt();
  const caps = scope.caps;
  const joined = (list: string[]) => (list.length > 0 ? list.join(', ') : '—');

  const killSwitch = async () => {
    setBusy(true);
    try {
      if (scope.kill_switch_active) {
        const password = await ask('Master password to re-enable this bot scope:');
        if (!password) return;
        await changeScopes('trading_bot_set_kill_switch', { scope_id: scope.id, active: false, password });
      } else {
        await changeScopes('trading_bot_set_kill_switch', { scope_id: scope.id, active: true });
      }
      onChanged();
    } catch (error) {
      toast(errorText(error), 'error');
    } finally {
      setBusy(false);
    }
  };

  const revoke = async () => {
    const password = await ask('Master password to permanently revoke scope "' + scope.id + '":');
    if (!password) return;
    setBusy(true);
    try {
      await changeScopes('trading_bot_revoke_scope', { scope_id: scope.id, password });
      toast('Revoked ' + scope.id, 'info');
      onChanged();
    } catch (error) {
      toast(errorText(error), 'error');
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="panel scope-row" data-scope={scope.id}>
      <div className="row gap between">
        <div className="row gap">
          <span className="scope-id">{scope.id}</span>
          {scope.kill_switch_active && <span className="badge badge-mainnet">HALTED</span>}
        </div>
        <div className="row gap">
          <button type="button" className="btn" disabled={busy} onClick={() => void killSwitch()}>
            {scope.kill_switch_active ? 'Re-enable' : 'Kill switch (halt)'}
          </button>
          <button type="button" className="btn btn-danger" disabled={busy} onClick={() => void revoke()}>
            Revoke
          </button>
        </div>
      </div>
      <div className="scope-facts small text-ink-300">
        <span>Chains: {joined(caps.allowed_chains)}</span>
        <span>Assets: {joined(caps.allowed_assets)}</span>
        <span>
          Notional: ${scope.spent_notional_usd} / ${caps.max_notional_usd_per_period} per {caps.period_seconds}s
        </span>
        <span>
          Txs: {scope.txs_in_window} / {caps.max_txs_per_period} per window
        </span>
        <span className="scope-wide">Recipients: {caps.allowed_recipients.length} allow-listed</span>
      </div>
      <PasswordPromptModal prompt={prompt} onDone={() => setPrompt(null)} />
    </div>
  );
}

// ---------------------------------------------------------------------------------------------

const NUMERIC_FIELDS: [CapsField, string][] = [
  ['maxNotional', 'Max $ / period'],
  ['periodHours', 'Period (hours)'],
  ['maxTxs', 'Max txs / period'],
  ['maxOrderSize', 'Max order size (0=unlimited)'],
  ['maxFeeDrops', 'Max XRPL fee (drops, 0=off)'],
  ['maxFeeAmount', 'Max Cosmos fee (base units, 0=off)'],
  ['maxGas', 'Max Cosmos gas (0=off)'],
];

export function NewBotScopeForm({
  onCancel,
  onCreated,
}: {
  onCancel: () => void;
  onCreated: (scopeId: string, token: string) => void;
}) {
  const wallets = useStore((s) => s.wallets);
  const [form, setForm] = useState<BotForm>(() => initialBotForm(wallets[0]?.id ?? ''));
  const [busy, setBusy] = useState(false);
  const set = (key: keyof BotForm) => (value: string) => setForm((f) => ({ ...f, [key]: value }));
  const parsed = parseCaps(form);
  const refused = 'error' in parsed ? parsed : null;

  const create = async () => {
    if (!canCreateScope(form, busy)) return;
    const result = parseCaps(form);
    if ('error' in result) return; // shown beside its field
    setBusy(true);
    try {
      const answer = await changeScopes<CreatedScope>('trading_bot_create_scope', {
        id: form.id.trim(),
        wallet_id: form.walletId,
        derivation_path: form.path.trim(),
        caps: result.caps,
        password: form.password,
      });
      onCreated(answer.scope_id, answer.bearer_token);
    } catch (error) {
      toast(errorText(error), 'error');
    } finally {
      setBusy(false);
    }
  };

  const text = (key: keyof BotForm, label: string, placeholder?: string) => (
    <label className="field">
      <span className="label">{label}</span>
      <input
        className="input"
        value={form[key]}
        placeholder={placeholder}
        spellCheck={false}
        autoComplete="off"
        onChange={(e) => set(key)(e.target.value)}
      />
    </label>
  );

  return (
    <div className="panel-raised bot-form stack">
      <h3 className="section-title">New bot scope</h3>
      {text('id', 'Scope id', 'hyperliquid-momentum-v1')}
      <label className="field">
        <span className="label">Wallet</span>
        <select className="input" value={form.walletId} onChange={(e) => set('walletId')(e.target.value)}>
          {wallets.map((w) => (
            <option key={w.id} value={w.id}>
              {w.label}
            </option>
          ))}
        </select>
      </label>
      {text('path', 'Derivation path')}
      <div className="two-col">
        {text('chains', 'Allowed chains (csv)')}
        {text('assets', 'Allowed assets (csv)')}
      </div>
      {text('recipients', 'Allowed recipients (csv addresses)', 'venue deposit address(es)')}
      <div className="three-col">
        {NUMERIC_FIELDS.map(([key, label]) => (
          <label className="field" key={key}>
            <span className="label">{label}</span>
            <input
              className="input"
              value={form[key]}
              inputMode="decimal"
              spellCheck={false}
              aria-invalid={refused?.field === key}
              onChange={(e) => set(key)(e.target.value)}
            />
            {refused?.field === key && <span className="small text-red">{refused.error}</span>}
          </label>
        ))}
      </div>
      <label className="field">
        <span className="label">Master password</span>
        <PasswordInput value={form.password} onChange={set('password')} ariaLabel="Master password" />
      </label>
      <div className="row gap between">
        <button type="button" className="btn" onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className="btn btn-primary"
          disabled={!canCreateScope(form, busy) || refused !== null}
          onClick={() => void create()}
        >
          {busy ? 'Creating…' : 'Create scope'}
        </button>
      </div>
    </div>
  );
}

// ---------------------------------------------------------------------------------------------

export function BearerTokenModal({ scopeId, token, onClose }: { scopeId: string; token: string; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const selectAll = () => {
    const node = box.current;
    const selection = window.getSelection();
    if (!node || !selection) return;
    const range = document.createRange();
    range.selectNodeContents(node);
    selection.removeAllRanges();
    selection.addRange(range);
  };
  const copy = () => {
    void ipc('clipboard_write_with_autoclear', { text: token, ttl_secs: 30 }).catch(() => undefined);
    toast('Copied (auto-clears in 30s)', 'info');
  };
  return (
    <Modal open onClose={onClose} title={'Bearer token for ' + scopeId} dismissible={false}>
      <div className="stack">
        <p className="text-amber small">
          Shown once. Copy it into your bot config now — it cannot be recovered. If you lose it, revoke and create a new
          scope.
        </p>
        <div ref={box} className="token-box" data-token onClick={selectAll}>
          {token}
        </div>
        <div className="row gap between">
          <button type="button" className="btn" onClick={copy}>
            Copy
          </button>
          <button type="button" className="btn btn-primary" onClick={onClose}>
            I saved it
          </button>
        </div>
      </div>
    </Modal>
  );
}

// ---------------------------------------------------------------------------------------------

export function BotTab() {
  const [scopes, setScopes] = useState<ScopeView[]>([]);
  const [loading, setLoading] = useState(true);
  const [formOpen, setFormOpen] = useState(false);
  const [created, setCreated] = useState<{ scopeId: string; token: string } | null>(null);
  const alive = useRef(true);

  const load = useCallback(async () => {
    try {
      const list = await ipc<ScopeView[]>('trading_bot_list_scopes');
      if (alive.current && Array.isArray(list)) setScopes(list);
    } catch {
      // the list stays as it was
    } finally {
      if (alive.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void load();
    return () => {
      alive.current = false;
    };
  }, [load]);

  return (
    <section className="stack bot-tab">
      <h2 className="section-title">Trading bot access</h2>
      <p className="text-ink-300">
        Grant an external trading bot a <b>scoped, rate-limited</b> signing authorization. Each scope is bounded by
        allow-lists of chains, assets and recipients and by per-period caps that the core enforces.
      </p>
      <p className="notice-amber">
        Signing is not yet enabled — the bot signer is pending an independent security audit. Scopes you create here work
        against the testnet dry-run listener only.
      </p>
      {loading ? (
        <p className="text-ink-300">Loading…</p>
      ) : scopes.length === 0 ? (
        <p className="text-ink-300">No bot scopes yet.</p>
      ) : (
        <div className="stack">
          {scopes.map((scope) => (
            <BotScopeRow key={scope.id} scope={scope} onChanged={() => void load()} />
          ))}
        </div>
      )}
      {formOpen ? (
        <NewBotScopeForm
          onCancel={() => setFormOpen(false)}
          onCreated={(scopeId, token) => {
            setFormOpen(false);
            setCreated({ scopeId, token });
            void load();
          }}
        />
      ) : (
        <div>
          <button type="button" className="btn" onClick={() => setFormOpen(true)}>
            + New scope
          </button>
        </div>
      )}
      {created && <BearerTokenModal scopeId={created.scopeId} token={created.token} onClose={() => setCreated(null)} />}
    </section>
  );
}

export default BotTab;
