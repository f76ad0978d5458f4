// The Settings screen's dialogs: anti-phishing word, duress test, master password, follow token.
import { useState } from 'react';
import { ANTI_PHISHING_WORDS, pickDistinctCuratedWords } from '../../onboarding/antiPhishing';
import { HoldToConfirm } from '../../shell/HoldToConfirm';
import { Modal } from '../../shell/Modal';
import { toast } from '../../shell/toast';
import { errorText, ipc } from '../../state/ipc';
import { useStore, type AntiPhishing } from '../../state/store';
import { isDuress, refuseAfterCheck, WRONG_OLD_PASSWORD_TEXT } from './duress';
import { followToken } from './followed';
import type { FollowedToken } from '../../chains/prices/tokens';
import {
  changePasswordHints,
  changePasswordValid,
  EMPTY_FOLLOW_FORM,
  followRecord,
  nativeDenom,
  type FollowChain,
  type FollowForm,
} from './rules';

// ---------------------------------------------------------------------------------------------
// Anti-phishing word

export interface PhishingDraft {
  format: AntiPhishing['format'];
  words: string[];
  choice: string;
  phrase: string;
  word: string;
  emoji: string;
}

export function drawSix(): string[] {
  // Distinct words: two equal buttons would both show as chosen.
  return pickDistinctCuratedWords(6);
}

/** The dialog's starting state, made once when the Settings screen opens. */
export function initialPhishingDraft(current: AntiPhishing | null): PhishingDraft {
  return { format: current?.format ?? 'curated', words: drawSix(), choice: current?.value ?? '', phrase: '', word: '', emoji: '' };
}

/** The marker the dialog would save, or null while the chosen format lacks its value. */
export function phishingMarker(d: PhishingDraft): AntiPhishing | null {
  if (d.format === 'curated') return d.choice !== '' ? { format: 'curated', value: d.choice } : null;
  if (d.format === 'custom-phrase') return [...d.phrase].length >= 3 ? { format: 'custom-phrase', value: d.phrase } : null;
  return d.word.trim() !== '' && d.emoji !== '' ? { format: 'word-emoji', value: d.word + d.emoji } : null;
}

/** Keeps only the first whole character (code point) of a field's text. */
export function firstCharacter(text: string): string {
  return [...text][0] ?? '';
}

const FORMATS: [AntiPhishing['format'], string][] = [
  ['curated', 'Curated word (pick from 6)'],
  ['custom-phrase', 'Custom phrase (3+ chars)'],
  ['word-emoji', 'Word + emoji'],
];

export function AntiPhishingModal({
  open,
  onClose,
  draft,
  setDraft,
}: {
  open: boolean;
  onClose: () => void;
  draft: PhishingDraft;
  setDraft: (update: (d: PhishingDraft) => PhishingDraft) => void;
}) {
  const setVault = useStore((s) => s.setVault);
  const marker = phishingMarker(draft);
  const patch = (p: Partial<PhishingDraft>) => setDraft((d) => ({ ...d, ...p }));
  const save = () => {
    if (!marker) return;
    setVault({ antiPhishing: marker });
    toast('anti-phishing word updated', 'info');
    onClose();
  };
  return (
    <Modal open={open} onClose={onClose} title="Change anti-phishing word">
      <div className="stack">
        <p className="text-ink-300 small">
          The anti-phishing word renders above every password field on every unlock. Pick something memorable — if you ever
          see a different word on the unlock screen, refuse to enter your password (the binary may have been swapped).
        </p>
        <span className="label">Format</span>
        <div className="stack" role="radiogroup" aria-label="Format">
          {FORMATS.map(([id, label]) => (
            <label key={id} className="check">
              <input type="radio" name="ap-format" checked={draft.format === id} onChange={() => patch({ format: id })} />
              <span>{label}</span>
            </label>
          ))}
        </div>
        {draft.format === 'curated' && (
          <div className="stack">
            <div className="row between">
              <span className="small text-ink-300">Choose from {ANTI_PHISHING_WORDS.length} curated words</span>
              <button type="button" className="link-btn" onClick={() => patch({ words: drawSix() })}>
                shuffle
              </button>
            </div>
            <div className="word-grid">
              {draft.words.map((w, i) => (
                <button
                  key={i + w}
                  type="button"
                  className={'btn' + (draft.choice === w ? ' btn-primary' : '')}
                  aria-pressed={draft.choice === w}
                  onClick={() => patch({ choice: w })}
                >
                  {w}
                </button>
              ))}
            </div>
          </div>
        )}
        {draft.format === 'custom-phrase' && (
          <label className="field">
            <span className="label">Custom phrase</span>
            <input
              className="input"
              value={draft.phrase}
              placeholder="e.g. my lucky phrase"
              onChange={(e) => patch({ phrase: e.target.value })}
            />
            <span className="small text-ink-400">Minimum 3 characters.</span>
          </label>
        )}
        {draft.format === 'word-emoji' && (
          <div className="two-col">
            <label className="field">
              <span className="label">Word</span>
              <input className="input" value={draft.word} placeholder="e.g. falcon" onChange={(e) => patch({ word: e.target.value })} />
            </label>
            <label className="field">
              <span className="label">Emoji</span>
              <input className="input" value={draft.emoji} onChange={(e) => patch({ emoji: firstCharacter(e.target.value) })} />
            </label>
          </div>
        )}
        <div className="row gap between">
          <button type="button" className="btn" onClick={onClose}>
            cancel
          </button>
          <button type="button" className="btn btn-primary" disabled={!marker} onClick={save}>
            save
          </button>
        </div>
      </div>
    </Modal>
  );
}

