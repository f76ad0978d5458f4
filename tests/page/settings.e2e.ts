// The Settings screen in a test build of the page against the in-page mock: every tab and its
// dialogs, the bot tab's flows, and a duress session that changes nothing that would be written.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { newPage, persisted, persistedStore, screenshot, seedStorage, useBrowser, walletPublic } from './harness';

const app = useBrowser();

const MASTER = 'master-password-1';
const DURESS = 'duress-password-1';
const REAL = { id: 'wallet-0123456789abcdef', label: 'Savings', address: 'rRealAddressOfTheUserXXXXXXXXXXXX' };
const USDC = 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v';

const CAPS = {
  allowed_chains: ['tx'],
  allowed_assets: ['TX'],
  allowed_recipients: ['core1a', 'core1b'],
  max_notional_usd_per_period: 100,
  period_seconds: 7200,
  max_txs_per_period: 5,
  max_order_size: 0,
  max_fee_drops: 0,
  max_fee_amount: 0,
  max_gas_limit: 0,
};
const scope = (id: string, halted: boolean) => ({
  id,
  wallet_id: REAL.id,
  caps: CAPS,
  kill_switch_active: halted,
  created_at: 1_700_000_000,
  txs_in_window: 2,
  spent_notional_usd: 40,
  last_nonce: 0,
});

/** Commands that change a file of the core (or would, outside a duress session). */
const FILE_CHANGING = [
  'wallet_change_password',
  'wallet_forget_password',
  'wallet_remember_password',
  'wallet_persist',
  'wallet_persist_session',
  'wallet_delete',
  'wallet_duress_set',
  'wallet_duress_clear',
  'trading_bot_create_scope',
  'trading_bot_revoke_scope',
  'trading_bot_update_scope',
  'trading_bot_set_kill_switch',
];

interface MockView {
  password: string;
  scopes: { id: string; kill_switch_active: boolean; caps: typeof CAPS }[];
  calls: string[];
}
const mock = (page: Page): Promise<MockView> =>
  page.evaluate(() => (window as unknown as { __varnholmMock: { snapshot(): MockView } }).__varnholmMock.snapshot());
const failOnce = (page: Page, cmd: string, text: string) =>
  page.evaluate(
    ([c, t]) => (window as unknown as { __varnholmMock: { failOnce(c: string, t: string): void } }).__varnholmMock.failOnce(c, t),
    [cmd, text] as const,
  );

/** A vault with one wallet, a duress password and two bot scopes; answers the page, unlocked. */
async function open(password: string, options: { width?: number; height?: number; remember?: boolean; autoStake?: boolean } = {}) {
  const { page, context } = await newPage(app.browser);
  if (options.width) await page.setViewportSize({ width: options.width, height: options.height ?? 800 });
  const pub = walletPublic(REAL);
  const store = persistedStore([pub], {
    accounts: [],
    settings: {
      fiat: 'USD',
      autoLockMinutes: 15,
      clipboardTtlSecs: 30,
      hideZeroBalances: false,
      hideBalances: false,
      allowListEnabled: false,
      virtualKeyboardEnabled: false,
      decentralizationMode: false,
      unusualAmountMultiplier: 10,
      refreshIntervalSecs: 60,
      rewardStrategyDefault: 'auto-compound',
      backgroundAutoStakeCadenceHours: 24,
      backgroundAutoStakeTime: '09:00',
      backgroundAutoStakeDesired: false,
      rememberPasswordOnThisPc: options.remember ?? true,
      backgroundAutoStakeEnabled: options.autoStake ?? false,
      priceOverrides: { xrpl: 2 },
    },
    vault: { initialized: true, hasDuressPassword: true, antiPhishing: { format: 'custom-phrase', value: 'blue kettle' } },
  });
  const seed = {
    initialized: true,
    password: MASTER,
    duressPassword: DURESS,
    payload: '{}',
    wallets: [pub],
    scopes: [scope('alpha-bot', false), scope('beta-bot', true)],
  };
  await seedStorage(page, { store, mock: seed });
  await page.goto(app.url + '/');
  await page.getByPlaceholder('master password').fill(password);
  await page.getByPlaceholder('master password').press('Enter');
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();
  await page.getByRole('link', { name: /Settings/ }).click();
  await page.getByRole('heading', { name: 'Settings', exact: true }).waitFor();
  return { page, context };
}

