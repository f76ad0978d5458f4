// What drives the engine inside the running app: the 30-minute tick while unlocked, and the
// pass that a second start with "--runner" asks for through the event "run-autostake-now" (whose
// listener, in trigger.ts, loads this module when the event comes).
import { useEffect } from 'react';
import { errorText, ipc } from '../state/ipc';
import { installBufferPolyfill } from '../state/polyfill';
import type { AutoStakeStatus, UnlockResult } from '../state/records';
import { useStore } from '../state/store';
import { toast } from '../shell/toast';
import { fireAll, log, type StrategyRecord } from './engine';

const WEEK_MS = 604_800_000;

function warnExpiringGrant(chain: string, validator: string, record: StrategyRecord): void {
  const expires = record.botGrantExpiresAt;
  if (typeof expires !== 'number' || expires >= Date.now() + WEEK_MS) return;
  toast(
    'Auto-restake grant for ' + chain + ' ' + validator.slice(0, 14) + '… expires in <7 days. Re-grant to keep compounding.',
    'warn',
    15_000,
  );
}

/**
 * Fires the due strategies at once and every `minutes` while the vault is unlocked; restarts
 * when the unlock state or the wallet or account lists change. A duress session fires nothing.
 */
export function useAutoStakeTick(minutes = 30): void {
  const unlocked = useStore((s) => s.vault.unlocked);
  const duress = useStore((s) => s.vault.duressActive);
  const wallets = useStore((s) => s.wallets);
  const accounts = useStore((s) => s.accounts);
  useEffect(() => {
    if (!unlocked || duress) return;
    let cancelled = false;
    const run = () => {
      const s = useStore.getState();
      if (!s.vault.unlocked || s.vault.duressActive) return;
      void fireAll({
        wallets: s.wallets,
        accounts: s.accounts,
        vaultUnlocked: true,
        source: 'tick',
        isCancelled: () => cancelled,
        onBotCompound: warnExpiringGrant,
      }).catch(() => undefined);
    };
    run();
    const timer = setInterval(run, minutes * 60_000);
    return () => {
      cancelled = true;
      clearInterval(timer);
    };
  }, [unlocked, duress, wallets, accounts, minutes]);
}

let passRunning = false;

/**
 * The pass asked for by "run-autostake-now". A locked page stays locked on screen: the pass
 * opens the core from the remembered password, fires, and locks the core again unless someone
 * began an unlock of their own meanwhile.
 */
export async function runInAppBackgroundPass(): Promise<void> {
  if (passRunning) return;
  const start = useStore.getState();
  // A duress session does nothing at all here.
  if (start.vault.unlocked && start.vault.duressActive) return;
  passRunning = true;
  const attemptAtStart = start.unlockAttempt;
  let openedCore = false;
  try {
    if (!start.settings.backgroundAutoStakeEnabled) {
      log('info', 'runner-trigger: opt-in disabled -- skip');
      return;
    }
    const status = await ipc<AutoStakeStatus>('schedule_status').catch(() => null);
    if (!status?.installed) {
      log('warn', 'runner-trigger: scheduled task not installed -- skip');
      return;
    }
    if (!useStore.getState().vault.unlocked) {
      // A failed call may still have changed the core's state: lock it afterwards either way.
      openedCore = true;
      const result = await ipc<UnlockResult>('vault_unlock_from_remembered');
      openedCore = result?.unlocked === true;
      if (!result?.unlocked) {
        log('warn', 'runner-trigger: locked + no remembered password -- skip');
        return;
      }
      if (result.is_duress) {
        // Fires nothing, and the log reads like a pass that found nothing due.
        log('info', 'runner-trigger (app open): fired=0 skipped=0 errors=0');
        return;
      }
    } else if (useStore.getState().vault.duressActive) {
      return;
    }
    // Behind a locked page nothing has loaded what the chain libraries expect yet.
    await installBufferPolyfill();
    const s = useStore.getState();
    // Fired behind a locked page, the pass shows nothing: its outcome is in the log and the fire log.
    const summary = await fireAll({
      wallets: s.wallets,
      accounts: s.accounts,
      vaultUnlocked: true,
      source: 'background',
      quiet: !s.vault.unlocked,
    });
    log(
      'info',
      'runner-trigger (app open): fired=' + summary.fired + ' skipped=' + summary.skipped + ' errors=' + summary.errors,
    );
  } catch (error) {
    log('error', 'runner-trigger failed: ' + errorText(error));
  } finally {
    const now = useStore.getState();
    if (openedCore && now.unlockAttempt === attemptAtStart && !now.vault.unlocked) {
      await ipc('vault_lock').catch(() => undefined);
    }
    passRunning = false;
  }
}
