// Settings → Auto-Stake: turns background auto-staking on and off, picks its cadence and time
// of day, shows the task's status and makes a test run.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, ipc } from '../state/ipc';
import type { AutoStakeStatus } from '../state/records';
import { useStore, type AppSettings } from '../state/store';
import { Modal } from '../shell/Modal';
import { toast } from '../shell/toast';
import { PasswordInput } from '../onboarding/PasswordInput';
import {
  CADENCE_OPTIONS,
  cadenceOptionLabel,
  cadenceToSend,
  DEFAULT_TIME,
  NO_USER_MANAGER,
  NO_USER_MANAGER_TEXT,
  parseTimeOfDay,
} from './arming';
import { BACKGROUND_STRATEGIES, chainOfKey, fireAll, firesOnChain, loadStrategies } from './engine';

type TabSettings = Pick<
  AppSettings,
  'backgroundAutoStakeEnabled' | 'backgroundAutoStakeDesired' | 'backgroundAutoStakeCadenceHours' | 'backgroundAutoStakeTime'
>;

interface TabStatus {
  schedule: AutoStakeStatus | null;
  remembered: boolean;
}

export function EnableAutoStakeModal({
  cadenceLabel,
  onClose,
  onConfirmed,
  busy,
}: {
  cadenceLabel: string;
  onClose: () => void;
  onConfirmed: () => Promise<void>;
  busy: boolean;
}) {
  const [password, setPassword] = useState('');
  const [working, setWorking] = useState(false);
  const [error, setError] = useState('');

  const confirm = async () => {
    if (password.trim() === '' || working || busy) return;
    setWorking(true);
    setError('');
    const typed = password;
    try {
      try {
        await ipc('vault_unlock', { password: typed });
      } catch (e) {
        // After a restart the core holds no sealed vault; remembering proves the password then.
        if (!/not initialized/i.test(errorText(e))) throw e;
      }
      // The core refuses to remember a password that does not open the wallets; in a duress
      // session it refuses every password, as every password dialog of that session does.
      await ipc('wallet_remember_password', { password: typed });
    } catch {
      setError('Incorrect master password.');
      setWorking(false);
      return;
    }
    setPassword('');
    try {
      await onConfirmed();
    } finally {
      setWorking(false);
    }
  };

  return (
    <Modal open onClose={onClose} title="Enable background auto-staking">
      <div className="stack">
        <p className="text-ink-300">
          Re-enter your master password to confirm. It will be sealed to this user account on this machine so the
          scheduled run — set to {cadenceLabel.toLowerCase()} — can unlock and stake without you present.
        </p>
        <PasswordInput value={password} onChange={setPassword} onSubmit={() => void confirm()} autoFocus />
        {error && (
          <p className="text-red small" role="alert">
            {error}
          </p>
        )}
        <div className="row gap between">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={password.trim() === '' || working || busy}
            onClick={() => void confirm()}
          >
            {working ? 'Enabling…' : 'Enable'}
          </button>
        </div>
      </div>
    </Modal>
  );
}

/** The positions a background run fires: auto-fire on, a strategy it runs, a chain it fires. */
function countAutoFirePositions(walletIds: string[]): number {
  let n = 0;
  for (const id of walletIds)
    for (const [key, record] of Object.entries(loadStrategies(id)))
      if (record?.autoFireEnabled === true && BACKGROUND_STRATEGIES.includes(record.strategy) && firesOnChain(chainOfKey(key))) n++;
  return n;
}

function RunNowModal({ onClose, onConfirm }: { onClose: () => void; onConfirm: () => void }) {
  return (
    <Modal open onClose={onClose} title="Run auto-staking now?">
      <div className="stack">
        <p className="text-ink-300">
          This signs and broadcasts real transactions now — a reward claim, and for auto-compound a re-delegation — for
          every auto-fire position, whatever its cadence, without asking you for each one.
        </p>
        <div className="row gap between">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={onConfirm}>
            Send transactions
          </button>
        </div>
      </div>
    </Modal>
  );
}

