import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { newPage, screenshot, seedExistingVault, useBrowser } from './harness';

const app = useBrowser();

const PASSWORD = 'master-password-1';
const REAL = { id: 'wallet-0123456789abcdef', label: 'Savings', address: 'rRealAddressOfTheUserXXXXXXXXXXXX' };

interface MockView {
  schedule: string;
  remembered: boolean;
  scheduleSets: Record<string, number>[];
  calls: string[];
}

const mockState = (page: Page): Promise<MockView> =>
  page.evaluate(() => (window as unknown as { __varnholmMock: { snapshot(): MockView } }).__varnholmMock.snapshot());

async function open(knobs: Record<string, unknown>, options: { hasDuressPassword?: boolean; viewport?: { width: number; height: number } } = {}) {
  const { page, context } = await newPage(app.browser);
  if (options.viewport) await page.setViewportSize(options.viewport);
  await seedExistingVault(page, { password: PASSWORD, wallet: REAL, hasDuressPassword: options.hasDuressPassword, mock: knobs });
  await page.goto(app.url + '/');
  await page.getByRole('button', { name: 'unlock' }).waitFor();
  return { page, context };
}

async function unlock(page: Page, password: string) {
  await page.getByPlaceholder('master password').fill(password);
  await page.getByPlaceholder('master password').press('Enter');
  await page.waitForURL(/\/dashboard$/);
}

