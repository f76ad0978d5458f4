import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ipc } from '../state/ipc';
import type { MnemonicResult } from '../state/records';
import type { AntiPhishing, ChainId } from '../state/store';
import { goTo } from '../shell/navigation';
import { SplashLayout } from '../shell/SplashLayout';
import { toast } from '../shell/toast';
import { pickDistinctCuratedWords } from './antiPhishing';
import { CreationError, runCreation, type CreationProgress } from './creation';
import { PasswordInput } from './PasswordInput';
import { checkRecoveryPhrase, type PhraseCheck } from './phraseCheck';
import { StrengthMeter } from './StrengthMeter';

export interface WizardState {
  masterPassword: string;
  masterPasswordConfirm: string;
  antiPhishing: AntiPhishing | null;
  duressPassword: string;
  duressPasswordConfirm: string;
  hasDuressPassword: boolean;
  walletSource: 'create' | 'import';
  seedWords: string[];
  seedWordCount: 12 | 24;
  seedVerifyIndexes: number[];
  seedVerifyValues: string[];
  enabledChains: ChainId[];
}

export const INITIAL: WizardState = {
  masterPassword: '',
  masterPasswordConfirm: '',
  antiPhishing: null,
  duressPassword: '',
  duressPasswordConfirm: '',
  hasDuressPassword: false,
  walletSource: 'create',
  seedWords: [],
  seedWordCount: 12,
  seedVerifyIndexes: [],
  seedVerifyValues: [],
  enabledChains: [],
};

export const CHAIN_CHOICES: { id: ChainId; label: string; description: string }[] = [
  { id: 'xrpl', label: 'XRPL', description: 'XRP Ledger — enterprise settlement' },
  { id: 'tx', label: 'Cosmos', description: 'Cosmos — multi-chain interoperability' },
  { id: 'solana', label: 'Solana', description: 'Solana — high-performance blockchain' },
];

const STEPS = ['welcome', 'master-password', 'anti-phishing', 'duress', 'wallet-create', 'chain-enable', 'done'] as const;

export interface StepProps {
  state: WizardState;
  update: (patch: Partial<WizardState>) => void;
  next: () => void;
  back: () => void;
}

/** What the seed and chain steps read and write of their owner's state. */
export interface SeedState {
  seedWords: string[];
  seedWordCount: 12 | 24;
  seedVerifyIndexes: number[];
  seedVerifyValues: string[];
  enabledChains: ChainId[];
}

// The seed and chain steps serve the Wallets screen's "create" route too: the core generates the
// words, they stay hidden until "Show seed", six of them must be typed back, and at least one
// chain must be chosen.
export interface SeedStepProps {
  state: SeedState;
  update: (patch: Partial<SeedState>) => void;
  next: () => void;
  back: () => void;
  /** Drawn inside the app's frame (the Wallets screen) rather than as a page of its own. */
  embedded?: boolean;
}

export function Panel({ title, children, step, embedded }: { title: string; children: ReactNode; step: string; embedded?: boolean }) {
  if (embedded) {
    return (
      <section className="panel wizard-panel wizard-panel-embedded" data-step={step}>
        <h2 className="section-title">{title}</h2>
        {children}
      </section>
    );
  }
  return (
    <div className="wizard-page" data-step={step}>
      <div className="panel wizard-panel">
        <h1 className="screen-title">{title}</h1>
        {children}
      </div>
    </div>
  );
}

export function Nav({ back, next, nextDisabled, nextLabel = 'Continue', backDisabled }: {
  back?: () => void;
  next?: () => void;
  nextDisabled?: boolean;
  nextLabel?: string;
  backDisabled?: boolean;
}) {
  return (
    <div className="wizard-nav">
      {back && (
        <button type="button" className="btn" onClick={back} disabled={backDisabled}>
          Back
        </button>
      )}
      {next && (
        <button type="button" className="btn btn-primary" onClick={next} disabled={nextDisabled}>
          {nextLabel}
        </button>
      )}
    </div>
  );
}

function WelcomeStep({ update, next }: StepProps) {
  return (
    <SplashLayout
      footer={
        <div className="row gap wrap centre">
          <button type="button" className="btn btn-primary" onClick={() => (update({ walletSource: 'create' }), next())}>
            Create new vault
          </button>
          <button type="button" className="btn" onClick={() => (update({ walletSource: 'import' }), next())}>
            Import recovery seed
          </button>
        </div>
      }
    />
  );
}

