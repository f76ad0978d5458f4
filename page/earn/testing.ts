// A stateful stand-in for the core's vault, remembered-password and schedule commands, installed
// as the native bridge, for the arming and runner tests.
import { vi } from 'vitest';

export interface FakeCoreState {
  password: string;
  schedule: 'absent' | 'disabled' | 'installed' | 'unknown' | 'no-user-manager';
  /** A duress session: the core refuses every password it is asked to remember. */
  duress?: boolean;
  statusFails?: boolean;
  setError?: string | null;
  clearError?: string | null;
  /** schedule_set_autostake succeeds but the task is still missing afterwards. */
  setIsLost?: boolean;
  remembered: boolean;
  rememberedUnlock?: 'normal' | 'duress';
  coreUnlocked: boolean;
  sets: Record<string, unknown>[];
  calls: string[];
  logs: string[];
  listeners: Map<string, (payload: unknown) => void>;
  exits: number[];
  /** Extra answers by command name. */
  answers: Record<string, (args: any) => unknown>;
}

export function installFakeCore(init: Partial<FakeCoreState> = {}): FakeCoreState {
  const core: FakeCoreState = {
    password: 'master-pw',
    schedule: 'absent',
    remembered: false,
    coreUnlocked: false,
    sets: [],
    calls: [],
    logs: [],
    listeners: new Map(),
    exits: [],
    answers: {},
    ...init,
  };
  const answer = (cmd: string, args: any): unknown => {
    if (core.answers[cmd]) return core.answers[cmd](args);
    switch (cmd) {
      case 'debug_log':
        core.logs.push(args.level + ' ' + args.msg);
        return null;
      case 'schedule_status':
        if (core.statusFails || core.schedule === 'unknown' || core.schedule === 'no-user-manager') {
          if (core.statusFails) throw 'schedule_status broke';
          return { installed: false, state: core.schedule, next_run: null, cadence_hours: null };
        }
        return {
          installed: core.schedule === 'installed',
          state: core.schedule,
          next_run: core.schedule === 'installed' ? 'Fri 2026-12-18 09:00:00 UTC' : null,
          cadence_hours: null,
        };
      case 'schedule_set_autostake':
        if (core.setError) throw core.setError;
        if (core.schedule === 'no-user-manager')
          throw 'systemctl failed (exit code: 1): Failed to connect to bus: No such file or directory';
        core.sets.push(args);
        if (!core.setIsLost) core.schedule = 'installed';
        return null;
      case 'schedule_clear_autostake':
        if (core.clearError) throw core.clearError;
        core.schedule = 'absent';
        return null;
      case 'wallet_remember_password':
        if (core.duress || args.password !== core.password) throw 'wrong password';
        core.remembered = true;
        return null;
      case 'wallet_forget_password':
        core.remembered = false;
        return null;
      case 'wallet_remember_exists':
        return core.remembered;
      case 'vault_unlock_from_remembered':
        if (!core.remembered) return { unlocked: false, is_duress: false, loaded: 0, wallets: [] };
        core.coreUnlocked = true;
        return { unlocked: true, is_duress: core.rememberedUnlock === 'duress', loaded: 0, wallets: [] };
      case 'vault_unlock':
        if (args.password !== core.password) throw 'decrypt failed (wrong password or tampered file)';
        core.coreUnlocked = true;
        return { payload: '{}' };
      case 'vault_lock':
        core.coreUnlocked = false;
        return { initialized: true, unlocked: false };
      default:
        throw 'Command ' + cmd + ' not found';
    }
  };
  window.__varnholm = {
    invoke: async (cmd: string, payload?: object) => {
      core.calls.push(cmd);
      return answer(cmd, (payload as { args?: unknown } | undefined)?.args ?? {});
    },
    listen: (event: string, handler: (payload: unknown) => void) => {
      core.listeners.set(event, handler);
      return () => core.listeners.delete(event);
    },
    plugin: vi.fn(async (name: string, cmd: string, args?: any) => {
      if (name === 'process' && cmd === 'exit') core.exits.push(args?.code);
      return null;
    }) as any,
  };
  return core;
}

/** Commands that change something, for checking that a run wrote nothing. */
export const WRITE_COMMANDS = [
  'schedule_set_autostake',
  'schedule_clear_autostake',
  'wallet_remember_password',
  'wallet_forget_password',
  'wallet_sign',
];
