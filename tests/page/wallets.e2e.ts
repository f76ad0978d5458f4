import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page, Route, WebSocketRoute } from 'playwright-core';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { toBech32 } from '@cosmjs/encoding';
import { PublicKey } from '@solana/web3.js';
import { encodeAccountID } from 'ripple-address-codec';
import { ARTEFACTS, LOCKED_VAULT, newPage, persistedStore, readShownQr, type SeedAccount, seedStorage, useBrowser, walletRecord } from './harness';
import { PATHS } from './chains';

const app = useBrowser();

const SHOTS = process.env.VARNHOLM_SHOTS_DIR ?? '';
async function shot(page: Page, name: string) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  for (const [w, h] of [
    [1280, 800],
    [960, 640],
  ]) {
    await page.setViewportSize({ width: w, height: h });
    await page.screenshot({ path: join(SHOTS, `${name}-${w}x${h}.png`) });
  }
  await page.setViewportSize({ width: 960, height: 640 });
}

/** The page at both window sizes, into the build's artefacts folder. */
async function shots(page: Page, name: string) {
  mkdirSync(ARTEFACTS, { recursive: true });
  for (const [width, height] of [
    [1280, 800],
    [960, 640],
  ]) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(ARTEFACTS, `chromium-${name}-${width}x${height}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 960, height: 640 });
}

const PASSWORD = 'master-password-1';
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const xrplAddr = (n: number) => encodeAccountID(new Uint8Array(20).fill(n));
const txAddr = (n: number) => toBech32('core', new Uint8Array(20).fill(n));
const solAddr = (n: number) => new PublicKey(new Uint8Array(32).fill(n)).toBase58();

const REAL = { xrpl: xrplAddr(1), tx: txAddr(1), solana: solAddr(1) };
const SECOND = { xrpl: xrplAddr(2), tx: txAddr(2), solana: solAddr(2) };

/** A wallet with an account on each chain of `addresses` (placeholder keys). */
const walletOf = (id: string, label: string, addresses: Record<string, string>, accent: string | null = null) =>
  walletRecord({
    id,
    label,
    accent,
    chains: Object.keys(addresses) as SeedAccount['chain'][],
    accounts: (Object.keys(addresses) as SeedAccount['chain'][]).map((chain) => ({
      chain,
      address: addresses[chain],
      publicKeyHex: '00'.repeat(33),
      path: PATHS[chain],
    })),
  });

/** A page already holding a vault with these wallets, unlocked through the unlock screen. */
async function openUnlocked(
  wallets: ReturnType<typeof walletOf>[],
  previews?: Record<string, string[]>,
  options: { password?: string; hasDuressPassword?: boolean; before?: (context: BrowserContext) => Promise<unknown> } = {},
): Promise<{ page: Page; context: BrowserContext }> {
  const { page, context } = await newPage(app.browser);
  await seedStorage(page, {
    store: persistedStore(wallets, { vault: { ...LOCKED_VAULT, hasDuressPassword: options.hasDuressPassword ?? false } }),
    mock: { initialized: true, password: PASSWORD, payload: '{"settings":{}}', wallets, previews },
  });
  await options.before?.(context);
  await page.goto(app.url + '/');
  await page.getByPlaceholder('master password').fill(options.password ?? PASSWORD);
  await page.getByPlaceholder('master password').press('Enter');
  await page.locator('.sidebar').waitFor();
  return { page, context };
}

async function go(page: Page, path: string) {
  // In-app navigation keeps the unlocked session (a reload would lock).
  await page.evaluate((p) => {
    history.pushState({}, '', p);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

async function hold(page: Page, label: string) {
  const button = page.getByRole('button', { name: 'Hold to confirm: ' + label }).first();
  await expect.poll(() => button.isEnabled()).toBe(true);
  await button.hover();
  await page.mouse.down();
  await page.waitForTimeout(5300);
  await page.mouse.up();
}

type Json = Record<string, any>;

/** The XRP Ledger server: answers each command by the given table, or an empty success. */
async function routeXrpl(context: BrowserContext, answer: (request: Json) => Json | { error: string } | undefined) {
  const seen: Json[] = [];
  await context.routeWebSocket(/rippletest\.net/, (ws: WebSocketRoute) => {
    ws.onMessage((message) => {
      const request = JSON.parse(String(message));
      seen.push(request);
      const result = answer(request) ?? (request.command === 'server_info' ? { info: { validated_ledger: { reserve_base_xrp: 1, reserve_inc_xrp: 0.2 } } } : {});
      if ('error' in result && typeof result.error === 'string')
        ws.send(JSON.stringify({ id: request.id, status: 'error', type: 'response', error: result.error, error_code: 19, error_message: 'Account not found.', request }));
      else ws.send(JSON.stringify({ id: request.id, status: 'success', type: 'response', result }));
    });
  });
  return seen;
}

/** A JSON-RPC service over HTTPS: answers each call by method, aborts when the table has none. */
async function routeJsonRpc(context: BrowserContext, host: RegExp, answer: (method: string, params: any[]) => unknown) {
  const seen: Json[] = [];
  await context.route(host, async (route: Route) => {
    const body = route.request().postDataJSON();
    const calls = Array.isArray(body) ? body : [body];
    const out = [];
    for (const call of calls) {
      seen.push(call);
      const result = answer(call.method, call.params ?? []);
      if (result === undefined) return route.abort();
      out.push({ jsonrpc: '2.0', id: call.id, result });
    }
    await route.fulfill({ contentType: 'application/json', body: JSON.stringify(Array.isArray(body) ? out : out[0]) });
  });
  return seen;
}

describe('wallet import', () => {
  it('discovers accounts per chain with the gap rule, refuses a wrong password, then saves exactly one wallet', async () => {
    const previews = {
      xrpl: Array.from({ length: 20 }, (_, i) => xrplAddr(100 + i)),
      tx: Array.from({ length: 20 }, (_, i) => txAddr(100 + i)),
      solana: Array.from({ length: 20 }, (_, i) => solAddr(100 + i)),
    };
    const { page, context } = await openUnlocked([walletOf('w-main', 'Main', REAL)], previews);
    const funded = new Set([previews.xrpl[0], previews.xrpl[2]]);
    const xrplSeen = await routeXrpl(context, (r) =>
      r.command === 'account_info' ? (funded.has(r.account) ? { account_data: { Account: r.account, Balance: '25000000' } } : { error: 'actNotFound' }) : undefined,
    );
    await routeJsonRpc(context, /api\.devnet\.solana\.com/, (method) =>
      method === 'getSignaturesForAddress' ? [] : method === 'getBalance' ? { context: { slot: 1 }, value: 0 } : undefined,
    );
    // The TX node does not answer: every TX address stays unverified.

    await go(page, '/wallets/import');
    const step1 = page.getByRole('button', { name: 'Continue' });
    expect(await step1.isDisabled()).toBe(true); // an empty field is "Unknown format"
    await page.getByPlaceholder('Paste your secret here...').fill('   ' + PHRASE.split(' ').slice(0, 11).join(' '));
    expect(await page.getByTestId('format').textContent()).toBe('Unknown format');
    expect(await step1.isDisabled()).toBe(true);
    // A bad checksum is refused here, before discovery, a label and a password.
    await page.getByPlaceholder('Paste your secret here...').fill(PHRASE.replace(/about$/, 'abandon'));
    expect(await page.getByTestId('format').textContent()).toBe('BIP39 12-word');
    await page.getByTestId('phrase-problem').filter({ hasText: 'Not a valid recovery phrase (checksum)' }).waitFor();
    expect(await step1.isDisabled()).toBe(true);
    await page.getByPlaceholder('Paste your secret here...').fill(PHRASE.replace(/about$/, 'aboutt'));
    await page.getByTestId('phrase-problem').filter({ hasText: 'Unknown word: aboutt' }).waitFor();
    expect(await step1.isDisabled()).toBe(true);
    await shots(page, 'import-bad-checksum');
    await page.getByPlaceholder('Paste your secret here...').fill(PHRASE);
    expect(await page.getByTestId('format').textContent()).toBe('BIP39 12-word');
    await expect.poll(() => step1.isEnabled()).toBe(true);
    expect(await page.getByTestId('phrase-problem').count()).toBe(0);
    // An emptied custom template is refused by name.
    await page.getByRole('button', { name: 'Advanced ▾' }).click();
    await page.getByLabel('Use custom derivation path').check();
    await page.getByLabel('TX path template').fill('');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText('Invalid derivation template for TX: ', { exact: true }).waitFor();
    await page.getByLabel('Use custom derivation path').uncheck();
    await page.getByRole('button', { name: 'Continue' }).click();

    await page.getByText('Step 2: Enable Chains').waitFor();
    await page.getByRole('button', { name: 'Discover', exact: true }).click();
    await expect.poll(() => page.getByTestId('status-xrpl').textContent(), { timeout: 20_000 }).toBe('2 active');
    await expect.poll(() => page.getByTestId('status-solana').textContent(), { timeout: 20_000 }).toBe('0 active');
    await expect.poll(() => page.getByTestId('status-tx').textContent(), { timeout: 30_000 }).toBe('0 active · 20 unverified');
    // XRPL: 0 active, 1 empty, 2 active, then five empties end the scan after index 7.
    expect(xrplSeen.filter((r) => r.command === 'account_info').map((r) => r.account)).toEqual(previews.xrpl.slice(0, 8));
    expect(await page.locator('[data-chain="solana"] .discovery-row').count()).toBe(5);
    expect(await page.getByLabel('SOLANA account 0').isChecked()).toBe(true); // account 0 even when empty
    expect(await page.getByLabel('XRPL account 2').isChecked()).toBe(true);
    // TX addresses show in the test network's form.
    expect(await page.locator('[data-chain="tx"] .address-cell').first().textContent()).toBe(toBech32('testcore', new Uint8Array(20).fill(100)));
    await shot(page, 'import-discovery');

    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText('Step 4: Confirm & Name').waitFor();
    const summary = await page.getByTestId('summary').textContent();
    expect(summary).toContain("m/44'/144'/2'/0/0");
    expect(summary).toContain("m/44'/990'/0'/0/0");
    await page.getByPlaceholder('e.g., My Main Wallet').fill('Imported');
    await page.getByRole('button', { name: 'Mint' }).click();
    await page.getByPlaceholder('master password').fill('not-the-password');
    await shot(page, 'import-confirm');
    await hold(page, 'import wallet');
    await page.getByText('wrong password').waitFor();
    await page.getByPlaceholder('master password').fill(PASSWORD);
    await hold(page, 'import wallet');
    await page.getByText('Wallet imported successfully').waitFor();
    await expect.poll(() => new URL(page.url()).pathname).toBe('/wallets');

    const mock = await page.evaluate(() => (window as any).__varnholmMock.snapshot());
    expect(mock.wallets).toHaveLength(2);
    const imported = mock.wallets[1];
    expect(imported.theme_accent).toBe('mint');
    expect([...new Set(imported.accounts.map((a: Json) => a.account_index))]).toEqual([0, 2]);
    expect(imported.accounts.map((a: Json) => a.chain).sort()).toEqual(['solana', 'solana', 'tx', 'tx', 'xrpl', 'xrpl']);
    await page.getByRole('button', { name: 'Imported', exact: true }).waitFor();
    await context.close();
  });

  it('skips discovery straight to naming, and an XRPL family seed imports one account', async () => {
    const { page, context } = await openUnlocked([walletOf('w-main', 'Main', REAL)]);
    const seen = await routeXrpl(context, () => undefined);
    await go(page, '/wallets/import');
    await page.getByPlaceholder('Paste your secret here...').fill(PHRASE);
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByLabel('SOLANA').uncheck();
    await page.getByRole('button', { name: 'Skip Discovery' }).click();
    const summary = await page.getByTestId('summary').textContent();
    expect(summary).toContain("m/44'/990'/0'/0/0");
    expect(summary).not.toContain('SOLANA');
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByText('(not probed)').first().waitFor();

    await page.getByRole('button', { name: 'Close' }).click();
    await page.getByRole('link', { name: '+ Import existing' }).click();
    await page.getByPlaceholder('Paste your secret here...').fill('sn259rEFXrQrWyx3Q7XneWcwV6dfL');
    expect(await page.getByTestId('format').textContent()).toBe('XRPL Family Seed');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText('Family seed → 1 account (monitor + full control)').waitFor();
    await page.getByPlaceholder('e.g., My Main Wallet').fill('Bot');
    await page.getByPlaceholder('master password').fill(PASSWORD);
    await hold(page, 'import wallet');
    await page.getByText('XRPL wallet imported successfully').waitFor();
    const mock = await page.evaluate(() => (window as any).__varnholmMock.snapshot());
    expect(mock.wallets.map((w: Json) => [w.label, w.enabled_chains, w.accounts.length])).toEqual([
      ['Main', ['xrpl', 'tx', 'solana'], 3],
      ['Bot', ['xrpl'], 1],
    ]);
    // Discovery probes with account_info; the new-token watcher may read trust lines of the wallets meanwhile.
    expect(seen.filter((r: Json) => r.command === 'account_info')).toEqual([]);

    // Receive keeps the chosen chain across a change of wallet: a seed wallet cannot hold a TX key.
    await page.getByRole('link', { name: /Receive/ }).click();
    await page.getByRole('button', { name: 'TX', exact: true }).click();
    await page.getByLabel('Wallet').selectOption({ label: 'Bot' });
    await page.getByText('This wallet holds XRPL keys only; choose a wallet with a TX account or import one').waitFor();
    expect(await page.getByRole('button', { name: 'Go to Wallets' }).count()).toBe(0);
    await shots(page, 'receive-seed-wallet-tx');
    await page.getByRole('button', { name: 'Import a wallet' }).click();
    await expect.poll(() => new URL(page.url()).pathname).toBe('/wallets/import');
    await context.close();
  });
});

describe('wallets screen', () => {
  it('renames, exports with the master password only, and deletes', async () => {
    const { page, context } = await openUnlocked([walletOf('w-main', 'Main', REAL, 'amber'), walletOf('w-second', 'Second', SECOND)]);
    await go(page, '/wallets');
    const second = page.locator('[data-wallet="w-second"]');
    await second.getByRole('button', { name: 'Second' }).click();
    await second.getByLabel('Wallet label').fill('  ');
    await second.getByRole('button', { name: 'Save' }).click();
    expect(await second.getByLabel('Wallet label').isVisible()).toBe(true); // blank is not saved
    await second.getByLabel('Wallet label').fill('Travel');
    await second.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Wallet renamed').waitFor();
    await second.getByRole('button', { name: 'Travel' }).waitFor();
    // TX addresses show in the test network's form.
    expect(await second.locator('.account-row').nth(1).locator('.mono').first().getAttribute('title')).toBe(toBech32('testcore', new Uint8Array(20).fill(2)));
    await shot(page, 'wallets');

    await page.locator('[data-wallet="w-main"]').getByRole('button', { name: 'Export mnemonic' }).click();
    await page.getByText('Re-enter your master password').waitFor();
    expect(await page.getByRole('button', { name: 'Hold to confirm: show mnemonic' }).isDisabled()).toBe(true);
    await page.getByRole('dialog').getByPlaceholder('master password').fill('wrong');
    await hold(page, 'show mnemonic');
    await page.getByRole('dialog').getByText('wrong password').waitFor();
    await page.getByRole('dialog').getByPlaceholder('master password').fill(PASSWORD);
    await hold(page, 'show mnemonic');
    await page.getByTestId('phrase').waitFor();
    expect(await page.getByTestId('phrase').locator('li').count()).toBe(12);
    await shot(page, 'export');
    await page.getByRole('button', { name: 'Done' }).click();
    expect(await page.getByTestId('phrase').count()).toBe(0);

    await page.evaluate(() => localStorage.setItem('varnholm-addressbook-w-main', '[]'));
    await hold(page, 'delete wallet'); // on the first card
    await page.getByText('Delete wallet — irreversible').waitFor();
    await page.getByRole('dialog').getByPlaceholder('master password').fill('wrong');
    await hold(page, 'delete forever');
    await page.getByRole('dialog').getByText('wrong password').waitFor();
    await page.getByRole('dialog').getByPlaceholder('master password').fill(PASSWORD);
    await hold(page, 'delete forever');
    await page.getByText('Wallet deleted').waitFor();
    const store = await page.evaluate(() => JSON.parse(JSON.stringify((window as any).__varnholmStore.getState())));
    expect(store.wallets.map((w: Json) => w.id)).toEqual(['w-second']);
    expect(store.activeWalletId).toBe('w-second');
    expect(await page.evaluate(() => localStorage.getItem('varnholm-addressbook-w-main'))).toBeNull();
    const mock = await page.evaluate(() => (window as any).__varnholmMock.snapshot());
    expect(mock.wallets.map((w: Json) => w.id)).toEqual(['w-second']);
    await context.close();
  });
});

describe('create a wallet', () => {
  it('a second wallet from Wallets: its phrase shown, six words typed back, a wrong then the right password, then active', async () => {
    const { page, context } = await openUnlocked([walletOf('w-main', 'Main', REAL, 'amber')]);
    await go(page, '/wallets');
    await page.getByRole('link', { name: '+ Create new' }).click();
    await page.getByRole('heading', { name: 'Create Wallet' }).waitFor();
    await page.getByRole('button', { name: '24 words' }).click();
    const show = page.getByRole('button', { name: 'Show seed' });
    await expect.poll(() => show.isEnabled()).toBe(true);
    expect(await page.locator('.seed-word').count()).toBe(0); // hidden until revealed
    await shots(page, 'create-length');
    await show.click();
    const words = (await page.locator('.seed-word').allTextContents()).map((t) => t.trim().split(/\s+/)[1]);
    expect(words).toHaveLength(24);
    await page.getByText('I have written down all 24 words').waitFor();
    const cont = page.getByRole('button', { name: 'Continue' });
    const inputs = page.locator('.verify-grid input');
    expect(await inputs.count()).toBe(6);
    for (let i = 0; i < 6; i++) {
      const n = Number((await inputs.nth(i).getAttribute('placeholder'))!.replace('word ', ''));
      await inputs.nth(i).fill(words[n - 1]);
    }
    expect(await cont.isDisabled()).toBe(true);
    await page.getByRole('checkbox').check();
    await shots(page, 'create-seed');
    await cont.click();
    await page.getByText('You must enable at least one chain').waitFor();
    await page.getByRole('button', { name: /XRPL/ }).click();
    await page.getByRole('button', { name: /Solana/ }).click();
    await cont.click();

    await page.getByLabel('Wallet Label').fill('Savings');
    await page.getByRole('button', { name: 'Forest' }).click();
    await page.getByPlaceholder('master password').fill('not-the-password');
    await shots(page, 'create-name');
    await hold(page, 'create wallet');
    await page.getByRole('alert').filter({ hasText: 'wrong password' }).waitFor();
    await page.getByPlaceholder('master password').fill(PASSWORD);
    await hold(page, 'create wallet');
    await page.getByText('Wallet created').waitFor();
    await expect.poll(() => new URL(page.url()).pathname).toBe('/wallets');

    const mock = await page.evaluate(() => (window as any).__varnholmMock.snapshot());
    expect(mock.calls.filter((c: string) => c === 'wallet_create_bip39')).toHaveLength(1);
    expect(mock.calls.filter((c: string) => c === 'wallet_persist')).toHaveLength(2);
    expect(mock.wallets.map((w: Json) => [w.label, w.word_count, w.enabled_chains, w.theme_accent])).toEqual([
      ['Main', 12, ['xrpl', 'tx', 'solana'], 'amber'],
      ['Savings', 24, ['xrpl', 'solana'], 'forest'],
    ]);
    const created = mock.wallets[1];
    const store = await page.evaluate(() => JSON.parse(JSON.stringify((window as any).__varnholmStore.getState())));
    expect(store.activeWalletId).toBe(created.id);
    await page.locator(`[data-wallet="${created.id}"]`).getByText('ACTIVE').waitFor();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.accent)).toBe('forest');
    await shots(page, 'create-done');

    // Receive shows the new wallet's XRPL address as a QR code; Solana is there too.
    await page.getByRole('link', { name: /Receive/ }).click();
    await page.getByRole('img', { name: 'QR code of the address' }).waitFor();
    const xrplAddress = created.accounts.find((a: Json) => a.chain === 'xrpl').address;
    await page.getByText(xrplAddress, { exact: true }).waitFor();
    expect(await readShownQr(page, page.locator('.qr-frame'))).toBe(xrplAddress);
    await shots(page, 'receive-created');
    await context.close();
  });
});

describe('activity', () => {
  it('lists every answering chain, says which failed, filters and downloads the CSV', async () => {
    const { page, context } = await openUnlocked([walletOf('w-main', 'Main', REAL)]);
    await page.evaluate((addr) => localStorage.setItem('varnholm-addressbook-w-main', JSON.stringify([{ chain: 'xrpl', address: addr, label: 'Alice' }])), SECOND.xrpl);
    const now = Date.now();
    const rippleTime = (msAgo: number) => Math.floor((now - msAgo) / 1000) - 946_684_800;
    const HASH1 = 'A1'.repeat(32);
    const HASH2 = 'B2'.repeat(32);
    await routeXrpl(context, (r) =>
      r.command === 'account_tx'
        ? {
            transactions: [
              {
                tx_json: { hash: HASH1, TransactionType: 'Payment', Account: REAL.xrpl, Destination: SECOND.xrpl, DeliverMax: '1500000', Fee: '12', date: rippleTime(3_600_000), Memos: [{ Memo: { MemoData: Buffer.from('=rent, "march"').toString('hex') } }] },
                meta: { TransactionResult: 'tesSUCCESS', delivered_amount: '1500000' },
                validated: true,
              },
              {
                tx_json: { hash: HASH2, TransactionType: 'Payment', Account: SECOND.xrpl, Destination: REAL.xrpl, DeliverMax: '9000000', Flags: 0x20000, Fee: '12', date: rippleTime(7_200_000) },
                meta: { TransactionResult: 'tesSUCCESS', delivered_amount: '250000' },
                validated: true,
              },
            ],
          }
        : undefined,
    );
    const SIG = '5'.repeat(88);
    await routeJsonRpc(context, /api\.devnet\.solana\.com/, (method) => {
      if (method === 'getSignaturesForAddress') return [{ signature: SIG, slot: 9, err: null, memo: null, blockTime: Math.floor(now / 1000) - 60, confirmationStatus: 'finalized' }];
      if (method === 'getTransaction')
        return {
          slot: 9,
          blockTime: Math.floor(now / 1000) - 60,
          version: 'legacy',
          meta: { err: null, fee: 5000, preBalances: [1, 1, 1], postBalances: [1, 1, 1], innerInstructions: [], logMessages: [], preTokenBalances: [], postTokenBalances: [], status: { Ok: null } },
          transaction: {
            signatures: [SIG],
            message: {
              accountKeys: [
                { pubkey: SECOND.solana, signer: true, writable: true, source: 'transaction' },
                { pubkey: REAL.solana, signer: false, writable: true, source: 'transaction' },
                { pubkey: '11111111111111111111111111111111', signer: false, writable: false, source: 'transaction' },
              ],
              recentBlockhash: SECOND.solana,
              instructions: [
                { program: 'system', programId: '11111111111111111111111111111111', parsed: { type: 'transfer', info: { source: SECOND.solana, destination: REAL.solana, lamports: 2_000_000_000 } }, stackHeight: null },
              ],
            },
          },
        };
      return undefined;
    });
    // The TX node does not answer.

    await go(page, '/activity');
    await page.getByText('Could not load TX history — showing the rest').waitFor({ timeout: 30_000 });
    const rows = page.locator('.activity-table tbody tr');
    await expect.poll(() => rows.count()).toBe(3);
    expect(await page.getByText('No transactions found', { exact: true }).count()).toBe(0);
    // Newest first: the Solana row (a minute ago), then the two payments.
    const sent = rows.nth(1);
    expect(await sent.locator('td').nth(2).textContent()).toBe('Send');
    expect(await sent.locator('td').nth(3).textContent()).toBe('Alice');
    expect(await sent.locator('td').nth(4).textContent()).toBe('1.5 XRP');
    expect(await sent.locator('a').getAttribute('href')).toBe('https://testnet.xrpl.org/tx/' + HASH1);
    expect(await rows.nth(2).locator('td').nth(4).textContent()).toBe('0.25 XRP'); // delivered, not the nominal 9 XRP
    await rows.nth(0).click();
    await expect.poll(() => rows.nth(0).locator('td').nth(2).textContent()).toBe('Receive');
    expect(await rows.nth(0).locator('td').nth(4).textContent()).toBe('2 SOL');
    await shot(page, 'activity');

    await page.getByRole('button', { name: 'XRPL', exact: true }).click();
    await expect.poll(() => rows.count()).toBe(1);
    await page.getByRole('button', { name: 'XRPL', exact: true }).click();
    await page.getByPlaceholder('Search...').fill('MARCH');
    await expect.poll(() => rows.count()).toBe(1);
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export CSV' }).click()]);
    const d = new Date();
    const day = `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`;
    expect(download.suggestedFilename()).toBe(`varnholm-activity-w-main-${day}.csv`);
    const csv = readFileSync(await download.path(), 'utf8').split('\n');
    expect(csv[0]).toBe('timestamp_iso,chain,type,status,from,to,amount,ticker,fee,fee_ticker,hash,memo');
    expect(csv).toHaveLength(2);
    expect(csv[1]).toContain(`,xrpl,send,confirmed,${REAL.xrpl},${SECOND.xrpl},1.500000,XRP,0.000012,XRP,${HASH1},"'=rent, ""march"""`);

    await page.getByPlaceholder('Search...').fill('nothing-matches');
    await expect.poll(() => rows.count()).toBe(0);
    // A target failed, so an empty list is not called empty.
    expect(await page.getByText('No transactions found', { exact: true }).count()).toBe(0);
    await context.close();
  });
});

describe('duress session', () => {
  it('activity asks only about the decoy addresses, nothing is stored for the decoy, and the colour stays', async () => {
    const requests: string[] = [];
    const { page, context } = await openUnlocked([walletOf('w-main', 'Main', REAL, 'mint')], undefined, {
      password: 'the-duress-password',
      hasDuressPassword: true,
      before: async (ctx) => {
        await ctx.routeWebSocket(/rippletest\.net/, (ws: WebSocketRoute) => {
          ws.onMessage((message) => {
            const request = JSON.parse(String(message));
            requests.push(String(message));
            ws.send(JSON.stringify({ id: request.id, status: 'success', type: 'response', result: request.command === 'account_tx' ? { transactions: [] } : {} }));
          });
        });
        await ctx.route(/solana\.com|coreum\.dev/, (route: Route) => {
          requests.push(route.request().url() + ' ' + (route.request().postData() ?? ''));
          return route.abort();
        });
      },
    });
    const store = await page.evaluate(() => JSON.parse(JSON.stringify((window as any).__varnholmStore.getState())));
    expect(store.vault.duressActive).toBe(true);
    expect(await page.evaluate(() => document.documentElement.dataset.accent)).toBe('mint');

    await go(page, '/activity');
    await page.getByText(/Could not load .* history — showing the rest/).first().waitFor({ timeout: 30_000 });
    const decoy = store.accounts.find((a: Json) => a.chain === 'xrpl').address;
    expect(requests.some((r) => r.includes(decoy))).toBe(true);
    const real = [...Object.values(REAL), toBech32('testcore', new Uint8Array(20).fill(1))];
    for (const r of requests) for (const address of real) expect(r).not.toContain(address);

    await go(page, '/wallets');
    const card = page.locator('[data-wallet="wallet-duress-mock"]');
    await card.getByRole('button', { name: 'Wallet 1' }).click();
    await card.getByLabel('Wallet label').fill('Renamed');
    await card.getByRole('button', { name: 'Save' }).click();
    // The decoy is renamed as a wallet of an ordinary session is, and nothing of it is stored.
    await page.getByText('Wallet renamed').waitFor();
    await card.getByRole('button', { name: 'Renamed' }).waitFor();
    const keys = await page.evaluate(() => Object.keys(localStorage).join(' ') + ' ' + localStorage.getItem('varnholm-app-state'));
    expect(keys).not.toContain('wallet-duress-mock');
    expect(keys).not.toContain('Renamed');
    expect(await page.evaluate(() => document.documentElement.dataset.accent)).toBe('mint');
    await context.close();
  });
});