function MasterPasswordStep({ state, update, next, back }: StepProps) {
  const ok = state.masterPassword.length >= 8;
  return (
    <Panel title="Master Password" step="master-password">
      <p className="text-ink-300">This encrypts your vault. Must be at least 8 characters.</p>
      <p className="text-ink-400 small">
        Your seed phrase is the actual recovery — if you forget this password, re-onboard with the same seed to restore
        the same wallet.
      </p>
      <label className="label">Password</label>
      <PasswordInput
        value={state.masterPassword}
        onChange={(v) => update({ masterPassword: v, masterPasswordConfirm: v })}
        onSubmit={() => ok && next()}
        placeholder="••••••••"
        ariaLabel="Password"
        autoFocus
      />
      <StrengthMeter password={state.masterPassword} />
      <Nav back={back} next={next} nextDisabled={!ok} />
    </Panel>
  );
}

function AntiPhishingStep({ state, update, next, back }: StepProps) {
  const [mode, setMode] = useState<'choose' | 'curated' | 'custom-phrase' | 'word-emoji'>('choose');
  const [words, setWords] = useState<string[]>([]);
  const [phrase, setPhrase] = useState('');
  const [word, setWord] = useState('');
  const [emoji, setEmoji] = useState('');
  const cont = <Nav back={() => setMode('choose')} next={next} nextDisabled={!state.antiPhishing} />;
  if (mode === 'choose') {
    return (
      <Panel title="Anti-Phishing Word" step="anti-phishing">
        <p className="text-ink-300">Choose a format and value for additional security.</p>
        <div className="stack">
          <button
            type="button"
            className="btn"
            onClick={() => {
              setWords(pickDistinctCuratedWords(6));
              setMode('curated');
            }}
          >
            Curated word (choose from 6)
          </button>
          <button type="button" className="btn" onClick={() => setMode('custom-phrase')}>
            Custom phrase (3+ chars)
          </button>
          <button type="button" className="btn" onClick={() => setMode('word-emoji')}>
            Word + emoji
          </button>
        </div>
        <Nav back={back} />
      </Panel>
    );
  }
  if (mode === 'curated') {
    return (
      <Panel title="Choose a word" step="anti-phishing-curated">
        <div className="word-grid">
          {words.map((w) => (
            <button
              key={w}
              type="button"
              className={'btn' + (state.antiPhishing?.value === w ? ' btn-primary' : '')}
              onClick={() => update({ antiPhishing: { format: 'curated', value: w } })}
            >
              {w}
            </button>
          ))}
        </div>
        {cont}
      </Panel>
    );
  }
  if (mode === 'custom-phrase') {
    return (
      <Panel title="Custom phrase" step="anti-phishing-custom">
        <p className="text-ink-300">Minimum 3 characters</p>
        <input
          className="input"
          aria-label="Custom phrase"
          placeholder="e.g. my lucky phrase"
          autoFocus
          value={phrase}
          onChange={(e) => setPhrase(e.target.value)}
        />
        <button
          type="button"
          className="btn"
          disabled={phrase.length < 3}
          onClick={() => update({ antiPhishing: { format: 'custom-phrase', value: phrase } })}
        >
          Set phrase
        </button>
        {cont}
      </Panel>
    );
  }
  return (
    <Panel title="Word + emoji" step="anti-phishing-emoji">
      <label className="label">Word</label>
      <input className="input" aria-label="Word" placeholder="e.g. falcon" autoFocus value={word} onChange={(e) => setWord(e.target.value)} />
      <label className="label">Emoji (single character)</label>
      <input
        className="input"
        aria-label="Emoji (single character)"
        placeholder="e.g. 🦅"
        value={emoji}
        onChange={(e) => setEmoji([...e.target.value][0] ?? '')}
      />
      <button
        type="button"
        className="btn"
        disabled={word === '' || emoji === ''}
        onClick={() => update({ antiPhishing: { format: 'word-emoji', value: word + emoji } })}
      >
        Set word + emoji
      </button>
      {cont}
    </Panel>
  );
}

