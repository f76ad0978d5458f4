import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import {
  newPage,
  persisted,
  persistedStore,
  screenshot,
  seedExistingVault,
  seedStorage,
  storeState,
  useBrowser,
  walletPublic,
} from './harness';

const app = useBrowser();

const PASSWORD = 'master-password-1';
const REAL = { id: 'wallet-0123456789abcdef', label: 'Savings', address: 'rRealAddressOfTheUserXXXXXXXXXXXX' };

async function openWithClock(
  options: { hasDuressPassword?: boolean; autoLockMinutes?: number; mock?: Record<string, unknown> } = {},
) {
  const { page, context } = await newPage(app.browser);
  await page.clock.install({ time: new Date('2026-03-01T10:00:00Z') });
  await seedExistingVault(page, { password: PASSWORD, wallet: REAL, ...options });
  await page.goto(app.url + '/');
  await page.clock.runFor(1000); // the start-up splash
  await page.getByRole('button', { name: 'unlock' }).waitFor();
  return { page, context };
}

const button = (page: Page) => page.locator('.unlock-footer button.btn-primary');

async function attempt(page: Page, password: string) {
  await page.getByPlaceholder('master password').fill(password);
  await page.getByPlaceholder('master password').press('Enter');
  await expect.poll(() => button(page).textContent()).toBe('unlocking…');
  await page.clock.runFor(1500); // every answer takes at least 1.5 s
}

