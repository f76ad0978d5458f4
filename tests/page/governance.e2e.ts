// Governance flows in Chromium: TX proposals from the node on its real origin and Realms proposals
// from the indexer's origin; a vote on each chain through the review dialog, checked in the bytes
// that reach the node.
import { mkdirSync } from 'node:fs';
import { beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { fromBech32, toBech32 } from '@cosmjs/encoding';
import { Secp256k1, Secp256k1Signature, sha256 } from '@cosmjs/crypto';
import { MsgVote } from 'cosmjs-types/cosmos/gov/v1beta1/tx';
import { PubKey } from 'cosmjs-types/cosmos/crypto/secp256k1/keys';
import { AuthInfo, SignDoc, TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx';
import { Keypair, Transaction } from '@solana/web3.js';
import { ARTEFACTS, holdToConfirm, newPage, signedOrFailed, useBrowser } from './harness';
import { appCsp, installSigner, openUnlocked, routeHttp, seededWallet, seedWallets, SOLANA_DEVNET_RPC, TX_TESTNET_RPC } from './chains';
import { emptyChain, txNodeHandler } from '../fixtures/chains/tx';
import { accountInfo, ctx, solanaHandler } from '../fixtures/chains/solana';

const SHOTS = ARTEFACTS;
const PASSWORD = 'governance-flows-password';
const WALLET = seededWallet();
const acct = (chain: string) => WALLET.accounts.find((a) => a.chain === chain)!;
const VOTER = toBech32('testcore', fromBech32(acct('tx').address).data);
const GOVERNANCE_PROGRAM = 'GovER5Lthms3bLBqWub97yVrMmEogzX7xNjdXpPCVZw';
const BLOCKHASH = 'EETubP5AKHgjPAhzPAFcb8BAY1hMH639CWCFTqi3hq1k';
const key = () => Keypair.generate().publicKey.toBase58();
const REALMS = {
  proposalAddress: key(),
  realm: key(),
  governance: key(),
  governingTokenMint: key(),
};
const OWNER_RECORD = Keypair.generate().publicKey;
const now = () => Math.floor(Date.now() / 1000);

const app = useBrowser(undefined, { 'content-security-policy': appCsp() });
beforeAll(() => {
  mkdirSync(SHOTS, { recursive: true });
});

async function services(context: BrowserContext) {
  const data = emptyChain();
  data.accounts[VOTER] = { accountNumber: 11, sequence: 4 };
  data.proposals = [
    { id: 1, status: 1, title: 'Raise the deposit' },
    { id: 2, status: 3, title: 'Community pool spend', votingEndSeconds: now() - 3600 },
    { id: 3, status: 2, title: 'Enable smart tokens v2', votingEndSeconds: now() + 2 * 86_400 + 3600 },
  ];
  data.tallies = {
    '2': { yes: '123456789000', no: '1000', abstain: '0', noWithVeto: '0' },
    '3': { yes: '2', no: '1', abstain: '0', noWithVeto: '5' },
  };
  data.rest = (req) =>
    req.url.startsWith('/cosmos/tx/v1beta1/simulate') ? { json: { gas_info: { gas_used: '60000', gas_wanted: '300000' } } } : undefined;
  const tx = txNodeHandler(data);
  await routeHttp(context, TX_TESTNET_RPC, tx.handler);
  await routeHttp(context, TX_TESTNET_RPC.replace(':26657', ':1317'), tx.handler);

  const realmsAsked: string[] = [];
  await routeHttp(context, 'https://api.realms.today', (req) => {
    realmsAsked.push(req.url);
    return {
      json: [
        { id: 'prop-a', name: 'Fund the grants round', state: 'Voting', votingEndsAt: new Date(Date.now() + 86_400_000).toISOString(), yes: 30, no: 10, abstain: 0, ...REALMS },
        { id: 'prop-b', name: 'Metadata-less proposal', state: 'Defeated', yes: 1, no: 3, abstain: 0 },
      ],
    };
  });
  const proposalData = new Uint8Array(120);
  proposalData.set(OWNER_RECORD.toBytes(), 66);
  const solanaSent: string[] = [];
  await routeHttp(
    context,
    SOLANA_DEVNET_RPC,
    solanaHandler(() => ({
      getAccountInfo: (p: any[]) => ctx(p[0] === REALMS.proposalAddress ? accountInfo(proposalData, GOVERNANCE_PROGRAM) : null),
      getLatestBlockhash: () => ctx({ blockhash: BLOCKHASH, lastValidBlockHeight: 1000 }),
      simulateTransaction: () => ctx({ err: null, logs: ['Program GovER5 success'], accounts: null }),
      sendTransaction: (p: any[]) => {
        solanaSent.push(p[0]);
        return '4'.repeat(87);
      },
    })),
  );
  return { txBroadcasts: tx.broadcasts, solanaSent, realmsAsked };
}

async function open(size = { width: 1280, height: 800 }) {
  const { page, context } = await newPage(app.browser);
  await page.setViewportSize(size);
  const s = await services(context);
  await seedWallets(page, { password: PASSWORD, wallets: [WALLET], localStorage: { 'varnholm-tutorial-seen': '1' } });
  await installSigner(page);
  await openUnlocked(page, app.url, PASSWORD);
  await page.getByRole('link', { name: /Governance/ }).click();
  await page.getByRole('heading', { name: 'Governance' }).waitFor();
  return { page, context, ...s };
}

const hold = (page: Page) => holdToConfirm(page);

const toastSays = (page: Page, text: string) => signedOrFailed(page, page.locator('.toast', { hasText: text }));

const proposal = (page: Page, id: string) => page.locator(`[data-testid="proposal-card"][data-proposal="${id}"]`);

describe('governance', () => {
  it('TX: newest first with tallies and tones; a veto vote reaches the node signed, then the list refreshes', async () => {
    const { page, context, txBroadcasts } = await open();
    await expect.poll(() => page.getByTestId('proposal-card').count(), { timeout: 20_000 }).toBe(3);
    expect(await page.getByTestId('proposal-card').evaluateAll((cards) => cards.map((c) => c.getAttribute('data-proposal')))).toEqual(['3', '2', '1']);
    const open3 = proposal(page, '3');
    await open3.getByText('PROPOSAL_STATUS_VOTING_PERIOD').waitFor();
    expect(await open3.locator('.badge').getAttribute('class')).toContain('badge-info');
    expect(await proposal(page, '2').locator('.badge').getAttribute('class')).toContain('badge-success');
    expect(await proposal(page, '1').locator('.badge').getAttribute('class')).toContain('badge-warning');
    await open3.getByText('3 votes').waitFor();
    expect(await open3.getByTestId('tally-fill').getAttribute('style')).toContain('width: 66%');
    await open3.getByText(/^Voting ends in 2d [01]h$/).waitFor();
    await proposal(page, '2').getByText('Voting ends in ended').waitFor();
    await proposal(page, '2').getByText('123,456,790,000 votes').waitFor();
    await proposal(page, '2').getByText('Yes 123,456,789,000').waitFor();
    expect(await proposal(page, '1').getByText(/Vote tally/).count()).toBe(0);
    expect(await open3.getByRole('link', { name: 'View ↗' }).getAttribute('href')).toBe('https://explorer.testnet-1.coreum.dev/proposal/3');
    await page.screenshot({ path: `${SHOTS}/governance-tx-1280x800.png` });

    const broadcastsBefore = txBroadcasts.length;
    await open3.getByRole('button', { name: 'Vote' }).click();
    const dialog = page.getByRole('dialog', { name: 'Vote on Proposal #3' });
    expect(await dialog.getByRole('button', { name: 'Continue' }).isDisabled()).toBe(true);
    await dialog.getByRole('button', { name: 'No with Veto' }).click();
    await page.screenshot({ path: `${SHOTS}/governance-vote-1280x800.png` });
    await dialog.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('dialog', { name: 'Review & sign' }).waitFor();
    await page.getByText('NO_WITH_VETO').waitFor();
    await hold(page);
    await toastSays(page, 'Vote submitted');
    expect(txBroadcasts.length).toBe(broadcastsBefore + 1);
    const raw = TxRaw.decode(txBroadcasts[0]);
    const body = TxBody.decode(raw.bodyBytes);
    expect(body.messages[0].typeUrl).toBe('/cosmos.gov.v1beta1.MsgVote');
    expect(MsgVote.decode(body.messages[0].value)).toEqual({ proposalId: 3n, voter: VOTER, option: 4 });
    const auth = AuthInfo.decode(raw.authInfoBytes);
    const pubkey = PubKey.decode(auth.signerInfos[0].publicKey!.value).key;
    expect(Buffer.from(pubkey).toString('hex')).toBe(acct('tx').publicKeyHex);
    const doc = SignDoc.encode(SignDoc.fromPartial({ bodyBytes: raw.bodyBytes, authInfoBytes: raw.authInfoBytes, chainId: 'coreum-testnet-1', accountNumber: 11n })).finish();
    expect(await Secp256k1.verifySignature(Secp256k1Signature.fromFixedLength(raw.signatures[0]), sha256(doc), pubkey)).toBe(true);
    // The refresh reads the list again.
    await expect.poll(() => page.getByTestId('proposal-card').count(), { timeout: 20_000 }).toBe(3);
    await context.close();
  });

  it('Solana: Realms proposals for the wallet address; a yes vote is signed and sent; missing metadata only informs', async () => {
    const { page, context, solanaSent, realmsAsked } = await open({ width: 960, height: 640 });
    await page.getByRole('tab', { name: 'Solana' }).click();
    await expect.poll(() => page.getByTestId('proposal-card').count(), { timeout: 20_000 }).toBe(2);
    expect(realmsAsked).toEqual([`/v1/proposals?walletAddress=${acct('solana').address}`]);
    const a = proposal(page, 'prop-a');
    await a.getByText('40 votes').waitFor();
    expect(await a.getByTestId('tally-fill').getAttribute('style')).toContain('width: 75%');
    expect(await a.getByRole('link', { name: 'View ↗' }).getAttribute('href')).toBe('https://app.realms.today/realm/proposals/prop-a');
    await page.screenshot({ path: `${SHOTS}/governance-solana-960x640.png` });

    await proposal(page, 'prop-b').getByRole('button', { name: 'Vote' }).click();
    await page.locator('.toast', { hasText: 'Realms proposal metadata insufficient for Phase 9 vote casting' }).waitFor();
    expect(await page.getByRole('dialog').count()).toBe(0);

    await a.getByRole('button', { name: 'Vote' }).click();
    const dialog = page.getByRole('dialog', { name: 'Vote on Proposal #prop-a' });
    await dialog.getByRole('button', { name: 'Yes' }).click();
    await dialog.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('dialog', { name: 'Review & sign' }).waitFor();
    await hold(page);
    await toastSays(page, 'Vote submitted');
    expect(solanaSent).toHaveLength(1);
    const tx = Transaction.from(Buffer.from(solanaSent[0], 'base64'));
    expect(tx.verifySignatures()).toBe(true);
    expect(tx.feePayer?.toBase58()).toBe(acct('solana').address);
    const ix = tx.instructions[0];
    expect(ix.programId.toBase58()).toBe(GOVERNANCE_PROGRAM);
    // CastVote (13) with Approve: one choice, rank 0, full weight.
    expect([...ix.data]).toEqual([13, 0, 1, 0, 0, 0, 0, 100]);
    expect(ix.keys.map((k) => k.pubkey.toBase58()).slice(0, 4)).toEqual([REALMS.realm, REALMS.governance, REALMS.proposalAddress, OWNER_RECORD.toBase58()]);

    await page.getByRole('tab', { name: 'XRPL' }).click();
    await page.getByText('XRPL has no on-chain governance.').waitFor();
    expect(await page.getByRole('link', { name: 'foundation.xrpl.org →' }).getAttribute('href')).toBe('https://foundation.xrpl.org');
    await page.screenshot({ path: `${SHOTS}/governance-xrpl-960x640.png` });
    await context.close();
  });

  it('without a TX account votes are disabled; decentralization mode asks Realms nothing', async () => {
    const { page, context, realmsAsked } = await (async () => {
      const { page, context } = await newPage(app.browser);
      await page.setViewportSize({ width: 1280, height: 800 });
      const s = await services(context);
      const noTx = { ...WALLET, chains: ['xrpl', 'solana'] as ('xrpl' | 'solana')[], accounts: WALLET.accounts.filter((x) => x.chain !== 'tx') };
      await seedWallets(page, {
        password: PASSWORD,
        wallets: [noTx],
        localStorage: { 'varnholm-tutorial-seen': '1' },
        state: { settings: { backgroundAutoStakeDesired: false, decentralizationMode: true } },
      });
      await openUnlocked(page, app.url, PASSWORD);
      await page.getByRole('link', { name: /Governance/ }).click();
      return { page, context, ...s };
    })();
    await expect.poll(() => page.getByTestId('proposal-card').count(), { timeout: 20_000 }).toBe(3);
    const vote = proposal(page, '3').getByRole('button', { name: 'Vote' });
    expect(await vote.isDisabled()).toBe(true);
    expect(await vote.getAttribute('title')).toBe('No TX account on the active wallet');
    await page.getByRole('tab', { name: 'Solana' }).click();
    await page.getByText('Realms governance proposals is unavailable.').waitFor();
    expect(realmsAsked).toEqual([]);
    await context.close();
  });
});