function DuressStep({ state, update, next, back }: StepProps) {
  const same = state.duressPassword !== '' && state.duressPassword === state.masterPassword;
  const ok = !state.hasDuressPassword || (state.duressPassword.length >= 8 && !same);
  return (
    <Panel title="Duress Password" step="duress">
      <p className="text-ink-300">Optional. A second password that unlocks a decoy vault.</p>
      <label className="check">
        <input
          type="checkbox"
          checked={state.hasDuressPassword}
          onChange={(e) => update({ hasDuressPassword: e.target.checked, duressPassword: '', duressPasswordConfirm: '' })}
        />
        Enable duress password
      </label>
      {state.hasDuressPassword && (
        <>
          <label className="label">Duress password</label>
          <PasswordInput
            value={state.duressPassword}
            onChange={(v) => update({ duressPassword: v, duressPasswordConfirm: v })}
            onSubmit={() => ok && next()}
            placeholder="••••••••"
            ariaLabel="Duress password"
            autoFocus
          />
          {same && <p className="text-red">Duress password must differ from master password.</p>}
        </>
      )}
      <Nav back={back} next={next} nextDisabled={!ok} />
    </Panel>
  );
}

function drawPositions(count: number): number[] {
  const picked = new Set<number>();
  while (picked.size < 6) picked.add(Math.floor(Math.random() * count));
  return [...picked].sort((a, b) => a - b);
}

export function SeedCreateStep({ state, update, next, back, embedded }: SeedStepProps) {
  const [screen, setScreen] = useState<'length' | 'show'>('length');
  // A return to this step keeps the positions and typed words its owner already holds.
  const [positions, setPositions] = useState<number[]>(state.seedVerifyIndexes);
  const [typed, setTyped] = useState<string[]>(
    state.seedVerifyValues.length === state.seedVerifyIndexes.length ? state.seedVerifyValues : state.seedVerifyIndexes.map(() => ''),
  );
  const [confirmed, setConfirmed] = useState(false);
  const requested = useRef(0);

  useEffect(() => {
    if (state.seedWords.length > 0) return;
    const ticket = ++requested.current;
    ipc<MnemonicResult>('wallet_generate_mnemonic', { word_count: state.seedWordCount })
      .then((answer) => {
        if (ticket !== requested.current) return;
        const words = answer.mnemonic.trim().split(/\s+/).filter(Boolean);
        const drawn = drawPositions(words.length);
        setPositions(drawn);
        setTyped(drawn.map(() => ''));
        update({ seedWords: words, seedVerifyIndexes: drawn, seedVerifyValues: drawn.map(() => '') });
      })
      .catch((error: unknown) => toast('could not generate a recovery phrase: ' + String(error instanceof Error ? error.message : error), 'error'));
  }, [state.seedWords.length, state.seedWordCount, update]);

  const chooseLength = (count: 12 | 24) => {
    setPositions([]);
    setTyped([]);
    setConfirmed(false);
    update({ seedWordCount: count, seedWords: [], seedVerifyIndexes: [], seedVerifyValues: [] });
  };

  if (screen === 'length') {
    return (
      <Panel title="Recovery seed" step="seed-length" embedded={embedded}>
        <p className="text-ink-300">Choose seed length and generate your backup phrase.</p>
        <div className="row gap">
          {([12, 24] as const).map((count) => (
            <button
              key={count}
              type="button"
              className={'btn' + (state.seedWordCount === count ? ' btn-primary' : '')}
              aria-pressed={state.seedWordCount === count}
              onClick={() => chooseLength(count)}
            >
              {count} words
            </button>
          ))}
        </div>
        <Nav back={back} next={() => setScreen('show')} nextLabel="Show seed" nextDisabled={state.seedWords.length === 0} />
      </Panel>
    );
  }

  const words = state.seedWords;
  const allMatch = positions.length === 6 && positions.every((p, i) => typed[i] === words[p]);
  const ok = words.length > 0 && allMatch && confirmed;
  return (
    <Panel title="Your recovery seed" step="seed-show" embedded={embedded}>
      <p className="text-ink-300">
        Store this safely. Enter words {positions.map((p) => p + 1).join(', ')} below to verify.
      </p>
      <ol className="seed-grid">
        {words.map((w, i) => (
          <li key={i} className="seed-word" data-index={i + 1}>
            <span className="text-ink-400">{i + 1}</span> {w}
          </li>
        ))}
      </ol>
      <div className="label">Verify your seed:</div>
      <div className="verify-grid">
        {positions.map((p, i) => {
          const value = typed[i] ?? '';
          const match = value === words[p];
          return (
            <div key={p}>
              <label className="label" htmlFor={'verify-' + p}>
                Word {p + 1}
              </label>
              <input
                id={'verify-' + p}
                className={'input' + (match ? ' input-match' : '')}
                placeholder={'word ' + (p + 1)}
                autoFocus={i === 0}
                autoComplete="off"
                spellCheck={false}
                value={value}
                onChange={(e) => {
                  const values = [...typed];
                  values[i] = e.target.value;
                  setTyped(values);
                  update({ seedVerifyIndexes: positions, seedVerifyValues: values });
                }}
              />
              {value !== '' && !match && <div className="text-red small">Mismatch</div>}
            </div>
          );
        })}
      </div>
      <label className="check">
        <input type="checkbox" checked={confirmed} onChange={(e) => setConfirmed(e.target.checked)} />
        I have written down all {words.length} words and stored them somewhere safe and offline. I understand Varnholm
        cannot recover this phrase; losing it means losing the wallet.
      </label>
      <Nav back={() => setScreen('length')} next={next} nextDisabled={!ok} />
    </Panel>
  );
}