export function AutoStakeTab() {
  const stored = useStore((s) => s.settings);
  const duress = useStore((s) => s.vault.duressActive);
  const wallets = useStore((s) => s.wallets);
  // A duress session shows every change on screen and keeps it here, never in the settings.
  const [duressOverlay, setDuressOverlay] = useState<Partial<TabSettings>>({});
  const [duressInstalled, setDuressInstalled] = useState<boolean | null>(null);
  const settings = duress ? { ...stored, ...duressOverlay } : stored;
  const enabled = settings.backgroundAutoStakeEnabled === true;
  const desired = settings.backgroundAutoStakeDesired !== false;
  const pending = desired && !enabled;
  const cadence = settings.backgroundAutoStakeCadenceHours ?? 24;
  const time = settings.backgroundAutoStakeTime ?? DEFAULT_TIME;

  const [status, setStatus] = useState<TabStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [modalOpen, setModalOpen] = useState(false);
  const [confirmRun, setConfirmRun] = useState(false);
  const [testing, setTesting] = useState(false);

  const store = (patch: Partial<AppSettings>) => {
    if (duress) setDuressOverlay((o) => ({ ...o, ...patch }));
    else useStore.getState().patchSettings(patch);
  };

  const refresh = useCallback(async () => {
    const schedule = await ipc<AutoStakeStatus>('schedule_status').catch(() => null);
    const remembered = await ipc<boolean>('wallet_remember_exists').then(
      (v) => v === true,
      () => false,
    );
    setStatus({ schedule, remembered });
  }, []);

  // A duress session reads the status once, as the tab opens, so it shows what a normal session
  // would; its own changes stay on screen and ask the schedule nothing.
  const statusRead = useRef(false);
  useEffect(() => {
    if (duress && statusRead.current) return;
    statusRead.current = true;
    void refresh();
  }, [refresh, enabled, cadence, duress]);
  const refreshAfterChange = async () => {
    if (!duress) await refresh();
  };

  const setSchedule = async (hours: number, at: string) => {
    if (duress) return;
    const { hh, mm } = parseTimeOfDay(at);
    await ipc('schedule_set_autostake', { cadence_hours: cadenceToSend(hours), time_hh: hh, time_mm: mm });
  };

  const onConfirmed = async () => {
    setBusy(true);
    try {
      await setSchedule(cadence, time);
      store({ backgroundAutoStakeEnabled: true, backgroundAutoStakeDesired: true });
      if (duress) setDuressInstalled(true);
      else useStore.getState().patchSettings({ rememberPasswordOnThisPc: true });
      toast('Background auto-staking enabled. It will run on schedule even when the app is closed.', 'info', 8000);
      setModalOpen(false);
      await refreshAfterChange();
    } catch (error) {
      toast('Could not create the scheduled task: ' + errorText(error), 'error', 10_000);
      // A password the user chose to remember in Security stays remembered.
      if (!duress && !useStore.getState().settings.rememberPasswordOnThisPc)
        await ipc('wallet_forget_password').catch(() => undefined);
    } finally {
      setBusy(false);
    }
  };

  const turnOff = async () => {
    setBusy(true);
    try {
      let clearError: string | null = null;
      if (!duress) {
        try {
          await ipc('schedule_clear_autostake');
        } catch (error) {
          clearError = errorText(error);
        }
      } else {
        setDuressInstalled(false);
      }
      store({ backgroundAutoStakeEnabled: false, backgroundAutoStakeDesired: false });
      if (clearError === null) toast('Background auto-staking turned off — scheduled task removed.', 'info', 6000);
      else
        toast(
          'Background auto-staking turned off — the scheduled task could not be removed (' +
            clearError +
            '); its runs will do nothing.',
          'warn',
          8000,
        );
      await refreshAfterChange();
    } finally {
      setBusy(false);
    }
  };

  const changeCadence = async (hours: number) => {
    store({ backgroundAutoStakeCadenceHours: hours });
    if (!enabled) return;
    try {
      await setSchedule(hours, time);
      await refreshAfterChange();
      toast('Schedule updated — runs ' + cadenceOptionLabel(hours).toLowerCase() + ' at ' + time + '.', 'info', 5000);
    } catch (error) {
      toast('Could not update schedule: ' + errorText(error), 'error', 8000);
    }
  };

  const changeTime = async (value: string) => {
    store({ backgroundAutoStakeTime: value });
    if (!enabled || value === '') return;
    try {
      await setSchedule(cadence, value);
      await refreshAfterChange();
      toast('Schedule updated — runs at ' + value + '.', 'info', 5000);
    } catch (error) {
      toast('Could not update schedule time: ' + errorText(error), 'error', 8000);
    }
  };

  const testRun = async () => {
    setConfirmRun(false);
    setTesting(true);
    try {
      const s = useStore.getState();
      const summary = duress
        ? { fired: 0, skipped: countAutoFirePositions(s.wallets.map((w) => w.id)), errors: 0 }
        : await fireAll({ wallets: s.wallets, accounts: s.accounts, vaultUnlocked: true, source: 'manual', bypassIntervalGate: true });
      toast(
        'Test run complete — fired ' + summary.fired + ', skipped ' + summary.skipped + ', errors ' + summary.errors + '.',
        summary.errors > 0 ? 'warn' : 'info',
        8000,
      );
    } finally {
      setTesting(false);
    }
  };

  const installed = duress && duressInstalled !== null ? duressInstalled : status?.schedule?.installed === true;
  const noUserManager = !installed && status?.schedule?.state === NO_USER_MANAGER;
  const remembered = duress && duressInstalled ? true : status?.remembered === true;
  let statusText = 'Off';
  let dot = 'var(--ink-400)';
  // Turned off: runs of a task that could not be removed do nothing, so it reads as off.
  if (!desired) {
    statusText = 'Off';
  } else if (installed && remembered) {
    statusText = 'Active — runs even when the wallet is closed';
    dot = '#22c55e';
  } else if (installed) {
    statusText =
      'Scheduled, but the password is no longer remembered — runs will do nothing until you turn this off and on again.';
    dot = 'var(--amber)';
  } else if (noUserManager) {
    statusText = NO_USER_MANAGER_TEXT;
  } else if (pending) {
    statusText = 'Pending — activates on your next unlock';
    dot = 'var(--accent)';
  }
  const positions = countAutoFirePositions(wallets.map((w) => w.id));
  const nextRun = !duress || duressInstalled === null ? status?.schedule?.next_run : null;

  return (
    <section className="autostake stack" aria-labelledby="autostake-title">
      <h2 id="autostake-title" className="screen-title">
        Background Auto-Staking
      </h2>
      <p className="text-ink-300">
        Normally auto-staking only fires while this app is open and unlocked. Turn this on to have a timer of your
        desktop session launch the wallet in the background on a schedule — so your enabled positions claim and
        compound <em>even when the app is closed.</em>
      </p>

      <div className="panel autostake-panel stack">
        <h3 className="label">What turning this on does</h3>
        <ul className="check-list stack">
          <li>
            Creates a user timer that runs the wallet hidden at your chosen time each day while you are logged in — a
            run missed while you were logged out happens at your next login, once the desktop has started — then
            closes itself when done.
          </li>
          <li>Seals your master password to this user account on this machine so the background run can unlock and sign by itself.</li>
          <li>
            Only your enabled positions fire, and only when their threshold + cadence are due. A duress unlock never
            auto-fires.
          </li>
        </ul>
        <p className="note-warn">
          Trade-off: while you're logged in, the wallet can unlock itself to stake without you present. Any process in
          your user session could also unseal the password. Use it because the convenience is worth that on your own
          computer — leave it off if not.
        </p>
      </div>

      <label className="check">
        <input
          type="checkbox"
          checked={desired}
          disabled={busy}
          onChange={(e) => {
            if (e.target.checked) setModalOpen(true);
            else void turnOff();
          }}
        />
        <span>Auto-claim &amp; compound my rewards on this PC</span>
      </label>
      {pending && !noUserManager && (
        <p className="small text-ink-300">
          On — will activate automatically the next time you unlock the wallet (it needs your password once to run
          while closed). Or{' '}
          <button type="button" className="link-btn" disabled={busy} onClick={() => setModalOpen(true)}>
            click here to enter it now
          </button>
          .
        </p>
      )}

      <div className={'autostake-schedule row gap wrap' + (desired ? '' : ' autostake-inert')} inert={!desired || undefined}>
        <div className="autostake-field">
          <label className="label" htmlFor="autostake-cadence">
            Run schedule
          </label>
          <select
            id="autostake-cadence"
            className="input"
            value={cadence}
            onChange={(e) => void changeCadence(Number(e.target.value))}
          >
            {CADENCE_OPTIONS.map((o) => (
              <option key={o.hours} value={o.hours}>
                {o.label}
              </option>
            ))}
            {!CADENCE_OPTIONS.some((o) => o.hours === cadence) && <option value={cadence}>{cadenceOptionLabel(cadence)}</option>}
          </select>
          <p className="caption">A run missed while you were logged out fires at your next login, once the desktop has started.</p>
        </div>
        <div className="autostake-field">
          <label className="label" htmlFor="autostake-time">
            Run at (time of day)
          </label>
          <input
            id="autostake-time"
            className="input"
            type="time"
            value={time}
            onChange={(e) => void changeTime(e.target.value)}
          />
          <p className="caption">Local time. “Daily” fires every day at this time — not 24h from when you turned it on.</p>
        </div>
      </div>

      <div className="panel autostake-panel stack" role="status">
        <div className="row gap">
          <span className="autostake-dot" style={{ background: dot }} aria-hidden="true" />
          <span className="text-ink-100">{statusText}</span>
        </div>
        {installed && nextRun && <p className="small text-ink-300">Next run: {nextRun}</p>}
        <p className="small text-ink-300">
          {positions === 0
            ? 'No positions have hands-off auto-fire enabled yet — turn it on per position in Staking → Strategy, or nothing will fire.'
            : positions + ' position' + (positions === 1 ? '' : 's') + ' set to auto-fire.'}
        </p>
      </div>

      <div className="row gap">
        <button type="button" className="btn" disabled={!enabled || testing} onClick={() => setConfirmRun(true)}>
          {testing ? 'Running…' : 'Run now'}
        </button>
        <button type="button" className="btn" disabled={busy} onClick={() => void refresh()}>
          Refresh status
        </button>
      </div>

      {confirmRun && <RunNowModal onClose={() => setConfirmRun(false)} onConfirm={() => void testRun()} />}
      {modalOpen && (
        <EnableAutoStakeModal
          cadenceLabel={cadenceOptionLabel(cadence).toLowerCase() + ' at ' + time}
          onClose={() => setModalOpen(false)}
          onConfirmed={onConfirmed}
          busy={busy}
        />
      )}
    </section>
  );
}

export default AutoStakeTab;
