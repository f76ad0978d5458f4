import { useEffect } from 'react';
import { errorText } from '../state/ipc';
import { useStore } from '../state/store';
import { toast } from '../shell/toast';

export const ACTIVITY_EVENTS = ['mousemove', 'keydown', 'mousedown', 'wheel', 'touchstart'] as const;

export function useIdleAutoLock(): void {
  const unlocked = useStore((s) => s.vault.unlocked);
  useEffect(() => {
    if (!unlocked) return;
    let inFlight = false;
    let reported = false;
    const lockNow = () => {
      if (inFlight) return;
      inFlight = true;
      useStore
        .getState()
        .lock()
        .catch((error: unknown) => {
          // A refused lock leaves the session open: say so once rather than every second.
          if (!reported) toast('lock failed: ' + errorText(error), 'error', 6000);
          reported = true;
        })
        .finally(() => {
          inFlight = false;
        });
    };
    const onActivity = () => useStore.getState().pingActivity();
    const onHidden = () => {
      if (document.visibilityState === 'hidden') lockNow();
    };
    useStore.getState().pingActivity();
    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, onActivity, { passive: true });
    document.addEventListener('visibilitychange', onHidden);
    window.addEventListener('freeze', onHidden);
    document.addEventListener('freeze', onHidden);
    const timer = setInterval(() => {
      const at = useStore.getState().vault.lockAt;
      if (at !== null && Date.now() >= at) lockNow();
    }, 1000);
    return () => {
      for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, onActivity);
      document.removeEventListener('visibilitychange', onHidden);
      window.removeEventListener('freeze', onHidden);
      document.removeEventListener('freeze', onHidden);
      clearInterval(timer);
    };
  }, [unlocked]);
}