// ---------------------------------------------------------------------------------------------
// Duress test

export const NO_DURESS_TEXT =
  'No duress password is configured for this vault. Set one during onboarding (or via the wallet recreation flow) before testing.';

export function DuressTestModal({ open, onClose }: { open: boolean; onClose: () => void }) {
  const hasDuress = useStore((s) => s.vault.hasDuressPassword);
  const duressSession = useStore((s) => s.vault.duressActive);
  const [text, setText] = useState('');
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<{ ok: boolean | null; text: string } | null>(null);
  const close = () => {
    setText('');
    setResult(null);
    onClose();
  };
  const test = async () => {
    setTesting(true);
    setResult(null);
    try {
      const match = await ipc<boolean>('wallet_duress_verify', { duress_password: text });
      setResult(
        match
          ? { ok: true, text: '✓ Match. Your duress password is set correctly.' }
          : { ok: false, text: '✗ No match. Try again or re-set the duress password.' },
      );
    } catch (error) {
      setResult({ ok: null, text: errorText(error) });
    } finally {
      setTesting(false);
    }
  };
  // In a duress session the test must not exist: it would tell the person a duress password is set.
  const configured = hasDuress && !duressSession;
  return (
    <Modal open={open} onClose={close} title="Test duress password">
      {!configured ? (
        <p className="text-ink-300">{NO_DURESS_TEXT}</p>
      ) : (
        <div className="stack">
          <p className="text-ink-300 small">
            Verifies the duress password matches the stored hash without entering duress mode. The check runs Argon2id, so
            each test takes a moment.
          </p>
          <label className="field">
            <span className="label">Duress password</span>
            <input
              className="input"
              type="password"
              autoComplete="off"
              placeholder="enter your duress password"
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
          </label>
          {result && (
            <p className={result.ok === true ? 'text-ok' : 'text-red'} role="status">
              {result.text}
            </p>
          )}
          <div className="row gap between">
            <button type="button" className="btn" disabled={testing} onClick={close}>
              close
            </button>
            <button
              type="button"
              className="btn btn-primary"
              disabled={testing || text.trim() === ''}
              onClick={() => void test()}
            >
              {testing ? 'verifying…' : 'test'}
            </button>
          </div>
        </div>
      )}
    </Modal>
  );
}

// ---------------------------------------------------------------------------------------------
// Master password

