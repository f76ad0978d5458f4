// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { toBase64, toBech32, toHex } from '@cosmjs/encoding';
import { sha256 } from '@cosmjs/crypto';
import { MsgSend } from 'cosmjs-types/cosmos/bank/v1beta1/tx';
import { MsgDelegate } from 'cosmjs-types/cosmos/staking/v1beta1/tx';
import { AuthInfo, TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx';
import { httpFixture, setChainState } from '../../tests/fixtures/chains/kit';

vi.mock('../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn(() => Promise.resolve(null)) }));
import { fetchTxActivity } from './activityFetch';

const ME_CORE = toBech32('core', new Uint8Array(20).fill(1));
const ME = toBech32('testcore', new Uint8Array(20).fill(1));
const OTHER = toBech32('testcore', new Uint8Array(20).fill(2));

function encoded(typeUrl: string, value: Uint8Array): Uint8Array {
  return TxRaw.encode(
    TxRaw.fromPartial({
      bodyBytes: TxBody.encode(TxBody.fromPartial({ messages: [{ typeUrl, value }] })).finish(),
      authInfoBytes: AuthInfo.encode(AuthInfo.fromPartial({ fee: { amount: [{ denom: 'utestcore', amount: '20000' }], gasLimit: 200000n } })).finish(),
      signatures: [new Uint8Array(64)],
    }),
  ).finish();
}

const SENT = encoded('/cosmos.bank.v1beta1.MsgSend', MsgSend.encode({ fromAddress: ME, toAddress: OTHER, amount: [{ denom: 'utestcore', amount: '2500000' }] }).finish());
const RECEIVED = encoded('/cosmos.bank.v1beta1.MsgSend', MsgSend.encode({ fromAddress: OTHER, toAddress: ME, amount: [{ denom: 'utestcore', amount: '1' }] }).finish());
const DELEGATED = encoded('/cosmos.staking.v1beta1.MsgDelegate', MsgDelegate.encode({ delegatorAddress: ME, validatorAddress: 'val', amount: { denom: 'utestcore', amount: '7000000' } }).finish());
const hit = (tx: Uint8Array, height: number, code = 0) => ({
  hash: toHex(sha256(tx)).toUpperCase(),
  height: String(height),
  index: 0,
  tx: toBase64(tx),
  tx_result: { code, data: '', log: '', info: '', gas_wanted: '1', gas_used: '1', events: [], codespace: '' },
});
const zero = '00'.repeat(32);
const block = (height: string, time: string) => ({
  block_id: { hash: zero, parts: { total: 1, hash: zero } },
  block: {
    header: {
      version: { block: '11', app: '0' },
      chain_id: 'coreum-testnet-1',
      height,
      time,
      last_block_id: { hash: zero, parts: { total: 1, hash: zero } },
      last_commit_hash: zero,
      data_hash: zero,
      validators_hash: zero,
      next_validators_hash: zero,
      consensus_hash: zero,
      app_hash: zero,
      last_results_hash: zero,
      evidence_hash: zero,
      proposer_address: '00'.repeat(20),
    },
    data: { txs: [] },
    evidence: { evidence: [] },
    last_commit: { height: String(Number(height) - 1), round: 0, block_id: { hash: zero, parts: { total: 1, hash: zero } }, signatures: [] },
  },
});

let node: Awaited<ReturnType<typeof httpFixture>>;
const searches: any[] = [];
const blocks: string[] = [];

beforeAll(async () => {
  node = await httpFixture((req) => {
    const { id, method, params } = req.json ?? {};
    const reply = (result: unknown) => ({ json: { jsonrpc: '2.0', id, result } });
    if (method === 'status') return reply({ node_info: { version: '0.37.2', network: 'coreum-testnet-1' }, sync_info: {}, validator_info: {} });
    if (method === 'tx_search') {
      searches.push(params);
      // The sent search also finds the delegation; the received search repeats nothing sent.
      const txs = params.query.startsWith('message.sender') ? [hit(DELEGATED, 14_999_000), hit(SENT, 300, 0)] : [hit(RECEIVED, 200), hit(SENT, 300)];
      return reply({ txs, total_count: String(txs.length) });
    }
    if (method === 'block') {
      blocks.push(params.height);
      if (params.height === '300') return reply(block('300', '2026-03-01T10:00:00Z'));
      return { json: { jsonrpc: '2.0', id, error: { code: -32603, message: 'height not available' } } };
    }
    return { json: { jsonrpc: '2.0', id, error: { code: -32601, message: 'Method not found' } } };
  });
});
afterAll(() => node.close());

describe('TX history', () => {
  it('asks for the newest 50 of each search by the test-network address and maps sent, received and staked', async () => {
    setChainState({ environment: 'testnet', configs: [{ chain: 'tx', environment: 'testnet', rpcUrl: node.url, explorerUrl: '' }] });
    const now = Date.now();
    const entries = await fetchTxActivity(ME_CORE, 'w1');
    expect(searches).toEqual([
      { query: `message.sender='${ME}'`, page: '1', per_page: '50', order_by: 'desc' },
      { query: `transfer.recipient='${ME}'`, page: '1', per_page: '50', order_by: 'desc' },
    ]);
    expect(blocks.sort()).toEqual(['14999000', '200', '300']);
    expect(entries.map((e) => [e.type, e.counterparty, e.amount, e.ticker, e.fee, e.accountAddress])).toEqual([
      ['delegate', 'val', '7.000000', 'TX', '0.020000', ME],
      ['send', OTHER, '2.500000', 'TX', '0.020000', ME],
      ['receive', OTHER, '0.000001', 'TX', '0.020000', ME],
    ]);
    expect(entries[1].timestamp).toBe(Date.parse('2026-03-01T10:00:00Z'));
    // Without a block time: five seconds per block before height 15 000 000.
    expect(Math.abs(entries[0].timestamp - (now - 1000 * 5000))).toBeLessThan(5000);
    expect(entries[1].hash).toBe(toHex(sha256(SENT)).toUpperCase());
  });
});
