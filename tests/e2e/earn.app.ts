// The swap and yield screens in the real window, signed by the real core: the aggregator's answer
// is a SOL → wrapped-SOL wrap built here, executed by the Solana runtime (litesvm) behind a loopback
// endpoint. An honest SOL → wrapped-SOL quote is signed and executed; a quote naming another
// output mint, a compute-unit price making a 4.2 SOL fee and a tip to a stranger are each refused
// before signing, the runtime receiving nothing; an AMM deposit is checked with the ledger
// library's own signature verifier.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Keypair } from '@solana/web3.js';
import { address, lamports } from '@solana/kit';
import { decode, verifySignature } from 'xrpl';
import { Driver, makeHome, waitFor } from './lib.mjs';
import { goTo, loopbackRows, openWalletSession } from './wallet_session.mjs';
import { installRelay, startPump } from './chain_relay.mjs';
import { byButton, click, find, holdPress, isEnabled, screenshot, setWindowSize, type, waitEl, waitText } from './ui.mjs';
import { solanaRuntime, type SolanaRuntime } from '../fixtures/chains/litesvm';
import { WSOL_MINT, quoteAnswer, wrapSwapTransaction, wrappedSolAccount } from '../fixtures/chains/swap';
import { WebSocketServer } from 'ws';
import type { AddressInfo } from 'node:net';
import { xrplWsReply, type WsHandler } from '../fixtures/chains/http';
import { AMM_ISSUER, AMM_POOL, ammInfoAnswer } from '../fixtures/chains/xrpl';

/** A loopback XRP Ledger WebSocket server answering from a handler. */
async function wsFixture(handler: WsHandler) {
  const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise<void>((resolve) => wss.once('listening', () => resolve()));
  wss.on('connection', (socket) => {
    socket.on('message', (data) => {
      const reply = xrplWsReply(handler, JSON.parse(String(data)));
      if (reply === null) socket.terminate();
      else socket.send(reply);
    });
  });
  return {
    url: `ws://127.0.0.1:${(wss.address() as AddressInfo).port}`,
    close: () => new Promise<void>((resolve) => wss.close(() => resolve())),
  };
}

const MNEMONIC = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const PASSWORD = 'earn-window-password';
const STRANGER = Keypair.fromSeed(new Uint8Array(32).fill(77)).publicKey.toBase58();
const POOL = AMM_POOL;
const ISSUER = AMM_ISSUER;

const home = makeHome('earn');
let driver: any;
let rt: SolanaRuntime;
let xrpl: Awaited<ReturnType<typeof wsFixture>>;
let pump: { seen: any[]; stop: () => Promise<void> };
let solAddress: string;
let xrplAddress: string;
let xrplKey: string;
const blobs: string[] = [];
/** What the aggregator's swap answer adds to the honest wrap. */
let variant: { stranger?: boolean; microLamports?: bigint } = {};
const MSOL = 'mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So';

