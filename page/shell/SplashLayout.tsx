import type { ReactNode } from 'react';

export function SplashLayout({ footer, bottomRuleLabel = 'testnet' }: { footer?: ReactNode; bottomRuleLabel?: string }) {
  return (
    <div className="splash">
      <div className="splash-inner">
        <div className="rule-label">
          <span>est. 2026</span>
        </div>
        <h1 className="splash-word font-serif italic">Varnholm</h1>
        <div className="spaced-caps text-ink-300">a non-custodial reckoning for</div>
        <div className="splash-chains">XRPL · TX · SOLANA</div>
        <div className="rule-label">
          <span>{bottomRuleLabel}</span>
        </div>
        <p className="splash-motto font-serif italic">
          Hold your own keys; let the native core do the signing.
          <br />
          Render every move human-readable before broadcast.
        </p>
        <div className="splash-footer">{footer}</div>
        <div className="spaced-caps splash-closing">
          all keys signed in the native core · all transactions reviewed before broadcast
        </div>
      </div>
    </div>
  );
}

/** The splash shown while the page boots: what the entry document draws before any script runs. */
export function BootSplash() {
  return <SplashLayout footer={<span className="animate-pulse text-ink-300">unlocking…</span>} />;
}
