// The listener for "run-autostake-now", which the core sends when a background run is asked for
// while this app is open. It is mounted from start-up, on a locked page too, and stays light: the
// pass and the engine behind it load when the event comes.
import { useEffect } from 'react';
import { nativeBridge } from '../state/ipc';

/** Runs the in-app pass for every "run-autostake-now" event while mounted. */
export function useRunAutostakeNowListener(): void {
  useEffect(() => {
    const bridge = nativeBridge();
    if (!bridge) return;
    let unlisten: (() => void) | null = null;
    try {
      unlisten = bridge.listen('run-autostake-now', () => {
        void import('./runner').then((runner) => runner.runInAppBackgroundPass()).catch(() => undefined);
      });
    } catch {
      // without an event channel there is nothing to listen to
    }
    return () => unlisten?.();
  }, []);
}
