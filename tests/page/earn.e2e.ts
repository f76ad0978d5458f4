// Swap and yield flows in Chromium against the test build: the aggregator, the Solana node and the
// XRP Ledger server are answered on their real origins (the app's content policy applies), the
// wallet holds real derived addresses, and what the page submits is decoded by the chains' own
// libraries.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { Keypair, TransactionInstruction, VersionedTransaction } from '@solana/web3.js';
import { decode } from 'xrpl';
import { address, lamports } from '@solana/kit';
import type { LiteSVM } from 'litesvm';
import { ARTEFACTS, newPage, useBrowser } from './harness';
import { SOLANA_DEVNET_RPC, TX_TESTNET_RPC, appCsp, installSigner, openUnlocked, routeHttp, routeXrpl, seedWallets, seededWallet } from './chains';
import { solanaRuntimeHandler } from '../fixtures/chains/litesvm';
import { TOKEN_PROGRAM, WSOL_MINT, mintData, quoteAnswer, wrapSwapTransaction, wrappedSolAccount } from '../fixtures/chains/swap';
import { fromAtomic } from '../../page/state/decimal';
import { emptyChain, txNodeHandler } from '../fixtures/chains/tx';
import { solanaHandler, ctx } from '../fixtures/chains/solana';
import { AMM_ISSUER, AMM_POOL, ammInfoAnswer } from '../fixtures/chains/xrpl';

const PASSWORD = 'earn-flows-password';
const SHOTS = ARTEFACTS;
const MSOL = 'mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So';
const wallet = seededWallet();
const SOL = wallet.accounts.find((a) => a.chain === 'solana')!.address;
const XRPL = wallet.accounts.find((a) => a.chain === 'xrpl')!.address;

const app = useBrowser(undefined, { 'content-security-policy': appCsp() });

/** Moves the unlocked page to a route the way its own links do (with their navigation state). */
async function goTo(page: Page, path: string, state: unknown = null) {
  await page.evaluate(
    ([p, usr]) => {
      history.pushState({ usr, key: 'e2e', idx: 1 }, '', p as string);
      dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
    },
    [path, state] as const,
  );
}

/** Presses and holds a hold-to-confirm button with the keyboard for its full five seconds. */
async function hold(page: Page, label: string) {
  const button = page.getByRole('button', { name: 'Hold to confirm: ' + label });
  await expect.poll(() => button.isEnabled(), { timeout: 15_000 }).toBe(true);
  await button.focus();
  await page.keyboard.down('Space');
  await page.waitForTimeout(5_300);
  await page.keyboard.up('Space');
}

async function shot(page: Page, name: string) {
  for (const [w, h] of [
    [1280, 800],
    [960, 640],
  ]) {
    await page.setViewportSize({ width: w, height: h });
    await page.waitForTimeout(150);
    // A review longer than the window scrolls inside the dialog: show its verdict.
    await page.evaluate(() => document.querySelector('.review-sim')?.scrollIntoView({ block: 'end' }));
    await page.screenshot({ path: `${SHOTS}/chromium-${name}-${w}x${h}.png`, fullPage: true });
  }
}

