import { createServer, type Server } from 'node:http';
import { mkdirSync, readFileSync, existsSync, statSync } from 'node:fs';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Locator, type Page } from 'playwright-core';
import { afterAll, beforeAll, expect } from 'vitest';

export const DIST = fileURLToPath(new URL('../../build-page-e2e/dist', import.meta.url));
export const DIST_PRODUCTION = fileURLToPath(new URL('../../build-page-e2e/dist-production', import.meta.url));
export const ARTEFACTS = fileURLToPath(new URL('../../build-page-e2e/artefacts', import.meta.url));

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

/** Static server for the built page on 127.0.0.1 with the single-page fallback. */
export function serve(root: string = DIST, htmlHeaders: Record<string, string> = {}): Promise<{ server: Server; url: string }> {
  const DIST = root;
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(DIST, path);
    if (!file.startsWith(DIST) || !existsSync(file) || statSync(file).isDirectory()) file = join(DIST, 'index.html');
    const html = extname(file) === '.html';
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', ...(html ? htmlHeaders : {}) });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      resolve({ server, url: `http://127.0.0.1:${port}` });
    }),
  );
}

export function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
}

/**
 * One page server (`root`, with `htmlHeaders` on its HTML answers) and one browser for a file's
 * flows: started before its first test and closed after its last.
 */
export function useBrowser(root: string = DIST, htmlHeaders: Record<string, string> = {}): { readonly browser: Browser; readonly url: string } {
  const env = {} as { browser: Browser; server: Server; url: string };
  beforeAll(async () => {
    ({ server: env.server, url: env.url } = await serve(root, htmlHeaders));
    env.browser = await launch();
  });
  afterAll(async () => {
    await env.browser?.close();
    env.server?.close();
  });
  return env;
}

/** The minimum window size of the app, unless `options` say otherwise. */
export async function newPage(browser: Browser, options: BrowserContextOptions = {}): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ viewport: { width: 960, height: 640 }, ...options });
  // No outside network from the page under test.
  await context.route(/^(?!http:\/\/127\.0\.0\.1)/, (route) => route.abort());
  const page = await context.newPage();
  return { context, page };
}

/** Presses and holds a "Hold to confirm: `label`" button, once it is enabled, for `ms`. */
export async function holdToConfirm(page: Page, label = 'sign + broadcast', ms = 5300): Promise<void> {
  const button = page.getByRole('button', { name: 'Hold to confirm: ' + label });
  await expect.poll(() => button.isEnabled(), { timeout: 15_000 }).toBe(true);
  await button.hover();
  await page.mouse.down();
  await page.waitForTimeout(ms);
  await page.mouse.up();
}

/** Waits for `ok` to show; a failure the review dialog shows instead fails the test with its text. */
export async function signedOrFailed(page: Page, ok: Locator): Promise<void> {
  const failed = page.locator('.review .error-box');
  await expect.poll(async () => (await ok.count()) > 0 || (await failed.count()) > 0, { timeout: 20_000 }).toBe(true);
  if ((await ok.count()) === 0) throw new Error('review failed: ' + (await failed.first().textContent()));
}

export async function screenshot(page: Page, name: string): Promise<void> {
  mkdirSync(ARTEFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTEFACTS, `chromium-${name}.png`) });
}

export interface SeedWallet {
  id: string;
  label: string;
  address: string;
}

export interface SeedAccount {
  chain: 'xrpl' | 'tx' | 'solana';
  address: string;
  publicKeyHex: string;
  path: string;
  /** account index within the wallet; 0 when absent */
  index?: number;
}

export interface SeededWallet {
  id: string;
  label: string;
  chains: SeedAccount['chain'][];
  accounts: SeedAccount[];
  accent?: string | null;
}

const accountId = (w: SeededWallet, a: SeedAccount) => `acct-${a.chain}-${w.id}` + (a.index ? `-${a.index}` : '');

/** A wallet as the core describes it (a phrase of 12 words, no passphrase). */
export function walletRecord(w: SeededWallet) {
  return {
    id: w.id,
    label: w.label,
    source_kind: 'bip39',
    word_count: 12,
    has_passphrase: false,
    enabled_chains: w.chains,
    theme_accent: w.accent ?? null,
    created_at: 1_700_000_000,
    accounts: w.accounts.map((a) => ({
      id: accountId(w, a),
      wallet_id: w.id,
      chain: a.chain,
      derivation_path: a.path,
      account_index: a.index ?? 0,
      public_key_hex: a.publicKeyHex,
      address: a.address,
      label: `${a.chain.toUpperCase()} ${w.label}`,
      read_only: false,
    })),
  };
}

/** A wallet with one XRP Ledger account at `address` (a placeholder key). */
export function walletPublic(w: SeedWallet) {
  return walletRecord({
    id: w.id,
    label: w.label,
    chains: ['xrpl'],
    accounts: [{ chain: 'xrpl', address: w.address, publicKeyHex: '00'.repeat(33), path: "m/44'/144'/0'/0/0" }],
  });
}

