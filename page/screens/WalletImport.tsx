import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { toTxChainAddress } from '../chains/tx/address';
import { AntiPhishingBanner } from '../onboarding/AntiPhishingBanner';
import { PasswordInput } from '../onboarding/PasswordInput';
import { usePhraseCheck } from '../onboarding/OnboardingWizard';
import { HoldToConfirm } from '../shell/HoldToConfirm';
import { toast } from '../shell/toast';
import { currentNetworkEnv } from '../state/activeEndpoints';
import { ipc } from '../state/ipc';
import type { ChainId } from '../state/store';
import { probeAccount } from './probe';
import {
  DEFAULT_PATH_TEMPLATES,
  DISCOVERY_GAP_LIMIT,
  DISCOVERY_MAX_SCAN,
  IMPORT_CHAINS,
  buildPath,
  customPathMap,
  detectSecretFormat,
  discoveryStatusText,
  DiscoveryRuns,
  failureText,
  formatLabel,
  freshDiscovery,
  isValidPathTemplate,
  runDiscovery,
  runImport,
  unionIndexes,
  type ChainDiscovery,
  type ImportProgress,
  type PreviewAnswer,
  type SecretFormat,
} from './walletImport';
import './wallets.css';
import { AccentSwatches } from '../shell/AccentSwatches';

type Step = 'paste' | 'chains' | 'discovery' | 'confirm';
const STEPS: Step[] = ['paste', 'chains', 'discovery', 'confirm'];

const shownAddress = (chain: ChainId, address: string) => (chain === 'tx' ? toTxChainAddress(address, currentNetworkEnv()) : address);