async function openTab(page: Page) {
  await page.evaluate(() => {
    history.pushState({}, '', '/settings/autostake');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  // Inside the settings screen the tab is chosen by its button.
  const heading = page.getByRole('heading', { name: 'Background Auto-Staking' });
  const tabButton = page.getByRole('button', { name: 'Auto-Stake', exact: true }).or(page.getByRole('tab', { name: 'Auto-Stake' }));
  await heading.or(tabButton).first().waitFor();
  if (!(await heading.isVisible())) await tabButton.first().click();
  await heading.waitFor();
}

const toastTexts = (page: Page) => page.locator('.toast-message').allTextContents();
const ARMED_TOAST = 'Auto-compound is on — Varnholm will claim & restake your rewards daily at 09:00, even when closed.';
const FAILED_TOAST =
  'Auto-compound could not be scheduled — it will retry next unlock. If this persists, scheduled tasks may be blocked on this PC.';
const NO_USER_MANAGER =
  'Background runs need the systemd user manager, which this session does not have; strategies still fire while the app is open';

describe('arming at unlock', () => {
  // The duress rows type a password that is not the master password: with a duress password
  // configured the unlock screen then opens the decoy session.
  it.each([
    { name: 'normal, task absent', knobs: { schedule: 'absent' }, password: PASSWORD, toast: ARMED_TOAST, after: { schedule: 'installed', remembered: true } },
    { name: 'duress, task absent', knobs: { schedule: 'absent' }, password: 'duress-words', toast: ARMED_TOAST, after: { schedule: 'absent', remembered: false } },
    { name: 'normal, task state unknown', knobs: { schedule: 'unknown' }, password: PASSWORD, toast: FAILED_TOAST, after: { schedule: 'unknown', remembered: false } },
    { name: 'duress, task state unknown', knobs: { schedule: 'unknown' }, password: 'duress-words', toast: FAILED_TOAST, after: { schedule: 'unknown', remembered: false } },
    {
      name: 'normal, create fails',
      knobs: { schedule: 'disabled', scheduleSetError: 'systemctl failed (exit code: 1): denied' },
      password: PASSWORD,
      toast: FAILED_TOAST,
      after: { schedule: 'disabled', remembered: false },
    },
    // Remembering is off in these settings, so the start-up path forgets the password first.
    { name: 'normal, already installed', knobs: { schedule: 'installed', remembered: true }, password: PASSWORD, toast: ARMED_TOAST, after: { schedule: 'installed', remembered: false } },
  ])('$name', async ({ knobs, password, toast, after }) => {
    const { page, context } = await open(knobs, { hasDuressPassword: true });
    await unlock(page, password);
    await expect.poll(() => toastTexts(page)).toContain(toast);
    expect(await toastTexts(page)).toHaveLength(1);
    const mock = await mockState(page);
    expect({ schedule: mock.schedule, remembered: mock.remembered }).toEqual(after);
    if (password !== PASSWORD) expect(mock.scheduleSets).toEqual([]);
    await context.close();
  });
});

describe('a session without a user manager', () => {
  it('says so once at unlock, and the tab says it plainly instead of "Pending"', async () => {
    const { page, context } = await open({ schedule: 'no-user-manager' }, { viewport: { width: 1280, height: 800 } });
    await unlock(page, PASSWORD);
    await expect.poll(() => toastTexts(page)).toContain(NO_USER_MANAGER + '.');
    expect(await toastTexts(page)).toHaveLength(1);
    expect((await mockState(page)).scheduleSets).toEqual([]);
    await openTab(page);
    await page.getByText(NO_USER_MANAGER, { exact: true }).waitFor();
    expect(await page.getByText('Pending — activates on your next unlock').count()).toBe(0);
    await page.locator('.toast-close').first().click().catch(() => undefined);
    await page.getByRole('button', { name: 'Refresh status' }).scrollIntoViewIfNeeded();
    await screenshot(page, 'autostake-tab-no-user-manager-1280');
    // The next unlock says nothing more.
    await page.getByRole('button', { name: 'Lock now' }).click();
    await unlock(page, PASSWORD);
    await page.waitForTimeout(500);
    expect(await toastTexts(page)).toEqual([]);
    await context.close();
  });
});

describe('auto-stake tab', () => {
  it.each([
    { width: 1280, height: 800 },
    { width: 960, height: 640 },
  ])('turns on through the password dialog and off again ($width×$height)', async (viewport) => {
    const { page, context } = await open({ schedule: 'absent', scheduleSetError: 'systemctl failed (exit code: 1): no user manager' }, { viewport });
    await unlock(page, PASSWORD);
    // Arming failed at unlock: the tab shows the pending state.
    await openTab(page);
    await page.getByText('Pending — activates on your next unlock').waitFor();
    await page.locator('.toast-close').first().click().catch(() => undefined);
    await page.getByRole('button', { name: 'click here to enter it now' }).scrollIntoViewIfNeeded();
    await screenshot(page, `autostake-tab-pending-${viewport.width}`);

    await page.evaluate(() =>
      (window as unknown as { __varnholmMock: { set(s: unknown): void } }).__varnholmMock.set({ scheduleSetError: null }),
    );
    const box = page.getByRole('checkbox', { name: 'Auto-claim & compound my rewards on this PC' });
    // Pending reads as ticked (wanted): unticking turns it off, ticking asks for the password.
    await box.click();
    await page.getByText('Off', { exact: true }).waitFor();
    await box.click();
    const dialog = page.getByRole('dialog', { name: 'Enable background auto-staking' });
    await dialog.waitFor();
    await dialog.getByText('set to daily at 09:00 — can unlock').waitFor();
    await screenshot(page, `autostake-modal-${viewport.width}`);
    await dialog.getByPlaceholder('master password').fill('not-it');
    await dialog.getByRole('button', { name: 'Enable' }).click();
    await dialog.getByText('Incorrect master password.').waitFor();
    await dialog.getByPlaceholder('master password').fill(PASSWORD);
    await dialog.getByRole('button', { name: 'Enable' }).click();
    await page.getByText('Active — runs even when the wallet is closed').waitFor();
    await page.getByText('Next run: Fri 2026-12-18 09:00:00 UTC').waitFor();
    expect((await mockState(page)).scheduleSets.at(-1)).toEqual({ cadence_hours: 24, time_hh: 9, time_mm: 0 });
    await screenshot(page, `autostake-tab-active-${viewport.width}`);

    await page.getByRole('button', { name: 'Run now', exact: true }).click();
    const confirm = page.getByRole('dialog', { name: 'Run auto-staking now?' });
    await confirm.getByText('signs and broadcasts real transactions now', { exact: false }).waitFor();
    await screenshot(page, `autostake-run-now-${viewport.width}`);
    await confirm.getByRole('button', { name: 'Send transactions' }).click();
    await expect.poll(() => toastTexts(page)).toContain('Test run complete — fired 0, skipped 0, errors 0.');

    await page.evaluate(() =>
      (window as unknown as { __varnholmMock: { set(s: unknown): void } }).__varnholmMock.set({ scheduleClearError: 'systemctl failed (exit code: 1): busy' }),
    );
    await box.click();
    await expect
      .poll(() => toastTexts(page))
      .toContain(
        'Background auto-staking turned off — the scheduled task could not be removed (systemctl failed (exit code: 1): busy); its runs will do nothing.',
      );
    await page.getByText('Off', { exact: true }).waitFor();
    await context.close();
  });
});
