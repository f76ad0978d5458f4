// The whole page of a start with "--runner" (the scheduled task): unlock from the remembered
// password, fire the due strategies once, end the process. The window is never shown.
import { useEffect, useState } from 'react';
import { errorText, ipc, nativeBridge } from '../state/ipc';
import type { AutoStakeStatus, UnlockResult } from '../state/records';
import { useStore } from '../state/store';
import { fireAll, log } from './engine';
import { RUNNER_WATCHDOG_MS } from './arming';

/** Event the core sends when a normal start wants the runner out of the way. */
export const RUNNER_STOP_EVENT = 'runner-stop';

let started = false;

function exitProcess(): void {
  try {
    void nativeBridge()
      ?.plugin('process', 'exit', { code: 0 })
      .catch(() => undefined);
  } catch {
    // nothing more can be done
  }
}

/**
 * The headless run. Its watchdog and "runner-stop" both stop it from starting another fire; a
 * fire in flight ends within its own bounded steps and is marked, then the run ends at once. The
 * core ends a run that never gets that far by its own, later deadline.
 */
export async function runHeadless(setStatus: (text: string) => void): Promise<void> {
  let stopRequested = false;
  let firing = false;
  let ended = false;
  let unlisten: (() => void) | null = null;
  let watchdog: ReturnType<typeof setTimeout> | undefined;
  const end = () => {
    if (ended) return;
    ended = true;
    clearTimeout(watchdog);
    unlisten?.();
    exitProcess();
  };
  // Before the fires start there is nothing to finish: a stop ends the run at once.
  const stop = () => {
    stopRequested = true;
    if (!firing) end();
  };
  try {
    unlisten = nativeBridge()?.listen(RUNNER_STOP_EVENT, stop) ?? null;
  } catch {
    // without events the run simply finishes
  }
  watchdog = setTimeout(() => {
    log('warn', 'auto-stake background run: watchdog timeout — starting no further fires');
    stop();
  }, RUNNER_WATCHDOG_MS);
  try {
    if (!useStore.getState().settings.backgroundAutoStakeEnabled) {
      log('info', 'auto-stake background run: opt-in disabled — exiting');
      return end();
    }
    const status = await ipc<AutoStakeStatus>('schedule_status').catch(() => null);
    if (ended) return;
    if (!status?.installed) {
      log('warn', 'auto-stake background run: scheduled task not installed — exiting');
      return end();
    }
    setStatus('unlocking…');
    const result = await ipc<UnlockResult>('vault_unlock_from_remembered');
    if (ended) return;
    if (!result?.unlocked) {
      log('warn', 'auto-stake background run: no remembered password — exiting');
      return end();
    }
    if (result.is_duress) {
      // Fires nothing, and the log reads like a run that found nothing due.
      log('info', 'auto-stake background run: fired=0 skipped=0 errors=0');
      return end();
    }
    useStore.getState().setVault({ unlocked: true, duressActive: false });
    setStatus('firing due strategies…');
    const s = useStore.getState();
    firing = true;
    const summary = await fireAll({
      wallets: s.wallets,
      accounts: s.accounts,
      vaultUnlocked: true,
      source: 'background',
      // Nobody sees this page: the outcome is in the log and the fire log.
      quiet: true,
      isCancelled: () => stopRequested,
    });
    firing = false;
    log(
      'info',
      'auto-stake background run: fired=' + summary.fired + ' skipped=' + summary.skipped + ' errors=' + summary.errors,
    );
    end();
  } catch (error) {
    log('error', 'auto-stake background run failed: ' + errorText(error));
    end();
  }
}

export default function RunnerBootstrap() {
  const [status, setStatus] = useState('starting…');
  useEffect(() => {
    if (started) return;
    started = true;
    void runHeadless(setStatus);
  }, []);
  return (
    <div
      style={{
        position: 'fixed',
        inset: 0,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        background: '#040406',
        color: '#7a7f8a',
        fontFamily: 'monospace',
        fontSize: 12,
      }}
    >
      Varnholm — background auto-staking: {status}
    </div>
  );
}