/** What the persisted store needs of a wallet as the core describes it. */
export interface WalletRecord {
  id: string;
  label: string;
  enabled_chains: readonly string[];
  theme_accent: string | null;
  accounts: readonly {
    id: string;
    wallet_id: string;
    chain: string;
    derivation_path: string;
    account_index: number;
    public_key_hex: string;
    address: string;
    label: string;
  }[];
}

/** A vault that exists and is locked, as the store persists it. */
export const LOCKED_VAULT = {
  initialized: true,
  hasDuressPassword: false,
  antiPhishing: { format: 'curated', value: 'harbor' },
  unlocked: false,
  lockAt: null,
  duressActive: false,
};

/**
 * The store as it persists itself, remembering these wallets and their accounts (the first one
 * active) in a locked vault; `fields` replace or add persisted fields (settings, vault, network).
 */
export function persistedStore(records: readonly WalletRecord[], fields: Record<string, unknown> = {}) {
  return {
    state: {
      wallets: records.map((w) => ({
        id: w.id,
        label: w.label,
        source: { type: 'bip39', encryptedMnemonic: 'x', hasPassphrase: false, wordCount: 12 },
        enabledChains: w.enabled_chains,
        ...(w.theme_accent ? { themeAccent: w.theme_accent } : {}),
        createdAt: 1_700_000_000_000,
      })),
      accounts: records.flatMap((w) =>
        w.accounts.map((a) => ({
          id: a.id,
          walletId: a.wallet_id,
          chain: a.chain,
          derivationPath: a.derivation_path,
          accountIndex: a.account_index,
          publicKey: a.public_key_hex,
          address: a.address,
          label: a.label,
          readOnly: false,
        })),
      ),
      activeWalletId: records[0]?.id ?? null,
      vault: LOCKED_VAULT,
      ...fields,
    },
    version: 10,
  };
}

/**
 * Seeds a page before its scripts run: the persisted `store` and the `localStorage` entries once
 * per tab (a reload keeps what the page itself wrote since), and the mock backend's `mock` seed on
 * every load. The dashboard's first-run tutorial is marked seen unless `tutorialSeen` is false: it
 * would cover the screens the flows drive.
 */
export async function seedStorage(
  page: Page,
  options: { store: unknown; mock: unknown; localStorage?: Record<string, string>; tutorialSeen?: boolean },
): Promise<void> {
  const entries = { ...(options.tutorialSeen === false ? {} : { 'varnholm-tutorial-seen': '1' }), ...(options.localStorage ?? {}) };
  await page.addInitScript(
    ([stateText, seed, extra]) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('varnholm-app-state', stateText as string);
        for (const [k, v] of Object.entries(extra as Record<string, string>)) localStorage.setItem(k, v);
        sessionStorage.setItem('seeded', '1');
      }
      (window as unknown as { __varnholmMockSeed: unknown }).__varnholmMockSeed = seed;
    },
    [JSON.stringify(options.store), options.mock, entries] as const,
  );
}

/** A page that already holds a vault: what the store persisted and what the core keeps. */
export async function seedExistingVault(
  page: Page,
  options: { password: string; hasDuressPassword?: boolean; autoLockMinutes?: number; wallet: SeedWallet; mock?: Record<string, unknown> },
): Promise<void> {
  const pub = walletPublic(options.wallet);
  await seedStorage(page, {
    store: persistedStore([pub], {
      ...(options.autoLockMinutes !== undefined
        ? { settings: { autoLockMinutes: options.autoLockMinutes, backgroundAutoStakeDesired: false } }
        : {}),
      vault: { ...LOCKED_VAULT, hasDuressPassword: options.hasDuressPassword ?? false },
    }),
    mock: { initialized: true, password: options.password, payload: '{"settings":{}}', wallets: [pub], ...options.mock },
  });
}

export interface StoreView {
  vault: { initialized: boolean; unlocked: boolean; duressActive: boolean; lockAt: number | null };
  wallets: { id: string }[];
  accounts: { address: string }[];
}

export function storeState(page: Page): Promise<StoreView> {
  return page.evaluate(() => {
    const store = (window as unknown as { __varnholmStore: { getState(): unknown } }).__varnholmStore;
    return JSON.parse(JSON.stringify(store.getState()));
  });
}

export function persisted(page: Page): Promise<{ state: { wallets: { id: string }[]; vault: Record<string, unknown> } }> {
  return page.evaluate(() => JSON.parse(localStorage.getItem('varnholm-app-state') ?? 'null'));
}

/**
 * The text of the QR code the page shows in `target`, read by an independent decoder (jsQR) from
 * the pixels the browser painted there; null when nothing readable is drawn.
 */
export async function readShownQr(page: Page, target: Locator): Promise<string | null> {
  const png = await target.screenshot();
  const pixels = await page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d')!;
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height);
    return { width: data.width, height: data.height, rgba: Array.from(data.data) };
  }, png.toString('base64'));
  const { default: jsQR } = await import('jsqr');
  return jsQR(Uint8ClampedArray.from(pixels.rgba), pixels.width, pixels.height)?.data ?? null;
}
