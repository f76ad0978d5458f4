import { useEffect, useRef, useState } from 'react';
import { errorText, ipc } from '../state/ipc';
import type { LoadResult, WalletResult } from '../state/records';
import { useStore, type AppSettings } from '../state/store';
import { goTo } from '../shell/navigation';
import { SplashLayout } from '../shell/SplashLayout';
import { toast } from '../shell/toast';
import { AntiPhishingBanner } from './AntiPhishingBanner';
import { MIN_ANSWER_MS, recordFailure } from './backoff';
import { PasswordInput } from './PasswordInput';
import { armAutoStake, ingestPendingXrpl } from './session';

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const padFrom = (start: number) => sleep(Math.max(0, start + MIN_ANSWER_MS - Date.now()));
const isMissingCommand = (text: string) => /^Command \S+ not found$/.test(text);
// The wallet file could not be read: not a wrong password, so the core's own text is shown.
const isIoError = (text: string) => text.startsWith('io error: ');

/** What arming at unlock tells the user, from the settings read before arming. */
async function showArmingToasts(armed: boolean, before: AppSettings): Promise<void> {
  if (armed && !before.backgroundAutoStakeEnabled) {
    toast(
      'Auto-compound is on — Varnholm will claim & restake your rewards daily at ' +
        (useStore.getState().settings.backgroundAutoStakeTime || '09:00') +
        ', even when closed.',
      'info',
      9000,
    );
  } else if (!armed && before.backgroundAutoStakeDesired) {
    // Without a user manager retrying cannot help: said once, then left to the auto-stake tab.
    // (The arming module is loaded by now; should it have failed to load, the plain warning stands.)
    const arming = await import('../earn/arming').catch(() => null);
    const block = arming ? arming.lastArmingBlock() : null;
    if (arming && block === 'new') toast(arming.NO_USER_MANAGER_TEXT + '.', 'info', 9000);
    if (block !== null) return;
    toast(
      'Auto-compound could not be scheduled — it will retry next unlock. If this persists, scheduled tasks may be blocked on this PC.',
      'warn',
      9000,
    );
  }
}

async function rememberOrForget(password: string, remember: boolean): Promise<void> {
  try {
    if (remember) await ipc('wallet_remember_password', { password });
    else await ipc('wallet_forget_password');
  } catch {
    // a failure here never turns the unlock into a failure
  }
}

export default function UnlockScreen() {
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [shake, setShake] = useState(false);
  const [lockUntil, setLockUntil] = useState(0);
  const [, setTick] = useState(0);
  const failures = useRef<number[]>([]);
  const busyRef = useRef(false);
  const autoStakeOn = useStore((s) => s.settings.backgroundAutoStakeDesired !== false);

  const now = Date.now();
  const lockedOut = lockUntil > now;
  useEffect(() => {
    if (!lockedOut) return;
    const timer = setInterval(() => setTick((n) => n + 1), 1000);
    const end = setTimeout(() => setTick((n) => n + 1), lockUntil - Date.now() + 5);
    return () => {
      clearInterval(timer);
      clearTimeout(end);
    };
  }, [lockedOut, lockUntil]);

  const finish = () => {
    failures.current = [];
    setLockUntil(0);
    goTo('/dashboard');
  };

  const attempt = async () => {
    if (password.trim() === '' || busyRef.current || lockUntil > Date.now()) return;
    busyRef.current = true;
    setBusy(true);
    // Background work that opened the core must not lock it under this unlock.
    useStore.getState().markUnlockAttempt();
    const start = Date.now();
    const typed = password;
    const settingsBefore = useStore.getState().settings;
    const remember = settingsBefore.rememberPasswordOnThisPc;
    let failureText = 'decrypt failed';
    try {
      let load: LoadResult;
      try {
        try {
          await ipc('vault_unlock', { password: typed });
        } catch (error) {
          // After a restart the core holds no sealed vault; the wallet file is the real test.
          if (!/not initialized/i.test(errorText(error))) throw error;
        }
        load = await ipc<LoadResult>('wallet_load', { password: typed });
      } catch (error) {
        const text = errorText(error);
        if (isMissingCommand(text) || isIoError(text)) failureText = text;
        await failurePath(typed, start, failureText);
        return;
      }
      await padFrom(start);
      const duress = await ipc<boolean>('wallet_is_duress').then(
        (v) => v === true,
        () => false,
      );
      const store = useStore.getState();
      if (duress) {
        await rememberOrForget(typed, remember);
        // The toasts a normal unlock with these settings would show; nothing is armed.
        await showArmingToasts(await armAutoStake(typed, { duress: true }).catch(() => false), settingsBefore);
        store.showDecoyWallets(load?.wallets ?? []);
      } else {
        const armed = await armAutoStake(typed).catch(() => false);
        await showArmingToasts(armed, settingsBefore);
        const after = useStore.getState().settings;
        if (!after.backgroundAutoStakeDesired) await rememberOrForget(typed, remember);
        store.reconcileWallets(load?.wallets ?? []);
      }
      store.setVault({ unlocked: true, duressActive: duress });
      store.pingActivity();
      if (!duress) {
        try {
          const ingested = await ingestPendingXrpl();
          if (ingested) {
            toast(
              'Trading-bot wallet imported' +
                (ingested.address ? ' (' + ingested.address.slice(0, 10) + '…)' : '') +
                ' — you can now monitor and control it here.',
              'info',
              9000,
            );
          }
        } catch {
          // a pending import that fails is tried again at the next unlock
        }
      }
      finish();
    } catch (error) {
      await failurePath(typed, start, failureText, error);
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const failurePath = async (typed: string, start: number, text: string, _error?: unknown) => {
    if (useStore.getState().vault.hasDuressPassword) {
      try {
        const settingsBefore = useStore.getState().settings;
        const answer = await ipc<WalletResult>('wallet_duress_unlock', { duress_password: typed });
        await padFrom(start);
        await showArmingToasts(await armAutoStake(typed, { duress: true }).catch(() => false), settingsBefore);
        const duress = await ipc<boolean>('wallet_is_duress').then(
          (v) => v === true,
          () => true,
        );
        const store = useStore.getState();
        store.showDecoyWallets(answer?.wallet ? [answer.wallet] : []);
        store.setVault({ unlocked: true, duressActive: duress });
        store.pingActivity();
        finish();
        return;
      } catch {
        // not the duress password either
      }
    }
    await padFrom(start);
    const next = recordFailure(failures.current, Date.now());
    failures.current = next.failures;
    setLockUntil(next.lockUntil);
    toast(text, 'error');
    setPassword('');
    setShake(true);
    setTimeout(() => setShake(false), 600);
  };

  const remaining = Math.ceil((lockUntil - Date.now()) / 1000);
  const label = busy ? 'unlocking…' : lockedOut ? `wait ${remaining}s` : 'unlock';
  const disabled = password.trim() === '' || busy || lockedOut;
  return (
    <SplashLayout
      footer={
        <div className={'unlock-footer' + (shake ? ' animate-shake' : '')}>
          <AntiPhishingBanner context="unlock" />
          <PasswordInput value={password} onChange={setPassword} onSubmit={() => void attempt()} autoFocus />
          <button type="button" className="btn btn-primary btn-wide" disabled={disabled} onClick={() => void attempt()}>
            {label}
          </button>
          {autoStakeOn && (
            <p className="unlock-note">
              Background auto-compound is on by default: the first unlock remembers your password on this PC (bound to
              this user account on this machine) and schedules a daily claim-and-restake. Switch it off under Settings →
              Auto-stake.
            </p>
          )}
        </div>
      }
    />
  );
}
