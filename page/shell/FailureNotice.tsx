// A failed load said in the wallet's words, with a way to try again: never an empty list or a zero.
import type { ReactNode } from 'react';
import { SettingsLink } from './SettingsLink';
import type { Failure } from './format';

const NETWORK_SETTINGS = 'Settings → Network';

/** The advice with its "Settings → Network" as a link to that tab. */
export function Advice({ failure }: { failure: Failure }) {
  const at = failure.networkSettings ? failure.advice.indexOf(NETWORK_SETTINGS) : -1;
  if (at < 0) return <>{failure.advice}</>;
  return (
    <>
      {failure.advice.slice(0, at)}
      <SettingsLink tab="network" />
      {failure.advice.slice(at + NETWORK_SETTINGS.length)}
    </>
  );
}

export interface FailureNoticeProps {
  /** What could not be loaded ("TX staking positions"). */
  what: string;
  failure: Failure;
  onRetry?: () => void;
  /** Said between the headline and the reason (", showing the rest"). */
  children?: ReactNode;
}

export function FailureNotice({ what, failure, onRetry, children }: FailureNoticeProps) {
  return (
    <div className="failure-notice" role="status" data-failure={failure.kind}>
      <span className="failure-text">
        <strong>Could not load {what}</strong>
        {children} — {failure.reason}. <Advice failure={failure} />
      </span>{' '}
      {onRetry && (
        <button type="button" className="link-btn failure-retry" onClick={onRetry}>
          Retry
        </button>
      )}
      {failure.raw && <span className="failure-raw mono">({failure.raw})</span>}
    </div>
  );
}
