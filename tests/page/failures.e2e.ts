// Staking, yield, NFTs and activity in Chromium when the chains fail: first the TX node answering
// only errors while the XRP Ledger and Solana answer, then no network at all. Every screen says
// which node failed and offers a Retry; none shows a failure as an empty list, a zero or a "live"
// figure. Each failure state is photographed at the window's two sizes.
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { ARTEFACTS, newPage, useBrowser } from './harness';
import { SOLANA_DEVNET_RPC, TX_TESTNET_RPC, appCsp, openUnlocked, routeHttp, routeXrpl, seedWallets, seededWallet } from './chains';
import { ctx, solanaHandler } from '../fixtures/chains/solana';

const PASSWORD = 'failure-flows-password';
const wallet = seededWallet();
const XRPL = wallet.accounts.find((a) => a.chain === 'xrpl')!.address;

const app = useBrowser(undefined, { 'content-security-policy': appCsp() });

/** Moves the unlocked page to a route the way its own links do, and waits for its screen. */
async function goTo(page: Page, path: string, heading: string) {
  await page.evaluate((p) => {
    history.pushState({ usr: null, key: 'e2e' + p, idx: 1 }, '', p);
    dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
  }, path);
  await page.getByRole('heading', { name: heading, exact: true }).waitFor();
}