export function ChangePasswordModal({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [form, setForm] = useState({ current: '', next: '', confirm: '' });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const hints = changePasswordHints(form);
  const valid = changePasswordValid(form);
  const clear = () => {
    setForm({ current: '', next: '', confirm: '' });
    setError(null);
  };
  const cancel = () => {
    clear();
    onClose();
  };
  const change = async () => {
    if (!valid || busy) return;
    setBusy(true);
    setError(null);
    try {
      if (isDuress()) await refuseAfterCheck(WRONG_OLD_PASSWORD_TEXT);
      else await ipc('wallet_change_password', { old_password: form.current, new_password: form.next });
      toast('master password changed', 'info');
      clear();
      onClose();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const field = (key: 'current' | 'next' | 'confirm', label: string) => (
    <label className="field">
      <span className="label">{label}</span>
      <input
        className="input"
        type="password"
        autoComplete="off"
        aria-label={label}
        value={form[key]}
        onChange={(e) => setForm((f) => ({ ...f, [key]: e.target.value }))}
      />
    </label>
  );
  return (
    <Modal open={open} onClose={busy ? () => undefined : cancel} title="Change master password">
      <div className="stack">
        <p className="note-warn small">
          ⚠ This re-encrypts wallets.bin under the new password. If you forget the new password, your wallets are
          unrecoverable. The mnemonics inside the vault are not changed — restoring from a mnemonic always works.
        </p>
        {field('current', 'Current password')}
        {field('next', 'New password')}
        {field('confirm', 'Confirm new password')}
        {hints.map((h) => (
          <p key={h} className="small text-amber">
            {h}
          </p>
        ))}
        {error && (
          <p className="small text-red" role="alert">
            {error}
          </p>
        )}
        <div className="row gap between">
          <button type="button" className="btn" disabled={busy} onClick={cancel}>
            cancel
          </button>
          {busy ? (
            <button type="button" className="btn btn-primary" disabled>
              changing…
            </button>
          ) : (
            <HoldToConfirm label="change password" disabled={!valid} onConfirm={() => void change()} />
          )}
        </div>
      </div>
    </Modal>
  );
}

// ---------------------------------------------------------------------------------------------
// Follow a token

const FOLLOW_CHAINS: [FollowChain, string][] = [
  ['solana', 'Solana (SPL mint)'],
  ['xrpl', 'XRPL (issuer + currency)'],
  ['tx', 'TX (denom)'],
];

export function FollowTokenModal({
  open,
  onClose,
  onFollowed,
}: {
  open: boolean;
  onClose: () => void;
  onFollowed: (token: FollowedToken) => void;
}) {
  const walletId = useStore((s) => s.activeWalletId);
  const environment = useStore((s) => s.network.environment);
  const [form, setForm] = useState<FollowForm>(EMPTY_FOLLOW_FORM);
  const [error, setError] = useState<string | null>(null);
  const set = (key: keyof FollowForm) => (value: string) => setForm((f) => ({ ...f, [key]: value }));
  const reset = () => {
    setForm(EMPTY_FOLLOW_FORM);
    setError(null);
  };
  const cancel = () => {
    reset();
    onClose();
  };
  const add = () => {
    const result = followRecord(form, walletId);
    if ('error' in result) {
      setError(result.error);
      return;
    }
    followToken(walletId as string, result.token);
    toast('following ' + result.token.symbol, 'info');
    onFollowed({ ...result.token, followedAt: Date.now(), ignored: false });
    reset();
    onClose();
  };
  const input = (key: keyof FollowForm, label: string, placeholder?: string, extra?: { type?: string; min?: number; max?: number }) => (
    <label className="field">
      <span className="label">{label}</span>
      <input
        className="input"
        value={form[key]}
        placeholder={placeholder}
        spellCheck={false}
        autoComplete="off"
        {...extra}
        onChange={(e) => set(key)(e.target.value)}
      />
    </label>
  );
  return (
    <Modal open={open} onClose={cancel} title="Add followed token">
      <div className="stack">
        <p className="note-warn small">
          ⚠ Adding an unverified token. Anyone can mint a token with the same symbol — verify the issuer / mint address
          against an external source before treating its balance as real value.
        </p>
        <label className="field">
          <span className="label">Chain</span>
          <select className="input" value={form.chain} onChange={(e) => set('chain')(e.target.value)}>
            {FOLLOW_CHAINS.map(([id, label]) => (
              <option key={id} value={id}>
                {label}
              </option>
            ))}
          </select>
        </label>
        {form.chain === 'xrpl' && (
          <>
            {input('id', 'Currency (3-char code or hex)', 'USD')}
            {input('issuer', 'Issuer (XRPL r-address)', 'rN7n7otQDd6FczFgLdSqtcsAUxDkw6fzRH')}
          </>
        )}
        {form.chain === 'solana' && input('id', 'Mint address (base58)', 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v')}
        {form.chain === 'tx' && input('id', 'Denom', nativeDenom(environment))}
        <div className="two-col">
          {input('symbol', 'Symbol', 'USDC')}
          {input('decimals', 'Decimals', undefined, { type: 'number', min: 0, max: 18 })}
        </div>
        {input('name', 'Name', '(optional)')}
        {error && (
          <p className="small text-red" role="alert">
            {error}
          </p>
        )}
        <div className="row gap between">
          <button type="button" className="btn" onClick={cancel}>
            cancel
          </button>
          <HoldToConfirm label="add token" onConfirm={add} />
        </div>
      </div>
    </Modal>
  );
}