export function normalisePhrase(text: string): string[] {
  const normal = text.trim().toLowerCase().replace(/\s+/g, ' ');
  return normal === '' ? [] : normal.split(' ');
}

/**
 * The check of `text` as the user types: `pending` until the answer for exactly this text is in
 * (an answer for an earlier text is never shown for a later one).
 */
export function usePhraseCheck(text: string): { pending: boolean; result: PhraseCheck | null } {
  const [answer, setAnswer] = useState<{ text: string; result: PhraseCheck | null } | null>(null);
  useEffect(() => {
    let current = true;
    checkRecoveryPhrase(text).then(
      (result) => current && setAnswer({ text, result }),
      () => current && setAnswer({ text, result: { ok: false, error: 'Could not check the recovery phrase' } }),
    );
    return () => {
      current = false;
    };
  }, [text]);
  return answer?.text === text ? { pending: false, result: answer.result } : { pending: true, result: null };
}

export function SeedImportStep({ state, update, next, back }: StepProps) {
  const [text, setText] = useState(state.seedWords.join(' '));
  const [error, setError] = useState('');
  const words = normalisePhrase(text);
  const countOk = words.length === 12 || words.length === 24;
  // Words and checksum are checked here, so a mistyped phrase never waits for the last step.
  const check = usePhraseCheck(words.join(' '));
  const problem = countOk && check.result && !check.result.ok ? check.result.error : null;
  const valid = countOk && check.result?.ok === true;
  const onContinue = () => {
    if (!countOk) return setError('Phrase must be exactly 12 or 24 words.');
    if (!words.every((w) => /^[a-z]+$/.test(w))) return setError('Words may only contain lowercase letters.');
    if (!valid) return;
    setError('');
    update({ seedWords: words, seedWordCount: words.length === 24 ? 24 : 12, seedVerifyIndexes: [], seedVerifyValues: [] });
    next();
  };
  return (
    <Panel title="Import recovery seed" step="seed-import">
      <p className="text-ink-300">
        Enter an existing 12- or 24-word BIP-39 phrase, words separated by single spaces. Its words and checksum are
        checked before you continue.
      </p>
      <label className="label" htmlFor="import-phrase">
        Recovery phrase
      </label>
      <textarea
        id="import-phrase"
        className="input"
        rows={4}
        autoFocus
        spellCheck={false}
        autoComplete="off"
        placeholder="abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setError('');
        }}
      />
      <div className="row between small">
        <span data-testid="word-count">
          {words.length === 0
            ? 'enter your phrase'
            : words.length + (words.length === 1 ? ' word' : ' words') + (valid ? ' ✓' : '')}
        </span>
        {countOk && <span className="text-ink-400">{words.length}-word phrase</span>}
      </div>
      {problem && (
        <p className="text-red" role="alert" data-testid="phrase-problem">
          {problem}
        </p>
      )}
      <p className="note-warn small">
        <strong>Heads-up:</strong> this phrase is the master key to the wallet. Anyone holding these words can drain it,
        so never type it into any other program. The core stores it encrypted at rest with your master password and
        sealed to this user account on this machine.
      </p>
      {error && <p className="text-red">{error}</p>}
      <Nav back={back} next={onContinue} nextDisabled={!valid} />
    </Panel>
  );
}

