// Installs the background auto-stake task by itself at unlock, and the small rules the
// auto-stake tab shares with it.
import { errorText, ipc } from '../state/ipc';
import type { AutoStakeStatus } from '../state/records';
import { useStore } from '../state/store';
import { log, parseSlot } from './engine';

export const CADENCE_OPTIONS: readonly { label: string; hours: number }[] = [
  { label: 'Every 8 hours', hours: 8 },
  { label: 'Every 12 hours', hours: 12 },
  { label: 'Daily', hours: 24 },
  { label: 'Every 2 days', hours: 48 },
  { label: 'Weekly', hours: 168 },
];

export const RUNNER_WATCHDOG_MS = 300_000;
export const DEFAULT_TIME = '09:00';

/** The answer of schedule_status when this session has no systemd user manager. */
export const NO_USER_MANAGER = 'no-user-manager';
export const NO_USER_MANAGER_TEXT =
  'Background runs need the systemd user manager, which this session does not have; strategies still fire while the app is open';
/** Set once the user was told there is no user manager, until the status says otherwise. */
const NO_USER_MANAGER_NOTED = 'varnholm-autostake-no-user-manager';

// A duress session tells the user as a normal one does, but keeps the note in memory only: it
// writes nothing, and the next real session reads what the real one left.
let notedInMemory: boolean | null = null;

function noted(dry: boolean): boolean {
  if (dry && notedInMemory !== null) return notedInMemory;
  try {
    return localStorage.getItem(NO_USER_MANAGER_NOTED) === '1';
  } catch {
    return false;
  }
}

function note(on: boolean, dry: boolean): void {
  if (dry) {
    notedInMemory = on;
    return;
  }
  try {
    if (on) localStorage.setItem(NO_USER_MANAGER_NOTED, '1');
    else localStorage.removeItem(NO_USER_MANAGER_NOTED);
  } catch {
    // told again next time
  }
}

/**
 * Why the last arming did not arm, when the reason is one that retrying cannot mend:
 * "new" the first time there is no user manager, "known" at every later unlock until the status
 * changes; null otherwise.
 */
let lastBlock: 'new' | 'known' | null = null;
export function lastArmingBlock(): 'new' | 'known' | null {
  return lastBlock;
}

export function cadenceOptionLabel(hours: number): string {
  return CADENCE_OPTIONS.find((o) => o.hours === hours)?.label ?? 'Every ' + hours + 'h';
}

/** Hour and minute of a time-of-day setting; an empty text is 09:00. */
export function parseTimeOfDay(text: string | undefined): { hh: number; mm: number } {
  return parseSlot(text ? text : DEFAULT_TIME);
}

/** The cadence sent to the core: a stored 0 (or nothing) means daily. */
export function cadenceToSend(hours: number | undefined): number {
  return hours && hours > 0 ? hours : 24;
}

export interface ArmOptions {
  /**
   * A duress session: walk the same steps with the same log lines and answer what a normal
   * session would, but write nothing (no remembered password, no task, no setting).
   */
  duress?: boolean;
}

let running: Promise<boolean> | null = null;

/** Arms the background task; calls during an attempt share its answer. */
export function armAutoStake(password?: string, options: ArmOptions = {}): Promise<boolean> {
  if (running) return running;
  running = arm(password, options.duress === true).finally(() => {
    running = null;
  });
  return running;
}

async function arm(password: string | undefined, dry: boolean): Promise<boolean> {
  lastBlock = null;
  const settings = useStore.getState().settings;
  const patch = (p: Parameters<ReturnType<typeof useStore.getState>['patchSettings']>[0]) => {
    if (!dry) useStore.getState().patchSettings(p);
  };
  const forget = async () => {
    if (!dry && !settings.rememberPasswordOnThisPc) await ipc('wallet_forget_password').catch(() => undefined);
  };
  if (settings.backgroundAutoStakeDesired === false) {
    log('info', 'auto-stake arm: skipped (not desired)');
    return false;
  }
  let installed = false;
  let state = 'unknown';
  try {
    const status = await ipc<AutoStakeStatus>('schedule_status');
    installed = status?.installed === true;
    state = typeof status?.state === 'string' ? status.state : installed ? 'installed' : 'unknown';
  } catch (error) {
    log('warn', 'auto-stake arm: schedule_status failed (' + errorText(error) + ')');
  }
  // Without a user manager no timer can exist: nothing to try until that changes. Both sessions
  // tell the user once; a duress session keeps that note in memory only.
  if (state === NO_USER_MANAGER) {
    lastBlock = noted(dry) ? 'known' : 'new';
    note(true, dry);
    log('info', 'auto-stake arm: no systemd user manager in this session — background runs unavailable');
    return false;
  }
  if (noted(dry)) note(false, dry);
  if (installed) {
    if (!settings.backgroundAutoStakeEnabled) patch({ backgroundAutoStakeEnabled: true });
    log('info', 'auto-stake arm: already installed — no action');
    return true;
  }
  if (state === 'unknown') {
    log('warn', 'auto-stake arm: task state unknown (query failed) — not re-creating this unlock');
    return false;
  }
  log('info', 'auto-stake arm: task ' + state + ' — arming now');
  if (password !== undefined) {
    if (!dry) {
      try {
        await ipc('wallet_remember_password', { password });
      } catch (error) {
        log('warn', 'auto-stake arm: wallet_remember_password failed (' + errorText(error) + ')');
      }
    }
  } else {
    const exists = await ipc<boolean>('wallet_remember_exists').then(
      (v) => v === true,
      () => false,
    );
    if (!exists) {
      log('warn', 'auto-stake arm: no password and no sealed sidecar - deferring to next interactive unlock');
      return false;
    }
  }
  const { hh, mm } = parseTimeOfDay(settings.backgroundAutoStakeTime);
  if (!dry) {
    try {
      await ipc('schedule_set_autostake', {
        cadence_hours: cadenceToSend(settings.backgroundAutoStakeCadenceHours),
        time_hh: hh,
        time_mm: mm,
      });
    } catch (error) {
      log('error', 'auto-stake arm: schedule_set_autostake FAILED (' + errorText(error) + ')');
      await forget();
      patch({ backgroundAutoStakeEnabled: false });
      return false;
    }
  }
  const verified = dry
    ? true
    : await ipc<AutoStakeStatus>('schedule_status').then(
        (s) => s?.installed === true,
        () => false,
      );
  if (verified) {
    patch({ backgroundAutoStakeEnabled: true, rememberPasswordOnThisPc: true });
    log('info', 'auto-stake arm: task created + verified installed');
    return true;
  }
  log('warn', 'auto-stake arm: create reported ok but task not found on re-check');
  await forget();
  patch({ backgroundAutoStakeEnabled: false });
  return false;
}