describe('unlock screen', () => {
  it('backs off after the third failure within a minute, doubling, and opens with the master password', async () => {
    const { page, context } = await openWithClock();
    const label = () => button(page).textContent();

    expect(await button(page).isDisabled()).toBe(true);
    await page.getByPlaceholder('master password').fill('   ');
    expect(await button(page).isDisabled()).toBe(true);

    await attempt(page, 'wrong-1');
    await page.getByText('decrypt failed').first().waitFor();
    expect(await page.getByPlaceholder('master password').inputValue()).toBe('');
    await expect.poll(label).toBe('unlock');
    await attempt(page, 'wrong-2');
    await expect.poll(label).toBe('unlock');

    await attempt(page, 'wrong-3');
    await expect.poll(label).toBe('wait 2s');
    await screenshot(page, 'unlock-backoff');
    await page.getByPlaceholder('master password').fill(PASSWORD);
    expect(await button(page).isDisabled()).toBe(true);
    await page.getByPlaceholder('master password').press('Enter');
    expect(await label()).toBe('wait 2s'); // Enter does nothing during the lock-out
    await page.clock.runFor(1000);
    await expect.poll(label).toBe('wait 1s');
    await page.clock.runFor(600);
    await expect.poll(label).toBe('unlock');

    await attempt(page, 'wrong-4');
    await expect.poll(label).toBe('wait 3s');
    await page.clock.runFor(3100);
    await attempt(page, 'wrong-5');
    await expect.poll(label).toBe('wait 6s');

    // After a minute without failures the window is empty again.
    await page.clock.runFor(61_000);
    await attempt(page, 'wrong-6');
    await expect.poll(label).toBe('unlock');

    await attempt(page, PASSWORD);
    await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();
    const live = await storeState(page);
    expect(live.vault).toMatchObject({ unlocked: true, duressActive: false });
    expect(live.wallets.map((w) => w.id)).toEqual([REAL.id]);
    await context.close();
  });

  it('the duress password opens a session that shows only the decoy wallet and stores nothing of it', async () => {
    const { page, context } = await openWithClock({ hasDuressPassword: true });
    await attempt(page, 'the-duress-password');
    await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();
    const live = await storeState(page);
    expect(live.vault).toMatchObject({ unlocked: true, duressActive: true });
    expect(live.wallets.map((w) => w.id)).toEqual(['wallet-duress-mock']);
    expect(live.accounts.map((a) => a.address)).not.toContain(REAL.address);
    expect(await page.content()).not.toContain(REAL.address);
    const stored = await persisted(page);
    expect(stored.state.wallets.map((w) => w.id)).toEqual([REAL.id]);
    expect(JSON.stringify(stored)).not.toContain('wallet-duress-mock');

    // Locking brings the real lists back (they were never lost).
    await page.keyboard.press('Control+k');
    await page.getByPlaceholder('Search commands...').fill('lock');
    await page.getByPlaceholder('Search commands...').press('Enter');
    await page.getByRole('button', { name: 'unlock' }).waitFor();
    const after = await storeState(page);
    expect(after.vault).toMatchObject({ unlocked: false, duressActive: false });
    expect(after.wallets.map((w) => w.id)).toEqual([REAL.id]);
    await context.close();
  });

  it('a wallet file that cannot be read shows the core\'s I/O text, not a wrong password', async () => {
    const IO = 'io error: file too large';
    const { page, context } = await openWithClock({ mock: { failOnce: { wallet_load: IO } } });
    await attempt(page, PASSWORD);
    await page.locator('.toast-message', { hasText: IO }).waitFor();
    expect(await page.getByText('decrypt failed').count()).toBe(0);
    expect(await page.getByPlaceholder('master password').inputValue()).toBe('');
    await screenshot(page, 'unlock-io-error');
    // Once the file can be read, the same password opens the session.
    await page.locator('.toast-close').click();
    await attempt(page, PASSWORD);
    await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();
    expect((await storeState(page)).vault).toMatchObject({ unlocked: true, duressActive: false });
    await context.close();
  });

  it.each([
    ['io error: file too large', true],
    ['dpapi unprotect failed: not protected data', true],
    ['decrypt failed (wrong password or tampered file)', false],
  ])('a remembered unlock answered %j keeps the remembered password: %s', async (answer, kept) => {
    const { page, context } = await newPage(app.browser);
    const pub = walletPublic(REAL);
    await seedStorage(page, {
      store: persistedStore([pub], { settings: { rememberPasswordOnThisPc: true, backgroundAutoStakeDesired: false } }),
      mock: {
        initialized: true,
        password: PASSWORD,
        wallets: [pub],
        remembered: true,
        failOnce: { vault_unlock_from_remembered: answer },
      },
    });
    await page.goto(app.url + '/');
    await page.getByRole('button', { name: 'unlock' }).waitFor();
    const mock = await page.evaluate(() =>
      (window as unknown as { __varnholmMock: { snapshot(): { remembered: boolean; calls: string[] } } }).__varnholmMock.snapshot(),
    );
    expect(mock.calls).toContain('vault_unlock_from_remembered');
    expect(mock.remembered).toBe(kept);
    await context.close();
  });

  it('locks after the idle time, and at once when the page is hidden', async () => {
    const { page, context } = await openWithClock({ autoLockMinutes: 1 });
    await attempt(page, PASSWORD);
    await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();
    await expect.poll(() => page.locator('footer').textContent()).toMatch(/lock in 1m 0s|lock in 59s/);
    await page.clock.runFor(30_000);
    await page.mouse.move(200, 200); // activity moves the deadline
    await page.clock.runFor(45_000);
    expect((await storeState(page)).vault.unlocked).toBe(true);
    await page.clock.runFor(20_000);
    await page.getByRole('button', { name: 'unlock' }).waitFor();

    await attempt(page, PASSWORD);
    await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();
    // A freeze while visible does not lock; turning hidden does.
    await page.evaluate(() => document.dispatchEvent(new Event('freeze')));
    await page.clock.runFor(1000);
    expect((await storeState(page)).vault.unlocked).toBe(true);
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await page.getByRole('button', { name: 'unlock' }).waitFor();
    await context.close();
  });
});

