// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fromBech32, toBech32, toBase64, toHex, fromBase64 } from '@cosmjs/encoding';
import { DirectSecp256k1HdWallet } from '@cosmjs/proto-signing';
import { SigningStargateClient } from '@cosmjs/stargate';
import { MsgVote } from 'cosmjs-types/cosmos/gov/v1beta1/tx';
import { AuthInfo, TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx';
import { account, fakeCore, setChainState } from '../../../tests/fixtures/chains/kit';
import type { CoreCall } from '../../../tests/fixtures/chains/kit';
import { emptyChain, txNode } from '../../../tests/fixtures/chains/tx';
import type { ChainData } from '../../../tests/fixtures/chains/tx';

vi.mock('../../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn() }));
import { ipc } from '../../state/ipc';
import {
  FALLBACK_BONDED_TX,
  buildAuthzRevoke,
  estimateTxStakingApr,
  toTxChainAddress,
  txAdapter,
  txRestUrl,
} from './adapter';

const MNEMONIC =
  'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
let wallet: DirectSecp256k1HdWallet;
let privHex: string;
let pubHex: string;
let coreAddr: string; // as stored in the page: "core1…"
let testAddr: string; // as the test network knows it: "testcore1…"
const RECIPIENT_TEST = toBech32('testcore', new Uint8Array(20).fill(7));
const RECIPIENT_CORE = toBech32('core', new Uint8Array(20).fill(7));
const VAL_A = 'testcorevaloper1aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa';
const VAL_B = 'testcorevaloper1bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb';

let chain: ChainData;
let node: Awaited<ReturnType<typeof txNode>>;
const calls: CoreCall[] = [];

beforeAll(async () => {
  wallet = await DirectSecp256k1HdWallet.fromMnemonic(MNEMONIC, { prefix: 'testcore' });
  const [acct] = await (wallet as any).getAccountsWithPrivkeys();
  privHex = toHex(acct.privkey);
  pubHex = toHex(acct.pubkey);
  testAddr = acct.address;
  coreAddr = toBech32('core', fromBech32(testAddr).data);
  node = await txNode(new Proxy({} as ChainData, { get: (_t, k) => (chain as any)[k] }));
});
afterAll(() => node.close());

function useNode(environment: 'testnet' | 'mainnet' = 'testnet', duress = false) {
  setChainState({
    environment,
    duress,
    accounts: [account({ id: 'acct-tx', walletId: 'w1', chain: 'tx', address: coreAddr, publicKey: pubHex, derivationPath: "m/44'/990'/0'/0/0" })],
    configs: [{ chain: 'tx', environment, rpcUrl: node.url, explorerUrl: '' }],
  });
}

beforeEach(() => {
  chain = emptyChain();
  node.log.length = 0;
  node.broadcasts.length = 0;
  calls.length = 0;
  localStorage.clear?.();
  vi.mocked(ipc).mockImplementation(fakeCore({ w1: { curve: 'secp256k1', privateKeyHex: privHex } }, calls) as any);
  useNode();
});

const from = () => account({ id: 'acct-tx', chain: 'tx', address: coreAddr, publicKey: pubHex });

describe('addresses and endpoints', () => {
  it('core addresses become testcore on the test network only', () => {
    expect(toTxChainAddress(coreAddr, 'testnet')).toBe(testAddr);
    expect(toTxChainAddress(coreAddr, 'mainnet')).toBe(coreAddr);
    expect(toTxChainAddress('not-bech32', 'testnet')).toBe('not-bech32');
    expect(toTxChainAddress(VAL_A, 'testnet')).toBe(VAL_A);
  });

  it.each([
    ['https://node.example:26657', 'https://node.example:1317'],
    ['https://node.example/rpc', 'https://node.example/rpc'],
  ])('REST address of %s', (rpcUrl, rest) => {
    setChainState({ configs: [{ chain: 'tx', environment: 'testnet', rpcUrl, explorerUrl: '' }] });
    expect(txRestUrl()).toBe(rest);
  });
});

describe('transfer, signing and broadcast', () => {
  it('signed TxRaw equals the Cosmos client library signing the same body; hash upper-case', async () => {
    chain.accounts[testAddr] = { accountNumber: 12, sequence: 3 };
    const tx = await txAdapter.buildTransfer({ from: from(), to: RECIPIENT_CORE, amount: '0.5', memo: 'lunch' });
    expect(tx).toMatchObject({ chain: 'tx', estimatedFee: '0.020000', feeTicker: 'TX' });
    expect(tx.payload).toMatchObject({ accountNumber: 12, chainId: 'coreum-testnet-1' });
    const hash = await txAdapter.signAndBroadcast(tx, { accountId: 'acct-tx' });
    expect(node.broadcasts).toHaveLength(1);

    const oracle = await SigningStargateClient.offline(wallet);
    const signed = await oracle.sign(
      testAddr,
      [{ typeUrl: '/cosmos.bank.v1beta1.MsgSend', value: { fromAddress: testAddr, toAddress: RECIPIENT_TEST, amount: [{ denom: 'utestcore', amount: '500000' }] } }],
      { amount: [{ denom: 'utestcore', amount: '20000' }], gas: '300000' },
      'lunch',
      { accountNumber: 12, sequence: 3, chainId: 'coreum-testnet-1' },
    );
    const expected = TxRaw.encode(signed).finish();
    expect(toHex(node.broadcasts[0])).toBe(toHex(expected));
    // the payload's bytes travel verbatim
    const sent = TxRaw.decode(node.broadcasts[0]);
    expect(toBase64(sent.bodyBytes)).toBe(tx.payload.bodyBytes);
    expect(toBase64(sent.authInfoBytes)).toBe(tx.payload.authInfoBytes);
    expect(hash).toMatch(/^[0-9A-F]{64}$/);
    const sign = calls.filter((c) => c.cmd === 'wallet_sign');
    expect(sign.map((c) => [c.args.mode, c.args.derivation_path, c.args.bytes_hex.length])).toEqual([
      ['secp256k1-compact', "m/44'/990'/0'/0/0", 64],
    ]);
  });

  it('an included transaction with a failing code is reported with its log', async () => {
    chain.accounts[testAddr] = { accountNumber: 1, sequence: 0 };
    chain.deliverCode = 5;
    chain.deliverLog = 'insufficient funds';
    const tx = await txAdapter.buildTransfer({ from: from(), to: RECIPIENT_CORE, amount: '1' });
    await expect(txAdapter.signAndBroadcast(tx, { accountId: 'acct-tx' })).rejects.toThrow('Broadcast failed: insufficient funds');
    await expect(txAdapter.signAndBroadcast(tx, { accountId: 'ghost' })).rejects.toThrow('Account not found: ghost');
  });

  it('mainnet uses its chain id and denomination and keeps core addresses', async () => {
    useNode('mainnet');
    chain.accounts[coreAddr] = { accountNumber: 4, sequence: 9 };
    const tx = await txAdapter.buildTransfer({ from: from(), to: RECIPIENT_CORE, amount: '2' });
    expect(tx.payload.chainId).toBe('coreum-mainnet-1');
    const auth = AuthInfo.decode(fromBase64(tx.payload.authInfoBytes));
    expect(auth.fee?.amount).toEqual([{ denom: 'ucore', amount: '20000' }]);
    expect(auth.signerInfos[0].sequence).toBe(9n);
    const decoded = await txAdapter.parseTransaction(tx);
    expect(decoded.fields.find((f) => f.label === 'To')?.value).toBe(RECIPIENT_CORE);
  });

  it.each([
    [{ amount: '0.1234567' }, 'amount has more decimals (7) than denom permits (6)'],
    [{ amount: '12abc' }, 'invalid amount: 12abc'],
    [{ amount: '1.5', token: 'ibc/ABC' }, 'invalid amount: 1.5'],
    [{ amount: '-3', token: 'uother' }, 'invalid amount: -3'],
  ])('refuses %j before any request', async (extra, message) => {
    chain.accounts[testAddr] = { accountNumber: 1, sequence: 0 };
    await expect(txAdapter.buildTransfer({ from: from(), to: RECIPIENT_CORE, ...extra })).rejects.toThrow(message);
    expect(node.log).toEqual([]);
  });

  it('an account unknown to the chain is refused', async () => {
    await expect(txAdapter.buildTransfer({ from: from(), to: RECIPIENT_CORE, amount: '1' })).rejects.toThrow(
      `Account not found: ${testAddr}`,
    );
  });
});

describe('builders', () => {
  beforeEach(() => {
    chain.accounts[testAddr] = { accountNumber: 2, sequence: 1 };
  });

  it('claims carry one message per validator and scale fee and gas; none costs one message', async () => {
    const three = await txAdapter.buildClaimRewards!({ account: from(), validators: [VAL_A, VAL_B, VAL_A] });
    expect(TxBody.decode(fromBase64(three.payload.bodyBytes)).messages).toHaveLength(3);
    const auth = AuthInfo.decode(fromBase64(three.payload.authInfoBytes));
    expect([auth.fee?.amount[0].amount, auth.fee?.gasLimit, three.estimatedFee]).toEqual(['60000', 900000n, '0.060000']);
    const none = await txAdapter.buildClaimRewards!({ account: from(), validators: [] });
    const noneAuth = AuthInfo.decode(fromBase64(none.payload.authInfoBytes));
    expect(TxBody.decode(fromBase64(none.payload.bodyBytes)).messages).toHaveLength(0);
    expect([noneAuth.fee?.amount[0].amount, noneAuth.fee?.gasLimit]).toEqual(['20000', 300000n]);
  });

  it('each builder decodes back to its own review', async () => {
    const a = from();
    const cases = [
      [await txAdapter.buildDelegate!({ account: a, validator: VAL_A, amount: '1.5' }), `Delegate to ${VAL_A.slice(0, 18)}…`, 'Delegate amount', '1500000 utestcore'],
      [await txAdapter.buildUndelegate!({ account: a, validator: VAL_A, amount: '2' }), `Undelegate from ${VAL_A.slice(0, 18)}…`, 'Undelegate amount', '2000000 utestcore'],
      [await txAdapter.buildRedelegate!({ account: a, fromValidator: VAL_A, toValidator: VAL_B, amount: '1' }), `Redelegate ${VAL_A.slice(0, 12)}… → ${VAL_B.slice(0, 12)}…`, 'Redelegate amount', '1000000 utestcore'],
      [await txAdapter.buildCancelUnbond!({ account: a, validator: VAL_B, amount: '1', creationHeight: 4242 }), `Cancel unbond from ${VAL_B.slice(0, 18)}…`, 'Unbonding entry', 'at block 4242'],
      [await txAdapter.buildVote!({ account: a, proposalId: '17', option: 4 }), 'Vote on Proposal #17', 'Vote Option', 'NO_WITH_VETO'],
      [await txAdapter.buildNFTTransfer!({ from: a, to: RECIPIENT_CORE, nftId: 'n1', collection: 'art-core1' }), 'NFT Transfer (art-core1)', 'To', RECIPIENT_TEST],
    ] as const;
    for (const [tx, summary, label, value] of cases) {
      const d = await txAdapter.parseTransaction(tx);
      expect(d.summary).toBe(summary);
      expect(d.fields.find((f) => f.label === label)?.value).toBe(value);
      expect(d.fields.some((f) => f.warn === 'red')).toBe(false);
      expect(d.fields.find((f) => f.label === 'Gas Limit')?.value).toBe('300000');
    }
    const body = TxBody.decode(fromBase64(cases[5][0].payload.bodyBytes));
    expect(body.messages[0].typeUrl).toBe('/coreum.nft.v1beta1.MsgSend');
    const undelegate = await txAdapter.parseTransaction(cases[1][0]);
    expect(undelegate.fields.find((f) => f.label === 'Undelegate amount')?.warn).toBe('amber');
    expect(undelegate.warnings[0]).toMatch(/^Undelegate starts a 7-day unbonding period/);
    await expect(txAdapter.buildNFTTransfer!({ from: a, to: RECIPIENT_CORE, nftId: 'n1' })).rejects.toThrow(
      'NFT collection (classId) is required for Coreum NFT transfers',
    );
  });

  it('authz revoke is signed by the granter, offline in a duress session', async () => {
    const live = await buildAuthzRevoke(coreAddr, RECIPIENT_CORE, '/cosmos.staking.v1beta1.MsgDelegate', pubHex);
    expect(live.payload.accountNumber).toBe(2);
    useNode('testnet', true);
    node.log.length = 0;
    const offline = await buildAuthzRevoke(coreAddr, RECIPIENT_CORE, '/cosmos.staking.v1beta1.MsgDelegate', pubHex);
    expect(offline.payload.accountNumber).toBe(0);
    expect(node.log).toEqual([]);
  });
});

describe('review decoding edge cases', () => {
  const payload = (messages: { typeUrl: string; value: Uint8Array }[], memo = '', gas = 0n) => ({
    chain: 'tx',
    estimatedFee: '0',
    feeTicker: 'TX',
    payload: {
      bodyBytes: toBase64(TxBody.encode(TxBody.fromPartial({ messages, memo })).finish()),
      authInfoBytes: toBase64(AuthInfo.encode(AuthInfo.fromPartial({ fee: { gasLimit: gas, amount: [] } })).finish()),
      accountNumber: 0,
      chainId: 'x',
    },
  });

  it('an unknown message is red; an empty body says do not sign; an unknown vote option is shown by number', async () => {
    const unknown = await txAdapter.parseTransaction(payload([{ typeUrl: '/cosmos.evil.MsgDrain', value: new Uint8Array() }]));
    expect(unknown.fields).toEqual([{ label: 'Unknown message type', value: '/cosmos.evil.MsgDrain', warn: 'red' }]);
    expect(unknown.summary).toBe('Transaction');
    const empty = await txAdapter.parseTransaction(payload([]));
    expect(empty.fields).toEqual([{ label: 'Status', value: 'Could not decode TX message — do not sign', warn: 'red' }]);
    expect(empty.warnings).toEqual(['Parser produced no fields. Refuse to sign.']);
    const vote = MsgVote.encode(MsgVote.fromPartial({ proposalId: 3n, voter: 'v', option: 7 as any })).finish();
    const seven = await txAdapter.parseTransaction(payload([{ typeUrl: '/cosmos.gov.v1beta1.MsgVote', value: vote }], 'hello'));
    expect(seven.fields.find((f) => f.label === 'Vote Option')?.value).toBe('UNKNOWN(7)');
    expect(seven.fields.at(-1)).toEqual({ label: 'Memo', value: 'hello', warn: 'none' });
  });
});

describe('simulation', () => {
  const tx = () => ({
    chain: 'tx',
    estimatedFee: '0',
    feeTicker: 'TX',
    payload: { bodyBytes: toBase64(TxBody.encode(TxBody.fromPartial({})).finish()), authInfoBytes: '', accountNumber: 0, chainId: 'x' },
  });

  it.each([
    [{ status: 501, json: {} }, { outcome: 'warn', stateChanges: [], message: 'Simulation endpoint error: 501' }],
    [{ json: { result: { events: [] } } }, { outcome: 'warn', stateChanges: [], message: 'Simulation returned no gas info' }],
    [
      {
        json: {
          gas_info: { gas_used: '81234', gas_wanted: '300000' },
          result: {
            events: [
              { type: 'transfer', attributes: [{ key: 'recipient', value: 'testcore1r' }, { key: 'amount', value: '5utestcore' }] },
              { type: 'transfer', attributes: [{ key: 'amount', value: '1utestcore' }] },
            ],
          },
        },
      },
      {
        outcome: 'ok',
        stateChanges: [{ label: 'Transfer to testcore1r', before: '—', after: '5utestcore' }],
        message: 'Gas estimate: 81234 used (limit: 300000)',
      },
    ],
  ])('answer %j', async (answer, expected) => {
    chain.rest = (req) => (req.url === '/cosmos/tx/v1beta1/simulate' ? answer : undefined);
    expect(await txAdapter.simulateTransaction(tx())).toEqual(expected);
    const post = node.log.find((l) => l.url === '/cosmos/tx/v1beta1/simulate')!;
    const raw = TxRaw.decode(fromBase64(JSON.parse(post.body).tx_bytes));
    expect(raw.signatures).toEqual([new Uint8Array(64)]);
  });

  it('an unreachable node is a warning, never a rejection', async () => {
    setChainState({ configs: [{ chain: 'tx', environment: 'testnet', rpcUrl: 'http://127.0.0.1:1', explorerUrl: '' }] });
    const result = await txAdapter.simulateTransaction(tx());
    expect(result.outcome).toBe('warn');
    expect(result.message).toMatch(/^Simulation unavailable: /);
  });
});

describe('reads', () => {
  it('balance counts delegated and unbonding coins as reserved, in shortest decimals', async () => {
    chain.balances[testAddr] = [{ denom: 'utestcore', amount: '1500000' }, { denom: 'uother', amount: '9' }];
    chain.delegations[testAddr] = [{ validator: VAL_A, amount: '2000001' }];
    chain.unbonding[testAddr] = [{ validator: VAL_A, entries: [{ balance: '250000', seconds: 1_700_000_000, height: 77 }] }];
    expect(await txAdapter.getBalance(coreAddr)).toEqual({
      total: '3.750001',
      available: '1.5',
      reserved: '2.250001',
      ticker: 'TX',
      usdPrice: null,
    });
  });

  it('positions carry monikers, 24-decimal rewards and their own unbonding entries', async () => {
    chain.validators = [{ operator: VAL_A, moniker: 'Alpha', tokens: '100', rate: '50000000000000000' }];
    chain.delegations[testAddr] = [
      { validator: VAL_A, amount: '3000000' },
      { validator: VAL_B, amount: '1000000' },
    ];
    chain.unbonding[testAddr] = [{ validator: VAL_A, entries: [{ balance: '500000', seconds: 1_700_000_000, height: 77 }] }];
    chain.rewards[VAL_A] = [{ denom: 'utestcore', amount: '1000000000000000000000000' }];
    const positions = await txAdapter.getStakingPositions(coreAddr);
    expect(positions).toHaveLength(2);
    expect(positions[0]).toMatchObject({
      validator: { address: VAL_A, moniker: 'Alpha', commission: 0.05 },
      delegated: '3',
      pendingRewards: [{ stream: 'base', amount: '1.000000000000000000000000' }],
      unbonding: [{ amount: '0.5', completesAt: 1_700_000_000_500, creationHeight: 77 }],
    });
    expect(positions[1]).toMatchObject({
      validator: { moniker: VAL_B.slice(0, 18) },
      pendingRewards: [{ stream: 'base', amount: '0' }],
      unbonding: [],
    });
  });

  it('validators: truncated voting-power share and commission from 18-decimal rates', async () => {
    chain.validators = [
      { operator: VAL_A, moniker: 'Alpha', tokens: '1', rate: '100000000000000000' },
      { operator: VAL_B, moniker: '', tokens: '2', rate: '0', jailed: true },
    ];
    const validators = await txAdapter.getValidators();
    expect(validators.map((v) => [v.moniker, v.votingPower, v.commission, v.jailed])).toEqual([
      ['Alpha', 0.3333, 0.1, false],
      ['?', 0.6666, 0, true],
    ]);
  });

  it('token balances with metadata from each source, cached for later calls', async () => {
    const IBC = 'ibc/' + 'A'.repeat(64);
    const IBC_U = 'ibc/' + 'B'.repeat(64);
    chain.balances[testAddr] = [
      { denom: 'utestcore', amount: '1' },
      { denom: IBC, amount: '1234567' },
      { denom: IBC_U, amount: '5' },
      { denom: 'ibc/../../evil', amount: '5' },
      { denom: 'ufoo-testcore1x', amount: '2500' },
      { denom: 'ubar', amount: '7' },
      { denom: 'ubaz', amount: '8' },
    ];
    chain.rest = (req) => {
      if (req.url === `/ibc/apps/transfer/v1/denom_traces/${'A'.repeat(64)}`) return { json: { denom_trace: { base_denom: 'uatom' } } };
      if (req.url === `/ibc/apps/transfer/v1/denom_traces/${'B'.repeat(64)}`) return { json: { denom_trace: { base_denom: 'u' } } };
      if (req.url === '/coreum/asset/ft/v1/tokens/ufoo-testcore1x') return { json: { token: { symbol: 'FOO', precision: 3 } } };
      if (req.url === '/cosmos/bank/v1beta1/denoms_metadata/ubar')
        return { json: { metadata: { symbol: 'BAR', name: '', display: 'bar', denom_units: [{ denom: 'ubar', exponent: 0 }] } } };
      if (req.url === '/cosmos/bank/v1beta1/denoms_metadata/ubaz')
        return { json: { metadata: { symbol: 'BAZ', name: 'Baz', display: 'baz', denom_units: [{ denom: 'baz', exponent: 'x' }] } } };
      return undefined;
    };
    const tokens = await txAdapter.getTokenBalances(coreAddr, []);
    expect(tokens.map((t) => [t.id, t.symbol, t.name, t.decimals, t.amount])).toEqual([
      [IBC, 'ATOM', 'uatom', 6, '1.234567'],
      [IBC_U, 'u', 'u', 6, '0.000005'],
      ['ibc/../../evil', 'IBC/../../EVIL', 'ibc/../../evil', 6, '0.000005'],
      ['ufoo-testcore1x', 'FOO', 'FOO', 3, '2.500'],
      ['ubar', 'BAR', 'BAR', 6, '0.000007'],
      ['ubaz', 'BAZ', 'Baz', 0, '8'],
    ]);
    expect(node.log.some((l) => l.url.includes('evil') || l.url.includes('..'))).toBe(false);
    const cache = JSON.parse(localStorage.getItem('varnholm-tx-token-meta-cache')!);
    expect(Object.keys(cache.byDenom).sort()).toEqual([IBC, IBC_U, 'ubar', 'ubaz', 'ufoo-testcore1x'].sort());
    node.log.length = 0;
    const only = await txAdapter.getTokenBalances(coreAddr, ['ubar']);
    expect(only.map((t) => t.symbol)).toEqual(['BAR']);
    expect(node.log.filter((l) => l.method === 'GET')).toEqual([]);
  });

  it('a token-record answer that cannot be read skips that denom instead of asking the bank metadata', async () => {
    chain.balances[testAddr] = [
      { denom: 'ubroken', amount: '5' },
      { denom: 'ubar', amount: '7' },
    ];
    chain.rest = (req) => {
      if (req.url === '/coreum/asset/ft/v1/tokens/ubroken') return { text: '{not json' };
      if (req.url.startsWith('/cosmos/bank/v1beta1/denoms_metadata/'))
        return { json: { metadata: { symbol: 'BANK', name: 'Bank', display: 'x', denom_units: [] } } };
      return undefined;
    };
    const tokens = await txAdapter.getTokenBalances(coreAddr, []);
    expect(tokens.map((t) => [t.id, t.symbol, t.decimals])).toEqual([
      ['ubroken', 'UBROKEN', 6],
      ['ubar', 'BANK', 6],
    ]);
    expect(node.log.some((l) => l.url === '/cosmos/bank/v1beta1/denoms_metadata/ubroken')).toBe(false);
    const cache = JSON.parse(localStorage.getItem('varnholm-tx-token-meta-cache')!);
    expect(Object.keys(cache.byDenom)).toEqual(['ubar']);
  });

  it('APR estimate from the live pool, tax and provisions; fallbacks without a pool', async () => {
    chain.bondedTokens = '1000000000000';
    chain.rest = (req) =>
      req.url === '/cosmos/distribution/v1beta1/params'
        ? { json: { params: { community_tax: '0.1' } } }
        : req.url === '/cosmos/mint/v1beta1/annual_provisions'
          ? { json: { annual_provisions: '100000000000' } }
          : undefined;
    const live = await estimateTxStakingApr(0.1);
    expect(live.bondedTokens).toBe(1_000_000);
    expect(live.bondedLive).toBe(true);
    expect(live.baseAprNet).toBeCloseTo(0.1 * 0.9 * 0.9, 12);
    chain.bondedTokens = undefined;
    expect(await estimateTxStakingApr()).toEqual({
      bondedTokens: FALLBACK_BONDED_TX,
      bondedLive: false,
      baseAprNet: null,
      assumedCommission: 0.05,
    });
  });
});

describe('duress session', () => {
  it('answers decoys, builds the transfer offline and sends nothing that names the address', async () => {
    useNode('testnet', true);
    expect((await txAdapter.getBalance(coreAddr)).ticker).toBe('TX');
    expect(await txAdapter.getTokenBalances(coreAddr, [])).toEqual([]);
    expect(await txAdapter.getNFTs(coreAddr, 0)).toEqual({ items: [], nextCursor: null, total: 0 });
    expect((await txAdapter.getValidators())[0].moniker).toBe('Sentinel');
    await txAdapter.getStakingPositions(coreAddr);
    const tx = await txAdapter.buildTransfer({ from: from(), to: RECIPIENT_CORE, amount: '1' });
    expect(tx.payload.accountNumber).toBe(1);
    expect(AuthInfo.decode(fromBase64(tx.payload.authInfoBytes)).signerInfos[0].sequence).toBe(0n);
    expect(await txAdapter.simulateTransaction(tx)).toEqual({ outcome: 'ok', stateChanges: [], message: 'simulation unavailable' });
    const a = from();
    for (const build of [
      () => txAdapter.buildDelegate!({ account: a, validator: VAL_A, amount: '1' }),
      () => txAdapter.buildUndelegate!({ account: a, validator: VAL_A, amount: '1' }),
      () => txAdapter.buildRedelegate!({ account: a, fromValidator: VAL_A, toValidator: VAL_B, amount: '1' }),
      () => txAdapter.buildCancelUnbond!({ account: a, validator: VAL_A, amount: '1', creationHeight: 1 }),
      () => txAdapter.buildClaimRewards!({ account: a, validators: [VAL_A] }),
      () => txAdapter.buildVote!({ account: a, proposalId: '1', option: 1 }),
      () => txAdapter.buildNFTTransfer!({ from: a, to: RECIPIENT_CORE, nftId: '1', collection: 'c' }),
    ])
      await expect(build()).rejects.toThrow('temporarily unavailable — please try again');
    const hash = await txAdapter.signAndBroadcast(tx, { accountId: 'acct-tx' });
    expect(hash).toMatch(/^[0-9A-F]{64}$/);
    expect(calls).toEqual([]);
    expect(node.log).toEqual([]);
  });
});

describe('a node that accepts and never answers', () => {
  it('fails reads and the REST simulation after their time limits instead of hanging', async () => {
    const { createServer } = await import('node:net');
    const held: import('node:net').Socket[] = [];
    const hung = createServer((socket) => held.push(socket));
    await new Promise<void>((resolve) => hung.listen(0, '127.0.0.1', resolve));
    const port = (hung.address() as import('node:net').AddressInfo).port;
    setChainState({
      environment: 'testnet',
      accounts: [account({ id: 'acct-tx', walletId: 'w1', chain: 'tx', address: coreAddr, publicKey: pubHex, derivationPath: "m/44'/990'/0'/0/0" })],
      configs: [{ chain: 'tx', environment: 'testnet', rpcUrl: `http://127.0.0.1:${port}`, explorerUrl: '' }],
    });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const balance = txAdapter.getBalance(coreAddr);
      const failed = expect(balance).rejects.toThrow(/tx rpc timeout \((connect|query), \d+ms\)/);
      await vi.advanceTimersByTimeAsync(30_000);
      await failed;
      const tx = { chain: 'tx', payload: { bodyBytes: '', authInfoBytes: '', accountNumber: 0, chainId: 'x' } } as any;
      const simulation = txAdapter.simulateTransaction(tx);
      await vi.advanceTimersByTimeAsync(10_000);
      expect((await simulation).outcome).toBe('warn');
    } finally {
      vi.useRealTimers();
      for (const s of held) s.destroy();
      hung.close();
    }
  });
});
