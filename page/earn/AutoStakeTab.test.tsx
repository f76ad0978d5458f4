import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { installFakeCore, WRITE_COMMANDS, type FakeCoreState } from '../../tests/fixtures/chains/autostakeCore';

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
const NO_USER_MANAGER =
  'Background runs need the systemd user manager, which this session does not have; strategies still fire while the app is open';
const NO_PASSWORD =
  'Scheduled, but the password is no longer remembered — runs will do nothing until you turn this off and on again.';

describe('status', () => {
  it.each([
    { core: { schedule: 'installed' as const, remembered: true }, settings: { backgroundAutoStakeEnabled: true }, text: ACTIVE, next: true },
    { core: { schedule: 'installed' as const }, settings: { backgroundAutoStakeEnabled: true }, text: NO_PASSWORD, next: true },
    { core: {}, settings: {}, text: 'Pending — activates on your next unlock', next: false },
    { core: {}, settings: { backgroundAutoStakeDesired: false }, text: 'Off', next: false },
    { core: { statusFails: true, remembered: true }, settings: { backgroundAutoStakeEnabled: true }, text: 'Off', next: false },
    { core: { schedule: 'no-user-manager' as const }, settings: {}, text: NO_USER_MANAGER, next: false },
    { core: { schedule: 'no-user-manager' as const }, settings: { backgroundAutoStakeDesired: false }, text: 'Off', next: false },
  ])('$text', async ({ core, settings, text, next }) => {
    await mount(core, settings);
    await screen.findByText(text);
    expect(screen.queryByText(/^Next run: /) !== null).toBe(next);
    // The pending note promises an activation at unlock only where one can happen.
    expect(screen.queryByText(/will activate automatically/) !== null).toBe(text === 'Pending — activates on your next unlock');
  });

  it('counts only the positions a background run fires', async () => {
    localStorage.clear();
    const strategies = {
      'w1:tx:corevaloper1a': { strategy: 'auto-compound', autoFireEnabled: true },
      'w1:tx:corevaloper1b': { strategy: 'auto-claim', autoFireEnabled: true },
      'w1:tx:corevaloper1c': { strategy: 'auto-claim-route', autoFireEnabled: true },
      'w1:tx:corevaloper1d': { strategy: 'auto-claim', autoFireEnabled: false },
      'w1:solana:Vote111': { strategy: 'auto-compound', autoFireEnabled: true },
      'w1:xrpl:rValidator': { strategy: 'auto-claim', autoFireEnabled: true },
    };
    installFakeCore({});
    vi.resetModules();
    const { useStore } = await import('../state/store');
    useStore.setState({ wallets: [{ id: 'w1' } as never] });
    useStore.getState().setVault({ initialized: true, unlocked: true });
    localStorage.setItem('varnholm-strategies-w1', JSON.stringify(strategies));
    const { AutoStakeTab } = await import('./AutoStakeTab');
    render(<AutoStakeTab />);
    await screen.findByText('2 positions set to auto-fire.');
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

  it.each([
    { rememberChosen: false, remembered: false },
    { rememberChosen: true, remembered: true },
  ])('a failed create keeps the dialog; the password stays remembered only when chosen in Security ($rememberChosen)', async ({ rememberChosen, remembered }) => {
    const { fake, toasts } = await mount(
      { setError: 'systemctl failed (exit code: 1): no', remembered: rememberChosen },
      { backgroundAutoStakeDesired: false, rememberPasswordOnThisPc: rememberChosen },
    );
    fireEvent.click(box());
    fireEvent.change(screen.getByPlaceholderText('master password'), { target: { value: 'master-pw' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enable' }));
    await waitFor(() => expect(toasts()).toContainEqual(['error', 'Could not create the scheduled task: systemctl failed (exit code: 1): no']));
    expect(fake.remembered).toBe(remembered);
    expect(fake.calls.includes('wallet_forget_password')).toBe(!rememberChosen);
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('the pending note’s "enter it now" opens the password dialog and leaves the feature on', async () => {
    const { fake, useStore } = await mount({});
    await screen.findByText('Pending — activates on your next unlock');
    fireEvent.click(screen.getByRole('button', { name: 'click here to enter it now' }));
    screen.getByRole('dialog', { name: 'Enable background auto-staking' });
    expect(box()).toHaveProperty('checked', true);
    expect(useStore.getState().settings.backgroundAutoStakeDesired).not.toBe(false);
    expect(fake.calls).not.toContain('schedule_clear_autostake');
  });

  it('"Run now" says it sends real transactions and asks first', async () => {
    const { fake, toasts } = await mount({ schedule: 'installed', remembered: true }, { backgroundAutoStakeEnabled: true });
    expect(screen.queryByRole('button', { name: 'Run now (test)' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Run now' }));
    const dialog = screen.getByRole('dialog', { name: 'Run auto-staking now?' });
    expect(dialog.textContent).toContain('signs and broadcasts real transactions now');
    expect(dialog.textContent).toContain('for every auto-fire position');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(toasts()).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Run now' }));
    fireEvent.click(screen.getByRole('button', { name: 'Send transactions' }));
    await waitFor(() => expect(toasts()).toContainEqual(['info', 'Test run complete — fired 0, skipped 0, errors 0.']));
    expect(fake.calls.filter((c) => c.startsWith('schedule_'))).toEqual(['schedule_status']);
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

describe('the enable dialog in both sessions', () => {
  // After a restart the core holds no sealed vault: vault_unlock answers "not initialized" in both
  // sessions, and only remembering the password tests it.
  const notInitialized = () => {
    throw 'vault not initialized';
  };
  it.each([
    { session: 'normal', duress: false, typed: 'wrong-pw' },
    { session: 'duress', duress: true, typed: 'duress-pw' },
    { session: 'duress, the master password', duress: true, typed: 'master-pw' },
  ])('$session: a refused password reads "Incorrect master password." and changes nothing', async ({ duress, typed }) => {
    const { fake, useStore } = await mount({ duress, answers: { vault_unlock: notInitialized } }, { backgroundAutoStakeDesired: false }, duress);
    fireEvent.click(box());
    fireEvent.change(screen.getByPlaceholderText('master password'), { target: { value: typed } });
    fireEvent.click(screen.getByRole('button', { name: 'Enable' }));
    await screen.findByText('Incorrect master password.');
    expect(fake.calls).toContain('wallet_remember_password');
    expect(fake.remembered).toBe(false);
    expect(fake.sets).toEqual([]);
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(useStore.getState().settings.backgroundAutoStakeEnabled).toBe(false);
  });
});

describe('a duress session', () => {
  it('shows what a normal session shows and changes nothing', async () => {
    const settings = { backgroundAutoStakeDesired: true, backgroundAutoStakeEnabled: true };
    const { fake, useStore, toasts } = await mount({ duress: true, schedule: 'installed', remembered: true }, settings, true);
    await screen.findByText(ACTIVE);
    expect(box()).toHaveProperty('checked', true);
    fireEvent.change(screen.getByLabelText('Run schedule'), { target: { value: '8' } });
    await waitFor(() => expect(toasts()).toContainEqual(['info', 'Schedule updated — runs every 8 hours at 09:00.']));
    fireEvent.click(screen.getByRole('button', { name: 'Run now' }));
    fireEvent.click(screen.getByRole('button', { name: 'Send transactions' }));
    await waitFor(() => expect(toasts()).toContainEqual(['info', 'Test run complete — fired 0, skipped 0, errors 0.']));
    await act(async () => fireEvent.click(box()));
    await waitFor(() => expect(toasts()).toContainEqual(['info', 'Background auto-staking turned off — scheduled task removed.']));
    await screen.findByText('Off');
    expect(fake.calls.filter((c) => WRITE_COMMANDS.includes(c))).toEqual([]);
    // The status is read once as the tab opens; the changes above asked the schedule nothing.
    expect(fake.calls.filter((c) => c.startsWith('schedule_'))).toEqual(['schedule_status']);
    expect(useStore.getState().settings).toMatchObject({
      backgroundAutoStakeDesired: true,
      backgroundAutoStakeEnabled: true,
      backgroundAutoStakeCadenceHours: 24,
    });
  });
});