export default function WalletImport() {
  const navigate = useNavigate();
  const [step, setStep] = useState<Step>('paste');
  const [rawInput, setRawInput] = useState('');
  const [format, setFormat] = useState<SecretFormat>({ type: 'unknown' });
  const [passphrase, setPassphrase] = useState('');
  const [advanced, setAdvanced] = useState(false);
  const [useCustomPaths, setUseCustomPaths] = useState(false);
  const [customPaths, setCustomPaths] = useState<Record<string, string>>({ ...DEFAULT_PATH_TEMPLATES });
  const [enabledChains, setEnabledChains] = useState<ChainId[]>(['xrpl', 'tx', 'solana']);
  const [walletLabel, setWalletLabel] = useState('');
  const [themeAccent, setThemeAccent] = useState<string | null>(null);
  const [masterPassword, setMasterPassword] = useState('');
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [discovery, setDiscovery] = useState<Partial<Record<ChainId, ChainDiscovery>>>({});
  const runs = useRef(new DiscoveryRuns());
  const progress = useRef<ImportProgress>({});
  const check = usePhraseCheck(rawInput);

  // Leaving the screen stops every probe before its next address.
  useEffect(() => () => runs.current.stop(), []);

  const setChain = (chain: ChainId, d: ChainDiscovery) => setDiscovery((all) => ({ ...all, [chain]: d }));

  const onInput = (text: string) => {
    setRawInput(text);
    setFormat(detectSecretFormat(text));
  };

  // A phrase's words and checksum are checked on this step, not after discovery and a password.
  const phraseProblem = check.result && !check.result.ok ? check.result.error : null;
  const canContinue = format.type !== 'unknown' && (format.type !== 'bip39' || check.result?.ok === true);

  const next = () => {
    setError(null);
    if (format.type === 'unknown') return setError('Please enter a valid seed phrase');
    if (!canContinue) return;
    if (format.type === 'xrpl') {
      setEnabledChains(['xrpl']);
      setStep('confirm');
      return;
    }
    if (useCustomPaths) {
      for (const chain of enabledChains) {
        const text = customPaths[chain] ?? '';
        if (!isValidPathTemplate(text)) return setError('Invalid derivation template for ' + chain.toUpperCase() + ': ' + text);
      }
    }
    setStep('chains');
  };

  const toggleChain = (chain: ChainId, on: boolean) =>
    setEnabledChains((list) => (on ? [...list.filter((c) => c !== chain), chain].sort() : list.filter((c) => c !== chain)));

  const discover = async () => {
    setError(null);
    if (enabledChains.length === 0) return setError('Select at least one chain');
    const chains = [...enabledChains];
    const paths = customPathMap(useCustomPaths, customPaths, chains);
    const current = runs.current.start();
    const fresh: Partial<Record<ChainId, ChainDiscovery>> = {};
    for (const chain of chains) fresh[chain] = freshDiscovery();
    setDiscovery(fresh);
    setStep('discovery');
    await runDiscovery(
      current,
      chains,
      () =>
        ipc<PreviewAnswer>('wallet_preview_addresses', {
          mnemonic: rawInput.trim(),
          passphrase: passphrase === '' ? null : passphrase,
          chains,
          account_indexes: Array.from({ length: DISCOVERY_MAX_SCAN }, (_, i) => i),
          custom_paths: paths,
        }),
      probeAccount,
      setChain,
      (text) => {
        const failed: Partial<Record<ChainId, ChainDiscovery>> = {};
        for (const chain of chains) failed[chain] = { ...freshDiscovery(), status: 'failed', error: text };
        setDiscovery(failed);
      },
    );
  };

  const skip = () => {
    runs.current.stop();
    const skipped: Partial<Record<ChainId, ChainDiscovery>> = {};
    for (const chain of enabledChains) {
      skipped[chain] = {
        status: 'done',
        scanned: 1,
        total: 1,
        selected: new Set([0]),
        results: [
          {
            index: 0,
            derivationPath: buildPath(chain, 0, useCustomPaths, customPaths),
            address: '(not probed)',
            state: 'unknown',
            detail: 'discovery skipped',
          },
        ],
      };
    }
    setDiscovery(skipped);
    setError(null);
    setStep('confirm');
  };

  const continueFromDiscovery = () => {
    runs.current.stop();
    const any = enabledChains.some((c) => (discovery[c]?.selected.size ?? 0) > 0);
    if (!any) return setError('Select at least one account to import (or use Skip Discovery)');
    setError(null);
    setStep('confirm');
  };

  const toggleSelected = (chain: ChainId, index: number, on: boolean) =>
    setDiscovery((all) => {
      const d = all[chain];
      if (!d) return all;
      const selected = new Set(d.selected);
      if (on) selected.add(index);
      else selected.delete(index);
      return { ...all, [chain]: { ...d, selected } };
    });

  const back = () => {
    setError(null);
    if (step === 'paste') return navigate('/wallets');
    runs.current.stop();
    setStep(STEPS[STEPS.indexOf(step) - 1]);
  };

  const doImport = async () => {
    if (loading) return;
    setError(null);
    setLoading(true);
    const selections: Partial<Record<ChainId, Set<number>>> = {};
    for (const chain of enabledChains) selections[chain] = discovery[chain]?.selected ?? new Set();
    try {
      const text = await runImport(
        {
          format,
          rawInput,
          passphrase,
          enabledChains,
          accountIndexes: unionIndexes(enabledChains, selections),
          customPaths: customPathMap(useCustomPaths, customPaths, enabledChains),
          label: walletLabel,
          themeAccent,
          masterPassword,
        },
        progress.current,
      );
      setRawInput('');
      setPassphrase('');
      setMasterPassword('');
      setLoading(false);
      toast(text, 'info');
      navigate('/wallets');
    } catch (e) {
      setError(failureText(e));
      setLoading(false);
    }
  };

  return (
    <div className="import-screen stack">
      <div className="row between">
        <h1 className="screen-title">Import Wallet</h1>
        <button type="button" className="icon-btn" aria-label="Close" onClick={() => navigate('/wallets')}>
          ✕
        </button>
      </div>

      {step === 'paste' && (
        <section className="panel import-panel stack">
          <h2 className="section-title">Step 1: Paste Recovery Phrase</h2>
          <p className="text-ink-300">Paste a recovery phrase, XRPL family seed, Cosmos privkey, or Solana privkey.</p>
          <textarea
            className="input"
            rows={4}
            spellCheck={false}
            autoComplete="off"
            aria-label="secret"
            placeholder="Paste your secret here..."
            value={rawInput}
            onChange={(e) => onInput(e.target.value)}
          />
          <p className="small">
            <span className="text-ink-300">Format detected: </span>
            <span data-testid="format">{formatLabel(format)}</span>
          </p>
          {phraseProblem && (
            <p className="text-red small" role="alert" data-testid="phrase-problem">
              {phraseProblem}
            </p>
          )}
          <p className="small text-ink-400">
            Supported: BIP39 recovery phrases and XRPL family seeds (s…). An XRPL family seed imports as a single full-control account (e.g. to
            mirror a bot's account). Cosmos/Solana raw keys are coming later.
          </p>
          {format.type === 'bip39' && (
            <>
              <span className="label">Optional passphrase (BIP39)</span>
              <PasswordInput value={passphrase} onChange={setPassphrase} placeholder="Leave blank if none" ariaLabel="Optional passphrase (BIP39)" />
              <button type="button" className="link-btn small advanced-toggle" onClick={() => setAdvanced((a) => !a)}>
                {advanced ? 'Advanced ▴' : 'Advanced ▾'}
              </button>
              {advanced && (
                <div className="stack">
                  <label className="check">
                    <input type="checkbox" checked={useCustomPaths} onChange={(e) => setUseCustomPaths(e.target.checked)} />
                    Use custom derivation path
                  </label>
                  {useCustomPaths && (
                    <>
                      <p className="small text-ink-400">
                        Use {'{i}'} as a placeholder for the account index. Wrong paths produce wrong addresses — leave blank or untoggle to use BIP44
                        defaults.
                      </p>
                      {IMPORT_CHAINS.map((chain) => {
                        const text = customPaths[chain] ?? '';
                        const bad = text !== DEFAULT_PATH_TEMPLATES[chain] && !isValidPathTemplate(text);
                        return (
                          <div key={chain} className="path-field">
                            <span className="chain-tag">{chain.toUpperCase()}</span>
                            <div className="stack grow">
                              <input
                                className="input"
                                aria-label={chain.toUpperCase() + ' path template'}
                                placeholder={DEFAULT_PATH_TEMPLATES[chain]}
                                value={text}
                                onChange={(e) => setCustomPaths((m) => ({ ...m, [chain]: e.target.value }))}
                              />
                              {bad && <span className="small text-red">invalid path template</span>}
                            </div>
                          </div>
                        );
                      })}
                    </>
                  )}
                </div>
              )}
            </>
          )}
          {error && <p className="text-red" role="alert">{error}</p>}
          <div className="row between">
            <button type="button" className="btn" onClick={() => navigate('/wallets')}>
              Cancel
            </button>
            <button type="button" className="btn btn-primary" onClick={next} disabled={!canContinue}>
              Continue
            </button>
          </div>
        </section>
      )}

      {step === 'chains' && (
        <section className="panel import-panel stack">
          <h2 className="section-title">Step 2: Enable Chains</h2>
          <p className="text-ink-300">Select which chains to enable for account discovery.</p>
          {IMPORT_CHAINS.map((chain) => (
            <label key={chain} className="check">
              <input type="checkbox" checked={enabledChains.includes(chain)} onChange={(e) => toggleChain(chain, e.target.checked)} />
              {chain.toUpperCase()}
            </label>
          ))}
          <p className="small text-ink-400">
            Account discovery: gap limit {DISCOVERY_GAP_LIMIT}, max scan {DISCOVERY_MAX_SCAN} accounts per chain.
          </p>
          {error && <p className="text-red" role="alert">{error}</p>}
          <div className="row between">
            <button type="button" className="btn" onClick={back}>
              Back
            </button>
            <div className="row gap">
              <button type="button" className="btn" onClick={skip}>
                Skip Discovery
              </button>
              <button type="button" className="btn btn-primary" onClick={() => void discover()}>
                Discover
              </button>
            </div>
          </div>
        </section>
      )}

      {step === 'discovery' && (
        <section className="panel import-panel stack">
          <h2 className="section-title">Step 3: Account Discovery</h2>
          <p className="text-ink-300">
            Probing each derived address for on-chain activity. Stop after {DISCOVERY_GAP_LIMIT} consecutive empty results or {DISCOVERY_MAX_SCAN}{' '}
            addresses.
          </p>
          {enabledChains.map((chain) => {
            const d = discovery[chain] ?? freshDiscovery();
            const pct = Math.min(100, Math.round((d.scanned / Math.max(1, d.total)) * 100));
            return (
              <div key={chain} className="discovery-chain" data-chain={chain}>
                <div className="row between">
                  <span className="chain-label">{chain.toUpperCase()}</span>
                  <span className={'small ' + (d.status === 'failed' ? 'text-red' : 'text-ink-300')} data-testid={'status-' + chain}>
                    {discoveryStatusText(d)}
                  </span>
                </div>
                <div className="progress-track">
                  <div className="progress-bar" style={{ width: pct + '%' }} />
                </div>
                <ul className="discovery-list">
                  {d.results.map((r) => (
                    <li key={r.index} className="discovery-row">
                      <label className="check">
                        <input
                          type="checkbox"
                          aria-label={chain.toUpperCase() + ' account ' + r.index}
                          checked={d.selected.has(r.index)}
                          onChange={(e) => toggleSelected(chain, r.index, e.target.checked)}
                        />
                        <span className="mono">#{r.index}</span>
                      </label>
                      <span className="mono address-cell">{shownAddress(chain, r.address)}</span>
                      <span className={'state state-' + r.state} title={r.detail}>
                        {r.state === 'unknown' ? 'unverified' : r.state}
                      </span>
                    </li>
                  ))}
                </ul>
              </div>
            );
          })}
          <p className="small text-ink-400">Unverified accounts mean the RPC didn't respond — the address may still be funded. Tick to import anyway.</p>
          {error && <p className="text-red" role="alert">{error}</p>}
          <div className="row between">
            <button type="button" className="btn" onClick={back}>
              Back
            </button>
            <div className="row gap">
              <button type="button" className="btn" onClick={skip}>
                Skip
              </button>
              <button type="button" className="btn btn-primary" onClick={continueFromDiscovery}>
                Continue
              </button>
            </div>
          </div>
        </section>
      )}

      {step === 'confirm' && (
        <section className="panel import-panel stack">
          <h2 className="section-title">Step 4: Confirm & Name</h2>
          <div className="summary stack" data-testid="summary">
            {format.type === 'xrpl' ? (
              <div>
                <span className="chain-label">XRPL</span>
                <p className="small text-ink-300">Family seed → 1 account (monitor + full control)</p>
              </div>
            ) : (
              enabledChains
                .filter((chain) => (discovery[chain]?.selected.size ?? 0) > 0)
                .map((chain) => (
                  <div key={chain}>
                    <span className="chain-label">{chain.toUpperCase()}</span>
                    {[...(discovery[chain]?.selected ?? [])]
                      .sort((a, b) => a - b)
                      .map((i) => (
                        <p key={i} className="small mono text-ink-300">
                          {buildPath(chain, i, useCustomPaths, customPaths)}
                        </p>
                      ))}
                  </div>
                ))
            )}
          </div>
          <label className="label" htmlFor="import-label">
            Wallet Label
          </label>
          <input
            id="import-label"
            className="input"
            placeholder="e.g., My Main Wallet"
            value={walletLabel}
            onChange={(e) => setWalletLabel(e.target.value)}
          />
          <span className="label">Theme Accent</span>
          <AccentSwatches value={themeAccent} onPick={setThemeAccent} />
          <AntiPhishingBanner context="import" />
          <span className="label">Master Password (to persist)</span>
          <PasswordInput value={masterPassword} onChange={setMasterPassword} placeholder="master password" />
          {error && <p className="text-red" role="alert">{error}</p>}
          <div className="row between">
            <button type="button" className="btn" onClick={back} disabled={loading}>
              Back
            </button>
            <HoldToConfirm
              label="import wallet"
              onConfirm={() => void doImport()}
              disabled={walletLabel.trim() === '' || masterPassword.trim() === '' || loading}
            />
          </div>
        </section>
      )}
    </div>
  );
}
