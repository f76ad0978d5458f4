// The dashboard in Chromium against the test build: the seeded wallet's three chains are answered
// by routed stand-ins for the XRP Ledger server (WebSocket), Solana JSON-RPC and the price
// services; the TX-chain node never answers, so its ceiling runs out.
import { afterAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { LOCKED_VAULT, newPage, persistedStore, screenshot, seedStorage, useBrowser } from './harness';

const app = useBrowser();

const PASSWORD = 'dashboard-password-1';
const XRPL_ADDR = 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe';
const TX_ADDR = 'core1qtk3eq20fuu2ndv3529zd7kqlskjefv3r09f8p';
const TX_TEST_ADDR = 'testcore1qtk3eq20fuu2ndv3529zd7kqlskjefv34m75gh';
const SOL_ADDR = '9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM';
const SOLO_ISSUER = 'rsoLo2S1kiGeCcn6hCUXVrCpGMWLrRrLZz';
const SNAPSHOT_KEY = 'varnholm-portfolio-__all__';
const REAL_MARKS = [XRPL_ADDR, TX_ADDR, TX_TEST_ADDR, SOL_ADDR, TX_ADDR.slice(5, 43)];

const ACCOUNTS = [
  ['xrpl', XRPL_ADDR, "m/44'/144'/0'/0/0"],
  ['tx', TX_ADDR, "m/44'/990'/0'/0/0"],
  ['solana', SOL_ADDR, "m/44'/501'/0'/0'"],
] as const;

function walletPublic() {
  return {
    id: 'wallet-dash-0001',
    label: 'Savings',
    source_kind: 'bip39',
    word_count: 12,
    has_passphrase: false,
    enabled_chains: ['xrpl', 'tx', 'solana'],
    theme_accent: null,
    created_at: 1_700_000_000,
    accounts: ACCOUNTS.map(([chain, address, path]) => ({
      id: `acct-${chain}`,
      wallet_id: 'wallet-dash-0001',
      chain,
      derivation_path: path,
      account_index: 0,
      public_key_hex: '02' + '11'.repeat(32),
      address,
      label: chain,
      read_only: false,
    })),
  };
}

interface Seen {
  requests: string[];
}

async function open(
  options: {
    hasDuressPassword?: boolean;
    tutorialSeen?: boolean;
    snapshots?: string;
    fiat?: string;
    offline?: boolean;
    pricesDown?: boolean;
  } = {},
) {
  const { page, context } = await newPage(app.browser);
  const seen: Seen = { requests: [] };
  const pub = walletPublic();
  await seedStorage(page, {
    store: persistedStore([pub], {
      settings: { autoLockMinutes: 0, backgroundAutoStakeDesired: false, fiat: options.fiat ?? 'USD' },
      vault: { ...LOCKED_VAULT, hasDuressPassword: options.hasDuressPassword ?? false },
    }),
    mock: { initialized: true, password: PASSWORD, payload: '{"settings":{}}', wallets: [pub] },
    tutorialSeen: options.tutorialSeen ?? true,
    localStorage: options.snapshots ? { [SNAPSHOT_KEY]: options.snapshots } : {},
  });
  if (options.offline) await noNetwork(page, seen);
  else await routeServices(page, seen, options.pricesDown ?? false);
  await page.goto(app.url + '/');
  return { page, context, seen };
}

async function routeServices(page: Page, seen: Seen, pricesDown = false) {
  const reply = (body: unknown) => ({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
  await page.routeWebSocket(/^wss?:\/\//, (ws) => {
    seen.requests.push('ws ' + ws.url());
    ws.onMessage((message) => {
      const text = String(message);
      seen.requests.push('ws> ' + text);
      const q = JSON.parse(text);
      const results: Record<string, unknown> = {
        account_info: { account_data: { Account: q.account, Balance: '120500000', OwnerCount: 1, Sequence: 1 }, validated: true },
        server_info: { info: { build_version: '2.3.0', validated_ledger: { reserve_base_xrp: 10, reserve_inc_xrp: 2, seq: 9 } } },
        account_lines: {
          account: q.account,
          lines: [{ account: SOLO_ISSUER, currency: '534F4C4F00000000000000000000000000000000', balance: '250.75', limit: '1000' }],
        },
      };
      ws.send(JSON.stringify({ id: q.id, type: 'response', status: 'success', api_version: 2, result: results[q.command] ?? {} }));
    });
  });
  await page.route(/^https?:\/\/(?!127\.0\.0\.1)/, async (route) => {
    const request = route.request();
    const target = request.url();
    seen.requests.push(`${request.method()} ${target} ${request.postData() ?? ''}`);
    const u = new URL(target);
    if (u.host === 'api.devnet.solana.com') {
      const { id, method } = JSON.parse(request.postData() ?? '{}');
      const results: Record<string, unknown> = {
        getBalance: { context: { slot: 1 }, value: 2_500_000_000 },
        getMinimumBalanceForRentExemption: 0,
        getTokenAccountsByOwner: { context: { slot: 1 }, value: [] },
        getProgramAccounts: [],
        getEpochInfo: { absoluteSlot: 1, blockHeight: 1, epoch: 5, slotIndex: 1, slotsInEpoch: 432000, transactionCount: 1 },
        getVoteAccounts: { current: [], delinquent: [] },
      };
      return route.fulfill(reply({ jsonrpc: '2.0', id, result: results[method] ?? null }));
    }
    if (pricesDown && (u.host === 'api.coingecko.com' || u.host.startsWith('hasura.'))) {
      return route.fulfill({ status: 503, contentType: 'application/json', body: '{}', headers: { 'access-control-allow-origin': '*' } });
    }
    if (u.host === 'api.coingecko.com' && u.pathname === '/api/v3/simple/price') {
      return route.fulfill(reply({ ripple: { usd: 2.5 }, solana: { usd: 100 }, coreum: { usd: 0.05 } }));
    }
    if (u.host === 'api.coingecko.com' && u.pathname === '/api/v3/coins/ripple/market_chart') {
      const days = Number(u.searchParams.get('days'));
      const now = Date.now();
      return route.fulfill(reply({ prices: [[now - days * 86_400_000, 2], [now - days * 43_200_000, 2.2], [now, 2.6]] }));
    }
    if (u.host === 'api.geckoterminal.com') return route.fulfill(reply({ data: [] }));
    if (u.host.startsWith('hasura.')) return route.fulfill(reply({ data: { token_price: [] } }));
    if (u.host.startsWith('full-node.')) return; // the TX node never answers
    return route.abort();
  });
}

/** No network: the browser says it is offline and every outside request fails. */
async function noNetwork(page: Page, seen: Seen) {
  await page.addInitScript(() => Object.defineProperty(Navigator.prototype, 'onLine', { configurable: true, get: () => false }));
  await page.routeWebSocket(/.*/, (ws) => {
    seen.requests.push('ws ' + ws.url());
    void ws.close({ code: 1011, reason: 'offline' });
  });
  await page.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => {
    seen.requests.push(route.request().url());
    return route.abort('internetdisconnected');
  });
}

async function unlock(page: Page, password = PASSWORD) {
  await page.getByPlaceholder('master password').fill(password);
  await page.getByPlaceholder('master password').press('Enter');
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor();
}

const card = (page: Page, name: string) => page.locator(`[data-card="${name}"]`).textContent();
const chainRow = (page: Page, chain: string) => page.locator(`.chain-group[data-chain="${chain}"] > .holding-row`).first();

async function shots(page: Page, name: string) {
  for (const [w, h] of [
    [1280, 800],
    [960, 640],
  ]) {
    await page.setViewportSize({ width: w, height: h });
    await page.waitForTimeout(150);
    await screenshot(page, `${name}-${w}x${h}`);
  }
}

describe('dashboard', () => {
  let context: BrowserContext;
  let seen: Seen;
  afterAll(async () => context?.close());

  it('shows balances, tokens and dollar totals; a chain that times out is tagged and the others stand', async () => {
    const opened = await open({ tutorialSeen: false, fiat: 'EUR' });
    ({ context, seen } = opened);
    const { page } = opened;
    await page.getByPlaceholder('master password').waitFor();
    await unlock(page);

    // First visit: the four-step tutorial; "Got it" stores the flag.
    await page.getByRole('dialog', { name: 'Welcome to Varnholm' }).waitFor();
    for (let i = 0; i < 3; i++) await page.getByRole('button', { name: 'Next' }).click();
    expect(await page.getByRole('dialog', { name: 'Command Palette' }).textContent()).toContain('Press Ctrl+K anywhere');
    await page.getByRole('button', { name: 'Got it' }).click();
    expect(await page.evaluate(() => localStorage.getItem('varnholm-tutorial-seen'))).toBe('1');

    await expect.poll(() => page.locator('[data-amount="xrpl"]').textContent(), { timeout: 15_000 }).toBe('120.5 XRP');
    expect(await page.locator('[data-amount="solana"]').textContent()).toBe('2.5 SOL');
    expect(await chainRow(page, 'xrpl').textContent()).toContain('XRP · liquid 108.5 · reserved 12');
    expect(await page.getByText(/^testco…/).first().textContent()).toBe('testco…75gh');

    // The TX node never answers: after the 8 s testnet ceiling the row says so, with no figure.
    await expect.poll(() => chainRow(page, 'tx').textContent(), { timeout: 15_000 }).toContain('timeout');
    expect(await page.locator('[data-amount="tx"]').textContent()).toBe('—');
    expect(await chainRow(page, 'tx').locator('.holding-failure').textContent()).toBe('TX node did not answer');
    expect(await chainRow(page, 'tx').locator('.holding-value').textContent()).toBe('—');
    expect(await page.locator('.status-dot').getAttribute('class')).toContain('dot-amber');
    // US dollars whatever the fiat setting: 120.5 × 2.5 + 2.5 × 100; the reserve is "staked"; TX left out, and said so
    await expect.poll(() => card(page, 'total')).toBe('$551.25');
    expect(await card(page, 'staked')).toBe('$30.00');
    expect(await card(page, 'available')).toBe('$521.25');
    expect(await page.locator('[data-card-note="total"]').textContent()).toBe('excluding TX');
    const solo = page.locator('.token-row', { hasText: 'SOLO' });
    expect(await solo.textContent()).toContain('250.75');
    // No snapshot of part of the holdings, and no profit or loss against the part.
    expect([...new Set(await page.locator('.pl-value').allTextContents())]).toEqual(['—']);
    await page.getByText('Shown once every chain has answered.').waitFor();
    expect(await page.evaluate((k) => localStorage.getItem(k), SNAPSHOT_KEY)).toBeNull();
    expect(await page.locator('body').textContent()).not.toMatch(/\$0\.00|0 TX/);
    await shots(page, 'dashboard');

    // A refresh keeps the rows while every chain is queried again.
    await page.getByRole('button', { name: 'refresh' }).click();
    const again = page.getByTitle('re-query balances');
    expect(await again.textContent()).toBe('loading…');
    expect(await again.isDisabled()).toBe(true);
    expect(await chainRow(page, 'tx').textContent()).toContain('querying');
    expect(await chainRow(page, 'xrpl').textContent()).toContain('120.5 XRP');
    await expect.poll(() => again.textContent(), { timeout: 15_000 }).toBe('refresh');
    expect(await chainRow(page, 'tx').textContent()).toContain('timeout');
  });

  it('the price drawer: native chart with ranges, a token without a pool, and closing', async () => {
    const page = context.pages()[0];
    await page.setViewportSize({ width: 1280, height: 800 });
    await chainRow(page, 'xrpl').click();
    const drawer = page.getByRole('dialog', { name: 'XRP price' });
    await expect.poll(() => drawer.textContent()).toContain('XRP · CoinGecko');
    const text = await drawer.textContent();
    expect(text).toContain('XRPL');
    expect(text).toContain('Your balance120.5 XRP');
    expect(text).toContain('Value$301.25');
    expect(text).toContain('Price$2.60');
    expect(text).toContain('▲ 30.00%');
    await shots(page, 'drawer');
    const charts = () => seen.requests.filter((r) => r.includes('/market_chart')).map((r) => new URL(r.split(' ')[1]).search);
    expect(charts()).toEqual(['?vs_currency=usd&days=7']);
    await drawer.getByRole('button', { name: '30d' }).click();
    await expect.poll(() => drawer.getByRole('button', { name: '30d' }).getAttribute('aria-pressed')).toBe('true');
    await drawer.getByRole('button', { name: '7d' }).click(); // cached: no new request
    await expect.poll(() => drawer.textContent()).toContain('Price$2.60');
    expect(charts()).toEqual(['?vs_currency=usd&days=7', '?vs_currency=usd&days=30']);
    await page.keyboard.press('Escape');
    await expect.poll(() => drawer.count()).toBe(0);

    await page.locator('.token-row', { hasText: 'SOLO' }).click();
    const tokenDrawer = page.getByRole('dialog', { name: 'SOLO price' });
    await tokenDrawer.getByText('No price history available for this window.').waitFor();
    expect(await tokenDrawer.textContent()).toContain('SOLO · rsoL…0000');
    expect(seen.requests.filter((r) => r.includes('api.geckoterminal.com'))).toEqual([
      `GET https://api.geckoterminal.com/api/v2/networks/xrpl/tokens/${SOLO_ISSUER}.534F4C4F00000000000000000000000000000000/pools?page=1 `,
    ]);
    await tokenDrawer.getByRole('button', { name: 'Close' }).click();
    await expect.poll(() => tokenDrawer.count()).toBe(0);
  });

  it('hide balances masks the dollar figures; hide zeros keeps a failed row (it is no zero); both persist', async () => {
    const page = context.pages()[0];
    await page.getByRole('button', { name: 'hide balances' }).click();
    expect(await card(page, 'total')).toBe('••••••');
    expect(await page.locator('.wallet-value').textContent()).toBe('excluding TX ••••••');
    expect([...new Set(await page.locator('.pl-value').allTextContents())]).toEqual(['•••']);
    await page.getByRole('button', { name: 'show balances' }).waitFor();
    await page.getByLabel('hide zeros').check();
    await page.waitForTimeout(100);
    expect(await page.locator('.chain-group').evaluateAll((els) => els.map((e) => e.getAttribute('data-chain')))).toEqual(['xrpl', 'tx', 'solana']);
    await shots(page, 'masked');
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('varnholm-app-state')!).state.settings);
    expect(saved).toMatchObject({ hideBalances: true, hideZeroBalances: true });
    await page.getByRole('button', { name: 'show balances' }).click();
    expect(await card(page, 'total')).toBe('$551.25');
  });

  it('with no network every chain says "offline" within seconds; no figure is made up', async () => {
    const history = JSON.stringify([
      { walletId: '__all__', date: '2026-01-01', totalUsd: 1234.5, availableUsd: 1000, stakedUsd: 234.5, byChain: {}, complete: true },
    ]);
    const { page, context: offlineContext } = await open({ offline: true, snapshots: history });
    await page.getByPlaceholder('master password').waitFor();
    await unlock(page);
    const started = Date.now();
    await expect.poll(() => page.locator('.holding-failure').allTextContents(), { timeout: 10_000 }).toEqual(['offline', 'offline', 'offline']);
    expect(Date.now() - started).toBeLessThan(10_000);
    expect(await page.locator('[data-amount]').allTextContents()).toEqual(['—', '—', '—']);
    expect([await card(page, 'total'), await card(page, 'staked'), await card(page, 'available')]).toEqual(['—', '—', '—']);
    expect(await page.locator('[data-card-note="total"]').textContent()).toBe('no chain answered');
    expect([...new Set(await page.locator('.pl-value').allTextContents())]).toEqual(['—']);
    await expect.poll(() => page.locator('.failure-notice').allTextContents()).toEqual([
      'Could not load TX stakes — offline. Check the internet connection, then retry. Retry(TypeError: Failed to fetch)',
      'Could not load Solana stakes — offline. Check the internet connection, then retry. Retry(TypeError: Failed to fetch)',
    ]);
    const text = await page.locator('.dashboard').textContent();
    expect(text).not.toMatch(/\$0\.00|\b0 (XRP|TX|SOL)\b|XRPL\b.*\b0\b XRPL/);
    // The stored history is left as it was: nothing to add from a load that did not answer.
    expect(await page.evaluate((k) => localStorage.getItem(k), SNAPSHOT_KEY)).toBe(history);
    // The drawer of a failed chain shows no balance and no value.
    await chainRow(page, 'xrpl').click();
    const drawer = page.getByRole('dialog', { name: 'XRP price' });
    expect([await drawer.locator('[data-fact="balance"]').textContent(), await drawer.locator('[data-fact="value"]').textContent()]).toEqual(['—', '—']);
    await page.keyboard.press('Escape');
    await shots(page, 'dashboard-offline');
    await offlineContext.close();
  });

  it('with both price services down every dollar figure says it rests on the built-in fallback price, and none is stored', async () => {
    const { page, context: downContext } = await open({ pricesDown: true });
    await page.getByPlaceholder('master password').waitFor();
    await unlock(page);
    await expect.poll(() => page.locator('[data-amount="xrpl"]').textContent(), { timeout: 15_000 }).toBe('120.5 XRP');
    // 120.5 XRP at the built-in 2.1, 2.5 SOL at 150
    await expect.poll(() => chainRow(page, 'xrpl').locator('.holding-value').textContent()).toBe('fallback price $253.05');
    expect(await chainRow(page, 'solana').locator('.holding-value').textContent()).toBe('fallback price $375.00');
    await expect.poll(() => chainRow(page, 'tx').textContent(), { timeout: 15_000 }).toContain('timeout');
    expect(await card(page, 'total')).toBe('$628.05');
    expect(await page.locator('[data-card-note="total"]').textContent()).toBe('excluding TX · fallback price');
    await chainRow(page, 'xrpl').click();
    const drawer = page.getByRole('dialog', { name: 'XRP price' });
    expect(await drawer.locator('[data-fact="value"]').textContent()).toBe('$253.05 fallback price');
    await drawer.locator('.failure-notice').waitFor();
    expect(await drawer.locator('.failure-notice').textContent()).toMatch(/^Could not load the price history — CoinGecko answered with an error\. Retry in a moment\. Retry\(coingecko 503\)$/);
    await shots(page, 'dashboard-fallback-price');
    await page.keyboard.press('Escape');
    expect(await page.evaluate((k) => localStorage.getItem(k), SNAPSHOT_KEY)).toBeNull();
    await downContext.close();
  });

  it('a duress session leaves the snapshot key untouched and asks nothing about the real addresses', async () => {
    const history = JSON.stringify([
      { walletId: '__all__', date: '2026-01-01', totalUsd: 1234.5, availableUsd: 1000, stakedUsd: 234.5, byChain: {} },
      { walletId: '__all__', date: '2026-01-02', totalUsd: 1300, availableUsd: 1100, stakedUsd: 200, byChain: {} },
    ]);
    const { page, context: duressContext, seen } = await open({ hasDuressPassword: true, snapshots: history });
    await page.getByPlaceholder('master password').waitFor();
    await unlock(page, 'the-duress-password');
    await expect.poll(() => page.locator('.chain-group').count(), { timeout: 15_000 }).toBe(3);
    await expect.poll(() => page.locator('.holding-row[title="View XRP chart"]').textContent()).toMatch(/\d XRP$/);
    expect([...new Set(await page.locator('.pl-value').allTextContents())]).toEqual(['—']);
    await page.getByText('Building your chart — it needs 2+ daily snapshots. Come back tomorrow.').waitFor();
    await chainRow(page, 'solana').click();
    await page.getByRole('dialog', { name: 'SOL price' }).getByText('No price history available for this window.').waitFor();
    await page.keyboard.press('Escape');
    await page.waitForTimeout(1000);
    expect(await page.evaluate((k) => localStorage.getItem(k), SNAPSHOT_KEY)).toBe(history);
    const all = seen.requests.join('\n');
    for (const mark of REAL_MARKS) expect(all).not.toContain(mark);
    expect(all).not.toContain('market_chart');
    await shots(page, 'duress');
    await duressContext.close();
  });
});
