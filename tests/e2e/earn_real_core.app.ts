// Staking and governance in the real window: the screens build each transaction with the page's
// adapters, the review dialog's hold has the real core sign it, and the bytes are checked where the
// chain receives them — with cosmjs against the TX fixture node, and by the Solana runtime itself
// (litesvm's Stake and Vote programs) for a stake account created, delegated and deactivated.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Secp256k1, Secp256k1Signature, sha256, stringToPath } from '@cosmjs/crypto';
import { fromBech32, toBech32 } from '@cosmjs/encoding';
import { DirectSecp256k1HdWallet } from '@cosmjs/proto-signing';
import { MsgVote } from 'cosmjs-types/cosmos/gov/v1beta1/tx';
import { MsgDelegate } from 'cosmjs-types/cosmos/staking/v1beta1/tx';
import { PubKey } from 'cosmjs-types/cosmos/crypto/secp256k1/keys';
import { AuthInfo, SignDoc, TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx';
import { Connection, Keypair, PublicKey, Transaction, VoteInit, VoteProgram } from '@solana/web3.js';
import { LiteSVM } from 'litesvm';
import { address } from '@solana/kit';
import bs58 from 'bs58';
import { Driver, makeHome, waitFor } from './lib.mjs';
import { goTo, loopbackRows, openWalletSession } from './wallet_session.mjs';
import { bodyText, byAria, byButton, click, find, holdPress, lit, screenshot, setWindowSize, type, waitEl, waitText as waitTextRaw } from './ui.mjs';
import { emptyChain, txNode } from '../fixtures/chains/tx';
import { httpFixture } from '../fixtures/chains/http';
import type { HttpHandler } from '../fixtures/chains/http';
import { rpcAccount, solanaRuntimeHandler } from '../fixtures/chains/litesvm';

const MNEMONIC = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const PASSWORD = 'earn-e2e-password';
const STAKE_PROGRAM = 'Stake11111111111111111111111111111111111111';
const VOTE_PROGRAM = 'Vote111111111111111111111111111111111111111';
const U64_MAX = 2n ** 64n - 1n;
const HOLD = byAria('Hold to confirm: sign + broadcast');
const valoper = (n: number) => toBech32('testcorevaloper', new Uint8Array(20).fill(n));

/**
 * The runtime's endpoint plus the reads the staking screen makes, answered from the runtime's own
 * accounts: program accounts with their filters, vote accounts, the epoch.
 */
function solanaEndpoint() {
  const svm = new LiteSVM();
  const base = solanaRuntimeHandler(svm);
  const matches = (a: any, f: any) => {
    if (f?.dataSize !== undefined) return a.data.length === f.dataSize;
    if (f?.memcmp) {
      const want = Buffer.from(bs58.decode(f.memcmp.bytes));
      return Buffer.from(a.data).subarray(f.memcmp.offset, f.memcmp.offset + want.length).equals(want);
    }
    return true;
  };
  const extra: Record<string, (p: any[]) => unknown> = {
    getProgramAccounts: ([program, options]) =>
      svm
        .getProgramAccounts(address(program))
        .filter((a) => (options?.filters ?? []).every((f: unknown) => matches(a, f)))
        .map((a) => ({ pubkey: String(a.address), account: rpcAccount(a) })),
    getVoteAccounts: () => ({
      current: svm.getProgramAccounts(address(VOTE_PROGRAM)).map((a) => ({
        votePubkey: String(a.address),
        nodePubkey: new PublicKey(a.data.subarray(4, 36)).toBase58(),
        activatedStake: 1_000_000_000,
        commission: 5,
        epochVoteAccount: true,
        epochCredits: [],
        lastVote: 0,
        rootSlot: 0,
      })),
      delinquent: [],
    }),
    getEpochInfo: () => ({ epoch: Number(svm.getClock().epoch), slotIndex: 0, slotsInEpoch: 432000, absoluteSlot: 1, blockHeight: 1 }),
    getInflationReward: ([keys]) => keys.map(() => null),
  };
  const handler: HttpHandler = (req) => {
    const f = req.method === 'POST' && !Array.isArray(req.json) ? extra[req.json?.method] : undefined;
    if (f) return { json: { jsonrpc: '2.0', id: req.json.id, result: f(req.json.params ?? []) } };
    return base.handler(req);
  };
  return { svm, handler, sent: base.sent };
}

const home = makeHome('earn');
let driver: any;
let tx: Awaited<ReturnType<typeof txNode>>;
let sol: Awaited<ReturnType<typeof httpFixture>>;
let svm: LiteSVM;
let accounts: any[];
const acct = (chain: string) => accounts.find((a) => a.chain === chain);
const TX_VALIDATOR = valoper(4);
const voteKey = Keypair.generate();

beforeAll(async () => {
  const data = emptyChain();
  data.validators = [
    { operator: valoper(3), moniker: 'Basalt', tokens: '3000000000', rate: '50000000000000000' },
    { operator: TX_VALIDATOR, moniker: 'Delta', tokens: '4000000000', rate: '80000000000000000' },
  ];
  data.proposals = [{ id: 7, status: 2, title: 'Enable smart tokens v2', votingEndSeconds: Math.floor(Date.now() / 1000) + 86_400 }];
  data.tallies = { '7': { yes: '2', no: '1', abstain: '0', noWithVeto: '5' } };
  data.rest = (req) =>
    req.url.startsWith('/cosmos/tx/v1beta1/simulate') ? { json: { gas_info: { gas_used: '90000', gas_wanted: '300000' } } } : undefined;
  tx = await txNode(data);

  const endpoint = solanaEndpoint();
  svm = endpoint.svm;
  sol = await httpFixture(endpoint.handler);

  driver = await Driver.start(home);
  // The TX reader derives its REST address from the RPC one by port; the fixture answers both on one port.
  ({ accounts } = await openWalletSession(driver, {
    password: PASSWORD,
    mnemonic: MNEMONIC,
    rows: loopbackRows({ tx: tx.url, solana: sol.url }),
  }));
  const testAddr = toBech32('testcore', fromBech32(acct('tx').address).data);
  data.accounts[testAddr] = { accountNumber: 12, sequence: 1 };
  data.balances[testAddr] = [{ denom: 'utestcore', amount: '90000000' }];
  await driver.exec(`localStorage.setItem('varnholm-tutorial-seen', '1'); return true;`);

  // A vote account for the stake to delegate to, made by the Vote program itself.
  const payer = Keypair.generate();
  const node = Keypair.generate();
  svm.airdrop(address(payer.publicKey.toBase58()), 10_000_000_000n as any);
  svm.airdrop(address(acct('solana').address), 5_000_000_000n as any);
  const conn = new Connection(sol.url, 'confirmed');
  const make = new Transaction().add(
    VoteProgram.createAccount({
      fromPubkey: payer.publicKey,
      votePubkey: voteKey.publicKey,
      voteInit: new VoteInit(node.publicKey, node.publicKey, node.publicKey, 5),
      lamports: await conn.getMinimumBalanceForRentExemption(VoteProgram.space),
    }),
  );
  make.feePayer = payer.publicKey;
  make.recentBlockhash = (await conn.getLatestBlockhash()).blockhash;
  make.sign(payer, voteKey, node);
  await conn.sendRawTransaction(make.serialize());
  expect(String((svm.getAccount(address(voteKey.publicKey.toBase58())) as any).programAddress)).toBe(VOTE_PROGRAM);
});

afterAll(async () => {
  await driver?.stop();
  await tx?.close();
  await sol?.close();
  home.cleanup();
});

/** The broadcast verifies over its sign document with the core's key, and cosmjs signing the same document gives the same bytes. */
async function checkCosmos(raw: Uint8Array, accountNumber: number) {
  const t = acct('tx');
  const decoded = TxRaw.decode(raw);
  const auth = AuthInfo.decode(decoded.authInfoBytes);
  const pubkey = PubKey.decode(auth.signerInfos[0].publicKey!.value).key;
  expect(Buffer.from(pubkey).toString('hex')).toBe(t.public_key_hex);
  const doc = { bodyBytes: decoded.bodyBytes, authInfoBytes: decoded.authInfoBytes, chainId: 'coreum-testnet-1', accountNumber: BigInt(accountNumber) };
  const signBytes = SignDoc.encode(SignDoc.fromPartial(doc)).finish();
  expect(await Secp256k1.verifySignature(Secp256k1Signature.fromFixedLength(decoded.signatures[0]), sha256(signBytes), pubkey)).toBe(true);
  const wallet = await DirectSecp256k1HdWallet.fromMnemonic(MNEMONIC, { prefix: 'testcore', hdPaths: [stringToPath(t.derivation_path)] });
  const [own] = await wallet.getAccounts();
  const signed = await wallet.signDirect(own.address, SignDoc.fromPartial(doc));
  expect(Buffer.from(signed.signature.signature, 'base64')).toEqual(Buffer.from(decoded.signatures[0]));
  return TxBody.decode(decoded.bodyBytes);
}

/** The hold button may sit below a tall review: bring it into view, then hold it. */
async function hold() {
  await waitEl(driver, HOLD);
  await driver.exec(`document.querySelector('[aria-label="Hold to confirm: sign + broadcast"]').scrollIntoView({ block: 'center' }); return true;`);
  await holdPress(driver, HOLD);
}

/** Waits for a text; a timeout fails with what the window showed instead. */
async function waitText(d: any, text: string, timeoutMs = 20_000) {
  try {
    await waitTextRaw(d, text, timeoutMs);
  } catch (e) {
    throw new Error(`${(e as Error).message}\n--- window text ---\n${await bodyText(d)}`);
  }
}

const tabButton = (label: string) => `//button[@role='tab' and normalize-space(.)=${lit(label)}]`;
const inCard = (testid: string, text: string, button: string) =>
  `//*[@data-testid=${lit(testid)}][.//*[normalize-space(.)=${lit(text)}]]//button[normalize-space(.)=${lit(button)}]`;
const inDialog = (title: string, xpath: string) => `//*[@role='dialog'][.//h2[normalize-space(.)=${lit(title)}]]${xpath}`;

describe('earning screens in the real window', () => {
  it('TX delegation: built by the stake dialog, signed by the core, received by the node as cosmjs would sign it', async () => {
    await goTo(driver, '/staking');
    await waitText(driver, 'No active stakes. Browse validators in Discover & Stake.');
    await click(driver, tabButton('Discover & Stake'));
    await click(driver, inCard('validator-card', 'Delta', 'Stake'));
    await type(driver, inDialog('Stake', "//input[@placeholder='0']"), '1.000001');
    await click(driver, inDialog('Stake', "//button[normalize-space(.)='Confirm']"));
    await waitText(driver, '1000001 utestcore');
    await hold();
    await waitText(driver, 'Stake successful');
    expect(tx.broadcasts).toHaveLength(1);
    const body = await checkCosmos(tx.broadcasts[0], 12);
    expect(body.messages[0].typeUrl).toBe('/cosmos.staking.v1beta1.MsgDelegate');
    expect(MsgDelegate.decode(body.messages[0].value)).toEqual({
      delegatorAddress: toBech32('testcore', fromBech32(acct('tx').address).data),
      validatorAddress: TX_VALIDATOR,
      amount: { denom: 'utestcore', amount: '1000001' },
    });
  });

  it('TX vote: the governance card and vote dialog build it, the core signs, the node gets option and id unchanged', async () => {
    await goTo(driver, '/governance');
    await click(driver, inCard('proposal-card', 'Enable smart tokens v2', 'Vote'));
    await click(driver, inDialog('Vote on Proposal #7', "//button[normalize-space(.)='Abstain']"));
    await click(driver, inDialog('Vote on Proposal #7', "//button[normalize-space(.)='Continue']"));
    await waitText(driver, 'ABSTAIN');
    await hold();
    await waitText(driver, 'Vote submitted');
    expect(tx.broadcasts).toHaveLength(2);
    const body = await checkCosmos(tx.broadcasts[1], 12);
    expect(MsgVote.decode(body.messages[0].value)).toEqual({
      proposalId: 7n,
      voter: toBech32('testcore', fromBech32(acct('tx').address).data),
      option: 2,
    });
    await setWindowSize(driver, 1280, 800);
    await screenshot(driver, 'governance-1280x800');
  });

  it('Solana: a stake account is created and delegated, then deactivated, each executed by the Stake program', async () => {
    const vote = voteKey.publicKey.toBase58();
    const owner = acct('solana').address;
    await goTo(driver, '/staking');
    await click(driver, tabButton('Discover & Stake'));
    await click(driver, byButton('Solana'));
    await waitEl(driver, `//*[@data-testid='validator-card'][.//*[contains(., ${lit(vote.slice(0, 12))})]]`);
    await click(driver, `//*[@data-testid='validator-card']//button[normalize-space(.)='Stake']`);
    await type(driver, inDialog('Stake', "//input[@placeholder='0']"), '1.5');
    await click(driver, inDialog('Stake', "//button[normalize-space(.)='Confirm']"));
    await waitText(driver, 'Hold to sign + broadcast');
    await hold();
    await waitText(driver, 'Stake successful');

    const stakeAccounts = () =>
      svm.getProgramAccounts(address(STAKE_PROGRAM)).map((a) => {
        const d = Buffer.from(a.data);
        return {
          state: d.readUInt32LE(0),
          withdrawer: new PublicKey(d.subarray(44, 76)).toBase58(),
          voter: new PublicKey(d.subarray(124, 156)).toBase58(),
          stake: d.readBigUInt64LE(156),
          deactivation: d.readBigUInt64LE(172),
        };
      });
    expect(stakeAccounts()).toEqual([{ state: 2, withdrawer: owner, voter: vote, stake: 1_500_000_000n, deactivation: U64_MAX }]);

    // The positions list reads the new stake account on the next visit, and Undelegate deactivates it.
    await goTo(driver, '/dashboard');
    await waitFor('the staking screen to unmount', async () => !(await find(driver, "//h1[normalize-space(.)='Staking']")));
    await goTo(driver, '/staking');
    await waitText(driver, 'Deactivation epoch ETA: ~5-6 days (5-day-congestion warning)', 30_000);
    await screenshot(driver, 'staking-1280x800');
    await click(driver, `//*[@data-testid='position-card'][.//*[normalize-space(.)='Solana']]//button[normalize-space(.)='Undelegate']`);
    await waitText(driver, 'Hold to sign + broadcast');
    await hold();
    await waitFor('the position to leave the list', async () => !(await find(driver, "//*[@data-testid='position-card']//*[normalize-space(.)='Solana']")), 30_000);
    const [after] = stakeAccounts();
    expect(after).toMatchObject({ state: 2, voter: vote, stake: 1_500_000_000n });
    expect(after.deactivation).toBe(svm.getClock().epoch);
    await setWindowSize(driver, 960, 640);
    await screenshot(driver, 'staking-960x640');
  });
});
