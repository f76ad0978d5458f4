// @vitest-environment node
// One transfer per chain built by its adapter, signed by the real core (driven through its
// JSON-lines test seam), and verified by that chain's own client library. Runs when
// VARNHOLM_SEAM names the seam executable (CTest sets it); skipped otherwise.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { Secp256k1, Secp256k1Signature, sha256 } from '@cosmjs/crypto';
import { fromHex, toBech32, fromBech32 } from '@cosmjs/encoding';
import { pubkeyToAddress } from '@cosmjs/amino';
import { Transaction } from '@solana/web3.js';
import { SignDoc, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx';
import { decode, verifySignature } from 'xrpl';
import { setChainState, wsFixture } from '../../tests/fixtures/chains/kit';
import { SeamCore } from '../../tests/fixtures/chains/seam';
import { accountFromPublic, type Account } from '../state/store';
import { emptyChain, txNode } from '../../tests/fixtures/chains/tx';
import { solanaNode, ctx } from '../../tests/fixtures/chains/solana';

vi.mock('../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn() }));
import { ipc } from '../state/ipc';
import { closeXrplClient, xrplAdapter } from './xrpl/adapter';
import { txAdapter } from './tx/adapter';
import { solanaAdapter } from './solana/adapter';

const SEAM = process.env.VARNHOLM_SEAM;
const MNEMONIC = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';

describe.skipIf(!SEAM)('transfers signed by the real core', () => {
  let core: SeamCore;
  let accounts: Account[];

  beforeAll(async () => {
    core = SeamCore.start(SEAM!, 'chains');
    await core.call('vault_create', { password: 'chain-test-pw', payload: '{}' });
    await core.call('vault_unlock', { password: 'chain-test-pw' });
    const wallet = await core.call('wallet_import_bip39', {
      label: 'chains',
      mnemonic: MNEMONIC,
      enabled_chains: ['xrpl', 'tx', 'solana'],
      word_count: 12,
    });
    accounts = wallet.accounts.map(accountFromPublic);
    vi.mocked(ipc).mockImplementation(((cmd: string, args?: object) => core.call(cmd, args)) as any);
  });

  afterAll(() => {
    closeXrplClient();
    core?.stop();
  });

  const acct = (chain: string) => accounts.find((a) => a.chain === chain)!;

  it('XRP Ledger payment: the submitted blob verifies with the ledger client library', async () => {
    let blob = '';
    const server = await wsFixture((r) => {
      switch (r.command) {
        case 'server_info':
          return { result: { info: { build_version: '2.3.0', load_factor: 1, validated_ledger: { base_fee_xrp: 0.00001, seq: 10 } } } };
        case 'ledger':
          return { result: { ledger_index: 10, validated: true } };
        case 'account_info':
          return { result: { account_data: { Balance: '50000000', Sequence: 3, OwnerCount: 0 } } };
        case 'submit':
          blob = r.tx_blob;
          return { result: { engine_result: 'tesSUCCESS', tx_json: { hash: 'AB' } } };
        default:
          return undefined;
      }
    });
    try {
      setChainState({ accounts, configs: [{ chain: 'xrpl', environment: 'testnet', rpcUrl: '', wsUrl: server.url, explorerUrl: '' }] });
      const x = acct('xrpl');
      const tx = await xrplAdapter.buildTransfer({ from: x, to: 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe', amount: '1.25' });
      await xrplAdapter.signAndBroadcast(tx, { accountId: x.id });
      expect(verifySignature(blob)).toBe(true);
      expect((decode(blob) as any).Account).toBe(x.address);
    } finally {
      closeXrplClient();
      await server.close();
    }
  });

  it('TX-chain send: the signature verifies over the sign document for the account key', async () => {
    const tx = acct('tx');
    const chain = emptyChain();
    const testAddress = toBech32('testcore', fromBech32(tx.address).data);
    chain.accounts[testAddress] = { accountNumber: 5, sequence: 2 };
    const node = await txNode(chain);
    try {
      setChainState({ accounts, configs: [{ chain: 'tx', environment: 'testnet', rpcUrl: node.url, explorerUrl: '' }] });
      const built = await txAdapter.buildTransfer({ from: tx, to: tx.address, amount: '0.1' });
      await txAdapter.signAndBroadcast(built, { accountId: tx.id });
      const raw = TxRaw.decode(node.broadcasts[0]);
      const signDoc = SignDoc.encode({
        bodyBytes: raw.bodyBytes,
        authInfoBytes: raw.authInfoBytes,
        chainId: 'coreum-testnet-1',
        accountNumber: 5n,
      }).finish();
      const pubkey = fromHex(tx.publicKey);
      const signature = Secp256k1Signature.fromFixedLength(raw.signatures[0]);
      expect(await Secp256k1.verifySignature(signature, sha256(signDoc), pubkey)).toBe(true);
      expect(pubkeyToAddress({ type: 'tendermint/PubKeySecp256k1', value: Buffer.from(pubkey).toString('base64') }, 'core')).toBe(tx.address);
      expect(Buffer.from(raw.bodyBytes).toString('base64')).toBe(built.payload.bodyBytes);
    } finally {
      await node.close();
    }
  }, 20_000);

  it('Solana transfer: every signature verifies with the Solana client library', async () => {
    const s = acct('solana');
    let sent = '';
    const node = await solanaNode(() => ({
      getLatestBlockhash: () => ctx({ blockhash: 'EETubP5AKHgjPAhzPAFcb8BAY1hMH639CWCFTqi3hq1k', lastValidBlockHeight: 1 }),
      sendTransaction: (p: any[]) => {
        sent = p[0];
        return '1111111111111111111111111111111111111111111111111111111111111111';
      },
    }));
    try {
      setChainState({ accounts, configs: [{ chain: 'solana', environment: 'testnet', rpcUrl: node.url, explorerUrl: '' }] });
      const built = await solanaAdapter.buildTransfer({ from: s, to: s.address, amount: '0.5' });
      await solanaAdapter.signAndBroadcast(built, { accountId: s.id });
      const tx = Transaction.from(Buffer.from(sent, 'base64'));
      expect(tx.verifySignatures()).toBe(true);
      expect(tx.feePayer?.toBase58()).toBe(s.address);
    } finally {
      await node.close();
    }
  });
});
