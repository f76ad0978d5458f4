// The one dialog that signs and broadcasts what a screen has built: the adapter's decoding of
// the exact payload beside its simulation, the page's guards, and a press-and-hold to sign.
import { useEffect, useRef, useState } from 'react';
import type { ChainAdapter, DecodedTx, SimulationResult, TxField, UnsignedTx } from '../chains/types';
import { AntiPhishingBanner } from '../onboarding/AntiPhishingBanner';
import { HoldToConfirm } from '../shell/HoldToConfirm';
import { Modal } from '../shell/Modal';
import { NetworkBadge } from '../shell/NetworkBadge';
import { FailureText } from '../shell/nodeFailure';
import { toast } from '../shell/toast';
import { useStore } from '../state/store';

export const TX_KIND_LABELS: Record<string, string> = {
  xrpl: 'XRPL transaction',
  tx: 'TX (Coreum) transaction',
  solana: 'Solana transaction',
};

const NODE_NAMES: Record<string, string> = { xrpl: 'XRPL', tx: 'TX', solana: 'Solana' };

/** What the dialog says while a signature is out: it cannot be closed until the node answers. */
export function waitingText(chain: string): string {
  return `Signing and broadcasting — waiting for the ${NODE_NAMES[chain] ?? chain} node to answer. This dialog closes when it does.`;
}

const PRIMARY_LABELS = new Set(['amount', 'recipient', 'to', 'from', 'value']);

/** A decoded field shown in the first block: its whole label is one of the primary words. */
export function isPrimaryLabel(label: string): boolean {
  return PRIMARY_LABELS.has(label.toLowerCase());
}

/** The amount from which a send counts as unusually large, or null when none applies. */
export function unusualAmountThreshold(amountInNative: number | undefined, multiplier: number): number | null {
  if (typeof amountInNative !== 'number' || Number.isNaN(amountInNative) || amountInNative === 0) return null;
  return multiplier * 50;
}

export function isUnusualAmount(amountInNative: number | undefined, multiplier: number): boolean {
  const threshold = unusualAmountThreshold(amountInNative, multiplier);
  return threshold !== null && (amountInNative as number) >= threshold;
}

export interface GuardInput {
  signing: boolean;
  /** Both the decoding and the simulation of the current transaction have answered. */
  answered: boolean;
  decoded: DecodedTx | null;
  simulation: SimulationResult | null;
  error: string | null;
  allowListEnabled: boolean;
  /** The current transaction has already been broadcast from this dialog. */
  broadcast: boolean;
}

/** Why the hold is disabled, or null when signing is allowed. */
export function signBlock(g: GuardInput): string | null {
  if (g.signing) return 'signing';
  if (g.broadcast) return 'already broadcast';
  if (g.error) return 'error';
  if (!g.answered || !g.decoded || !g.simulation) return 'awaiting review';
  if (g.allowListEnabled) return 'allow-list';
  if (g.simulation.outcome === 'fail') return 'simulation failed';
  if (g.decoded.fields.some((f) => f.warn === 'red')) return 'red field';
  return null;
}

