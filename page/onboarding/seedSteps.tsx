// The steps that make a new recovery phrase and choose its chains, shared by the first-run wizard
// and the Wallets screen's "create" route: the core generates the words, they stay hidden until
// "Show seed", six of them must be typed back, and at least one chain must be chosen.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { toast } from '../shell/toast';
import { ipc } from '../state/ipc';
import type { MnemonicResult } from '../state/records';
import type { ChainId } from '../state/store';

/** What the seed and chain steps read and write of their owner's state. */
export interface SeedState {
  seedWords: string[];
  seedWordCount: 12 | 24;
  seedVerifyIndexes: number[];
  seedVerifyValues: string[];
  enabledChains: ChainId[];
}

export interface SeedStepProps {
  state: SeedState;
  update: (patch: Partial<SeedState>) => void;
  next: () => void;
  back: () => void;
  /** Drawn inside the app's frame (the Wallets screen) rather than as a page of its own. */
  embedded?: boolean;
}

export const CHAIN_CHOICES: { id: ChainId; label: string; description: string }[] = [
  { id: 'xrpl', label: 'XRPL', description: 'XRP Ledger — enterprise settlement' },
  { id: 'tx', label: 'Cosmos', description: 'Cosmos — multi-chain interoperability' },
  { id: 'solana', label: 'Solana', description: 'Solana — high-performance blockchain' },
];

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

export function Nav({
  back,
  next,
  nextDisabled,
  nextLabel = 'Continue',
  backDisabled,
}: {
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
      <p className="text-ink-300">Store this safely. Enter words {positions.map((p) => p + 1).join(', ')} below to verify.</p>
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
        <input type="checkbox" checked={confirmed} onChange={(e) => setConfirmed(e.target.checked)} />I have written down all{' '}
        {words.length} words and stored them somewhere safe and offline. I understand Varnholm cannot recover this phrase; losing it means
        losing the wallet.
      </label>
      <Nav back={() => setScreen('length')} next={next} nextDisabled={!ok} />
    </Panel>
  );
}

export function ChainEnableStep({ state, update, next, back, embedded }: SeedStepProps) {
  const toggle = (id: ChainId) =>
    update({
      enabledChains: state.enabledChains.includes(id) ? state.enabledChains.filter((c) => c !== id) : [...state.enabledChains, id],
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
