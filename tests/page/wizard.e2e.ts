import { expect, it } from 'vitest';
import { newPage, persisted, screenshot, storeState, useBrowser } from './harness';

const app = useBrowser();

const MASTER = 'Correct-Horse-42!';

it('a new user walks through the wizard, survives failed creates, and unlocks after a reload', async () => {
  const { page, context } = await newPage(app.browser);
  const failOnce = (cmd: string, text: string) =>
    page.evaluate(([c, t]) => (window as any).__varnholmMock.failOnce(c, t), [cmd, text]);
  const mockWallets = () => page.evaluate(() => (window as any).__varnholmMock.snapshot().wallets as { id: string; enabled_chains: string[] }[]);

  await page.goto(app.url + '/');
  await expect(page.getByText('unlocking…')).toBeDefined();
  await page.getByRole('button', { name: 'Create new vault' }).waitFor();
  await screenshot(page, 'wizard-welcome');
  await page.getByRole('button', { name: 'Create new vault' }).click();

  // master password: Continue only from 8 characters
  const cont = page.getByRole('button', { name: 'Continue' });
  await page.getByLabel('Password', { exact: true }).fill('short');
  expect(await cont.isDisabled()).toBe(true);
  await page.getByLabel('Password', { exact: true }).fill(MASTER);
  await page.getByText('STRONG', { exact: true }).waitFor();
  await screenshot(page, 'wizard-master-password');
  await cont.click();

  // anti-phishing: a curated word
  await page.getByRole('button', { name: 'Curated word (choose from 6)' }).click();
  expect(await cont.isDisabled()).toBe(true);
  const word = (await page.locator('.word-grid button').first().textContent())!;
  await page.locator('.word-grid button').first().click();
  await cont.click();

  // duress: must differ from the master password
  await page.getByLabel('Enable duress password').check();
  await page.getByLabel('Duress password', { exact: true }).fill(MASTER);
  await page.getByText('Duress password must differ from master password.').waitFor();
  expect(await cont.isDisabled()).toBe(true);
  await page.getByLabel('Duress password', { exact: true }).fill('decoy-pass-99');
  await cont.click();

  // recovery seed: 24 words, then verify six of them
  await page.getByRole('button', { name: '24 words' }).click();
  const show = page.getByRole('button', { name: 'Show seed' });
  await expect.poll(() => show.isEnabled()).toBe(true);
  await show.click();
  const words = (await page.locator('.seed-word').allTextContents()).map((t) => t.trim().split(/\s+/)[1]);
  expect(words).toHaveLength(24);
  const inputs = page.locator('.verify-grid input');
  expect(await inputs.count()).toBe(6);
  for (let i = 0; i < 6; i++) {
    const input = inputs.nth(i);
    const n = Number((await input.getAttribute('placeholder'))!.replace('word ', ''));
    await input.fill('wrong');
    await input.fill(words[n - 1]);
  }
  await screenshot(page, 'wizard-seed');
  expect(await cont.isDisabled()).toBe(true);
  await page.getByRole('checkbox').check();
  await cont.click();

  // chains
  await page.getByText('You must enable at least one chain').waitFor();
  await page.getByRole('button', { name: /XRPL/ }).click();
  await page.getByRole('button', { name: /Solana/ }).click();

  // The file write fails twice; each retry must not create a second wallet.
  await failOnce('wallet_persist', 'disk full');
  await cont.click();
  const notCreated = page.locator('.panel p[role="alert"]');
  await expect
    .poll(() => notCreated.textContent())
    .toBe('Not created: Error at wallet_persist: disk full. Go Back to fix it or press Create to retry.');
  // The line stays where the user looks once the toast is gone.
  await page.locator('.toast-close').first().click();
  await expect.poll(() => page.locator('.toast').count()).toBe(0);
  expect(await notCreated.isVisible()).toBe(true);
  await screenshot(page, 'wizard-create-failed');
  expect(await mockWallets()).toHaveLength(1);
  await failOnce('wallet_persist', 'disk still full');
  await page.getByRole('button', { name: 'Create' }).click();
  await expect.poll(() => notCreated.textContent()).toContain('Error at wallet_persist: disk still full.');
  expect(await mockWallets()).toHaveLength(1);
  expect((await storeState(page)).wallets).toHaveLength(1);
  const firstId = (await mockWallets())[0].id;

  // Back to the chains, add one: the earlier wallet is replaced, not duplicated.
  await page.getByRole('button', { name: 'Back' }).click();
  await page.getByRole('button', { name: /Cosmos/ }).click();
  await cont.click();
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();
  expect(new URL(page.url()).pathname).toBe('/dashboard');
  const core = await mockWallets();
  expect(core).toHaveLength(1);
  expect(core[0].id).not.toBe(firstId);
  expect(core[0].enabled_chains).toEqual(['xrpl', 'solana', 'tx']);
  const live = await storeState(page);
  expect(live.wallets.map((w) => w.id)).toEqual([core[0].id]);
  expect(live.vault).toMatchObject({ initialized: true, unlocked: true, duressActive: false });
  const stored = await persisted(page);
  expect(stored.state.vault).toEqual({
    initialized: true,
    hasDuressPassword: true,
    antiPhishing: { format: 'curated', value: word },
    unlocked: false,
    lockAt: null,
    duressActive: false,
  });
  expect(JSON.stringify(stored)).not.toContain(MASTER);
  expect(JSON.stringify(stored)).not.toContain(words[0] + ' ' + words[1]);
  await screenshot(page, 'shell-empty');

  // The core keeps its wallet file across the reload; the mock learns it from the seed.
  const snapshot = await page.evaluate(() => (window as any).__varnholmMock.snapshot());
  await page.addInitScript((seed) => ((window as any).__varnholmMockSeed = seed), snapshot);
  await page.reload();
  await page.getByRole('button', { name: 'unlock' }).waitFor();
  await page.getByRole('status').filter({ hasText: word }).waitFor();
  await screenshot(page, 'unlock');
  expect((await storeState(page)).vault.unlocked).toBe(false);
  await page.getByPlaceholder('master password').fill(MASTER);
  await page.getByPlaceholder('master password').press('Enter');
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();
  expect((await storeState(page)).wallets.map((w) => w.id)).toEqual([core[0].id]);
  await context.close();
});