beforeAll(async () => {
  rt = await solanaRuntime();
  xrpl = await wsFixture((q) => {
    switch (q.command) {
      case 'server_info':
        return { result: { info: { build_version: '2.3.0', load_factor: 1, validated_ledger: { base_fee_xrp: 0.00001, reserve_base_xrp: 1, reserve_inc_xrp: 0.2, seq: 10 } } } };
      case 'ledger':
        return { result: { ledger_index: 10, validated: true } };
      case 'account_info':
        return { result: { account_data: { Account: xrplAddress, Balance: '50000000', Sequence: 4, OwnerCount: 0 } } };
      case 'account_lines':
        return { result: { account: xrplAddress, lines: [] } };
      case 'amm_info':
        return ammInfoAnswer(q);
      case 'submit':
        blobs.push(q.tx_blob);
        return { result: { engine_result: 'tesSUCCESS', engine_result_message: '', tx_json: { hash: 'BEEF'.padEnd(64, '0') } } };
      default:
        return { result: {} };
    }
  });
  driver = await Driver.start(home);
  const { accounts } = await openWalletSession(driver, {
    password: PASSWORD,
    mnemonic: MNEMONIC,
    rows: loopbackRows({ solana: rt.url, xrpl: xrpl.url }),
  });
  solAddress = accounts.find((a: any) => a.chain === 'solana').address;
  const x = accounts.find((a: any) => a.chain === 'xrpl');
  xrplAddress = x.address;
  xrplKey = x.public_key_hex.toUpperCase();
  rt.fund(solAddress, 3_000_000_000n);
  // The wrapped-SOL mint exists on every cluster; the bare runtime starts without it.
  const mint = new Uint8Array(82);
  mint[44] = 9; // decimals
  mint[45] = 1; // initialised
  rt.svm.setAccount({
    address: address('So11111111111111111111111111111111111111112'),
    data: mint,
    executable: false,
    lamports: lamports(1_461_600n),
    programAddress: address('TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA'),
    space: 82n,
  });
  // The loopback endpoints are reached directly; the aggregator (a fixed outside origin) through the relay.
  await installRelay(driver, { passLoopback: true });
  pump = startPump(driver, (r: any) => {
    const u = new URL(r.url);
    if (u.origin !== 'https://api.jup.ag') return undefined;
    if (u.pathname === '/swap/v1/quote') {
      const q = u.searchParams;
      return { status: 200, body: JSON.stringify(quoteAnswer(q.get('inputMint')!, q.get('outputMint')!, q.get('amount')!, Number(q.get('slippageBps')))) };
    }
    if (u.pathname === '/swap/v1/swap') {
      const body = JSON.parse(r.body);
      const built = wrapSwapTransaction({
        owner: body.userPublicKey,
        lamports: BigInt(body.quoteResponse.inAmount),
        blockhash: rt.svm.latestBlockhash(),
        stranger: variant.stranger ? STRANGER : undefined,
        microLamports: variant.microLamports,
      });
      return { status: 200, body: JSON.stringify({ swapTransaction: built.base64 }) };
    }
    return undefined;
  });
  await setWindowSize(driver, 1280, 800);
});

afterAll(async () => {
  await pump?.stop();
  await driver?.stop();
  await rt?.close();
  await xrpl?.close();
  home.cleanup();
});

/** The token amount held in an SPL token account (bytes 64–71, little-endian). */
function tokenAmount(who: string): bigint {
  const account = rt.svm.getAccount(address(who));
  if (!account) return 0n;
  return Buffer.from(account.data).readBigUInt64LE(64);
}

/** Holds the review's sign button (scrolled into the dialog's view first: a long review scrolls). */
async function holdSign() {
  await driver.exec(`document.querySelector('[aria-label="Hold to confirm: sign + broadcast"]').scrollIntoView({ block: 'center' }); return true;`);
  await holdPress(driver, `//button[@aria-label='Hold to confirm: sign + broadcast']`);
}

/** Opens the swap screen afresh with both tokens chosen, the way the yield screen's links do. */
async function openSwap(fromMint: string, toMint: string) {
  await goTo(driver, '/dashboard');
  await driver.exec(
    `history.pushState({ usr: arguments[0], key: 'e2e', idx: 1 }, '', '/swap'); dispatchEvent(new PopStateEvent('popstate', { state: history.state })); return true;`,
    [{ fromMint, toMint }],
  );
  await waitEl(driver, `//h1[normalize-space(.)='Swap']`);
}

async function quoteAndContinue(amount: string) {
  await type(driver, `//input[@aria-label='Amount']`, amount);
  await waitFor('the quote', async () => (await driver.exec(`return document.querySelector('[aria-label="Output amount"]')?.textContent`)) === amount);
  await click(driver, byButton('Continue'));
}

const blocked = () => driver.exec(`return document.querySelector('[data-review-blocked]')?.getAttribute('data-review-blocked') ?? null`);

/** The review at both sizes, scrolled to its verdict. */
async function reviewShots(name: string) {
  for (const [w, h] of [
    [1280, 800],
    [960, 640],
  ]) {
    await setWindowSize(driver, w, h);
    await driver.exec(`document.querySelector('.review-sim')?.scrollIntoView({ block: 'end' }); return true;`);
    await screenshot(driver, `${name}-${w}x${h}`);
  }
  await setWindowSize(driver, 1280, 800);
}

