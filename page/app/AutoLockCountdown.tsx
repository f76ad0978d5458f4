import { useEffect, useState } from 'react';
import { errorText } from '../state/ipc';
import { useStore } from '../state/store';
import { formatDuration } from '../shell/format';
import { toast } from '../shell/toast';

export function AutoLockCountdown() {
  const minutes = useStore((s) => s.settings.autoLockMinutes);
  const lockAt = useStore((s) => s.vault.lockAt);
  const [, setTick] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setTick((n) => n + 1), 1000);
    return () => clearInterval(timer);
  }, []);
  if (minutes === 0) return <span className="text-ink-400">auto-lock off</span>;
  if (lockAt === null) return <span className="text-ink-400">idle</span>;
  return (
    <button
      type="button"
      className="link-btn"
      aria-label="Lock now"
      title="Lock now"
      onClick={() =>
        useStore
          .getState()
          .lock()
          .catch((e: unknown) => toast(errorText(e), 'error'))
      }
    >
      lock in {formatDuration(Math.max(0, lockAt - Date.now()))}
    </button>
  );
}
