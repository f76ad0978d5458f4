import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { installFakeCore, WRITE_COMMANDS, type FakeCoreState } from './testing';

async function mount(core: Partial<FakeCoreState>, settings: Record<string, unknown> = {}, duress = false) {
  const fake = installFakeCore(core);
  localStorage.clear();
  vi.resetModules();
  const { useStore } = await import('../state/store');
  useStore.getState().patchSettings(settings);
  useStore.getState().setVault({ initialized: true, unlocked: true, duressActive: duress });
  const { useToastStore } = await import('../shell/toast');
  const { AutoStakeTab } = await import('./AutoStakeTab');
  render(<AutoStakeTab />);
  await waitFor(() => expect(fake.calls).toContain('wallet_remember_exists'));
  const toasts = () => useToastStore.getState().toasts.map((t) => [t.kind, t.message]);
  return { fake, useStore, toasts };
}

afterEach(() => {
  cleanup();
  delete window.__varnholm;
});

const box = () => screen.getByRole('checkbox', { name: 'Auto-claim & compound my rewards on this PC' });
const ACTIVE = 'Active — runs even when the wallet is closed';
const NO_PASSWORD =
  'Scheduled, but the password is no longer remembered — runs will do nothing until you turn this off and on again.';

describe('status', () => {
  it.each([
    { core: { schedule: 'installed' as const, remembered: true }, settings: { backgroundAutoStakeEnabled: true }, text: ACTIVE, next: true },
    { core: { schedule: 'installed' as const }, settings: { backgroundAutoStakeEnabled: true }, text: NO_PASSWORD, next: true },
    { core: {}, settings: {}, text: 'Pending — activates on your next unlock', next: false },
    { core: {}, settings: { backgroundAutoStakeDesired: false }, text: 'Off', next: false },
    { core: { statusFails: true, remembered: true }, settings: { backgroundAutoStakeEnabled: true }, text: 'Off', next: false },
  ])('$text', async ({ core, settings, text, next }) => {
    await mount(core, settings);
    await screen.findByText(text);
    expect(screen.queryByText(/^Next run: /) !== null).toBe(next);
  });
});

describe('turning on and off', () => {
  it('asks for the password, refuses a wrong one, then creates the task', async () => {
    const { fake, useStore, toasts } = await mount({}, { backgroundAutoStakeDesired: false, backgroundAutoStakeCadenceHours: 0 });
    fireEvent.click(box());
    screen.getByText(/scheduled run — set to every 0h at 09:00 — can unlock/);
    const field = screen.getByPlaceholderText('master password');
    fireEvent.change(field, { target: { value: 'wrong' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enable' }));
    await screen.findByText('Incorrect master password.');
    expect(fake.sets).toEqual([]);
    expect(fake.calls).not.toContain('wallet_load');
    fireEvent.change(field, { target: { value: 'master-pw' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enable' }));
    await screen.findByText(ACTIVE);
    // A stored cadence of 0 goes out as daily.
    expect(fake.sets).toEqual([{ cadence_hours: 24, time_hh: 9, time_mm: 0 }]);
    expect(useStore.getState().settings).toMatchObject({
      backgroundAutoStakeEnabled: true,
      backgroundAutoStakeDesired: true,
      rememberPasswordOnThisPc: true,
    });
    expect(toasts()).toContainEqual(['info', 'Background auto-staking enabled. It will run on schedule even when the app is closed.']);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a failed create forgets the password again and keeps the dialog', async () => {
    const { fake, toasts } = await mount({ setError: 'systemctl failed (exit code: 1): no' }, { backgroundAutoStakeDesired: false });
    fireEvent.click(box());
    fireEvent.change(screen.getByPlaceholderText('master password'), { target: { value: 'master-pw' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enable' }));
    await waitFor(() => expect(toasts()).toContainEqual(['error', 'Could not create the scheduled task: systemctl failed (exit code: 1): no']));
    expect(fake.remembered).toBe(false);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it.each([
    { clearError: null, toast: ['info', 'Background auto-staking turned off — scheduled task removed.'] },
    {
      clearError: 'systemctl failed (exit code: 1): busy',
      toast: [
        'warn',
        'Background auto-staking turned off — the scheduled task could not be removed (systemctl failed (exit code: 1): busy); its runs will do nothing.',
      ],
    },
  ])('turning off (clear error $clearError)', async ({ clearError, toast }) => {
    const { fake, useStore, toasts } = await mount(
      { schedule: 'installed', remembered: true, clearError },
      { backgroundAutoStakeEnabled: true },
    );
    fireEvent.click(box());
    await waitFor(() => expect(toasts()).toContainEqual(toast));
    expect(useStore.getState().settings).toMatchObject({ backgroundAutoStakeEnabled: false, backgroundAutoStakeDesired: false });
    // The remembered password is left alone.
    expect(fake.remembered).toBe(true);
  });

  it('cadence and time changes re-send the schedule while enabled', async () => {
    const { fake, toasts } = await mount({ schedule: 'installed', remembered: true }, { backgroundAutoStakeEnabled: true });
    fireEvent.change(screen.getByLabelText('Run schedule'), { target: { value: '168' } });
    await waitFor(() => expect(toasts()).toContainEqual(['info', 'Schedule updated — runs weekly at 09:00.']));
    fireEvent.change(screen.getByLabelText('Run at (time of day)'), { target: { value: '07:30' } });
    await waitFor(() => expect(toasts()).toContainEqual(['info', 'Schedule updated — runs at 07:30.']));
    expect(fake.sets).toEqual([
      { cadence_hours: 168, time_hh: 9, time_mm: 0 },
      { cadence_hours: 168, time_hh: 7, time_mm: 30 },
    ]);
  });
});

describe('a duress session', () => {
  it('shows what a normal session shows and changes nothing', async () => {
    const settings = { backgroundAutoStakeDesired: false };
    // After a restart the core holds no sealed vault: the duress password passes that check.
    const notInitialized = () => {
      throw 'vault not initialized';
    };
    const { fake, useStore, toasts } = await mount({ answers: { vault_unlock: notInitialized } }, settings, true);
    screen.getByText('Off');
    fireEvent.click(box());
    fireEvent.change(screen.getByPlaceholderText('master password'), { target: { value: 'duress-pw' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enable' }));
    await screen.findByText(ACTIVE);
    expect(box()).toHaveProperty('checked', true);
    fireEvent.change(screen.getByLabelText('Run schedule'), { target: { value: '8' } });
    await waitFor(() => expect(toasts()).toContainEqual(['info', 'Schedule updated — runs every 8 hours at 09:00.']));
    fireEvent.click(screen.getByRole('button', { name: 'Run now (test)' }));
    await waitFor(() => expect(toasts()).toContainEqual(['info', 'Test run complete — fired 0, skipped 0, errors 0.']));
    await act(async () => fireEvent.click(box()));
    await waitFor(() => expect(toasts()).toContainEqual(['info', 'Background auto-staking turned off — scheduled task removed.']));
    expect(fake.calls.filter((c) => WRITE_COMMANDS.includes(c))).toEqual([]);
    // The status is read once as the tab opens; the changes above asked the schedule nothing.
    expect(fake.calls.filter((c) => c.startsWith('schedule_'))).toEqual(['schedule_status']);
    expect(useStore.getState().settings).toMatchObject({
      backgroundAutoStakeDesired: false,
      backgroundAutoStakeEnabled: false,
      backgroundAutoStakeCadenceHours: 24,
      rememberPasswordOnThisPc: false,
    });
  });
});
