// Another wallet from a new recovery phrase: the first-run wizard's own seed and chain steps, then a
// label, an accent and the master password that saves the wallet file.
import { useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { AntiPhishingBanner } from '../onboarding/AntiPhishingBanner';
import { createAnotherWallet, type NewWalletProgress } from '../onboarding/creation';
import { PasswordInput } from '../onboarding/PasswordInput';
import { ChainEnableStep, Panel, SeedCreateStep, type SeedState } from '../onboarding/OnboardingWizard';
import { HoldToConfirm } from '../shell/HoldToConfirm';
import { toast } from '../shell/toast';
import { useStore } from '../state/store';
import { failureText } from './walletImport';
import './wallets.css';
import { AccentSwatches } from '../shell/AccentSwatches';

type Step = 'seed' | 'chains' | 'name';

const EMPTY_SEED: SeedState = { seedWords: [], seedWordCount: 12, seedVerifyIndexes: [], seedVerifyValues: [], enabledChains: [] };

export default function WalletCreate() {
  const navigate = useNavigate();
  const walletCount = useStore((s) => s.wallets.length);
  const [step, setStep] = useState<Step>('seed');
  const [seed, setSeed] = useState<SeedState>(EMPTY_SEED);
  const [label, setLabel] = useState(() => 'Wallet ' + (walletCount + 1));
  const [themeAccent, setThemeAccent] = useState<string | null>(null);
  const [masterPassword, setMasterPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const progress = useRef<NewWalletProgress>({});
  const update = useRef((patch: Partial<SeedState>) => setSeed((s) => ({ ...s, ...patch }))).current;
  const leave = () => navigate('/wallets');

  const create = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await createAnotherWallet({ ...seed, label, themeAccent, masterPassword }, progress.current);
      // The phrase and the password leave the page's memory with the screen.
      setSeed(EMPTY_SEED);
      setMasterPassword('');
      toast('Wallet created', 'info');
      navigate('/wallets');
    } catch (e) {
      setError(failureText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="import-screen create-screen stack">
      <div className="row between">
        <h1 className="screen-title">Create Wallet</h1>
        <button type="button" className="icon-btn" aria-label="Close" onClick={leave}>
          ✕
        </button>
      </div>

      {step === 'seed' && <SeedCreateStep embedded state={seed} update={update} next={() => setStep('chains')} back={leave} />}
      {step === 'chains' && <ChainEnableStep embedded state={seed} update={update} next={() => setStep('name')} back={() => setStep('seed')} />}
      {step === 'name' && (
        <Panel embedded title="Name & save" step="name">
          <div className="summary stack small" data-testid="summary">
            <span>{seed.seedWordCount}-word recovery phrase, confirmed</span>
            <span>Chains: {seed.enabledChains.map((c) => c.toUpperCase()).join(', ')}</span>
          </div>
          <label className="label" htmlFor="create-label">
            Wallet Label
          </label>
          <input
            id="create-label"
            className="input"
            placeholder="e.g., Savings"
            value={label}
            onChange={(e) => setLabel(e.target.value)}
          />
          <span className="label">Theme Accent</span>
          <AccentSwatches value={themeAccent} onPick={setThemeAccent} />
          <AntiPhishingBanner context="create" />
          <span className="label">Master Password (to save)</span>
          <PasswordInput value={masterPassword} onChange={setMasterPassword} placeholder="master password" />
          {error && (
            <p className="text-red" role="alert">
              {error}
            </p>
          )}
          <div className="row between">
            <button type="button" className="btn" onClick={() => setStep('chains')} disabled={busy}>
              Back
            </button>
            <HoldToConfirm
              label="create wallet"
              onConfirm={() => void create()}
              disabled={label.trim() === '' || masterPassword.trim() === '' || busy}
            />
          </div>
        </Panel>
      )}
    </div>
  );
}
