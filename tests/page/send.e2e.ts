// Send, receive and NFT transfer in Chromium against the in-page mock backend, each chain's
// service answered on its real origin under the app's content-security policy.
import { mkdirSync } from 'node:fs';
import { beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { decode } from 'ripple-binary-codec';
import { verifySignature } from 'xrpl';
import { fromBase64, fromBech32, toBech32 } from '@cosmjs/encoding';
import { MsgSend } from 'cosmjs-types/cosmos/bank/v1beta1/tx';
import { TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx';
import { SystemInstruction, Transaction } from '@solana/web3.js';
import { ARTEFACTS, holdToConfirm, newPage, readShownQr, signedOrFailed, useBrowser } from './harness';
import { appCsp, installSigner, openUnlocked, routeHttp, routeXrpl, seededWallet, seedWallets, SOLANA_DEVNET_RPC, TX_TESTNET_RPC } from './chains';
import { emptyChain, txNodeHandler } from '../fixtures/chains/tx';
import { HANG, ctx, solanaHandler } from '../fixtures/chains/solana';

const SHOTS = ARTEFACTS;
const PASSWORD = 'send-flows-password';
const WALLET = seededWallet();
const acct = (chain: string) => WALLET.accounts.find((a) => a.chain === chain)!;
const XRPL_DEST = 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe';
const TX_DEST = 'core1qurswpc8qurswpc8qurswpc8qurswpc8qalp86';
const SOL_DEST = '9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM';
const BLOCKHASH = 'EETubP5AKHgjPAhzPAFcb8BAY1hMH639CWCFTqi3hq1k';
const NFT_ID = '000800006203F49C21D5D6E022CB16DE3538F248662FC73C0000000100000001';

const app = useBrowser(undefined, { 'content-security-policy': appCsp() });
beforeAll(() => {
  mkdirSync(SHOTS, { recursive: true });
});

/** The three chain services, answered on their real origins. */
async function chains(context: BrowserContext, options: { solanaSimDelayMs?: number; solanaHang?: string; solanaSendDelayMs?: number } = {}) {
  const xrplSubmits: any[] = [];
  const xrplLog = await routeXrpl(context, (r) => {
    switch (r.command) {
      case 'server_info':
        return { result: { info: { build_version: '2.3.0', load_factor: 1, validated_ledger: { base_fee_xrp: 0.00001, reserve_base_xrp: 10, reserve_inc_xrp: 2, seq: 10 } } } };
      case 'ledger':
        return { result: { ledger_index: 10, validated: true } };
      case 'account_info':
        return { result: { account_data: { Account: r.account, Balance: '50000000', Sequence: 3, OwnerCount: 0 } } };
      case 'account_nfts':
        return {
          result: {
            account_nfts: [
              { NFTokenID: NFT_ID, URI: Buffer.from('Harbor Lights #1').toString('hex').toUpperCase() },
              { NFTokenID: NFT_ID.slice(0, -1) + '2' },
            ],
          },
        };
      case 'submit':
        xrplSubmits.push({ ...decode(r.tx_blob), blobVerifies: verifySignature(r.tx_blob) });
        return { result: { engine_result: 'tesSUCCESS', engine_result_message: '', tx_json: { hash: 'AB'.repeat(32) } } };
      default:
        return undefined;
    }
  });
  const data = emptyChain();
  const testAddr = toBech32('testcore', fromBech32(acct('tx').address).data);
  data.accounts[testAddr] = { accountNumber: 5, sequence: 2 };
  data.balances[testAddr] = [{ denom: 'utestcore', amount: '9000000' }];
  const tx = txNodeHandler(data);
  await routeHttp(context, TX_TESTNET_RPC, tx.handler);
  const solanaSent: string[] = [];
  await routeHttp(
    context,
    SOLANA_DEVNET_RPC,
    solanaHandler(() => {
      const methods: Record<string, (p: any) => unknown> = {
        getLatestBlockhash: () => ctx({ blockhash: BLOCKHASH, lastValidBlockHeight: 1000 }),
        simulateTransaction: () => ctx({ err: null, logs: ['Program 11111111111111111111111111111111 success'], accounts: null }),
        sendTransaction: (p: any[]) => {
          solanaSent.push(p[0]);
          return '5'.repeat(64);
        },
      };
      if (options.solanaHang) methods[options.solanaHang] = () => HANG;
      return methods;
    }),
  );
  if (options.solanaSendDelayMs) {
    // The broadcast's answer held back, so the dialog is seen waiting for it.
    await context.route(SOLANA_DEVNET_RPC + '/', async (route) => {
      const body = route.request().postData() ?? '';
      if (route.request().method() === 'POST' && body.includes('"sendTransaction"')) await new Promise((r) => setTimeout(r, options.solanaSendDelayMs));
      await route.fallback();
    });
  }
  if (options.solanaSimDelayMs) {
    // The same answers, held back on the simulation so the dialog is seen waiting for it.
    await context.route(SOLANA_DEVNET_RPC + '/', async (route) => {
      const body = route.request().postData() ?? '';
      if (route.request().method() === 'POST' && body.includes('"simulateTransaction"')) {
        await new Promise((r) => setTimeout(r, options.solanaSimDelayMs));
      }
      await route.fallback();
    });
  }
  return { xrplLog, xrplSubmits, txBroadcasts: tx.broadcasts, solanaSent };
}

async function open(options: { width?: number; height?: number; solanaSimDelayMs?: number; solanaHang?: string; solanaSendDelayMs?: number } = {}) {
  const { page, context } = await newPage(app.browser);
  await page.setViewportSize({ width: options.width ?? 1280, height: options.height ?? 800 });
  const services = await chains(context, options);
  await seedWallets(page, { password: PASSWORD, wallets: [WALLET] });
  await installSigner(page);
  await openUnlocked(page, app.url, PASSWORD);
  return { page, context, ...services };
}

const holdButton = (page: Page, label: string) => page.getByRole('button', { name: 'Hold to confirm: ' + label });

const hold = (page: Page, label: string) => holdToConfirm(page, label);

async function goSend(page: Page) {
  await page.getByRole('link', { name: /Send/ }).click();
  await page.getByRole('heading', { name: 'Send' }).waitFor();
}

const field = (page: Page, label: RegExp | string) => page.getByLabel(label);

/** Waits for the success text; a failure shown by the review dialog fails the test with its text. */
const signed = (page: Page, text: string | RegExp) => signedOrFailed(page, page.getByText(text));

describe('send through review and sign', () => {
  it('XRPL: only the XRPL extras reach the builder; the hold signs; the ledger gets the exact drops', async () => {
    const { page, context, xrplSubmits } = await open();
    await goSend(page);
    await page.getByRole('button', { name: 'TX', exact: true }).click();
    await field(page, 'Memo (optional)').fill('for TX only');
    await page.getByRole('button', { name: 'XRPL', exact: true }).click();
    await page.getByPlaceholder('r…').fill(XRPL_DEST);
    await page.getByPlaceholder('0.0').fill('1.25');
    await field(page, 'Destination Tag (optional)').fill('7');
    await page.getByText('⚠ First-time recipient on this chain').waitFor();
    await page.screenshot({ path: `${SHOTS}/send-xrpl-1280x800.png` });
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('dialog', { name: 'Review & sign' }).waitFor();
    await page.getByText('XRPL transaction').waitFor();
    await page.getByText('1.25 XRP').first().waitFor();
    await page.screenshot({ path: `${SHOTS}/review-xrpl-1280x800.png` });
    await hold(page, 'sign + broadcast');
    await signed(page, 'Sent — ABABABABABAB…');
    expect(xrplSubmits).toHaveLength(1);
    expect(xrplSubmits[0]).toMatchObject({
      TransactionType: 'Payment',
      Account: acct('xrpl').address,
      Destination: XRPL_DEST,
      Amount: '1250000',
      DestinationTag: 7,
      blobVerifies: true,
    });
    expect(xrplSubmits[0].Memos).toBeUndefined();
    // The form is cleared and the recipient is no longer new.
    expect(await page.getByPlaceholder('r…').inputValue()).toBe('');
    await page.getByPlaceholder('r…').fill(XRPL_DEST);
    await page.getByPlaceholder('0.0').fill('10');
    await page.getByText('⚠ Amount is unusually large (≥ 10× typical)').waitFor();
    expect(await page.getByText('⚠ First-time recipient on this chain').count()).toBe(0);
    await context.close();
  });

  it('TX: the memo and exact micro-units reach the node in the broadcast body', async () => {
    const { page, context, txBroadcasts } = await open();
    await goSend(page);
    await page.getByRole('button', { name: 'XRPL', exact: true }).click();
    await field(page, 'Destination Tag (optional)').fill('99');
    await page.getByRole('button', { name: 'TX', exact: true }).click();
    await page.getByPlaceholder('core1…').fill(TX_DEST);
    await page.getByPlaceholder('0.0').fill('0.100001');
    await field(page, 'Memo (optional)').fill('rent');
    await page.setViewportSize({ width: 960, height: 640 });
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText('TX (Coreum) transaction').waitFor();
    await page.getByText('Simulation', { exact: true }).waitFor();
    await page.screenshot({ path: `${SHOTS}/review-tx-960x640.png` });
    await hold(page, 'sign + broadcast');
    await signed(page, /^Sent — /);
    expect(txBroadcasts).toHaveLength(1);
    const body = TxBody.decode(TxRaw.decode(txBroadcasts[0]).bodyBytes);
    expect(body.memo).toBe('rent');
    const msg = MsgSend.decode(body.messages[0].value);
    expect(msg.amount).toEqual([{ denom: 'utestcore', amount: '100001' }]);
    expect(msg.toAddress).toBe(toBech32('testcore', fromBech32(TX_DEST).data));
    await context.close();
  });

  it('Solana: the hold waits for the simulation; the sent transfer carries the exact lamports', async () => {
    const { page, context, solanaSent } = await open({ solanaSimDelayMs: 2500 });
    await goSend(page);
    await page.getByRole('button', { name: 'SOLANA', exact: true }).click();
    await page.getByPlaceholder('Base58…').fill(SOL_DEST);
    await page.getByPlaceholder('0.0').fill('0.000000007');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText('Solana transaction').waitFor();
    expect(await holdButton(page, 'sign + broadcast').isDisabled()).toBe(true);
    await page.getByText('Simulation successful').waitFor({ timeout: 10_000 });
    await hold(page, 'sign + broadcast');
    await signed(page, 'Sent — 555555555555…');
    expect(solanaSent).toHaveLength(1);
    const tx = Transaction.from(Buffer.from(solanaSent[0], 'base64'));
    expect(tx.verifySignatures()).toBe(true);
    const transfer = SystemInstruction.decodeTransfer(tx.instructions[0]);
    expect([transfer.fromPubkey.toBase58(), transfer.toPubkey.toBase58(), transfer.lamports]).toEqual([acct('solana').address, SOL_DEST, 7n]);
    await context.close();
  });

  it('Solana with a node that takes the request and never answers: Building… ends at 8 s with the failure in plain words, and Continue tries again', async () => {
    const { page, context, solanaSent } = await open({ solanaHang: 'getLatestBlockhash' });
    await goSend(page);
    await page.getByRole('button', { name: 'SOLANA', exact: true }).click();
    await page.getByPlaceholder('Base58…').fill(SOL_DEST);
    await page.getByPlaceholder('0.0').fill('0.5');
    const started = Date.now();
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('button', { name: 'Building…' }).waitFor();
    const alert = page.locator('.form-panel .error-box');
    await alert.waitFor({ timeout: 15_000 });
    expect(Date.now() - started).toBeGreaterThanOrEqual(7_500);
    expect(await alert.textContent()).toBe('Solana node did not answer in 8 s — check Settings → Network');
    expect(await alert.getByRole('link', { name: 'Settings → Network' }).getAttribute('href')).toBe('/settings/network');
    expect(await page.getByRole('button', { name: 'Continue' }).isEnabled()).toBe(true);
    await page.screenshot({ path: `${SHOTS}/send-solana-timeout-1280x800.png` });
    expect(solanaSent).toEqual([]);
    await context.close();
  });

  it('while the broadcast is out the dialog cannot be closed and says what it waits for; the answer closes it', async () => {
    const { page, context, solanaSent } = await open({ solanaSendDelayMs: 4_000 });
    await goSend(page);
    await page.getByRole('button', { name: 'SOLANA', exact: true }).click();
    await page.getByPlaceholder('Base58…').fill(SOL_DEST);
    await page.getByPlaceholder('0.0').fill('0.000000007');
    await page.getByRole('button', { name: 'Continue' }).click();
    const dialog = page.getByRole('dialog', { name: 'Review & sign' });
    await dialog.getByText('Simulation successful').waitFor({ timeout: 10_000 });
    await hold(page, 'sign + broadcast');
    const waiting = dialog.locator('.review-waiting');
    await waiting.waitFor();
    expect(await waiting.textContent()).toBe('Signing and broadcasting — waiting for the Solana node to answer. This dialog closes when it does.');
    expect(await dialog.getByRole('button', { name: 'Close' }).count()).toBe(0);
    expect(await dialog.getByRole('button', { name: 'Cancel' }).isDisabled()).toBe(true);
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    expect(await dialog.count()).toBe(1);
    await page.screenshot({ path: `${SHOTS}/review-waiting-1280x800.png` });
    await signed(page, 'Sent — 555555555555…');
    await expect.poll(() => dialog.count()).toBe(0);
    expect(solanaSent).toHaveLength(1);
    await context.close();
  });

  it('a red field blocks Continue: amount form, decimals, tag range, address checksum', async () => {
    const { page, context } = await open({ width: 960, height: 640 });
    await goSend(page);
    const cont = page.getByRole('button', { name: 'Continue' });
    await page.getByPlaceholder('r…').fill(XRPL_DEST.slice(0, -1) + 'f');
    await page.getByText('Invalid address format').waitFor();
    await page.getByPlaceholder('r…').fill(XRPL_DEST);
    const cases: [string, string, string][] = [
      ['1e3', '', 'Amount must be a plain decimal number'],
      ['0x10', '', 'Amount must be a plain decimal number'],
      ['0', '', 'Amount must be greater than 0'],
      ['1.0000001', '', 'At most 6 decimals on XRPL'],
      ['1', '4294967296', 'Destination tag must be a whole number from 0 to 4294967295'],
    ];
    for (const [amount, tag, text] of cases) {
      await page.getByPlaceholder('0.0').fill(amount);
      await field(page, 'Destination Tag (optional)').fill(tag);
      await page.getByText(text).waitFor();
      expect(await cont.isDisabled(), amount + ' ' + tag).toBe(true);
    }
    await field(page, 'Destination Tag (optional)').fill('4294967295');
    await expect.poll(() => cont.isEnabled()).toBe(true);
    await page.getByPlaceholder('0.0').fill('1e3');
    await page.screenshot({ path: `${SHOTS}/send-errors-960x640.png` });
    await context.close();
  });
});

describe('duress session', () => {
  it('a decoy send asks no chain service, stores no history, and still remembers the recipient for the session', async () => {
    const { page, context } = await newPage(app.browser);
    await page.setViewportSize({ width: 1280, height: 800 });
    const requests: string[] = [];
    const log = await routeXrpl(context, (r) => {
      requests.push(JSON.stringify(r));
      return { result: {} };
    });
    await seedWallets(page, {
      password: PASSWORD,
      wallets: [WALLET],
      state: {
        vault: {
          initialized: true,
          hasDuressPassword: true,
          antiPhishing: { format: 'curated', value: 'harbor' },
          unlocked: false,
          lockAt: null,
          duressActive: false,
        },
      },
    });
    await openUnlocked(page, app.url, 'the-duress-password');
    await goSend(page);
    await page.getByPlaceholder('r…').fill(XRPL_DEST);
    await page.getByPlaceholder('0.0').fill('3');
    await page.getByText('⚠ First-time recipient on this chain').waitFor();
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText('XRPL transaction').waitFor();
    await hold(page, 'sign + broadcast');
    await signed(page, /^Sent — /);
    await page.getByPlaceholder('r…').fill(XRPL_DEST);
    await page.getByPlaceholder('0.0').fill('1');
    await page.getByText('Amount', { exact: true }).waitFor();
    expect(await page.getByText('⚠ First-time recipient on this chain').count()).toBe(0);
    expect(log).toEqual([]);
    const stored = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('varnholm-send-history-')));
    expect(stored).toEqual([]);
    const all = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    for (const a of WALLET.accounts) expect(requests.join('\n')).not.toContain(a.address);
    expect(all).not.toContain('wallet-duress-mock');
    await context.close();
  });
});

