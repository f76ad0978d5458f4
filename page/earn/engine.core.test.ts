// @vitest-environment node
// The engine fires an auto-compound strategy against a loopback TX-chain node; the claim and the
// re-delegation are signed by the real core (driven through its JSON-lines test seam) and checked
// with the chain's own client library. Runs when VARNHOLM_SEAM names the seam (CTest sets it).
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { pubkeyToAddress } from '@cosmjs/amino';
import { Secp256k1, Secp256k1Signature, sha256 } from '@cosmjs/crypto';
import { fromBech32, fromHex, toBech32 } from '@cosmjs/encoding';
import { MsgWithdrawDelegatorReward } from 'cosmjs-types/cosmos/distribution/v1beta1/tx';
import { MsgDelegate } from 'cosmjs-types/cosmos/staking/v1beta1/tx';
import { SignDoc, TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx';
import { setChainState } from '../../tests/fixtures/chains/kit';
import { SeamCore } from '../../tests/fixtures/chains/seam';
import { emptyChain, txNode } from '../../tests/fixtures/chains/tx';
import { accountFromPublic, type Account } from '../state/store';

vi.mock('../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn() }));
import { ipc } from '../state/ipc';
import { fireAll, getStrategy, loadFireLog, setStrategy } from './engine';

const SEAM = process.env.VARNHOLM_SEAM;
const MNEMONIC = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const VALIDATOR = 'testcorevaloper1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq0d';

describe.skipIf(!SEAM)('auto-compound signed by the real core', () => {
  let core: SeamCore;
  let account: Account;

  beforeAll(async () => {
    core = SeamCore.start(SEAM!, 'earn');
    await core.call('vault_create', { password: 'earn-test-pw', payload: '{}' });
    const wallet = await core.call('wallet_import_bip39', { label: 'earn', mnemonic: MNEMONIC, enabled_chains: ['tx'], word_count: 12 });
    const a = wallet.accounts.find((x: any) => x.chain === 'tx');
    account = accountFromPublic(a);
    vi.mocked(ipc).mockImplementation(((cmd: string, args?: object) => core.call(cmd, args)) as any);
  });

  afterAll(() => {
    core?.stop();
  });

  it('claims, then re-delegates what the claim’s own events say it withdrew', async () => {
    const delegator = toBech32('testcore', fromBech32(account.address).data);
    const chain = emptyChain();
    chain.accounts[delegator] = { accountNumber: 7, sequence: 3 };
    chain.delegations[delegator] = [{ validator: VALIDATOR, amount: '5000000' }];
    chain.validators = [{ operator: VALIDATOR, moniker: 'Fixture Validator', tokens: '9000000', rate: '50000000000000000' }];
    // 0.1234567 TX pending: 123456.7 utestcore as an 18-decimal DecCoin.
    chain.rewards[VALIDATOR] = [{ denom: 'utestcore', amount: '123456700000000000000000' }];
    const node = await txNode(chain);
    try {
      setChainState({ accounts: [account], configs: [{ chain: 'tx', environment: 'testnet', rpcUrl: node.url, explorerUrl: '' }] });
      setStrategy(account.walletId, 'tx', VALIDATOR, { strategy: 'auto-compound', autoFireEnabled: true, intervalHours: 0 });
      const wallet = { id: account.walletId, label: 'earn', source: { type: 'bip39' as const, encryptedMnemonic: 'x', hasPassphrase: false, wordCount: 12 }, enabledChains: ['tx' as const], createdAt: 0 };
      const summary = await fireAll({ wallets: [wallet], accounts: [account], vaultUnlocked: true, source: 'background' });
      expect(summary).toEqual({ fired: 1, skipped: 0, errors: 0 });
      expect(node.broadcasts).toHaveLength(2);

      const pubkey = fromHex(account.publicKey);
      expect(pubkeyToAddress({ type: 'tendermint/PubKeySecp256k1', value: Buffer.from(pubkey).toString('base64') }, 'core')).toBe(account.address);
      const messages = [];
      for (const bytes of node.broadcasts) {
        const raw = TxRaw.decode(bytes);
        const signDoc = SignDoc.encode({ bodyBytes: raw.bodyBytes, authInfoBytes: raw.authInfoBytes, chainId: 'coreum-testnet-1', accountNumber: 7n }).finish();
        const signature = Secp256k1Signature.fromFixedLength(raw.signatures[0]);
        expect(await Secp256k1.verifySignature(signature, sha256(signDoc), pubkey)).toBe(true);
        const body = TxBody.decode(raw.bodyBytes);
        expect(body.messages).toHaveLength(1);
        messages.push(body.messages[0]);
      }
      expect(messages[0].typeUrl).toBe('/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward');
      expect(MsgWithdrawDelegatorReward.decode(messages[0].value)).toEqual({ delegatorAddress: delegator, validatorAddress: VALIDATOR });
      expect(messages[1].typeUrl).toBe('/cosmos.staking.v1beta1.MsgDelegate');
      expect(MsgDelegate.decode(messages[1].value)).toEqual({
        delegatorAddress: delegator,
        validatorAddress: VALIDATOR,
        amount: { denom: 'utestcore', amount: '123456' },
      });

      expect(getStrategy(account.walletId, 'tx', VALIDATOR)).toMatchObject({ network: 'testnet' });
      expect(loadFireLog(account.walletId)).toEqual([
        expect.objectContaining({ status: 'success', restaked_amount: 0.123456, claimed_amount: 0.1234567, source: 'background' }),
      ]);
    } finally {
      await node.close();
    }
  }, 30_000);

  it('a claim whose events the node does not give is not followed by a delegation', async () => {
    const delegator = toBech32('testcore', fromBech32(account.address).data);
    const chain = emptyChain();
    chain.accounts[delegator] = { accountNumber: 7, sequence: 4 };
    chain.delegations[delegator] = [{ validator: VALIDATOR, amount: '5000000' }];
    chain.rewards[VALIDATOR] = [{ denom: 'utestcore', amount: '2000000000000000000000000' }];
    chain.claimEvents = false;
    const node = await txNode(chain);
    try {
      setChainState({ accounts: [account], configs: [{ chain: 'tx', environment: 'testnet', rpcUrl: node.url, explorerUrl: '' }] });
      setStrategy(account.walletId, 'tx', VALIDATOR, { strategy: 'auto-compound', autoFireEnabled: true, intervalHours: 0 });
      const wallet = { id: account.walletId, label: 'earn', source: { type: 'bip39' as const, encryptedMnemonic: 'x', hasPassphrase: false, wordCount: 12 }, enabledChains: ['tx' as const], createdAt: 0 };
      const summary = await fireAll({ wallets: [wallet], accounts: [account], vaultUnlocked: true, source: 'manual', bypassIntervalGate: true });
      expect(summary).toEqual({ fired: 0, skipped: 0, errors: 1 });
      expect(node.broadcasts.map((b) => TxBody.decode(TxRaw.decode(b).bodyBytes).messages[0].typeUrl)).toEqual([
        '/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward',
      ]);
      expect(loadFireLog(account.walletId).at(-1)).toMatchObject({
        status: 'success',
        restaked_amount: 0,
        error_message: 'the claimed amount could not be read',
      });
    } finally {
      await node.close();
    }
  }, 30_000);
});