describe('swap', () => {
  /**
   * The swap screen against the aggregator (answered here) and a Solana node whose ledger is the
   * real runtime: what the page simulates and sends is executed by the System and Token programs.
   */
  async function openSwap(answer: (svm: LiteSVM) => { base64: string }, o: { nav?: { fromMint: string; toMint: string }; lamports?: bigint; quote?: (q: URLSearchParams) => object } = {}) {
    const { page } = await newPage(app.browser);
    await seedWallets(page, { password: PASSWORD, wallets: [wallet] });
    await installSigner(page);
    const rt = solanaRuntimeHandler();
    rt.svm.airdrop(address(SOL), lamports(o.lamports ?? 2_500_000_000n));
    for (const mint of [WSOL_MINT, MSOL]) {
      const data = mintData(9);
      rt.svm.setAccount({ address: address(mint), data, executable: false, lamports: lamports(1_461_600n), programAddress: address(TOKEN_PROGRAM), space: BigInt(data.length) });
    }
    const rpc = await routeHttp(page, SOLANA_DEVNET_RPC, rt.handler);
    const api = await routeHttp(page, 'https://api.jup.ag', (req) => {
      if (req.url.startsWith('/price/v3')) return { json: { [WSOL_MINT]: { usdPrice: 150 }, [MSOL]: { usdPrice: 180 } } };
      if (req.url.startsWith('/swap/v1/quote')) {
        const q = new URL('http://x' + req.url).searchParams;
        return { json: o.quote?.(q) ?? quoteAnswer(q.get('inputMint')!, q.get('outputMint')!, q.get('amount')!, Number(q.get('slippageBps'))) };
      }
      if (req.url === '/swap/v1/swap' && req.method === 'POST') return { json: { swapTransaction: answer(rt.svm).base64 } };
      return undefined;
    });
    await openUnlocked(page, app.url, PASSWORD);
    await goTo(page, '/swap', o.nav);
    await page.getByRole('heading', { name: 'Swap' }).waitFor();
    return { page, rt, rpc, api };
  }

  /** SOL in, wrapped SOL out: both sides the wrapped-SOL mint, chosen the way the yield screen's links do. */
  const WRAP = { fromMint: WSOL_MINT, toMint: WSOL_MINT };

  async function chooseMsol(page: Page) {
    await page.getByRole('button', { name: 'Select token' }).first().click();
    await page.getByRole('dialog').getByRole('button', { name: /^wSOL/ }).click();
    await page.getByRole('button', { name: 'Select token' }).click();
    await page.getByRole('dialog').getByPlaceholder('Search symbol or mint…').fill('msol');
    await page.getByRole('dialog').getByRole('button', { name: /^mSOL/ }).click();
  }

  async function quoteFor(page: Page, amount: string) {
    await page.getByLabel('Amount', { exact: true }).fill(amount);
    await expect.poll(() => page.getByLabel('Output amount').textContent(), { timeout: 10_000 }).toBe(amount);
  }

  /** The token amount held in a token account of the runtime (bytes 64–71, little-endian). */
  const tokenAmount = (svm: LiteSVM, who: string) => {
    const account = svm.getAccount(address(who));
    return account.exists ? Buffer.from(account.data).readBigUInt64LE(64) : 0n;
  };
  const blocked = (page: Page) => page.getByRole('dialog').locator('[data-review-blocked]').getAttribute('data-review-blocked');

  it('an honest SOL → wrapped-SOL swap is reviewed, simulated, signed and executed: the wrapped SOL rises by exactly the amount', async () => {
    let built: { base64: string; messageHex: string } | null = null;
    const { page, rt, api, rpc } = await openSwap((svm) => (built = wrapSwapTransaction({ owner: SOL, lamports: 250_000_000n, blockhash: svm.latestBlockhash() })), { nav: WRAP });
    const rent0 = BigInt(rt.svm.minimumBalanceForRentExemption(0n));
    await expect.poll(() => page.getByTestId('swap-balance').textContent()).toBe(`Balance: ${fromAtomic(2_500_000_000n - rent0, 9).slice(0, -1)} SOL`);
    await quoteFor(page, '0.25');
    await page.getByText('≈ $37.50').first().waitFor();
    const quotes = api.filter((r) => r.url.startsWith('/swap/v1/quote'));
    expect(new URL('http://x' + quotes.at(-1)!.url).searchParams.toString()).toBe(`inputMint=${WSOL_MINT}&outputMint=${WSOL_MINT}&amount=250000000&slippageBps=50`);
    // Changing the amount and back within 12 seconds reuses the cached quote.
    await quoteFor(page, '0.3');
    await quoteFor(page, '0.25');
    expect(api.filter((r) => r.url.includes('amount=250000000')).length).toBe(1);
    // The MEV switch stays off and cannot be turned on.
    await page.getByText('MEV protection is not supported in this build').waitFor();
    expect(await page.getByRole('button', { name: 'MEV protection: off' }).isDisabled()).toBe(true);
    await page.getByText('Minimum received').waitFor();
    await shot(page, 'swap-quote');

    await page.getByRole('button', { name: 'Continue' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('[#3] System.transfer').waitFor();
    await expect.poll(() => blocked(page), { timeout: 15_000 }).toBe('');
    expect(await dialog.locator('.text-red').count()).toBe(0);
    expect(await dialog.getByText('In', { exact: true }).locator('xpath=following-sibling::dd').textContent()).toBe('0.25 wSOL');
    await dialog.getByText(/^Simulation successful: −0\.25\d* SOL, \+0\.25 wSOL$/).waitFor();
    const swapBody = JSON.parse(api.find((r) => r.url === '/swap/v1/swap')!.body);
    expect(swapBody).toMatchObject({ userPublicKey: SOL, wrapAndUnwrapSol: true, useMevProtect: false });
    await shot(page, 'swap-review');
    const ata = wrappedSolAccount(SOL);
    await hold(page, 'sign + broadcast');
    await page.getByText(/^Swap broadcasted: /).waitFor();
    expect(rt.sent).toHaveLength(1);
    expect(tokenAmount(rt.svm, ata)).toBe(250_000_000n);
    // What was sent is the message reviewed, signed by the owner (the runtime checked the signature).
    const sentBody = rpc.find((r) => r.body.includes('"sendTransaction"'))!;
    const tx = VersionedTransaction.deserialize(Buffer.from(JSON.parse(sentBody.body).params[0], 'base64'));
    expect(Buffer.from(tx.message.serialize()).toString('hex')).toBe(built!.messageHex);
    // The form is cleared for the next swap.
    expect(await page.getByLabel('Amount', { exact: true }).inputValue()).toBe('');
  });

  it.each<[string, { nav?: { fromMint: string; toMint: string }; microLamports?: bigint; lamports?: bigint }, string, RegExp]>([
    ['a quote naming mSOL for a transaction that only wraps SOL', {}, 'mismatch', /Your mSOL would rise by 0, less than the 0\.1 minimum quoted/],
    ['a compute-unit price that makes a 4.2 SOL fee', { nav: WRAP, microLamports: 21_000_000_000n, lamports: 10_000_000_000n }, 'fee', /priority fee of 4\.2 SOL is above the 0\.01 SOL cap of the medium level/],
  ])('%s is refused: the red field is shown and nothing is sent', async (_name, o, name, reason) => {
    const { page, rt } = await openSwap((svm) => wrapSwapTransaction({ owner: SOL, lamports: 100_000_000n, blockhash: svm.latestBlockhash(), microLamports: o.microLamports }), o);
    if (!o.nav) await chooseMsol(page);
    await quoteFor(page, '0.1');
    await page.getByRole('button', { name: 'Continue' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText(reason).waitFor({ timeout: 15_000 });
    expect(await blocked(page)).toBe('simulation failed');
    expect(await dialog.getByRole('button', { name: 'Hold to confirm: sign + broadcast' }).isDisabled()).toBe(true);
    if (name === 'fee') {
      const fee = dialog.getByText('Fee', { exact: true }).locator('xpath=following-sibling::dd');
      expect(await fee.textContent()).toBe('4.200005 SOL (priority 4.2 SOL) — above the medium cap of 0.01 SOL');
      expect(await fee.getAttribute('class')).toContain('text-red');
    } else {
      expect(await dialog.locator('.review-change.text-red').first().textContent()).toBe('mSOL 0 → 0 (+0 mSOL)');
    }
    await shot(page, `swap-refused-${name}`);
    expect(rt.sent).toEqual([]);
  });

  it('a transaction paid by another key never reaches the review', async () => {
    const other = Keypair.fromSeed(new Uint8Array(32).fill(3)).publicKey.toBase58();
    const { page, rt } = await openSwap((svm) => wrapSwapTransaction({ owner: SOL, payer: other, lamports: 1_000_000n, blockhash: svm.latestBlockhash() }), { nav: WRAP });
    await quoteFor(page, '0.001');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page
      .getByText(`Jupiter response feePayer (${other}) does not match your selected account (${SOL}). Refusing to sign.`)
      .first()
      .waitFor();
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(rt.sent).toEqual([]);
  });

  it('an instruction of a foreign program is a red field and the hold stays disabled', async () => {
    const foreign = new TransactionInstruction({ programId: Keypair.fromSeed(new Uint8Array(32).fill(7)).publicKey, keys: [], data: Buffer.from([9]) });
    const { page, rt } = await openSwap((svm) => wrapSwapTransaction({ owner: SOL, lamports: 1_000_000n, blockhash: svm.latestBlockhash(), extra: [foreign] }), { nav: WRAP });
    await quoteFor(page, '0.001');
    await page.getByRole('button', { name: 'Continue' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('unknown program — 1-byte data').waitFor();
    await dialog.getByText(/Instruction #5 is refused: program .* is not part of a swap/).waitFor();
    await expect.poll(() => blocked(page)).not.toBe('awaiting review');
    expect(await dialog.getByRole('button', { name: 'Hold to confirm: sign + broadcast' }).isDisabled()).toBe(true);
    expect(rt.sent).toEqual([]);
  });
});

describe('yield', () => {
  const POOL = AMM_POOL;
  const ISSUER = AMM_ISSUER;

  async function openYield() {
    const { page } = await newPage(app.browser);
    await seedWallets(page, { password: PASSWORD, wallets: [wallet] });
    const submitted: any[] = [];
    const lines = [{ account: 'rvYAfWj5gh67oV6fW32ZzP3Aw4Eubs59B', currency: 'USD', balance: '0', limit: '1000' }];
    await routeXrpl(page, (q) => {
      switch (q.command) {
        case 'server_info':
          return { result: { info: { build_version: '2.3.0', network_id: 1, load_factor: 1, validated_ledger: { base_fee_xrp: 0.00001, reserve_base_xrp: 1, reserve_inc_xrp: 0.2, seq: 10 } } } };
        case 'ledger':
          return { result: { ledger_index: 10, validated: true } };
        case 'account_info':
          return { result: { account_data: { Account: XRPL, Balance: '50000000', Sequence: 7, OwnerCount: 1 } } };
        case 'account_lines':
          return { result: { account: XRPL, lines } };
        case 'amm_info':
          return ammInfoAnswer(q);
        case 'submit':
          submitted.push(decode(q.tx_blob));
          return { result: { engine_result: 'tesSUCCESS', engine_result_message: '', tx_json: { hash: 'C0FFEE'.padEnd(64, '0') } } };
        default:
          return { result: {} };
      }
    });
    // The liquid-staking sources: Marinade answers, the others fail.
    await routeHttp(page, 'https://api.marinade.finance', () => ({ json: { value: 0.0712 } }));
    // The TX node answers: the account holds no delegation (a read that failed would say so instead).
    const tx = txNodeHandler(emptyChain());
    await routeHttp(page, TX_TESTNET_RPC, tx.handler);
    await routeHttp(page, TX_TESTNET_RPC.replace(':26657', ':1317'), tx.handler);
    await openUnlocked(page, app.url, PASSWORD);
    await goTo(page, '/yield');
    await page.getByRole('heading', { name: 'Yield', exact: true }).waitFor();
    return { page, submitted };
  }

  it('Solana tab: live APY where a pool answers, the rest marked illustrative; Mint opens the swap with both tokens', async () => {
    const { page } = await openYield();
    const row = (s: string) => page.locator(`tr[data-symbol="${s}"]`);
    await expect.poll(() => row('mSOL').locator('td').nth(2).textContent()).toBe('+7.12%');
    expect(await row('JitoSOL').locator('td').nth(2).textContent()).toBe('+7.20% †');
    await page.getByText('† Illustrative figures — not live data').waitFor();
    await shot(page, 'yield-solana');
    await page.getByRole('tab', { name: 'TX' }).click();
    await page.getByText('Pending base rewards').waitFor();
    await shot(page, 'yield-tx');
    await page.getByRole('tab', { name: 'Solana' }).click();
    await row('JitoSOL').getByRole('button', { name: 'Mint' }).click();
    await page.getByRole('heading', { name: 'Swap' }).waitFor();
    await page.getByRole('button', { name: 'wSOL · Wrapped SOL' }).waitFor();
    await page.getByRole('button', { name: 'JitoSOL · Jito Staked SOL' }).waitFor();
  });

  it('XRPL tab: an AMM deposit, a withdrawal and a trust line, each submitted as reviewed', async () => {
    const { page, submitted } = await openYield();
    await page.getByRole('tab', { name: 'XRPL' }).click();
    await page.getByText('Fee: 0.500%').waitFor();
    await page.getByText('Impermanent Loss Simulator').waitFor();
    expect(await page.getByTestId('il-held').textContent()).toContain('$1,250');
    await shot(page, 'yield-xrpl');

    // Two-asset deposit.
    await page.getByRole('button', { name: 'Provide Liquidity' }).click();
    let dialog = page.getByRole('dialog');
    await dialog.getByLabel('XRP', { exact: true }).fill('12.5');
    await dialog.getByLabel('USD', { exact: true }).fill('6.25');
    await shot(page, 'yield-amm-modal');
    await dialog.getByRole('button', { name: 'continue' }).click();
    await page.getByText('XRPL AMMDeposit XRP / USD (two-asset)').waitFor();
    await hold(page, 'sign + broadcast');
    await page.getByText('broadcast — C0FFEE000000…', { exact: true }).waitFor();
    expect(submitted[0]).toMatchObject({
      TransactionType: 'AMMDeposit',
      Account: XRPL,
      Asset: { currency: 'XRP' },
      Asset2: { currency: 'USD', issuer: ISSUER },
      Amount: '12500000',
      Amount2: { currency: 'USD', issuer: ISSUER, value: '6.25' },
      Flags: 1048576,
      Sequence: 7,
    });

    // Withdrawal by burning LP tokens.
    await page.getByRole('button', { name: 'Provide Liquidity' }).click();
    dialog = page.getByRole('dialog');
    await dialog.getByRole('tab', { name: 'Withdraw' }).click();
    await dialog.getByRole('button', { name: 'continue' }).click();
    await dialog.getByText('LP tokens in required').waitFor();
    await dialog.getByLabel('LP tokens to burn').fill('100');
    await dialog.getByRole('button', { name: 'continue' }).click();
    await page.getByText('XRPL AMMWithdraw XRP / USD (redeem LP for both assets)').waitFor();
    await hold(page, 'sign + broadcast');
    await expect.poll(() => submitted.length).toBe(2);
    expect(submitted[1]).toMatchObject({
      TransactionType: 'AMMWithdraw',
      Flags: 65536,
      LPTokenIn: { currency: '03930D02208264E2E40EC1B0C09E4DB96EE197B1', issuer: POOL, value: '100' },
    });
    expect(submitted[1].Amount).toBeUndefined();

    // A trust line with the default limit.
    await page.getByRole('button', { name: 'Add Trustline', exact: true }).click();
    dialog = page.getByRole('dialog');
    await dialog.getByPlaceholder('rN7n7otQDd6FczFgLdlqtyMVrn3Rqx...').fill(ISSUER);
    await dialog.getByPlaceholder('USD or 40-char hex').fill('EUR');
    await dialog.getByRole('textbox').nth(2).fill('');
    await hold(page, 'Add Trustline');
    await page.getByText('XRPL TrustSet EUR').waitFor();
    await hold(page, 'sign + broadcast');
    await expect.poll(() => submitted.length).toBe(3);
    expect(submitted[2]).toMatchObject({ TransactionType: 'TrustSet', Account: XRPL, LimitAmount: { currency: 'EUR', issuer: ISSUER, value: '1000000000' } });

    // Removing a line always sends limit 0.
    await page.locator('[data-trustline]').getByRole('button', { name: 'Remove' }).click();
    await hold(page, 'Remove');
    await page.getByText('XRPL TrustSet remove USD').waitFor();
    await hold(page, 'sign + broadcast');
    await expect.poll(() => submitted.length).toBe(4);
    expect(submitted[3].LimitAmount).toEqual({ currency: 'USD', issuer: 'rvYAfWj5gh67oV6fW32ZzP3Aw4Eubs59B', value: '0' });
  });
});

describe('duress', () => {
  it('a duress session asks nothing about the real wallets, and a builder refusal shows like any error', async () => {
    const { page } = await newPage(app.browser);
    await seedWallets(page, {
      password: PASSWORD,
      wallets: [wallet],
      state: {
        vault: { initialized: true, hasDuressPassword: true, antiPhishing: { format: 'curated', value: 'harbor' }, unlocked: false, lockAt: null, duressActive: false },
      },
    });
    const wsLog = await routeXrpl(page, (q) =>
      q.command === 'amm_info' && q.asset2?.currency === 'USD'
        ? { result: { amm: { account: 'rHsMGQEkVNJmpGWs8XUBoTBiAAbwxZN5v3', amount: '1000000', amount2: { currency: 'USD', issuer: q.asset2.issuer, value: '5' }, trading_fee: 500 } } }
        : { result: {} },
    );
    const httpLog: string[] = [];
    await page.route(/^https:/, async (route) => {
      httpLog.push(route.request().url() + ' ' + (route.request().postData() ?? ''));
      await route.fulfill({ status: 503, body: '{}', headers: { 'access-control-allow-origin': '*' } });
    });
    await openUnlocked(page, app.url, 'the-duress-password');
    expect(await page.evaluate(() => (window as any).__varnholmStore.getState().vault.duressActive)).toBe(true);
    await goTo(page, '/yield');
    await page.getByRole('tab', { name: 'XRPL' }).click();
    await page.getByText('No trustlines found.').waitFor();
    await page.getByRole('button', { name: 'Provide Liquidity' }).first().click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('XRP', { exact: true }).fill('1');
    await dialog.getByLabel('USD', { exact: true }).fill('1');
    await dialog.getByRole('button', { name: 'continue' }).click();
    await dialog.getByText('temporarily unavailable — please try again').waitFor();
    await dialog.getByRole('button', { name: 'cancel' }).click();
    await goTo(page, '/swap');
    await page.getByRole('button', { name: 'Select token' }).first().click();
    await page.getByRole('dialog').getByRole('button', { name: /^wSOL/ }).click();
    await page.getByRole('button', { name: 'Select token' }).click();
    await page.getByRole('dialog').getByRole('button', { name: /^USDC/ }).click();
    await page.getByLabel('Amount', { exact: true }).fill('0.5');
    await page.getByText('Quote failed: 503').waitFor();
    const seen = JSON.stringify(wsLog) + httpLog.join('\n');
    for (const a of wallet.accounts) expect(seen).not.toContain(a.address);
    expect(httpLog.some((u) => u.includes('/swap/v1/quote'))).toBe(true);
  });
});
