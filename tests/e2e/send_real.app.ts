// The Send screen of the real app, driven as a person would in its real window: one send per
// chain, built by the page, reviewed, held to sign, signed by the real core and broadcast to
// loopback chain fixtures (which the test build's policy admits). Each chain's own library checks
// what the node received; the Solana send is executed by the real runtime (litesvm).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { decode, deriveAddress, verifySignature, Wallet } from 'xrpl';
import { Secp256k1, Secp256k1Signature, sha256, stringToPath } from '@cosmjs/crypto';
import { fromBech32, toBech32 } from '@cosmjs/encoding';
import { DirectSecp256k1HdWallet } from '@cosmjs/proto-signing';
import { MsgSend } from 'cosmjs-types/cosmos/bank/v1beta1/tx';
import { PubKey } from 'cosmjs-types/cosmos/crypto/secp256k1/keys';
import { AuthInfo, SignDoc, TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx';
import { Keypair } from '@solana/web3.js';
// @ts-expect-error plain JavaScript helpers shared with the node:test files
import { appSession, logText } from './lib.mjs';
// @ts-expect-error plain JavaScript helpers shared with the node:test files
import { byAria, byButton, byPlaceholder, click, holdPress, screenshot, setWindowSize, type, waitEl, waitText } from './ui.mjs';
// @ts-expect-error plain JavaScript helpers shared with the node:test files
import { installRelay, startPump } from './chain_relay.mjs';
// @ts-expect-error plain JavaScript helpers shared with the node:test files
import { loopbackRows, openWalletSession } from './wallet_session.mjs';
import { wsFixture } from '../fixtures/chains/http';
import { solanaRuntime, type SolanaRuntime } from '../fixtures/chains/litesvm';
import { emptyChain, txNode } from '../fixtures/chains/tx';

const MNEMONIC = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const PASSWORD = 'send-real-window-1';
const NFT_ID = '000800006203F49C21D5D6E022CB16DE3538F248662FC73C0000000100000001';

const session = appSession('send', { tutorialSeen: true });
const { home } = session;
let driver: any;
let pump: { stop(): Promise<void>; seen: unknown[] } | undefined;
let accounts: any[];
let xrpl: Awaited<ReturnType<typeof wsFixture>>;
let tx: Awaited<ReturnType<typeof txNode>>;
let sol: SolanaRuntime;
const xrplBlobs: string[] = [];
const chainData = emptyChain();
const acct = (chain: string) => accounts.find((a) => a.chain === chain);

beforeAll(async () => {
  xrpl = await wsFixture((r) => {
    switch (r.command) {
      case 'server_info':
        return { result: { info: { build_version: '2.3.0', load_factor: 1, validated_ledger: { base_fee_xrp: 0.00001, reserve_base_xrp: 10, reserve_inc_xrp: 2, seq: 10 } } } };
      case 'ledger':
        return { result: { ledger_index: 10, validated: true } };
      case 'account_info':
        return { result: { account_data: { Account: r.account, Balance: '50000000', Sequence: 3, OwnerCount: 0 } } };
      case 'account_nfts':
        return { result: { account_nfts: [{ NFTokenID: NFT_ID, URI: Buffer.from('Harbor Lights #1').toString('hex').toUpperCase() }] } };
      case 'submit':
        xrplBlobs.push(r.tx_blob);
        return { result: { engine_result: 'tesSUCCESS', engine_result_message: '', tx_json: { hash: 'C0'.repeat(32) } } };
      default:
        return undefined;
    }
  });
  tx = await txNode(chainData);
  sol = await solanaRuntime();

  driver = await session.start();
  // Outside services a screen may read on its own are answered (404) by the relay; the chain
  // nodes are loopback fixtures the page reaches itself.
  await installRelay(driver, { passLoopback: true });
  pump = startPump(driver);
  ({ accounts } = await openWalletSession(driver, {
    password: PASSWORD,
    mnemonic: MNEMONIC,
    rows: loopbackRows({ xrpl: xrpl.url, tx: tx.url, solana: sol.url }),
  }));
  const testAddr = toBech32('testcore', fromBech32(acct('tx').address).data);
  chainData.accounts[testAddr] = { accountNumber: 5, sequence: 2 };
  chainData.balances[testAddr] = [{ denom: 'utestcore', amount: '9000000' }];
  sol.fund(acct('solana').address, 2_000_000_000n);
  await click(driver, "//nav//a[contains(normalize-space(.), 'Send')]");
  await waitEl(driver, "//h1[normalize-space(.)='Send']");
}, 120_000);

afterAll(async () => {
  await pump?.stop();
  await driver?.stop();
  await xrpl?.close();
  await tx?.close();
  await sol?.close();
  home.cleanup();
});


/** Fills the form, continues, holds the sign button as a person would, and waits for the toast. */
async function sendOnScreen(chain: 'XRPL' | 'TX' | 'SOLANA', placeholder: string, to: string, amount: string, extra?: [string, string]) {
  try {
    await click(driver, byButton(chain));
    await type(driver, byPlaceholder(placeholder), to);
    await type(driver, byPlaceholder('0.0'), amount);
    if (extra) await type(driver, byPlaceholder(extra[0]), extra[1]);
    await click(driver, byButton('Continue'));
    await waitText(driver, 'Review & sign');
    await holdPress(driver, byAria('Hold to confirm: sign + broadcast'), 5400, 30_000);
    await waitText(driver, 'Sent — ', 30_000);
  } catch (e) {
    const body = await driver.exec('return document.body.innerText;').catch(() => '');
    throw new Error(`${(e as Error).message}\n--- page ---\n${body}\n--- log ---\n${logText(home).split('\n').slice(-20).join('\n')}`);
  }
}

describe('one send per chain from the Send screen, signed by the core', () => {
  it('XRPL: the submitted blob verifies, carries the exact drops and tag, and equals the ledger library signing it', async () => {
    const x = acct('xrpl');
    const to = 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe';
    await screenshot(driver, 'send-empty');
    await sendOnScreen('XRPL', 'r…', to, '1.000001', ['0', '4294967295']);
    expect(xrplBlobs).toHaveLength(1);
    const blob = xrplBlobs[0];
    expect(verifySignature(blob)).toBe(true);
    const sent: any = decode(blob);
    expect({ type: sent.TransactionType, from: sent.Account, to: sent.Destination, amount: sent.Amount, tag: sent.DestinationTag }).toEqual({
      type: 'Payment',
      from: x.address,
      to,
      amount: '1000001',
      tag: 4294967295,
    });
    expect(deriveAddress(sent.SigningPubKey)).toBe(x.address);
    const wallet = Wallet.fromMnemonic(MNEMONIC, { derivationPath: x.derivation_path });
    const { TxnSignature: _s, SigningPubKey: _k, ...unsigned } = sent;
    expect(wallet.sign(unsigned).tx_blob).toBe(blob);
  });

  it('TX: the broadcast TxRaw verifies over its sign document, carries the memo and exact micro-units, and equals cosmjs signing it', async () => {
    const t = acct('tx');
    const to = 'core1qurswpc8qurswpc8qurswpc8qurswpc8qalp86';
    await sendOnScreen('TX', 'core1…', to, '0.250001', ['Add a note (optional)', 'real window']);
    expect(tx.broadcasts).toHaveLength(1);
    const raw = TxRaw.decode(tx.broadcasts[0]);
    const body = TxBody.decode(raw.bodyBytes);
    expect(body.memo).toBe('real window');
    const msg = MsgSend.decode(body.messages[0].value);
    const testFrom = toBech32('testcore', fromBech32(t.address).data);
    expect({ from: msg.fromAddress, to: msg.toAddress, amount: msg.amount }).toEqual({
      from: testFrom,
      to: toBech32('testcore', fromBech32(to).data),
      amount: [{ denom: 'utestcore', amount: '250001' }],
    });
    const auth = AuthInfo.decode(raw.authInfoBytes);
    const pubkey = PubKey.decode(auth.signerInfos[0].publicKey!.value).key;
    const signDoc = { bodyBytes: raw.bodyBytes, authInfoBytes: raw.authInfoBytes, chainId: 'coreum-testnet-1', accountNumber: 5n };
    const signature = Secp256k1Signature.fromFixedLength(raw.signatures[0]);
    expect(await Secp256k1.verifySignature(signature, sha256(SignDoc.encode(signDoc).finish()), pubkey)).toBe(true);
    const wallet = await DirectSecp256k1HdWallet.fromMnemonic(MNEMONIC, { prefix: 'testcore', hdPaths: [stringToPath(t.derivation_path)] });
    const signed = await wallet.signDirect(testFrom, signDoc);
    expect(Buffer.from(signed.signature.signature, 'base64')).toEqual(Buffer.from(raw.signatures[0]));
  });

  it('Solana: the runtime executes the signed transfer; the recipient gains exactly the typed amount', async () => {
    const s = acct('solana');
    const to = Keypair.fromSeed(new Uint8Array(32).fill(77)).publicKey.toBase58();
    const before = sol.balance(s.address);
    await sendOnScreen('SOLANA', 'Base58…', to, '0.123456789');
    expect(sol.sent).toHaveLength(1);
    expect(sol.balance(to)).toBe(123_456_789n);
    expect(sol.balance(s.address)).toBe(before - 123_456_789n - 5000n);
  });

  it('NFT transfer: held in its dialog, reviewed, held again; the offer the ledger receives verifies and equals the ledger library signing it', async () => {
    const x = acct('xrpl');
    const to = 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe';
    try {
      await click(driver, "//nav//a[contains(normalize-space(.), 'NFTs')]");
      await waitText(driver, 'Harbor Lights #1');
      await click(driver, "//*[contains(@class,'nft-card')]//button[normalize-space(.)='Transfer']");
      await type(driver, byPlaceholder('r…'), to);
      await holdPress(driver, byAria('Hold to confirm: transfer NFT'), 5400);
      await waitText(driver, 'XRPL NFTokenCreateOffer');
      await screenshot(driver, 'nft-review');
      await holdPress(driver, byAria('Hold to confirm: sign + broadcast'), 5400, 30_000);
      await waitText(driver, 'NFT transfer broadcast — C0C0C0C0C0C0…', 30_000);
    } catch (e) {
      const body = await driver.exec('return document.body.innerText;').catch(() => '');
      throw new Error(`${(e as Error).message}\n--- page ---\n${body}`);
    }
    const blob = xrplBlobs.at(-1)!;
    expect(verifySignature(blob)).toBe(true);
    const sent: any = decode(blob);
    expect(sent).toMatchObject({ TransactionType: 'NFTokenCreateOffer', Account: x.address, NFTokenID: NFT_ID, Destination: to, Amount: '0', Flags: 1 });
    const wallet = Wallet.fromMnemonic(MNEMONIC, { derivationPath: x.derivation_path });
    const { TxnSignature: _s, SigningPubKey: _k, ...unsigned } = sent;
    expect(wallet.sign(unsigned).tx_blob).toBe(blob);
    await click(driver, "//nav//a[contains(normalize-space(.), 'Send')]");
    await waitEl(driver, "//h1[normalize-space(.)='Send']");
  });

  it('the screens at the minimum window size', async () => {
    await setWindowSize(driver, 960, 640);
    await click(driver, byButton('SOLANA'));
    await type(driver, byPlaceholder('Base58…'), 'not-an-address');
    await type(driver, byPlaceholder('0.0'), '0.0000000001');
    await waitText(driver, 'At most 9 decimals on SOLANA');
    await screenshot(driver, 'send-errors-min');
    await click(driver, "//nav//a[contains(normalize-space(.), 'Receive')]");
    await waitText(driver, 'Copy Address');
    await screenshot(driver, 'receive-min');
  });
});