const tab = (page: Page, name: string) => page.getByRole('tab', { name, exact: true }).click();
const toastText = (page: Page, text: string) => page.locator('.toast', { hasText: text }).first().waitFor();

async function hold(page: Page, button: Locator, ms = 5300) {
  const box = await button.boundingBox();
  if (!box) throw new Error('hold button not visible');
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForTimeout(ms);
  await page.mouse.up();
}

async function settingsOf(page: Page) {
  return (await persisted(page)).state as unknown as {
    settings: { priceOverrides: Record<string, number>; rememberPasswordOnThisPc: boolean; fiat: string; autoLockMinutes: number };
    theme: { accent: string };
    wallets: { id: string; themeAccent?: string }[];
    network: { environment: string; configs: { chain: string; environment: string; rpcUrl: string; wsUrl?: string }[] };
    vault: { antiPhishing: { format: string; value: string } };
  };
}

describe('settings screen', () => {
  it('general, appearance and logs tabs write the store at once', async () => {
    const { page, context } = await open(MASTER);
    expect(await page.getByRole('tab').allTextContents()).toEqual([
      'General', 'Appearance', 'Security', 'Auto-Stake', 'Bot', 'Network', 'Tokens', 'Logs',
    ]);
    await page.getByText('Figures are shown in US dollars in this build.').waitFor();
    await page.getByLabel('Fiat Currency').selectOption('EUR');
    const xrpl = page.getByLabel('XRPL price override');
    const tx = page.getByLabel('TX price override');
    expect(await xrpl.inputValue()).toBe('2');
    await tx.fill('0');
    await xrpl.fill('-1'); // refused: the stored 2 stays
    expect((await settingsOf(page)).settings.priceOverrides).toEqual({ xrpl: 2, tx: 0 });
    await xrpl.fill('');
    await page.getByLabel('SOLANA price override').fill('151.25');
    expect((await settingsOf(page)).settings).toMatchObject({ fiat: 'EUR', priceOverrides: { tx: 0, solana: 151.25 } });

    await tab(page, 'Appearance');
    await page.getByText('Give Savings its own accent').waitFor();
    await page.getByRole('button', { name: 'Magenta' }).first().click();
    expect(await page.evaluate(() => document.documentElement.dataset.accent)).toBe('magenta');
    await page.locator('.settings-section', { hasText: 'Per-Wallet Accent' }).getByRole('button', { name: 'Mint' }).click();
    expect(await page.evaluate(() => document.documentElement.dataset.accent)).toBe('mint');
    let stored = await settingsOf(page);
    expect(stored.theme.accent).toBe('magenta');
    expect(stored.wallets[0].themeAccent).toBe('mint');
    await page.getByRole('button', { name: 'Use global accent' }).click();
    expect(await page.evaluate(() => document.documentElement.dataset.accent)).toBe('magenta');
    stored = await settingsOf(page);
    expect(stored.wallets[0].themeAccent).toBeUndefined();

    await tab(page, 'Auto-Stake');
    await page.locator('#autostake-title').waitFor();
    await tab(page, 'Logs');
    await page.getByText('Daily files, kept 7 days; page messages redacted').waitFor();
    expect(await page.locator('.settings-section', { hasText: 'Logs at' }).first().innerText()).toContain(
      "Logs at the logs folder of the wallet's data folder",
    );
    await context.close();
  });

  it('security tab: remember switch, anti-phishing word, duress test and master password', async () => {
    const { page, context } = await open(MASTER, { autoStake: true });
    await tab(page, 'Security');
    const remember = page.getByLabel('Remember password on this PC');
    expect(await remember.isChecked()).toBe(true);
    await page.getByText('Background auto-staking unlocks with this remembered password.', { exact: false }).waitFor();
    await page.getByText('Any program running under your user account can unseal it.', { exact: false }).waitFor();

    // A failed forget shows its text and keeps the switch on.
    await failOnce(page, 'wallet_forget_password', 'permission denied');
    await remember.click();
    await page.getByText('permission denied').waitFor();
    expect(await remember.isChecked()).toBe(true);
    expect((await settingsOf(page)).settings.rememberPasswordOnThisPc).toBe(true);
    await remember.click();
    await expect.poll(() => remember.isChecked()).toBe(false);
    expect((await settingsOf(page)).settings.rememberPasswordOnThisPc).toBe(false);
    expect((await mock(page)).calls.filter((c) => c === 'wallet_forget_password')).toHaveLength(2);

    // Anti-phishing: a curated choice while the marker is a phrase keeps its value as "curated".
    await page.getByText('blue kettle').waitFor();
    await page.getByRole('button', { name: 'change…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Custom phrase', { exact: true }).waitFor();
    await dialog.getByLabel('Curated word (pick from 6)').check();
    await dialog.getByText('Choose from 64 curated words').waitFor();
    expect(await dialog.locator('.word-grid button').count()).toBe(6);
    await dialog.getByRole('button', { name: 'save' }).click();
    await toastText(page, 'anti-phishing word updated');
    expect((await settingsOf(page)).vault.antiPhishing).toEqual({ format: 'curated', value: 'blue kettle' });
    // Word + emoji keeps one whole character of the emoji field.
    await page.getByRole('button', { name: 'change…' }).click();
    await dialog.getByLabel('Word + emoji').check();
    await dialog.getByPlaceholder('e.g. falcon').fill('falcon');
    expect(await dialog.getByRole('button', { name: 'save' }).isDisabled()).toBe(true);
    await dialog.locator('.two-col input').nth(1).fill('🦅🐍x');
    expect(await dialog.locator('.two-col input').nth(1).inputValue()).toBe('🦅');
    await dialog.getByRole('button', { name: 'save' }).click();
    expect((await settingsOf(page)).vault.antiPhishing).toEqual({ format: 'word-emoji', value: 'falcon🦅' });

    // Duress test: the mock compares like the core.
    await page.getByRole('button', { name: 'test duress password…' }).click();
    await dialog.getByText('The check runs Argon2id, so each test takes a moment.', { exact: false }).waitFor();
    const test = dialog.getByRole('button', { name: 'test' });
    await dialog.getByPlaceholder('enter your duress password').fill('   ');
    expect(await test.isDisabled()).toBe(true);
    await dialog.getByPlaceholder('enter your duress password').fill('not-it');
    await test.click();
    await dialog.getByText('✗ No match. Try again or re-set the duress password.').waitFor();
    await dialog.getByPlaceholder('enter your duress password').fill(DURESS);
    await test.click();
    await dialog.getByText('✓ Match. Your duress password is set correctly.').waitFor();
    await dialog.getByRole('button', { name: 'close', exact: true }).click();

    // Master password: hints, a wrong current password, then the change.
    await page.getByRole('button', { name: 'change password…' }).click();
    await dialog.getByLabel('Current password').fill('wrong-password');
    await dialog.getByLabel('New password', { exact: true }).fill('wrong-password');
    await dialog.getByText('New password must differ from the current one.').waitFor();
    await dialog.getByLabel('New password', { exact: true }).fill('short');
    await dialog.getByText('Minimum 8 characters.').waitFor();
    await dialog.getByLabel('New password', { exact: true }).fill('new-password-2');
    await dialog.getByLabel('Confirm new password').fill('new-password-3');
    await dialog.getByText('Passwords do not match.').waitFor();
    const holdButton = dialog.getByRole('button', { name: 'Hold to confirm: change password' });
    expect(await holdButton.isDisabled()).toBe(true);
    await dialog.getByLabel('Confirm new password').fill('new-password-2');
    await hold(page, holdButton);
    await dialog.getByText('decrypt failed: decrypt failed (wrong password or tampered file)').waitFor();
    expect((await mock(page)).password).toBe(MASTER);
    await dialog.getByLabel('Current password').fill(MASTER);
    await hold(page, holdButton);
    await toastText(page, 'master password changed');
    expect(await dialog.count()).toBe(0);
    expect((await mock(page)).password).toBe('new-password-2');
    await context.close();
  }, 90_000);

  it('network and tokens tabs', async () => {
    const { page, context } = await open(MASTER);
    await tab(page, 'Network');
    expect(new URL(page.url()).pathname).toBe('/settings/network');
    await page.getByText("Only addresses on the wallet's allowed network list can be reached.", { exact: false }).waitFor();
    const field = page.getByLabel('XRPL testnet RPC');
    const row = page.locator('[data-row="xrpl:testnet"]');
    const save = row.getByRole('button', { name: 'save' });
    expect(await save.isDisabled()).toBe(true);
    // Every address the wallet could not reach is refused: save stays off while the warning shows.
    for (const typed of ['https://xrpl.example.org', 'not a url', 'javascript:alert(1)']) {
      await field.fill(typed);
      await page.getByText("This address is outside the wallet's allowed network list; the wallet cannot reach it.").waitFor();
      expect(await save.isDisabled()).toBe(true);
    }
    await field.fill('  https://s.altnet.rippletest.net:51234/  ');
    expect(await page.locator('[data-row="xrpl:testnet"] .rpc-warning').count()).toBe(0);
    // Another server: saved trimmed, and the old server's WebSocket address goes with it.
    await field.fill(' wss://xrplcluster.com ');
    await save.click();
    await toastText(page, 'saved XRPL RPC');
    const xrplRow = async () =>
      (await settingsOf(page)).network.configs.find((c) => c.chain === 'xrpl' && c.environment === 'testnet');
    expect(await xrplRow()).toEqual({ chain: 'xrpl', environment: 'testnet', rpcUrl: 'wss://xrplcluster.com', explorerUrl: 'https://testnet.xrpl.org' });
    expect(await save.isDisabled()).toBe(true);
    await field.fill('wss://xrplcluster.com');
    expect(await save.isDisabled()).toBe(true);
    // The row's own built-in address typed again: saved with its own socket, so the row still works.
    await field.fill('https://s.altnet.rippletest.net:51234');
    expect(await page.locator('[data-row="xrpl:testnet"] .rpc-warning').count()).toBe(0);
    await save.click();
    expect(await xrplRow()).toEqual({
      chain: 'xrpl',
      environment: 'testnet',
      rpcUrl: 'https://s.altnet.rippletest.net:51234',
      wsUrl: 'wss://s.altnet.rippletest.net:51233',
      explorerUrl: 'https://testnet.xrpl.org',
    });
    // A server whose socket the wallet cannot reach is refused, with the reason.
    const mainnetXrpl = page.getByLabel('XRPL mainnet RPC');
    await mainnetXrpl.fill('https://s1.ripple.com:51234');
    await page
      .getByText('The wallet connects to wss://s1.ripple.com:51234 for this address, which is outside its allowed network list', { exact: false })
      .waitFor();
    expect(await page.locator('[data-row="xrpl:mainnet"]').getByRole('button', { name: 'save' }).isDisabled()).toBe(true);
    await page.locator('[data-row="xrpl:mainnet"]').getByRole('button', { name: 'Restore default' }).click();
    expect(await mainnetXrpl.inputValue()).toBe('https://xrplcluster.com');

    // The provider key of the built-in Solana address is not shown; an edit stores exactly what
    // was typed, and Restore default brings the key back.
    const solana = page.getByLabel('SOLANA mainnet RPC');
    const solanaRow = page.locator('[data-row="solana:mainnet"]');
    const builtIn = (await settingsOf(page)).network.configs.find((c) => c.chain === 'solana' && c.environment === 'mainnet')!.rpcUrl;
    const key = new URL(builtIn).searchParams.get('api-key')!;
    expect(await solana.inputValue()).toBe('https://mainnet.helius-rpc.com/?api-key=••••••••');
    expect(await page.locator('.settings').textContent()).not.toContain(key);
    expect(await solanaRow.getByRole('button', { name: 'Restore default' }).isDisabled()).toBe(true);
    await solana.fill('https://mainnet.helius-rpc.com/?api-key=••••••••&commitment=confirmed');
    await solanaRow.getByText('The provider key of this address is hidden', { exact: false }).waitFor();
    expect(await solanaRow.getByRole('button', { name: 'save' }).isDisabled()).toBe(true);
    await solana.fill(' https://mainnet.helius-rpc.com/?api-key=my-own-key ');
    await solanaRow.getByRole('button', { name: 'save' }).click();
    const solanaStored = async () => (await settingsOf(page)).network.configs.find((c) => c.chain === 'solana' && c.environment === 'mainnet')!.rpcUrl;
    expect(await solanaStored()).toBe('https://mainnet.helius-rpc.com/?api-key=my-own-key');
    await solanaRow.getByRole('button', { name: 'Restore default' }).click();
    await toastText(page, 'restored SOLANA mainnet default');
    expect(await solanaStored()).toBe(builtIn);
    expect(await solana.inputValue()).toBe('https://mainnet.helius-rpc.com/?api-key=••••••••');
    await screenshot(page, 'settings-network-rows');

    const toMainnet = page.getByRole('button', { name: 'Hold to confirm: switch to mainnet' });
    await toMainnet.scrollIntoViewIfNeeded();
    await hold(page, toMainnet);
    await toastText(page, 'switched to mainnet');
    await page.locator('.settings-section .badge-mainnet').waitFor();
    expect((await settingsOf(page)).network.environment).toBe('mainnet');

    await tab(page, 'Tokens');
    await page.getByText('No followed tokens for this wallet.').waitFor();
    await page.getByRole('button', { name: 'add token' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Chain').selectOption('tx');
    expect(await dialog.getByPlaceholder('ucore').count()).toBe(1); // mainnet's own denom
    await dialog.getByLabel('Denom', { exact: true }).fill('u core');
    await dialog.getByLabel('Symbol').fill('core');
    const add = dialog.getByRole('button', { name: 'Hold to confirm: add token' });
    await hold(page, add);
    await dialog.getByText('Invalid denom').waitFor();
    await dialog.getByLabel('Chain').selectOption('solana');
    expect(await dialog.getByLabel('Mint address (base58)').inputValue()).toBe('u core'); // one shared field
    await dialog.getByLabel('Mint address (base58)').fill(USDC);
    await hold(page, add);
    await toastText(page, 'following CORE');
    const row1 = page.locator(`[data-token-id="${USDC}"]`);
    await row1.waitFor();
    expect(await row1.innerText()).toContain('SOLANA');
    const stored = await page.evaluate((id) => JSON.parse(localStorage.getItem('varnholm-tokens-' + id) ?? '{}'), REAL.id);
    expect(stored[USDC]).toMatchObject({ id: USDC, mint: USDC, chain: 'solana', symbol: 'CORE', decimals: 6, verified: false, ignored: false });
    await row1.getByRole('button', { name: 'unfollow' }).click();
    await toastText(page, 'unfollowed CORE');
    expect(await row1.count()).toBe(0);
    expect(await page.evaluate((id) => localStorage.getItem('varnholm-tokens-' + id), REAL.id)).toBe('{}');
    await context.close();
  }, 90_000);
});

describe('bot tab', () => {
  it('lists, halts, re-enables, revokes and creates scopes, and shows the token once', async () => {
    const { page, context } = await open(MASTER);
    await tab(page, 'Bot');
    const alpha = page.locator('[data-scope="alpha-bot"]');
    const beta = page.locator('[data-scope="beta-bot"]');
    await alpha.waitFor();
    const facts = await alpha.innerText();
    for (const line of ['Chains: tx', 'Assets: TX', 'Notional: $40 / $100 per 7200s', 'Txs: 2 / 5 per window', 'Recipients: 2 allow-listed']) {
      expect(facts).toContain(line);
    }
    expect(await beta.getByText('HALTED').count()).toBe(1);

    await alpha.getByRole('button', { name: 'Kill switch (halt)' }).click();
    await alpha.getByText('HALTED').waitFor();
    expect((await mock(page)).scopes.find((s) => s.id === 'alpha-bot')?.kill_switch_active).toBe(true);

    // Re-enable: cancelled sends nothing; a wrong password is refused; the right one lifts the halt.
    const dialog = page.getByRole('dialog');
    const callsBefore = (await mock(page)).calls.length;
    await beta.getByRole('button', { name: 'Re-enable' }).click();
    await dialog.getByText('Master password to re-enable this bot scope:').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    expect((await mock(page)).calls.length).toBe(callsBefore);
    expect(await beta.getByRole('button', { name: 'Re-enable' }).isEnabled()).toBe(true);
    await beta.getByRole('button', { name: 'Re-enable' }).click();
    await dialog.getByLabel('Master password').fill('wrong');
    await dialog.getByRole('button', { name: 'OK' }).click();
    await toastText(page, 'wrong password');
    await beta.getByRole('button', { name: 'Re-enable' }).click();
    await dialog.getByLabel('Master password').fill(MASTER);
    await dialog.getByLabel('Master password').press('Enter');
    await beta.getByRole('button', { name: 'Kill switch (halt)' }).waitFor();

    await beta.getByRole('button', { name: 'Revoke' }).click();
    await dialog.getByText('Master password to permanently revoke scope "beta-bot":').waitFor();
    await dialog.getByLabel('Master password').fill(MASTER);
    await dialog.getByRole('button', { name: 'OK' }).click();
    await toastText(page, 'Revoked beta-bot');
    await beta.waitFor({ state: 'detached' });

    // A new scope: refused while a number cannot be sent exactly, then created.
    await page.getByRole('button', { name: '+ New scope' }).click();
    const form = page.locator('.bot-form');
    const create = form.getByRole('button', { name: 'Create scope' });
    expect(await form.locator('.input').nth(2).inputValue()).toBe("m/44'/990'/0'/0/0");
    await form.getByPlaceholder('hyperliquid-momentum-v1').fill('  gamma-bot ');
    await form.getByLabel('Master password').fill(MASTER);
    expect(await create.isDisabled()).toBe(true);
    await form.getByPlaceholder('venue deposit address(es)').fill(' , ,  ');
    expect(await create.isDisabled()).toBe(true);
    await form.getByPlaceholder('venue deposit address(es)').fill(' core1x , core1y ,');
    const txs = form.locator('.three-col .field', { hasText: 'Max txs / period' }).locator('input');
    await txs.fill('4294967296');
    await form.getByText('Value too large').waitFor();
    expect(await create.isDisabled()).toBe(true);
    await txs.fill('0');
    await form.locator('.three-col .field', { hasText: 'Period (hours)' }).locator('input').fill('-2');
    await form.locator('.three-col .field', { hasText: 'Max order size' }).locator('input').fill('2.5');
    await create.click();

    const token = page.getByRole('dialog', { name: 'Bearer token for gamma-bot' });
    await token.waitFor();
    expect(await token.locator('[data-token]').innerText()).toBe('mock-token-gamma-bot');
    expect(await token.getByRole('button', { name: 'Close' }).count()).toBe(0);
    await page.mouse.click(5, 5); // the backdrop does not close it
    expect(await token.count()).toBe(1);
    await token.getByRole('button', { name: 'Copy' }).click();
    await toastText(page, 'Copied (auto-clears in 30s)');
    await token.getByRole('button', { name: 'I saved it' }).click();
    expect(await token.count()).toBe(0);
    await page.locator('[data-scope="gamma-bot"]').waitFor();
    const created = (await mock(page)).scopes.find((s) => s.id === 'gamma-bot');
    expect(created?.caps).toMatchObject({
      allowed_recipients: ['core1x', 'core1y'],
      max_txs_per_period: 1,
      period_seconds: 1,
      max_order_size: 2.5,
    });

    // The same id again: the core's refusal as a toast.
    await page.getByRole('button', { name: '+ New scope' }).click();
    await form.getByPlaceholder('hyperliquid-momentum-v1').fill('gamma-bot');
    await form.getByPlaceholder('venue deposit address(es)').fill('core1x');
    await form.getByLabel('Master password').fill(MASTER);
    await form.getByRole('button', { name: 'Create scope' }).click();
    await toastText(page, 'a scope with that id already exists');
    await context.close();
  }, 60_000);
});

describe('duress session', () => {
  it('looks the same and sends nothing that changes a file', async () => {
    const { page, context } = await open(DURESS, { remember: true });
    expect(await page.evaluate(() => (window as unknown as { __varnholmStore: { getState(): { vault: { duressActive: boolean } } } }).__varnholmStore.getState().vault.duressActive)).toBe(true);
    const before = await page.evaluate(() => localStorage.getItem('varnholm-app-state'));

    await tab(page, 'Security');
    const remember = page.getByLabel('Remember password on this PC');
    await remember.click();
    expect(await remember.isChecked()).toBe(false);
    expect((await settingsOf(page)).settings.rememberPasswordOnThisPc).toBe(true);
    await tab(page, 'General');
    await tab(page, 'Security');
    expect(await remember.isChecked()).toBe(false); // for the rest of the session, as if stored

    const dialog = page.getByRole('dialog');
    await page.getByRole('button', { name: 'test duress password…' }).click();
    await dialog.getByText('No duress password is configured for this vault.', { exact: false }).waitFor();
    expect(await dialog.locator('input').count()).toBe(0);
    await dialog.getByRole('button', { name: 'Close' }).click();

    await page.getByRole('button', { name: 'change password…' }).click();
    await dialog.getByLabel('Current password').fill(DURESS);
    await dialog.getByLabel('New password', { exact: true }).fill('new-password-2');
    await dialog.getByLabel('Confirm new password').fill('new-password-2');
    await hold(page, dialog.getByRole('button', { name: 'Hold to confirm: change password' }));
    await dialog.getByText('decrypt failed: decrypt failed (wrong password or tampered file)').waitFor();
    await dialog.getByRole('button', { name: 'cancel' }).click();

    await tab(page, 'Bot');
    await page.getByText('No bot scopes yet.').waitFor();
    await page.getByRole('button', { name: '+ New scope' }).click();
    const form = page.locator('.bot-form');
    await form.getByPlaceholder('hyperliquid-momentum-v1').fill('decoy-bot');
    await form.getByPlaceholder('venue deposit address(es)').fill('core1x');
    await form.getByLabel('Master password').fill(DURESS);
    await form.getByRole('button', { name: 'Create scope' }).click();
    await toastText(page, 'wrong password');

    await tab(page, 'Tokens');
    await page.getByRole('button', { name: 'add token' }).click();
    await dialog.getByLabel('Mint address (base58)').fill(USDC);
    await dialog.getByLabel('Symbol').fill('usdc');
    await hold(page, dialog.getByRole('button', { name: 'Hold to confirm: add token' }));
    await toastText(page, 'following USDC');
    await page.locator(`[data-token-id="${USDC}"]`).waitFor();

    const calls = (await mock(page)).calls;
    expect(calls.filter((c) => FILE_CHANGING.includes(c))).toEqual([]);
    expect(calls).not.toContain('wallet_duress_verify');
    const keys = await page.evaluate(() => Object.keys(localStorage));
    expect(keys.filter((k) => k.startsWith('varnholm-tokens-'))).toEqual([]);
    expect(await page.evaluate(() => localStorage.getItem('varnholm-app-state'))).toBe(before);
    await context.close();
  }, 60_000);
});

describe('tab addresses', () => {
  const selected = (page: Page) => page.locator('[role="tab"][aria-selected="true"]').textContent();
  const path = (page: Page) => new URL(page.url()).pathname + new URL(page.url()).hash;
  const palette = async (page: Page, label: string) => {
    await page.keyboard.press('Control+k');
    await page.getByPlaceholder('Search commands...').fill(label);
    await page.getByPlaceholder('Search commands...').press('Enter');
  };

  it('each tab keeps its address; the palette and the texts that name a tab open it', async () => {
    const { page, context } = await open(MASTER);
    expect([await selected(page), path(page)]).toEqual(['General', '/settings']);
    for (const [name, address] of [
      ['Security', '/settings/security'],
      ['Bot', '/settings/bot'],
      ['Tokens', '/settings/tokens'],
      ['General', '/settings'],
    ]) {
      await tab(page, name);
      await expect.poll(() => path(page)).toBe(address);
    }
    // An address opens its tab; the older fragment form too, shown under the tab's own address.
    for (const [address, name, shown] of [
      ['/settings/logs', 'Logs', '/settings/logs'],
      ['/settings#appearance', 'Appearance', '/settings/appearance'],
      ['/settings/nowhere', 'General', '/settings'],
    ]) {
      await page.evaluate((p) => {
        history.pushState({ usr: null, key: p, idx: 1 }, '', p);
        dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
      }, address);
      await expect.poll(() => selected(page)).toBe(name);
      await expect.poll(() => path(page)).toBe(shown);
    }

    await palette(page, 'Toggle testnet/mainnet');
    await expect.poll(() => selected(page)).toBe('Network');
    expect(path(page)).toBe('/settings/network');
    await page.getByRole('button', { name: 'Hold to confirm: switch to mainnet' }).waitFor();
    await palette(page, 'Accent color settings');
    await expect.poll(() => selected(page)).toBe('Appearance');
    expect(path(page)).toBe('/settings/appearance');

    // The staking screen's texts open the tabs they name.
    await page.getByRole('link', { name: /Staking/ }).click();
    await page.getByRole('tab', { name: 'Auto-Fire' }).click();
    await page.getByRole('link', { name: 'Settings → Auto-Stake' }).click();
    await expect.poll(() => selected(page)).toBe('Auto-Stake');
    expect(path(page)).toBe('/settings/autostake');
    await page.getByRole('link', { name: /Staking/ }).click();
    await page.locator('a[href="/settings/network"]').first().click();
    await expect.poll(() => selected(page)).toBe('Network');
    await context.close();
  }, 60_000);
});

describe('screenshots', () => {
  it.each([
    [1280, 800],
    [960, 640],
  ])('every tab at %i×%i', async (width, height) => {
    const { page, context } = await open(MASTER, { width, height, autoStake: true });
    for (const name of ['General', 'Appearance', 'Security', 'Auto-Stake', 'Bot', 'Network', 'Tokens', 'Logs']) {
      await tab(page, name);
      await page.waitForTimeout(100);
      await screenshot(page, `settings-${name.toLowerCase()}-${width}x${height}`);
    }
    await tab(page, 'Bot');
    await page.getByRole('button', { name: '+ New scope' }).click();
    await page.locator('.bot-form').scrollIntoViewIfNeeded();
    await screenshot(page, `settings-bot-form-${width}x${height}`);
    // Nothing reaches past the window's right edge.
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    expect(overflow).toBe(0);
    await context.close();
  }, 60_000);
});
