import { useStore } from '../state/store';

export function AntiPhishingBanner({ context }: { context: string }) {
  const marker = useStore((s) => s.vault.antiPhishing);
  if (marker) {
    return (
      <div className="antiphish" role="status" data-context={context}>
        <span className="text-ink-300">your word</span>
        <span className="antiphish-value">{marker.value}</span>
        <span className="antiphish-hint">only proceed if shown</span>
      </div>
    );
  }
  return (
    <div className="antiphish antiphish-missing" role="alert" data-context={context}>
      <span>⚠ no anti-phishing word set</span>
      <span className="antiphish-hint">refuse to enter password</span>
    </div>
  );
}