interface Review {
  tx: UnsignedTx;
  adapter: ChainAdapter;
  attempt: number;
  decoded: DecodedTx | null;
  simulation: SimulationResult | null;
  error: string | null;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

function fieldClass(f: TxField): string {
  if (f.warn === 'red') return 'text-red';
  if (f.warn === 'amber') return 'text-amber';
  return '';
}

export interface ReviewSignModalProps {
  open: boolean;
  onClose: () => void;
  tx: UnsignedTx | null;
  adapter: ChainAdapter | null;
  signerAccountId: string | null;
  amountInNative?: number;
  /**
   * Called with the adapter's answer and the transaction it answers. A caller shows, records and
   * closes only for that transaction: by then the dialog may show another one.
   */
  onSigned: (result: string, tx: UnsignedTx) => void;
}

export function ReviewSignModal({
  open,
  onClose,
  tx,
  adapter,
  signerAccountId,
  amountInNative,
  onSigned,
}: ReviewSignModalProps) {
  const allowListEnabled = useStore((s) => s.settings.allowListEnabled);
  const multiplier = useStore((s) => s.settings.unusualAmountMultiplier ?? 10);
  const mainnet = useStore((s) => s.network.environment === 'mainnet');

  const [review, setReview] = useState<Review | null>(null);
  // The transaction whose signature is out, and the failure of a signature with the transaction it
  // belongs to: neither carries over to another transaction shown later.
  const [inFlight, setInFlight] = useState<UnsignedTx | null>(null);
  const [signError, setSignError] = useState<{ tx: UnsignedTx; text: string } | null>(null);
  const [broadcastTx, setBroadcastTx] = useState<UnsignedTx | null>(null);
  const [attempt, setAttempt] = useState(0);
  const onSignedRef = useRef(onSigned);
  onSignedRef.current = onSigned;
  const inFlightRef = useRef<UnsignedTx | null>(null);

  useEffect(() => {
    if (!open || !tx || !adapter) {
      setReview(null);
      return;
    }
    let current = true;
    Promise.all([adapter.parseTransaction(tx), adapter.simulateTransaction(tx)]).then(
      ([decoded, simulation]) => {
        if (current) setReview({ tx, adapter, attempt, decoded, simulation, error: null });
      },
      (error) => {
        if (current) setReview({ tx, adapter, attempt, decoded: null, simulation: null, error: messageOf(error) });
      },
    );
    return () => {
      current = false;
    };
  }, [open, tx, adapter, attempt]);

  // A signature failure is shown until the dialog closes or turns to another transaction.
  useEffect(() => {
    if (!open) setSignError(null);
  }, [open]);

  const answered = review !== null && review.tx === tx && review.adapter === adapter && review.attempt === attempt;
  const signing = inFlight !== null && inFlight === tx;
  const error = (signError && signError.tx === tx ? signError.text : null) ?? (answered ? review.error : null);
  const guard: GuardInput = {
    signing,
    answered,
    decoded: answered ? review.decoded : null,
    simulation: answered ? review.simulation : null,
    error,
    allowListEnabled,
    broadcast: tx !== null && broadcastTx === tx,
  };
  const blocked = signBlock(guard);
  // The completed hold re-reads the guard as it stands then, not as it stood when the hold began.
  const guardRef = useRef(guard);
  guardRef.current = guard;

  if (!open || !tx || !adapter) return null;

  // While a signature is out nothing closes the dialog: its answer must find the dialog (and the
  // caller's state) as they were when it was asked for.
  const busy = inFlight !== null;
  const close = () => {
    if (inFlightRef.current === null) onClose();
  };

  const sign = async () => {
    if (!tx || !adapter || !signerAccountId || inFlightRef.current !== null) return;
    if (signBlock(guardRef.current) !== null) return;
    const signed = tx;
    inFlightRef.current = signed;
    setInFlight(signed);
    setSignError(null);
    try {
      const answer = await adapter.signAndBroadcast(signed, { accountId: signerAccountId });
      setBroadcastTx(signed);
      toast('Broadcast — ' + String(answer).slice(0, 12) + '…', 'info');
      onSignedRef.current(answer, signed);
    } catch (e) {
      setSignError({ tx: signed, text: messageOf(e) });
      toast('signing failed', 'error');
    } finally {
      inFlightRef.current = null;
      setInFlight(null);
    }
  };

  // The last shown results stay on screen until the new transaction's replace them.
  const decoded = review?.decoded ?? null;
  const simulation = review?.simulation ?? null;
  const retryable = !busy && answered && (review.error !== null || review.simulation?.outcome === 'fail') && !(signError && signError.tx === tx);
  const primary = decoded?.fields.filter((f) => isPrimaryLabel(f.label)) ?? [];
  const others = decoded?.fields.filter((f) => !isPrimaryLabel(f.label)) ?? [];
  const danger = simulation?.outcome === 'fail' || (decoded?.fields.some((f) => f.warn === 'red') ?? false);
  const outcomeClass =
    simulation?.outcome === 'fail' ? 'badge-fail' : simulation?.outcome === 'warn' ? 'badge-warn' : 'badge-ok';

  return (
    <Modal open={open} onClose={close} title="Review & sign" dismissible={!busy}>
      <div className="review stack" data-review-blocked={blocked ?? ''}>
        <div className="row review-badges">
          <span className="badge badge-chain">{TX_KIND_LABELS[tx.chain] ?? String(tx.chain)}</span>
          <NetworkBadge />
          {mainnet && <span className="badge badge-fail">⚠ MAINNET</span>}
        </div>
        <AntiPhishingBanner context="export-key" />
        {!decoded && !error && (
          <div className="review-loading" aria-label="Loading review">
            <div className="skeleton-line" />
            <div className="skeleton-line" />
            <div className="skeleton-line short" />
          </div>
        )}
        {decoded && (
          <div className="review-decoded stack">
            <div className="review-summary">{decoded.summary}</div>
            <dl className="review-fields">
              {primary.map((f, i) => (
                <div className="review-field" key={'p' + i}>
                  <dt>{f.label}</dt>
                  <dd className={'mono ' + fieldClass(f)}>{f.value}</dd>
                </div>
              ))}
            </dl>
            {others.length > 0 && (
              <dl className="review-fields review-fields-minor small">
                {others.map((f, i) => (
                  <div className="review-field" key={'o' + i}>
                    <dt>{f.label}</dt>
                    <dd className={'mono ' + fieldClass(f)}>{f.value}</dd>
                  </div>
                ))}
              </dl>
            )}
            {decoded.warnings.map((w, i) => (
              <div className="text-red small" key={'w' + i}>
                ⚠ {w}
              </div>
            ))}
            <div className="review-field">
              <dt>Network fee</dt>
              <dd className="mono">
                {tx.estimatedFee} {tx.feeTicker}
              </dd>
            </div>
          </div>
        )}
        {simulation && (
          <div className="review-sim stack">
            <div className="row">
              <span className="label">Simulation</span>
              <span className={'badge ' + outcomeClass}>{simulation.outcome}</span>
            </div>
            <div className={'review-sim-message small' + (simulation.outcome === 'fail' ? ' text-red' : '')}>
              <FailureText text={simulation.message} />
            </div>
            {simulation.stateChanges.map((c, i) => (
              <div className={'small mono review-change' + (c.warn === 'red' ? ' text-red' : c.warn === 'amber' ? ' text-amber' : '')} key={i}>
                {c.before === '' ? `${c.label} ${c.after}` : `${c.label} ${c.before} → ${c.after}`}
              </div>
            ))}
          </div>
        )}
        {isUnusualAmount(amountInNative, multiplier) && (
          <div className="text-amber small">
            Amount is unusually large (≥ {multiplier}× a typical send). Double-check the recipient before signing.
          </div>
        )}
        {allowListEnabled && (
          <div className="text-red small">
            ⛔ Allow-list mode is on but no recipients are whitelisted yet. Disable allow-list in Settings to send.
          </div>
        )}
        {error && (
          <div className="error-box" role="alert">
            <FailureText text={error} />
          </div>
        )}
        {busy && (
          <div className="review-waiting small" role="status">
            {waitingText(String((inFlight ?? tx).chain))}
          </div>
        )}
        <div className="row review-actions">
          {retryable && (
            <button type="button" className="btn" onClick={() => setAttempt((n) => n + 1)}>
              Try again
            </button>
          )}
          <button type="button" className="btn" onClick={close} disabled={busy}>
            Cancel
          </button>
          <HoldToConfirm
            label={signing ? 'signing…' : 'sign + broadcast'}
            holdMs={5000}
            variant={danger ? 'danger' : 'primary'}
            disabled={blocked !== null}
            onConfirm={sign}
          />
        </div>
      </div>
    </Modal>
  );
}

export default ReviewSignModal;
