import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeCore, WRITE_COMMANDS, type FakeCoreState } from '../../tests/fixtures/chains/autostakeCore';

async function load(core: Partial<FakeCoreState>, settings: Record<string, unknown> = {}) {
  const fake = installFakeCore(core);
  localStorage.clear();
  vi.resetModules();
  const { useStore } = await import('../state/store');
  useStore.getState().patchSettings(settings);
  const arming = await import('./arming');
  return { fake, useStore, ...arming };
}

afterEach(() => {
  delete window.__varnholm;
});

const ARMED = 'info auto-stake arm: task created + verified installed';

describe('arming at unlock', () => {
  type Case = {
    name: string;
    core?: Partial<FakeCoreState>;
    settings?: Record<string, unknown>;
    password?: string;
    armed: boolean;
    set?: Record<string, number> | null;
    after?: Record<string, unknown>;
    remembered?: boolean;
    lastLog: string;
  };
  const cases: Case[] = [
    {
      name: 'first normal unlock with the defaults',
      password: 'master-pw',
      armed: true,
      set: { cadence_hours: 24, time_hh: 9, time_mm: 0 },
      after: { backgroundAutoStakeEnabled: true, rememberPasswordOnThisPc: true },
      remembered: true,
      lastLog: ARMED,
    },
    {
      name: 'not desired',
      settings: { backgroundAutoStakeDesired: false },
      password: 'master-pw',
      armed: false,
      set: null,
      remembered: false,
      lastLog: 'info auto-stake arm: skipped (not desired)',
    },
    {
      name: 'already installed only marks it enabled',
      core: { schedule: 'installed' },
      password: 'master-pw',
      armed: true,
      set: null,
      after: { backgroundAutoStakeEnabled: true, rememberPasswordOnThisPc: false },
      remembered: false,
      lastLog: 'info auto-stake arm: already installed — no action',
    },
    {
      name: 'unknown state is never re-created at unlock',
      core: { schedule: 'unknown' },
      password: 'master-pw',
      armed: false,
      set: null,
      remembered: false,
      lastLog: 'warn auto-stake arm: task state unknown (query failed) — not re-creating this unlock',
    },
    {
      name: 'a failing query counts as unknown',
      core: { statusFails: true },
      password: 'master-pw',
      armed: false,
      set: null,
      remembered: false,
      lastLog: 'warn auto-stake arm: task state unknown (query failed) — not re-creating this unlock',
    },
    {
      name: 'a disabled task is re-created enabled',
      core: { schedule: 'disabled' },
      password: 'master-pw',
      armed: true,
      set: { cadence_hours: 24, time_hh: 9, time_mm: 0 },
      remembered: true,
      lastLog: ARMED,
    },
    {
      name: 'start-up without password, remembered',
      core: { remembered: true },
      armed: true,
      set: { cadence_hours: 24, time_hh: 9, time_mm: 0 },
      remembered: true,
      lastLog: ARMED,
    },
    {
      name: 'start-up without password, nothing remembered',
      armed: false,
      set: null,
      remembered: false,
      lastLog: 'warn auto-stake arm: no password and no sealed sidecar - deferring to next interactive unlock',
    },
    {
      name: 'cadence 0 is sent as daily; short time',
      settings: { backgroundAutoStakeCadenceHours: 0, backgroundAutoStakeTime: '7:5' },
      password: 'master-pw',
      armed: true,
      set: { cadence_hours: 24, time_hh: 7, time_mm: 5 },
      remembered: true,
      lastLog: ARMED,
    },
    {
      name: 'time out of range is clamped',
      settings: { backgroundAutoStakeCadenceHours: 12, backgroundAutoStakeTime: '25:99' },
      password: 'master-pw',
      armed: true,
      set: { cadence_hours: 12, time_hh: 23, time_mm: 59 },
      remembered: true,
      lastLog: ARMED,
    },
    {
      name: 'empty time is 09:00',
      settings: { backgroundAutoStakeTime: '' },
      password: 'master-pw',
      armed: true,
      set: { cadence_hours: 24, time_hh: 9, time_mm: 0 },
      remembered: true,
      lastLog: ARMED,
    },
    {
      name: 'a refused remember is logged and arming goes on',
      password: 'not-the-password',
      armed: true,
      set: { cadence_hours: 24, time_hh: 9, time_mm: 0 },
      remembered: false,
      lastLog: ARMED,
    },
    {
      name: 'create fails: the password is forgotten again',
      core: { setError: 'systemctl failed (exit code: 1): boom' },
      password: 'master-pw',
      armed: false,
      set: null,
      after: { backgroundAutoStakeEnabled: false },
      remembered: false,
      lastLog: 'error auto-stake arm: schedule_set_autostake FAILED (systemctl failed (exit code: 1): boom)',
    },
    {
      name: 'create fails while remembering was chosen: the password stays',
      core: { setError: 'boom' },
      settings: { rememberPasswordOnThisPc: true },
      password: 'master-pw',
      armed: false,
      set: null,
      remembered: true,
      lastLog: 'error auto-stake arm: schedule_set_autostake FAILED (boom)',
    },
    {
      name: 'created but missing on re-check',
      core: { setIsLost: true },
      settings: { backgroundAutoStakeEnabled: true },
      password: 'master-pw',
      armed: false,
      set: { cadence_hours: 24, time_hh: 9, time_mm: 0 },
      after: { backgroundAutoStakeEnabled: false },
      remembered: false,
      lastLog: 'warn auto-stake arm: create reported ok but task not found on re-check',
    },
  ];
  it.each(cases)('$name', async (c) => {
    const { fake, useStore, armAutoStake } = await load(c.core ?? {}, c.settings);
    expect(await armAutoStake(c.password)).toBe(c.armed);
    expect(fake.sets).toEqual(c.set ? [c.set] : []);
    expect(fake.remembered).toBe(c.remembered);
    expect(fake.logs.at(-1)).toBe(c.lastLog);
    if (c.after) expect(useStore.getState().settings).toMatchObject(c.after);
  });

  it('without a user manager nothing is tried, and the user is told once until the status changes', async () => {
    const { fake, armAutoStake, lastArmingBlock } = await load({ schedule: 'no-user-manager' });
    expect(await armAutoStake('master-pw')).toBe(false);
    expect(lastArmingBlock()).toBe('new');
    expect(fake.logs.at(-1)).toBe('info auto-stake arm: no systemd user manager in this session — background runs unavailable');
    expect(await armAutoStake()).toBe(false);
    expect(lastArmingBlock()).toBe('known');
    // Nothing was remembered, created or retried.
    expect(fake.calls.filter((c) => c !== 'debug_log')).toEqual(['schedule_status', 'schedule_status']);
    // The manager appears: arming goes ahead, and a later loss is told again.
    fake.schedule = 'absent';
    expect(await armAutoStake('master-pw')).toBe(true);
    expect(lastArmingBlock()).toBe(null);
    fake.schedule = 'no-user-manager';
    expect(await armAutoStake()).toBe(false);
    expect(lastArmingBlock()).toBe('new');
  });

  it('callers during an attempt share its answer', async () => {
    const { fake, armAutoStake } = await load({});
    const [a, b] = await Promise.all([armAutoStake('master-pw'), armAutoStake()]);
    expect([a, b]).toEqual([true, true]);
    expect(fake.sets).toHaveLength(1);
    // A later call starts a new attempt.
    expect(await armAutoStake()).toBe(true);
    expect(fake.logs.at(-1)).toBe('info auto-stake arm: already installed — no action');
  });

  it.each(['absent', 'installed', 'unknown', 'no-user-manager'] as const)(
    'a duress session (%s) answers and logs as a normal one and writes nothing',
    async (schedule) => {
      const normal = await load({ schedule });
      // A second unlock tells no user manager as "known" in both sessions (an arming that worked
      // changes what a second one finds in a normal session only, so it is asked once there).
      const twice = schedule === 'no-user-manager';
      const normalAnswers = [await normal.armAutoStake('master-pw'), normal.lastArmingBlock()];
      if (twice) normalAnswers.push(await normal.armAutoStake(), normal.lastArmingBlock());
      const duress = await load({ schedule });
      const stored = JSON.stringify({ ...localStorage });
      const duressAnswers = [await duress.armAutoStake('duress-pw', { duress: true }), duress.lastArmingBlock()];
      if (twice) duressAnswers.push(await duress.armAutoStake(undefined, { duress: true }), duress.lastArmingBlock());
      expect(duressAnswers).toEqual(normalAnswers);
      expect(duress.fake.logs).toEqual(normal.fake.logs.filter((l) => !l.includes('wallet_remember_password failed')));
      expect(duress.fake.calls.filter((c) => WRITE_COMMANDS.includes(c))).toEqual([]);
      expect(duress.useStore.getState().settings.backgroundAutoStakeEnabled).toBe(false);
      // Not a byte of local storage changes, the no-user-manager note included.
      expect(JSON.stringify({ ...localStorage })).toBe(stored);
    },
  );
});

describe('small rules', () => {
  it('cadence labels and times', async () => {
    const { cadenceOptionLabel, parseTimeOfDay, cadenceToSend } = await load({});
    expect([8, 24, 48, 168, 36].map(cadenceOptionLabel)).toEqual(['Every 8 hours', 'Daily', 'Every 2 days', 'Weekly', 'Every 36h']);
    expect(['07:05', '7:5', '25:99', '', 'ab:cd', '9', '-1:30'].map(parseTimeOfDay)).toEqual([
      { hh: 7, mm: 5 },
      { hh: 7, mm: 5 },
      { hh: 23, mm: 59 },
      { hh: 9, mm: 0 },
      { hh: 0, mm: 0 },
      { hh: 9, mm: 0 },
      { hh: 0, mm: 30 },
    ]);
    expect([0, undefined, 8, 168].map(cadenceToSend)).toEqual([24, 24, 8, 168]);
  });
});