export function ChainEnableStep({ state, update, next, back, embedded }: SeedStepProps) {
  const toggle = (id: ChainId) =>
    update({
      enabledChains: state.enabledChains.includes(id)
        ? state.enabledChains.filter((c) => c !== id)
        : [...state.enabledChains, id],
    });
  return (
    <Panel title="Enable chains" step="chain-enable" embedded={embedded}>
      <p className="text-ink-300">Select at least one blockchain network to use.</p>
      <div className="stack">
        {CHAIN_CHOICES.map((c) => {
          const on = state.enabledChains.includes(c.id);
          return (
            <button
              key={c.id}
              type="button"
              className={'chain-choice' + (on ? ' chain-choice-on' : '')}
              aria-pressed={on}
              onClick={() => toggle(c.id)}
            >
              <span>
                <span className="chain-label">{c.label}</span>
                <span className="text-ink-300 small block">{c.description}</span>
              </span>
              <span aria-hidden="true">{on ? '✓' : ''}</span>
            </button>
          );
        })}
      </div>
      {state.enabledChains.length === 0 && <p className="text-amber">You must enable at least one chain</p>}
      <Nav back={back} next={next} nextDisabled={state.enabledChains.length === 0} />
    </Panel>
  );
}

export function CreateVaultStep({ state, update, back, progress }: StepProps & { progress: CreationProgress }) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [created, setCreated] = useState(false);
  const busyRef = useRef(false);
  const stateRef = useRef(state);
  stateRef.current = state;

  const run = async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setFailure(null);
    try {
      await runCreation(stateRef.current, progress);
      setCreated(true);
      update({ seedWords: [], masterPassword: '', masterPasswordConfirm: '', duressPassword: '', duressPasswordConfirm: '' });
      goTo('/dashboard');
    } catch (error) {
      const step = error instanceof CreationError ? error.step : 'unknown';
      console.error('Vault creation failed at step "' + step + '":', error instanceof CreationError ? error.cause : error);
      const text = error instanceof Error ? error.message : String(error);
      // The toast fades; the line under the list stays until the next try.
      setFailure(text);
      toast(text, 'error', 12000);
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void run();
    // runs once when the step mounts
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    // The heading says what happened: never "created" above a failure.
    <Panel title={created ? 'Vault created' : failure !== null ? 'Vault not created' : 'Creating your vault'} step="done">
      {failure === null && (
        <>
          <p className="text-ink-300">Initializing wallet and accounts...</p>
          <ul className="check-list">
            <li>Master password secured</li>
            <li>Anti-phishing configured</li>
            <li>{state.enabledChains.length} chain(s) enabled</li>
          </ul>
        </>
      )}
      {failure !== null && (
        <p role="alert" className="text-red">
          Not created: {failure}. Go Back to fix it or press Create to retry.
        </p>
      )}
      <Nav back={back} backDisabled={busy} next={() => void run()} nextDisabled={busy} nextLabel={busy ? 'Creating...' : 'Create'} />
    </Panel>
  );
}

export default function OnboardingWizard() {
  const [state, setState] = useState<WizardState>(INITIAL);
  const [index, setIndex] = useState(0);
  const progress = useRef<CreationProgress>({});
  const update = useRef((patch: Partial<WizardState>) => setState((s) => ({ ...s, ...patch }))).current;
  const props: StepProps = {
    state,
    update,
    next: () => setIndex((i) => Math.min(STEPS.length - 1, i + 1)),
    back: () => setIndex((i) => Math.max(0, i - 1)),
  };
  switch (STEPS[index]) {
    case 'welcome':
      return <WelcomeStep {...props} />;
    case 'master-password':
      return <MasterPasswordStep {...props} />;
    case 'anti-phishing':
      return <AntiPhishingStep {...props} />;
    case 'duress':
      return <DuressStep {...props} />;
    case 'wallet-create':
      return state.walletSource === 'import' ? <SeedImportStep {...props} /> : <SeedCreateStep {...props} />;
    case 'chain-enable':
      return <ChainEnableStep {...props} />;
    default:
      return <CreateVaultStep {...props} progress={progress.current} />;
  }
}