describe('receive and NFTs', () => {
  it('receive shows the testnet form of the TX address, draws it, and copies it through the clipboard command', async () => {
    const { page, context } = await open();
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.getByRole('link', { name: /Receive/ }).click();
    await page.getByRole('heading', { name: 'Receive' }).waitFor();
    await page.screenshot({ path: `${SHOTS}/receive-xrpl-1280x800.png` });
    await page.getByRole('button', { name: 'TX', exact: true }).click();
    const testAddress = toBech32('testcore', fromBech32(acct('tx').address).data);
    await page.getByText(testAddress, { exact: true }).waitFor();
    expect(await readShownQr(page, page.locator('.qr-frame'))).toBe(testAddress);
    await page.getByText('Memo optional. Native asset is TX (denom utestcore on testnet).').waitFor();
    await page.getByRole('button', { name: 'Copy Address' }).click();
    await page.getByText('Copied — clears in 30s').waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(testAddress);
    await page.setViewportSize({ width: 960, height: 640 });
    await page.screenshot({ path: `${SHOTS}/receive-tx-960x640.png` });
    await context.close();
  });

  it('NFT transfer: card, recipient check, hold, review, and the offer the ledger receives', async () => {
    const { page, context, xrplSubmits } = await open();
    await page.getByRole('link', { name: /NFTs/ }).click();
    await page.getByText('Harbor Lights #1').waitFor();
    await page.screenshot({ path: `${SHOTS}/nfts-1280x800.png` });
    await page.getByPlaceholder('Search by name or collection…').fill('harbor');
    expect(await page.locator('.nft-card').count()).toBe(1);
    await page.locator('.nft-card').getByRole('button', { name: 'Transfer' }).click();
    await page.getByRole('dialog', { name: 'Transfer Harbor Lights #1' }).waitFor();
    expect(await holdButton(page, 'transfer NFT').isDisabled()).toBe(true);
    await page.getByPlaceholder('r…').fill(XRPL_DEST);
    await page.screenshot({ path: `${SHOTS}/nft-transfer-1280x800.png` });
    await hold(page, 'transfer NFT');
    await page.getByRole('dialog', { name: 'Review & sign' }).waitFor();
    await page.getByText('XRPL NFTokenCreateOffer').waitFor();
    await hold(page, 'sign + broadcast');
    await signed(page, 'NFT transfer broadcast — ABABABABABAB…');
    expect(xrplSubmits.at(-1)).toMatchObject({
      TransactionType: 'NFTokenCreateOffer',
      NFTokenID: NFT_ID,
      Destination: XRPL_DEST,
      Amount: '0',
      Flags: 1,
      blobVerifies: true,
    });
    await page.setViewportSize({ width: 960, height: 640 });
    await page.screenshot({ path: `${SHOTS}/nfts-960x640.png` });
    await context.close();
  });
});
