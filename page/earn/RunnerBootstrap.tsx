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

export async function runHeadless(setStatus: (text: string) => void): Promise<void> {
  let stopRequested = false;
  let unlisten: (() => void) | null = null;
  try {
    unlisten = nativeBridge()?.listen(RUNNER_STOP_EVENT, () => {
      stopRequested = true;
    }) ?? null;
  } catch {
    // without events the run simply finishes
  }
  const watchdog = setTimeout(() => {
    log('warn', 'auto-stake background run: watchdog timeout — forcing exit');
    exitProcess();
  }, RUNNER_WATCHDOG_MS);
  const end = () => {
    clearTimeout(watchdog);
    unlisten?.();
    exitProcess();
  };
  try {
    if (!useStore.getState().settings.backgroundAutoStakeEnabled) {
      log('info', 'auto-stake background run: opt-in disabled — exiting');
      return end();
    }
    const status = await ipc<AutoStakeStatus>('schedule_status').catch(() => null);
    if (!status?.installed) {
      log('warn', 'auto-stake background run: scheduled task not installed — exiting');
      return end();
    }
    setStatus('unlocking…');
    const result = await ipc<UnlockResult>('vault_unlock_from_remembered');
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
    const summary = await fireAll({
      wallets: s.wallets,
      accounts: s.accounts,
      vaultUnlocked: true,
      source: 'background',
      isCancelled: () => stopRequested,
    });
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