describe('shell', () => {
  it('command palette filters, navigates and the unknown path lands on the dashboard', async () => {
    const { page, context } = await openWithClock();
    await attempt(page, PASSWORD);
    await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();
    const search = page.getByPlaceholder('Search commands...');

    await page.keyboard.press('Control+k');
    expect(await page.getByRole('option').count()).toBe(17);
    await search.fill('xz');
    await page.getByText('No commands found').waitFor();
    await search.fill('color');
    expect(await page.getByRole('option').allTextContents()).toEqual(['Accent color settings']);
    await search.fill('sw');
    await search.press('ArrowDown');
    await search.press('ArrowDown');
    const selected = await page.locator('[aria-selected="true"]').textContent();
    await search.press('ArrowUp');
    await search.press('ArrowUp');
    await search.press('ArrowUp');
    const options = await page.getByRole('option').allTextContents();
    expect(await page.locator('[aria-selected="true"]').textContent()).toBe(options[options.length - 1]);
    expect(selected).toBe(options[2 % options.length]);
    await search.fill('swap');
    await search.press('Enter');
    await page.waitForURL('**/swap');
    await page.getByRole('heading', { name: 'Swap', exact: true }).waitFor();

    await page.keyboard.press('Control+k');
    await search.waitFor();
    await page.locator('.palette-backdrop').click({ position: { x: 5, y: 5 } });
    expect(await search.count()).toBe(0);

    await page.goto(app.url + '/no/such/place');
    await page.clock.runFor(1000);
    await page.getByRole('button', { name: 'unlock' }).waitFor(); // a reload never keeps a session
    await attempt(page, PASSWORD);
    await page.waitForURL('**/dashboard');
    await context.close();
  });

  it('an unknown path is replaced by the dashboard and settings sub-paths keep the settings screen', async () => {
    // Real time here: the router's transitions do not settle under the installed fake clock.
    const { page, context } = await newPage(app.browser);
    await seedExistingVault(page, { password: PASSWORD, wallet: REAL });
    await page.goto(app.url + '/');
    await page.getByPlaceholder('master password').fill(PASSWORD);
    await page.getByPlaceholder('master password').press('Enter');
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();

    // Navigation inside the open session (an unlock always lands on the dashboard by itself).
    const go = (path: string) =>
      page.evaluate((p) => {
        history.pushState(null, '', p);
        dispatchEvent(new PopStateEvent('popstate'));
      }, path);
    const entries = () => page.evaluate(() => history.length);
    await go('/send');
    await page.getByRole('heading', { name: 'Send' }).waitFor();
    const before = await entries();
    await go('/no/such/place');
    await page.waitForURL('**/dashboard');
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    expect(await entries()).toBe(before + 1); // the unknown entry was replaced, not followed by another
    await page.goBack();
    await page.getByRole('heading', { name: 'Send' }).waitFor();

    await go('/settings/network/deeper');
    await page.getByRole('heading', { name: 'Settings', exact: true }).waitFor();
    // An address that names no tab opens General, and shows General's own address.
    expect(await page.getByRole('tab', { selected: true }).textContent()).toBe('General');
    await page.waitForURL('**/settings');
    await go('/settings/network');
    await expect.poll(() => page.getByRole('tab', { selected: true }).textContent()).toBe('Network');
    await context.close();
  });
});

describe('what loads before an unlock', () => {
  /** Collects the page's chunks as they are fetched, by module name (the content hash left out). */
  function watchChunks(page: Page): string[] {
    const seen: string[] = [];
    page.on('request', (request) => {
      const name = new URL(request.url()).pathname.split('/').pop() ?? '';
      if (/\.(js|css)$/.test(name)) seen.push(name.replace(/-[\w-]{8}\.(js|css)$/, ''));
    });
    return seen;
  }
  const LATER = ['Shell', 'engine', 'runner', 'arming', 'Dashboard', 'registry', 'RunnerBootstrap'];

  it('the unlock screen comes without the shell, the router, the engine or the wizard; the shell comes with the unlock, and each later unlock lands on the dashboard', async () => {
    const { page, context } = await newPage(app.browser);
    const chunks = watchChunks(page);
    await page.clock.install({ time: new Date('2026-03-01T10:00:00Z') });
    await seedExistingVault(page, { password: PASSWORD, wallet: REAL });
    await page.goto(app.url + '/');
    await page.clock.runFor(1000); // the start-up splash
    await page.getByRole('button', { name: 'unlock' }).waitFor();
    expect(chunks).toContain('frame');
    expect(chunks).toContain('UnlockScreen');
    expect(chunks.filter((c) => [...LATER, 'OnboardingWizard'].includes(c))).toEqual([]);

    await attempt(page, PASSWORD);
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    expect(chunks).toContain('Shell');

    // Locked from another screen, the next unlock lands on the dashboard again.
    await page.getByRole('link', { name: 'Send' }).click();
    await page.waitForURL('**/send');
    await page.evaluate(() => (window as any).__varnholmStore.getState().lock());
    await page.getByRole('button', { name: 'unlock' }).waitFor();
    await attempt(page, PASSWORD);
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    expect(new URL(page.url()).pathname).toBe('/dashboard');
    await context.close();
  });

  it('a first run loads the wizard, not the unlock screen or the shell', async () => {
    const { page, context } = await newPage(app.browser);
    const chunks = watchChunks(page);
    await page.goto(app.url + '/');
    await page.getByRole('button', { name: 'Create new vault' }).waitFor();
    expect(chunks).toContain('OnboardingWizard');
    expect(chunks.filter((c) => [...LATER, 'UnlockScreen'].includes(c))).toEqual([]);
    await context.close();
  });
});