describe('swap in the real window', () => {
  it('an honest SOL → wrapped-SOL quote is reviewed, signed by the core and executed: wrapped SOL up by exactly the amount', async () => {
    await openSwap(WSOL_MINT, WSOL_MINT);
    await waitText(driver, 'Balance: 2.99');
    await quoteAndContinue('0.4');
    await waitText(driver, '[#3] System.transfer');
    await waitFor('the review to allow signing', async () => (await blocked()) === '');
    await waitText(driver, 'Simulation successful: −');
    await reviewShots('swap-review');
    const before = rt.balance(solAddress);
    const ata = wrappedSolAccount(solAddress);
    const rent = BigInt(rt.svm.minimumBalanceForRentExemption(165n));
    await holdSign();
    await waitFor('the runtime to execute the swap', () => rt.sent.length === 1, 30_000);
    await waitText(driver, 'Swap broadcasted: ');
    expect(tokenAmount(ata)).toBe(400_000_000n);
    expect(rt.balance(ata)).toBe(400_000_000n + rent);
    // The owner pays the amount, the new account's rent and one signature's fee.
    expect(before - rt.balance(solAddress)).toBe(400_000_000n + rent + 5000n);
  });

  it.each<[string, string, typeof variant, string, string]>([
    ['a quote that names another output mint (mSOL) for the wrap', MSOL, {}, 'Your mSOL would rise by 0, less than the 0.3 minimum quoted', 'swap-refused-mint'],
    [
      'a compute-unit price that makes a 4.2 SOL fee',
      WSOL_MINT,
      { microLamports: 21_000_000_000n },
      'priority fee of 4.2 SOL is above the 0.01 SOL cap of the medium level',
      'swap-refused-fee',
    ],
    ['an answer that also pays a stranger', WSOL_MINT, { stranger: true }, `is refused: a SOL transfer to ${STRANGER}, which is not your account`, 'swap-refused-stranger'],
  ])('%s is refused before signing; the runtime receives nothing', async (_name, toMint, change, reason, shot) => {
    variant = change;
    try {
      // Funded well past the fee: the runtime would execute any of these; only the wallet refuses.
      rt.fund(solAddress, 5_000_000_000n);
      rt.fund(STRANGER, 1_000_000_000n);
      const sent = rt.sent.length;
      const stranger = rt.balance(STRANGER);
      await openSwap(WSOL_MINT, toMint);
      await quoteAndContinue('0.3');
      await waitText(driver, reason);
      await waitFor('the review to refuse', async () => (await blocked()) === 'simulation failed');
      const button = await find(driver, `//button[@aria-label='Hold to confirm: sign + broadcast']`);
      expect(await isEnabled(driver, button)).toBe(false);
      if (change.microLamports) {
        const fee = await driver.exec(`const dd = [...document.querySelectorAll('.review-field')].find((f) => f.querySelector('dt')?.textContent === 'Fee')?.querySelector('dd'); return [dd?.textContent, dd?.className];`);
        expect(fee[0]).toBe('4.200005 SOL (priority 4.2 SOL) — above the medium cap of 0.01 SOL');
        expect(fee[1]).toContain('text-red');
      }
      await reviewShots(shot);
      expect(rt.sent.length).toBe(sent);
      expect(rt.balance(STRANGER)).toBe(stranger);
      await click(driver, byButton('Cancel'));
    } finally {
      variant = {};
    }
  });
});

describe('yield in the real window', () => {
  it('an AMM deposit signed by the core verifies with the ledger library', async () => {
    await goTo(driver, '/yield');
    await click(driver, `//button[@role='tab' and normalize-space(.)='XRPL']`);
    await click(driver, byButton('Provide Liquidity'));
    await type(driver, `//div[@role='dialog']//label[span[normalize-space(.)='XRP']]/input`, '2.5');
    await type(driver, `//div[@role='dialog']//label[span[normalize-space(.)='USD']]/input`, '1.25');
    await click(driver, byButton('continue'));
    await waitText(driver, 'XRPL AMMDeposit XRP / USD (two-asset)');
    await screenshot(driver, 'yield-review-1280x800');
    await holdSign();
    await waitFor('the deposit to be submitted', () => blobs.length === 1, 30_000);
    await waitText(driver, 'broadcast — BEEF00000000…');
    expect(verifySignature(blobs[0])).toBe(true);
    expect(decode(blobs[0])).toMatchObject({
      TransactionType: 'AMMDeposit',
      Account: xrplAddress,
      SigningPubKey: xrplKey,
      Asset: { currency: 'XRP' },
      Asset2: { currency: 'USD', issuer: ISSUER },
      Amount: '2500000',
      Amount2: { currency: 'USD', issuer: ISSUER, value: '1.25' },
      Flags: 1048576,
      Sequence: 4,
    });
    for (const [w, h] of [
      [1280, 800],
      [960, 640],
    ]) {
      await setWindowSize(driver, w, h);
      await screenshot(driver, `yield-xrpl-${w}x${h}`);
    }
  });
});

