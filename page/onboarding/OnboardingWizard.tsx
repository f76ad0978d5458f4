import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import type { AntiPhishing, ChainId } from '../state/store';
import { SplashLayout } from '../shell/SplashLayout';
import { toast } from '../shell/toast';
import { pickDistinctCuratedWords } from './antiPhishing';
import { CreationError, runCreation, type CreationProgress } from './creation';
import { PasswordInput } from './PasswordInput';
import { usePhraseCheck } from './phraseCheck';
import { ChainEnableStep, Nav, Panel, SeedCreateStep } from './seedSteps';
import { StrengthMeter } from './StrengthMeter';

export { CHAIN_CHOICES } from './seedSteps';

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

const STEPS = ['welcome', 'master-password', 'anti-phishing', 'duress', 'wallet-create', 'chain-enable', 'done'] as const;

export interface StepProps {
  state: WizardState;
  update: (patch: Partial<WizardState>) => void;
  next: () => void;
  back: () => void;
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

export function normalisePhrase(text: string): string[] {
  const normal = text.trim().toLowerCase().replace(/\s+/g, ' ');
  return normal === '' ? [] : normal.split(' ');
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

export function CreateVaultStep({ state, update, back, progress }: StepProps & { progress: CreationProgress }) {
  const navigate = useNavigate();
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
      navigate('/dashboard');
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