async function shots(page: Page, name: string) {
  for (const [w, h] of [
    [1280, 800],
    [960, 640],
  ]) {
    await page.setViewportSize({ width: w, height: h });
    await page.waitForTimeout(150);
    await page.screenshot({ path: `${ARTEFACTS}/chromium-${name}-${w}x${h}.png` });
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

const notices = (page: Page) => page.locator('.failure-notice').allTextContents();
const ERROR_ADVICE = 'Retry in a moment, or choose another server in Settings → Network.';
const OFFLINE = 'offline. Check the internet connection, then retry.';

/** The TX node and its REST side answer every request with an error; the others answer empty. */
async function txFailing(context: BrowserContext) {
  for (const base of [TX_TESTNET_RPC, TX_TESTNET_RPC.replace(':26657', ':1317')])
    await routeHttp(context, base, () => ({ status: 503, json: { error: 'unavailable' } }));
  await routeHttp(
    context,
    SOLANA_DEVNET_RPC,
    solanaHandler(() => ({
      getProgramAccounts: () => [],
      getVoteAccounts: () => ({ current: [], delinquent: [] }),
      getEpochInfo: () => ({ absoluteSlot: 1, blockHeight: 1, epoch: 5, slotIndex: 1, slotsInEpoch: 432000, transactionCount: 1 }),
      getSignaturesForAddress: () => [],
      getBalance: () => ctx(0),
      getTokenAccountsByOwner: () => ctx([]),
    })),
  );
  await routeXrpl(context, (q) => {
    switch (q.command) {
      case 'server_info':
        return { result: { info: { build_version: '2.3.0', validated_ledger: { reserve_base_xrp: 1, reserve_inc_xrp: 0.2, seq: 10 } } } };
      case 'account_tx':
        return { result: { account: XRPL, transactions: [] } };
      case 'account_nfts':
        return { result: { account: XRPL, account_nfts: [] } };
      case 'account_info':
        return { result: { account_data: { Account: XRPL, Balance: '50000000', Sequence: 7, OwnerCount: 0 } } };
      case 'account_lines':
        return { result: { account: XRPL, lines: [] } };
      default:
        return { error: 'actNotFound', error_message: 'Account not found.' };
    }
  });
}

/** No network at all: the browser says it is offline and every outside request fails. */
async function offline(context: BrowserContext) {
  await context.addInitScript(() => Object.defineProperty(Navigator.prototype, 'onLine', { configurable: true, get: () => false }));
  await context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.abort('internetdisconnected'));
  await context.routeWebSocket(/.*/, (ws) => void ws.close({ code: 1011, reason: 'offline' }));
}

async function open(routes: (context: BrowserContext) => Promise<void>) {
  const { page, context } = await newPage(app.browser, { viewport: { width: 1280, height: 800 } });
  await routes(context);
  await seedWallets(page, { password: PASSWORD, wallets: [wallet] });
  await openUnlocked(page, app.url, PASSWORD);
  return { page, context };
}

describe('one chain failing: the TX node answers only errors', () => {
  it('staking, yield, NFTs and activity name the TX node and keep the rest', async () => {
    const { page, context } = await open(txFailing);

    await goTo(page, '/staking', 'Staking');
    await expect.poll(() => notices(page), { timeout: 30_000 }).toHaveLength(1);
    expect(await notices(page)).toEqual(['Could not load TX staking positions — TX node answered with an error. ' + ERROR_ADVICE + ' Retry' + (await rawOf(page, 0))]);
    expect(await page.getByTestId('total-staked').textContent()).toBe('—');
    expect(await page.getByText(/No active stakes/).count()).toBe(0);
    const link = page.getByRole('link', { name: 'Settings → Network' });
    expect(await link.getAttribute('href')).toBe('/settings/network');
    await shots(page, 'failure-staking-tx');
    await page.getByRole('tab', { name: 'Discover & Stake' }).click();
    await expect.poll(() => notices(page), { timeout: 30_000 }).toHaveLength(1);
    expect(await notices(page)).toEqual(['Could not load TX validators — TX node answered with an error. ' + ERROR_ADVICE + ' Retry' + (await rawOf(page, 0))]);
    expect(await page.getByText('No validators match your filters.').count()).toBe(0);
    await shots(page, 'failure-validators-tx');

    await goTo(page, '/yield', 'Yield');
    await page.getByRole('tab', { name: 'TX' }).click();
    await expect.poll(() => notices(page), { timeout: 30_000 }).toHaveLength(1);
    expect((await notices(page))[0]).toMatch(/^Could not load TX staking positions — TX node answered with an error\./);
    expect(await page.locator('.yield-card .badge').count()).toBe(0);
    await shots(page, 'failure-yield-tx');

    await goTo(page, '/nfts', 'NFTs');
    await page.getByText('No NFTs on XRPL. If you minted recently, refresh in a moment.').waitFor({ timeout: 20_000 });
    await page.getByRole('button', { name: 'TX', exact: true }).click();
    await page.getByText('NFT listing is not available for TX in this build').waitFor();
    expect(await page.getByText(/No NFTs on TX/).count()).toBe(0);
    await shots(page, 'nfts-tx-not-listed');

    await goTo(page, '/activity', 'Activity');
    await expect.poll(() => notices(page), { timeout: 40_000 }).toHaveLength(1);
    expect((await notices(page))[0]).toMatch(
      /^Could not load TX history — showing the rest\. TX node answered with an error\. Retry in a moment, or choose another server in Settings → Network\. Retry\(.+\)$/,
    );
    // Nothing was loaded (the others hold no history): nothing to export, and no false "No transactions found" either.
    expect(await page.getByRole('button', { name: 'Export CSV' }).isDisabled()).toBe(true);
    expect(await page.getByText('No transactions found', { exact: true }).count()).toBe(0);
    await shots(page, 'failure-activity-tx');
    await context.close();
  }, 180_000);
});

/** The raw text the n-th notice carries, as the screen shows it after its words. */
async function rawOf(page: Page, n: number): Promise<string> {
  const raw = page.locator('.failure-notice').nth(n).locator('.failure-raw');
  return (await raw.count()) ? ((await raw.textContent()) ?? '') : '';
}

describe('no network at all', () => {
  it('every screen says "offline" once per read, with a Retry, and shows no figure it does not have', async () => {
    const { page, context } = await open(offline);

    await goTo(page, '/staking', 'Staking');
    await expect.poll(() => notices(page), { timeout: 30_000 }).toHaveLength(2);
    expect((await notices(page)).map((t) => t.replace(/\(.*\)$/, ''))).toEqual([
      'Could not load TX staking positions — ' + OFFLINE + ' Retry',
      'Could not load Solana staking positions — ' + OFFLINE + ' Retry',
    ]);
    expect(await page.getByTestId('total-staked').textContent()).toBe('—');
    await shots(page, 'offline-staking');

    await goTo(page, '/yield', 'Yield');
    await page.getByRole('tab', { name: 'XRPL' }).click();
    await expect.poll(() => notices(page), { timeout: 30_000 }).toHaveLength(2);
    expect((await notices(page)).map((t) => t.replace(/\(.*\)$/, ''))).toEqual([
      'Could not load AMM pools — ' + OFFLINE + ' Retry',
      'Could not load trust lines — ' + OFFLINE + ' Retry',
    ]);
    expect(await page.getByText(/No AMM pools found|No trustlines found/).count()).toBe(0);
    await shots(page, 'offline-yield-xrpl');
    await page.getByRole('tab', { name: 'TX' }).click();
    await expect.poll(() => notices(page), { timeout: 30_000 }).toHaveLength(1);
    expect(await page.locator('.yield-card .badge').count()).toBe(0);
    await shots(page, 'offline-yield-tx');

    await goTo(page, '/nfts', 'NFTs');
    await expect.poll(() => notices(page), { timeout: 30_000 }).toHaveLength(1);
    expect((await notices(page))[0].replace(/\(.*\)$/, '')).toBe('Could not load XRPL NFTs — ' + OFFLINE + ' Retry');
    expect(await page.getByText(/No NFTs on/).count()).toBe(0);
    await shots(page, 'offline-nfts');

    await goTo(page, '/activity', 'Activity');
    await expect.poll(() => notices(page), { timeout: 60_000 }).toHaveLength(1);
    expect((await notices(page))[0].replace(/\(.*\)$/, '')).toBe('Could not load any activity — ' + OFFLINE + ' Retry');
    expect(await page.getByRole('button', { name: 'Export CSV' }).isDisabled()).toBe(true);
    await shots(page, 'offline-activity');
    // Retry asks again and says so again: still one line.
    await page.getByRole('button', { name: 'Retry' }).click();
    await page.getByText('Loading activity...').waitFor();
    await expect.poll(() => notices(page), { timeout: 60_000 }).toHaveLength(1);
    await context.close();
  }, 240_000);
});
