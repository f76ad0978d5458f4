// Staking flows in Chromium against the in-page mock backend: the TX node answered on its real
// origin, every transaction signed through the review dialog and checked in the node's bytes.
import { mkdirSync } from 'node:fs';
import { beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { fromBech32, toBech32 } from '@cosmjs/encoding';
import { Secp256k1, Secp256k1Signature, sha256 } from '@cosmjs/crypto';
import { MsgRevoke } from 'cosmjs-types/cosmos/authz/v1beta1/tx';
import { MsgWithdrawDelegatorReward } from 'cosmjs-types/cosmos/distribution/v1beta1/tx';
import {
  MsgBeginRedelegate,
  MsgCancelUnbondingDelegation,
  MsgDelegate,
  MsgUndelegate,
} from 'cosmjs-types/cosmos/staking/v1beta1/tx';
import { PubKey } from 'cosmjs-types/cosmos/crypto/secp256k1/keys';
import { AuthInfo, SignDoc, TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx';
import { ARTEFACTS, holdToConfirm, newPage, signedOrFailed, useBrowser } from './harness';
import {
  appCsp,
  deriveTxAccount,
  installSigner,
  openUnlocked,
  routeHttp,
  seededWallet,
  seedWallets,
  SOLANA_DEVNET_RPC,
  TX_TESTNET_RPC,
} from './chains';
import { emptyChain, txNodeHandler } from '../fixtures/chains/tx';
import { solanaHandler } from '../fixtures/chains/solana';

const SHOTS = ARTEFACTS;
const PASSWORD = 'staking-flows-password';
const SECOND = deriveTxAccount(1);
const BASE = seededWallet();
const WALLET = { ...BASE, accounts: [...BASE.accounts, SECOND] };
const testcore = (address: string) => toBech32('testcore', fromBech32(address).data);
const FIRST_ADDR = testcore(BASE.accounts.find((a) => a.chain === 'tx')!.address);
const SECOND_ADDR = testcore(SECOND.address);
const valoper = (n: number) => toBech32('testcorevaloper', new Uint8Array(20).fill(n));
const V = [1, 2, 3, 4, 5].map(valoper);
const MONIKERS = ['Aurora', 'Basalt', 'Cinder', 'Delta', 'Ember'];
const reward = (whole: string) => [{ denom: 'utestcore', amount: whole + '0'.repeat(18) }];

const app = useBrowser(undefined, { 'content-security-policy': appCsp() });
beforeAll(() => {
  mkdirSync(SHOTS, { recursive: true });
});

async function services(context: BrowserContext) {
  const data = emptyChain();
  data.accounts[FIRST_ADDR] = { accountNumber: 7, sequence: 3 };
  data.accounts[SECOND_ADDR] = { accountNumber: 8, sequence: 0 };
  data.balances[FIRST_ADDR] = [{ denom: 'utestcore', amount: '50000000' }];
  // Commission 2 % … 8 % and 11 %; a giant validator holds most of the voting power.
  data.validators = [
    ...V.map((operator, i) => ({
      operator,
      moniker: MONIKERS[i],
      tokens: String((i + 1) * 1_000_000_000),
      rate: i === 4 ? '110000000000000000' : String((i + 1) * 20_000_000_000_000_000),
    })),
    { operator: valoper(9), moniker: 'Giant', tokens: '100000000000', rate: '50000000000000000' },
  ];
  data.delegations[FIRST_ADDR] = [
    { validator: V[0], amount: '2000000' },
    { validator: V[1], amount: '3000000' },
    { validator: V[2], amount: '1500000' },
  ];
  data.delegations[SECOND_ADDR] = [
    { validator: V[0], amount: '1000000' },
    { validator: V[3], amount: '4000000' },
    { validator: V[4], amount: '500000' },
  ];
  data.unbonding[FIRST_ADDR] = [{ validator: V[1], entries: [{ balance: '250000', seconds: Math.floor(Date.now() / 1000) + 86_400 * 5, height: 77 }] }];
  data.rewards = { [V[0]]: reward('1250000'), [V[1]]: reward('20000'), [V[2]]: reward('0'), [V[3]]: reward('7000'), [V[4]]: reward('3') };
  data.rest = (req) =>
    req.url.startsWith('/cosmos/tx/v1beta1/simulate') ? { json: { gas_info: { gas_used: '90000', gas_wanted: '300000' }, result: { events: [] } } } : undefined;
  const tx = txNodeHandler(data);
  await routeHttp(context, TX_TESTNET_RPC, tx.handler);
  await routeHttp(context, TX_TESTNET_RPC.replace(':26657', ':1317'), tx.handler);
  // No Solana stake accounts: the Solana reader answers empty.
  await routeHttp(
    context,
    SOLANA_DEVNET_RPC,
    solanaHandler(() => ({ getProgramAccounts: () => [], getVoteAccounts: () => ({ current: [], delinquent: [] }) })),
  );
  return { broadcasts: tx.broadcasts };
}

async function open(size: { width: number; height: number } = { width: 1280, height: 800 }, stored: Record<string, string> = {}) {
  const { page, context } = await newPage(app.browser);
  await page.setViewportSize(size);
  const { broadcasts } = await services(context);
  await seedWallets(page, { password: PASSWORD, wallets: [WALLET], localStorage: { 'varnholm-tutorial-seen': '1', ...stored } });
  await installSigner(page);
  await openUnlocked(page, app.url, PASSWORD);
  await page.getByRole('link', { name: /Staking/ }).click();
  await page.getByRole('heading', { name: 'Staking' }).waitFor();
  await expect.poll(() => page.getByTestId('position-card').count(), { timeout: 20_000 }).toBe(6);
  return { page, context, broadcasts };
}

const hold = (page: Page) => holdToConfirm(page);

/** The toast or, failing that, the review dialog's error as the failure. */
const toastSays = (page: Page, text: string) => signedOrFailed(page, page.locator('.toast', { hasText: text }));

/** Decoded broadcast: its messages, its signer's key, and whether cosmjs accepts the signature. */
async function decoded(raw: Uint8Array, accountNumber: number) {
  const tx = TxRaw.decode(raw);
  const body = TxBody.decode(tx.bodyBytes);
  const auth = AuthInfo.decode(tx.authInfoBytes);
  const pubkey = PubKey.decode(auth.signerInfos[0].publicKey!.value).key;
  const doc = SignDoc.encode(
    SignDoc.fromPartial({ bodyBytes: tx.bodyBytes, authInfoBytes: tx.authInfoBytes, chainId: 'coreum-testnet-1', accountNumber: BigInt(accountNumber) }),
  ).finish();
  const valid = await Secp256k1.verifySignature(Secp256k1Signature.fromFixedLength(tx.signatures[0]), sha256(doc), pubkey);
  return { body, pubkeyHex: Buffer.from(pubkey).toString('hex'), valid };
}

const card = (page: Page, validator: string, nth = 0) => page.locator(`[data-testid="position-card"][data-validator="${validator}"]`).nth(nth);

describe('staking positions', () => {
  it('lists both accounts, claims one position, then claim-all reviews one claim per account in turn, leaving out what has nothing pending', async () => {
    const { page, context, broadcasts } = await open();
    await page.getByText('Unbonding 0.25 — completes in 4d').waitFor();
    await page.screenshot({ path: `${SHOTS}/staking-positions-1280x800.png`, fullPage: true });
    // A zero reward still enables Claim (the TX position always carries its base entry).
    await card(page, V[2]).getByRole('button', { name: 'Claim' }).click();
    await page.getByRole('dialog', { name: 'Review & sign' }).waitFor();
    await hold(page);
    await toastSays(page, 'Claim broadcast');
    const claim = await decoded(broadcasts[0], 7);
    expect(claim.valid).toBe(true);
    expect(claim.body.messages.map((m) => MsgWithdrawDelegatorReward.decode(m.value))).toEqual([
      { delegatorAddress: FIRST_ADDR, validatorAddress: V[2] },
    ]);

    await page.getByRole('button', { name: '⚡ Claim All' }).click();
    await page.getByRole('dialog', { name: 'Review & sign' }).waitFor();
    await hold(page);
    await expect.poll(() => broadcasts.length, { timeout: 20_000 }).toBe(2);
    await expect.poll(() => page.getByRole('button', { name: 'Hold to confirm: sign + broadcast' }).isEnabled(), { timeout: 20_000 }).toBe(true);
    expect(await page.locator('.toast', { hasText: 'All claims broadcast' }).count()).toBe(0);
    await hold(page);
    await toastSays(page, 'All claims broadcast');
    const [first, second] = [await decoded(broadcasts[1], 7), await decoded(broadcasts[2], 8)];
    expect([first.valid, second.valid]).toEqual([true, true]);
    expect(first.pubkeyHex).not.toBe(second.pubkeyHex);
    // The position with nothing pending (V[2]) is left out of Claim All.
    expect(first.body.messages.map((m) => MsgWithdrawDelegatorReward.decode(m.value).validatorAddress)).toEqual([V[0], V[1]]);
    expect(second.body.messages.map((m) => MsgWithdrawDelegatorReward.decode(m.value))).toEqual(
      [V[0], V[3], V[4]].map((validatorAddress) => ({ delegatorAddress: SECOND_ADDR, validatorAddress })),
    );
    await context.close();
  });

  it('redelegates, undelegates and cancels an unbonding entry with exact micro-units', async () => {
    const { page, context, broadcasts } = await open();
    await card(page, V[1]).getByRole('button', { name: 'Redelegate' }).click();
    const dialog = page.getByRole('dialog', { name: 'Redelegate' });
    await dialog.getByPlaceholder('Validator address').fill(V[4]);
    await dialog.getByLabel('Amount').fill('0.000001');
    await dialog.getByRole('button', { name: 'Confirm' }).click();
    await page.getByRole('dialog', { name: 'Review & sign' }).waitFor();
    expect(await dialog.count()).toBe(0);
    await hold(page);
    await toastSays(page, 'Redelegate successful');
    const redelegate = MsgBeginRedelegate.decode((await decoded(broadcasts[0], 7)).body.messages[0].value);
    expect(redelegate).toMatchObject({ delegatorAddress: FIRST_ADDR, validatorSrcAddress: V[1], validatorDstAddress: V[4], amount: { denom: 'utestcore', amount: '1' } });

    // Cancelling the unbonding entry adds it to the shown delegation without a reload.
    await card(page, V[1]).getByRole('button', { name: 'cancel' }).click();
    await hold(page);
    await toastSays(page, 'Unbond cancelled — funds returned to active delegation');
    const cancel = MsgCancelUnbondingDelegation.decode((await decoded(broadcasts[1], 7)).body.messages[0].value);
    expect(cancel).toMatchObject({ validatorAddress: V[1], amount: { amount: '250000' }, creationHeight: 77n });
    await card(page, V[1]).getByText('3.25', { exact: true }).waitFor();
    expect(await card(page, V[1]).getByText(/^Unbonding /).count()).toBe(0);

    await card(page, V[3]).getByRole('button', { name: 'Undelegate' }).click();
    await page.getByText('Undelegate starts a 7-day unbonding period', { exact: false }).waitFor();
    await hold(page);
    await expect.poll(() => card(page, V[3]).count(), { timeout: 20_000 }).toBe(0);
    const undelegate = await decoded(broadcasts[2], 8);
    expect(undelegate.valid).toBe(true);
    expect(MsgUndelegate.decode(undelegate.body.messages[0].value)).toMatchObject({
      delegatorAddress: SECOND_ADDR,
      validatorAddress: V[3],
      amount: { denom: 'utestcore', amount: '4000000' },
    });
    await context.close();
  });

  it('discovers validators with unknown uptime and stakes from the chosen account', async () => {
    const { page, context, broadcasts } = await open();
    await page.getByRole('tab', { name: 'Discover & Stake' }).click();
    await expect.poll(() => page.getByTestId('validator-card').count(), { timeout: 20_000 }).toBe(6);
    // Sorted by APY with none known: the node's order stays; uptime is unknown on the TX chain.
    expect(await page.getByTestId('validator-card').locator('strong').allTextContents()).toEqual([...MONIKERS, 'Giant']);
    expect(await page.getByTestId('validator-card').first().locator('dd').nth(2).textContent()).toBe('—');
    await page.getByRole('button', { name: 'Recommended Preset' }).click();
    // Unknown uptime is not held against a TX validator; commission above 10 % and 87 % voting power are.
    expect(await page.getByTestId('validator-card').locator('strong').allTextContents()).toEqual(['Aurora', 'Basalt', 'Cinder', 'Delta']);
    await page.getByText('Hiding jailed validators. Showing validators on Coreum.').waitFor();
    await page.screenshot({ path: `${SHOTS}/staking-discover-1280x800.png`, fullPage: true });
    await page.getByTestId('validator-card').filter({ hasText: 'Delta' }).getByRole('button', { name: 'Stake' }).click();
    const dialog = page.getByRole('dialog', { name: 'Stake' });
    expect(await dialog.getByRole('button', { name: 'Confirm' }).isDisabled()).toBe(true);
    await dialog.getByLabel('From Account').selectOption({ index: 1 });
    expect(await dialog.getByLabel('From Account').locator('option').nth(1).textContent()).toContain('testcore1');
    await dialog.getByLabel('Amount').fill('2.500001');
    await dialog.getByRole('button', { name: 'Confirm' }).click();
    await hold(page);
    await toastSays(page, 'Stake successful');
    const stake = await decoded(broadcasts[0], 8);
    expect(stake.valid).toBe(true);
    expect(MsgDelegate.decode(stake.body.messages[0].value)).toEqual({
      delegatorAddress: SECOND_ADDR,
      validatorAddress: V[3],
      amount: { denom: 'utestcore', amount: '2500001' },
    });
    await context.close();
  });

  it('saves a strategy for the second account and "Fire now" claims with that account', async () => {
    const { page, context, broadcasts } = await open();
    await card(page, V[3]).getByRole('button', { name: 'Strategy' }).click();
    const dialog = page.getByRole('dialog', { name: 'Strategy — Delta' });
    await dialog.getByLabel('Auto-claim', { exact: true }).check();
    await dialog.getByText('Auto-fire is off. Runner will skip this position even when cadence is due.').waitFor();
    await dialog.getByLabel('Cadence').selectOption('weekly');
    await dialog.getByRole('checkbox').check();
    await page.screenshot({ path: `${SHOTS}/staking-strategy-1280x800.png` });
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.locator('.toast', { hasText: 'Strategy saved' }).waitFor();
    await page.locator('.toast', { hasText: 'Auto-fire is on, but it only runs while the wallet is open.' }).waitFor();
    await card(page, V[3]).getByText('Auto-claim · weekly').waitFor();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('varnholm-strategies-wallet-0a1b2c3d4e5f6789') ?? '{}'));
    expect(Object.values(stored)).toEqual([
      { strategy: 'auto-claim', intervalHours: 168, threshold: 0, autoFireEnabled: true, network: 'testnet', account: SECOND.address },
    ]);

    await page.getByRole('tab', { name: 'Auto-Fire' }).click();
    const fireCard = page.getByTestId('autofire-card');
    await fireCard.getByText('ready (never fired)').waitFor();
    await fireCard.getByRole('button', { name: 'Fire now' }).click();
    await expect.poll(() => broadcasts.length, { timeout: 30_000 }).toBe(1);
    const fired = await decoded(broadcasts[0], 8);
    expect(fired.valid).toBe(true);
    expect(MsgWithdrawDelegatorReward.decode(fired.body.messages[0].value)).toEqual({ delegatorAddress: SECOND_ADDR, validatorAddress: V[3] });
    const entry = page.getByTestId('fire-entry').first();
    await entry.getByText(/claimed/).waitFor({ timeout: 20_000 });
    const href = await entry.locator('a').getAttribute('href');
    expect(href).toMatch(/^https:\/\/explorer\.testnet-1\.coreum\.dev\/tx\/[0-9A-F]{64}$/);
    await page.screenshot({ path: `${SHOTS}/staking-autofire-1280x800.png`, fullPage: true });
    await page.setViewportSize({ width: 960, height: 640 });
    await page.screenshot({ path: `${SHOTS}/staking-autofire-960x640.png` });
    await page.getByRole('tab', { name: 'Positions' }).click();
    await page.screenshot({ path: `${SHOTS}/staking-positions-960x640.png` });
    await context.close();
  });

  it('revokes an active bot grant with the account the record names, signed directly', async () => {
    const grantee = toBech32('testcore', new Uint8Array(20).fill(7));
    const key = `${WALLET.id}:tx:${V[4]}`;
    const record = { strategy: 'validator-bot-compound', botValidator: grantee, botGrantExpiresAt: Date.now() + 10.5 * 86_400_000, lastFiredAt: 5, account: SECOND.address };
    const { page, context, broadcasts } = await open({ width: 960, height: 640 }, { ['varnholm-strategies-' + WALLET.id]: JSON.stringify({ [key]: record }) });
    await card(page, V[4]).getByText('Grant: 10d remaining').waitFor();
    await card(page, V[4]).getByRole('button', { name: 'Strategy' }).click();
    const dialog = page.getByRole('dialog', { name: 'Strategy — Ember' });
    await dialog.getByText('Grant active — expires in 10 days.').waitFor();
    expect(await dialog.getByRole('button', { name: 'Re-grant authorization (1 year)' }).isDisabled()).toBe(true);
    await page.screenshot({ path: `${SHOTS}/staking-bot-960x640.png` });
    await dialog.getByRole('button', { name: 'Revoke' }).click();
    await dialog.getByRole('button', { name: 'Confirm revoke' }).click();
    await page.locator('.toast', { hasText: 'Authorization revoked. Compounding stops at the next bot run after revocation.' }).waitFor({ timeout: 20_000 });
    expect(broadcasts).toHaveLength(1);
    const revoke = await decoded(broadcasts[0], 8);
    expect(revoke.valid).toBe(true);
    expect(revoke.body.messages[0].typeUrl).toBe('/cosmos.authz.v1beta1.MsgRevoke');
    expect(MsgRevoke.decode(revoke.body.messages[0].value)).toEqual({
      granter: SECOND_ADDR,
      grantee,
      msgTypeUrl: '/cosmos.staking.v1beta1.MsgDelegate',
    });
    const stored = await page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? '{}'), 'varnholm-strategies-' + WALLET.id);
    expect(stored[key]).toEqual({ strategy: 'validator-bot-compound', autoFireEnabled: false, lastFiredAt: 5, account: SECOND.address });
    await context.close();
  });
});
