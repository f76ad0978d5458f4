// @vitest-environment node
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ed25519 } from '@noble/curves/ed25519';
import { Keypair, PublicKey, Transaction, TransactionInstruction, ValidatorInfo, VersionedTransaction } from '@solana/web3.js';
import { account, fakeCore, setChainState } from '../../../tests/fixtures/chains/kit';
import type { CoreCall } from '../../../tests/fixtures/chains/kit';
import { HANG, accountInfo, ctx, solanaNode } from '../../../tests/fixtures/chains/solana';
import type { RpcMethods } from '../../../tests/fixtures/chains/solana';
import { PROGRAM_IDS } from './programs';
import { TOKEN_PROGRAM, WSOL_MINT, mintData, tokenAccountData, wrappedSolAccount, wrapSwapTransaction, wrapSwapTx, type WrapOptions } from '../../../tests/fixtures/chains/swap';

vi.mock('../../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn() }));
import { ipc } from '../../state/ipc';
import { useStore } from '../../state/store';
import { castVoteData, fetchSolanaTokenPrices, lamportsToShortest, parseValidatorInfo, scrubApiKey, solanaAdapter } from './adapter';

const seed = new Uint8Array(32).fill(9);
const owner = Keypair.fromSeed(seed);
const OWNER = owner.publicKey.toBase58();
const DEST = Keypair.fromSeed(new Uint8Array(32).fill(3)).publicKey.toBase58();
const VOTE_A = Keypair.fromSeed(new Uint8Array(32).fill(4)).publicKey.toBase58();
const VOTE_B = Keypair.fromSeed(new Uint8Array(32).fill(5)).publicKey.toBase58();
const NODE_A = Keypair.fromSeed(new Uint8Array(32).fill(6)).publicKey.toBase58();
const BLOCKHASH = 'EETubP5AKHgjPAhzPAFcb8BAY1hMH639CWCFTqi3hq1k';
const U64_MAX = 18446744073709551615n;

let methods: RpcMethods;
let rest: Parameters<typeof solanaNode>[1] extends (() => infer H) | undefined ? H : never;
let node: Awaited<ReturnType<typeof solanaNode>>;
const calls: CoreCall[] = [];
const realFetch = globalThis.fetch;

function stakeData(state: number, voter: string, delegated: bigint, deactivation: bigint, withdrawer = OWNER): Uint8Array {
  const data = new Uint8Array(200);
  const view = new DataView(data.buffer);
  view.setUint32(0, state, true);
  data.set(new PublicKey(withdrawer).toBytes(), 44);
  data.set(new PublicKey(voter).toBytes(), 124);
  view.setBigUint64(156, delegated, true);
  view.setBigUint64(172, deactivation, true);
  return data;
}

function infoData(identity: string, json: object, signed = true): Uint8Array {
  const text = new TextEncoder().encode(JSON.stringify(json));
  const out = new Uint8Array(1 + 66 + 8 + text.length);
  out[0] = 2;
  out.set(new PublicKey(PROGRAM_IDS.validatorInfo).toBytes(), 1);
  out[33] = 0;
  out.set(new PublicKey(identity).toBytes(), 34);
  out[66] = signed ? 1 : 0;
  new DataView(out.buffer).setBigUint64(67, BigInt(text.length), true);
  out.set(text, 75);
  return out;
}

function baseMethods(): RpcMethods {
  return {
    getLatestBlockhash: () => ctx({ blockhash: BLOCKHASH, lastValidBlockHeight: 1000 }),
    getMinimumBalanceForRentExemption: (p) => (p[0] === 200 ? 2282880 : 890880),
    getAccountInfo: () => ctx(null),
    sendTransaction: (p) => {
      const tx = Buffer.from(p[0], 'base64');
      return Buffer.from(tx.subarray(1, 65)).toString('hex');
    },
  };
}

beforeAll(async () => {
  node = await solanaNode(() => methods, () => rest);
});
afterAll(() => node.close());

beforeEach(() => {
  methods = baseMethods();
  rest = undefined as any;
  node.log.length = 0;
  calls.length = 0;
  localStorage.clear();
  // The fixed outside services answer from the same loopback server.
  vi.stubGlobal('fetch', (input: string | URL | Request, init?: RequestInit) => {
    const url = String(input instanceof Request ? input.url : input)
      .replace('https://api.jup.ag', node.url)
      .replace('https://kobe.mainnet.jito.network', node.url);
    return realFetch(url, init);
  });
  vi.mocked(ipc).mockImplementation(fakeCore({ w1: { curve: 'ed25519', privateKeyHex: Buffer.from(seed).toString('hex') } }, calls) as any);
  setChainState({
    accounts: [account({ id: 'acct-sol', walletId: 'w1', chain: 'solana', address: OWNER, publicKey: Buffer.from(owner.publicKey.toBytes()).toString('hex') })],
    configs: [{ chain: 'solana', environment: 'testnet', rpcUrl: node.url, explorerUrl: '' }],
  });
});

const from = () => account({ id: 'acct-sol', chain: 'solana', address: OWNER, publicKey: '' });
const rpcCalls = (method: string) => node.log.filter((l) => l.method === 'POST' && JSON.parse(l.body).method === method);

describe('balance', () => {
  it('reserves the rent-exempt minimum, printed with 8 decimals', async () => {
    methods.getBalance = () => ctx(1_500_000_000);
    expect(await solanaAdapter.getBalance(OWNER)).toEqual({
      total: '1.50000000',
      available: '1.49910912',
      reserved: '0.00089088',
      ticker: 'SOL',
      usdPrice: null,
    });
    delete (methods as any).getMinimumBalanceForRentExemption;
    expect((await solanaAdapter.getBalance(OWNER)).reserved).toBe('0.00000000');
  });

  it('the provider key never appears in an error', async () => {
    setChainState({ configs: [{ chain: 'solana', environment: 'testnet', rpcUrl: 'http://127.0.0.1:1/?api-key=SECRET-KEY-1', explorerUrl: '' }] });
    const error = await solanaAdapter.getBalance(OWNER).catch((e: Error) => e);
    expect(error).toBeInstanceOf(Error);
    expect(String((error as Error).message)).not.toContain('SECRET-KEY-1');
    expect(scrubApiKey('https://h/?api-key=abc-123&x=1')).toBe('https://h/?api-key=***&x=1');
  });
});

describe('transfer, signing and submission', () => {
  it.each([
    ['8.2', 8_200_000_000n],
    ['1.005', 1_005_000_000n],
    ['0.000000001', 1n],
  ])('%s SOL is sent as exactly %s lamports', async (amount, lamports) => {
    const tx = await solanaAdapter.buildTransfer({ from: from(), to: DEST, amount });
    const restored = Transaction.from(Buffer.from(tx.payload.fullTxBase64, 'base64'));
    const data = restored.instructions[0].data;
    expect(data.readBigUInt64LE(4)).toBe(lamports);
  });

  it.each(['12abc', '1e-9', '-1', '0.0000000001'])('refuses the amount %s', async (amount) => {
    await expect(solanaAdapter.buildTransfer({ from: from(), to: DEST, amount })).rejects.toThrow();
    expect(node.log).toEqual([]);
  });

  it('message bytes survive serialise and restore; the signature verifies independently', async () => {
    const tx = await solanaAdapter.buildTransfer({ from: from(), to: DEST, amount: '0.25' });
    expect(tx).toMatchObject({ chain: 'solana', estimatedFee: '0.000005', feeTicker: 'SOL', payload: { feePayer: OWNER } });
    const restored = Transaction.from(Buffer.from(tx.payload.fullTxBase64, 'base64'));
    expect(restored.serializeMessage().toString('base64')).toBe(tx.payload.messageBase64);
    const signature = await solanaAdapter.signAndBroadcast(tx, { accountId: 'acct-sol' });
    const sent = Transaction.from(Buffer.from(JSON.parse(rpcCalls('sendTransaction')[0].body).params[0], 'base64'));
    const message = Buffer.from(tx.payload.messageBase64, 'base64');
    expect(ed25519.verify(sent.signatures[0].signature!, message, owner.publicKey.toBytes())).toBe(true);
    expect(signature).toBe(Buffer.from(sent.signatures[0].signature!).toString('hex'));
    expect(calls.map((c) => [c.args.mode, c.args.derivation_path])).toEqual([['ed25519-raw', "m/44'/501'/0'/0'"]]);
  });

  it('a message changed after review is refused', async () => {
    const tx = await solanaAdapter.buildTransfer({ from: from(), to: DEST, amount: '1' });
    const other = await solanaAdapter.buildTransfer({ from: from(), to: DEST, amount: '2' });
    await expect(
      solanaAdapter.signAndBroadcast({ ...tx, payload: { ...tx.payload, fullTxBase64: other.payload.fullTxBase64 } }, { accountId: 'acct-sol' }),
    ).rejects.toThrow('transaction message does not match the reviewed message');
    expect(calls).toEqual([]);
  });

  it('delegation carries the new stake account signature and both verify at submission', async () => {
    const tx = await solanaAdapter.buildDelegate!({ account: from(), validator: VOTE_A, amount: '2' });
    expect(tx.payload).toMatchObject({ validator: VOTE_A, delegateLamports: 2_000_000_000 });
    const restored = Transaction.from(Buffer.from(tx.payload.fullTxBase64, 'base64'));
    expect(restored.signatures.find((s) => s.publicKey.toBase58() === tx.payload.stakeAccountPubkey)?.signature).not.toBeNull();
    await solanaAdapter.signAndBroadcast(tx, { accountId: 'acct-sol' });
    const sent = Transaction.from(Buffer.from(JSON.parse(rpcCalls('sendTransaction')[0].body).params[0], 'base64'));
    expect(sent.verifySignatures()).toBe(true);
    expect(sent.instructions[0].data.readBigUInt64LE(4)).toBe(2_000_000_000n + 2_282_880n);
  });

  describe('aggregator swaps', () => {
    const COSIGNER = Keypair.fromSeed(new Uint8Array(32).fill(14));
    const swapTx = (options: Partial<WrapOptions> = {}) =>
      wrapSwapTx(wrapSwapTransaction({ owner: OWNER, lamports: 5_000n, blockhash: BLOCKHASH, ...options }), OWNER, '5000');
    const sentTxs = () => rpcCalls('sendTransaction').map((c) => VersionedTransaction.deserialize(Buffer.from(JSON.parse(c.body).params[0], 'base64')));
    const RENT = 2_039_280;
    /** The node's answers for a wrap of 5,000 lamports paid with `fee` lamports: the states before and after. */
    function wrapStates(fee: number) {
      const ata = wrappedSolAccount(OWNER);
      const system = '11111111111111111111111111111111';
      methods.simulateTransaction = (p) =>
        ctx({
          err: null,
          logs: [],
          accounts: p[1].accounts.addresses.map((a: string) =>
            a === OWNER
              ? accountInfo(new Uint8Array(0), system, 1_000_000_000 - 5000 - RENT - fee)
              : a === ata
                ? accountInfo(tokenAccountData(WSOL_MINT, OWNER, 5000n, { rent: BigInt(RENT) }), TOKEN_PROGRAM, RENT + 5000)
                : null,
          ),
        });
      methods.getMultipleAccounts = (p) =>
        ctx(
          (p[0] as string[]).map((a) =>
            a === OWNER ? accountInfo(new Uint8Array(0), system, 1_000_000_000) : a === WSOL_MINT ? accountInfo(mintData(9), TOKEN_PROGRAM, 1_461_600) : null,
          ),
        );
    }

    it('signs the reviewed bytes in the fee payer slot and keeps the slot the aggregator already signed', async () => {
      // A second signer's key in the message, signed by the aggregator before handing it over.
      const cosign = new TransactionInstruction({
        programId: new PublicKey(PROGRAM_IDS.aggregator),
        keys: [{ pubkey: COSIGNER.publicKey, isSigner: true, isWritable: false }],
        data: Buffer.from([1]),
      });
      const tx = swapTx({ extra: [cosign] });
      const v = VersionedTransaction.deserialize(Buffer.from(tx.payload.swapTransactionBase64, 'base64'));
      v.sign([COSIGNER]);
      tx.payload.swapTransactionBase64 = Buffer.from(v.serialize()).toString('base64');
      expect((await solanaAdapter.parseTransaction(tx)).fields.some((f) => f.warn === 'red')).toBe(false);
      // Two signatures' fees: the owner's and the co-signer's.
      wrapStates(10_000);
      expect(await solanaAdapter.simulateTransaction(tx)).toMatchObject({ outcome: 'ok' });
      await solanaAdapter.signAndBroadcast(tx, { accountId: 'acct-sol' });
      const [sent] = sentTxs();
      expect(Buffer.from(sent.message.serialize()).toString('hex')).toBe(tx.payload.messageHex);
      expect(ed25519.verify(sent.signatures[0], sent.message.serialize(), owner.publicKey.toBytes())).toBe(true);
      expect(ed25519.verify(sent.signatures[1], sent.message.serialize(), COSIGNER.publicKey.toBytes())).toBe(true);
    });

    it.each([
      ['never reviewed', (tx: ReturnType<typeof swapTx>) => tx, 'swap transaction differs from the reviewed one'],
      [
        'bytes swapped after the review',
        (tx: ReturnType<typeof swapTx>) => ({ ...tx, payload: Object.assign(tx.payload, { swapTransactionBase64: swapTx({ lamports: 6_000n }).payload.swapTransactionBase64 }) }),
        'swap transaction differs from the reviewed one',
      ],
      ['refused in review', (tx: ReturnType<typeof swapTx>) => tx, 'swap transaction was refused in review', { stranger: DEST }],
      ['never simulated', (tx: ReturnType<typeof swapTx>) => tx, 'swap transaction did not pass its simulation'],
      ['whose simulation failed', (tx: ReturnType<typeof swapTx>) => tx, 'swap transaction did not pass its simulation'],
    ] as [string, (tx: ReturnType<typeof swapTx>) => ReturnType<typeof swapTx>, string, Partial<WrapOptions>?][])('refuses a swap %s; nothing is signed or sent', async (_name, change, message, options = {}) => {
      const tx = swapTx(options);
      if (_name !== 'never reviewed') await solanaAdapter.parseTransaction(tx);
      if (_name === 'whose simulation failed') {
        // The states say the fee was twice what the transaction declares: the effect check refuses.
        wrapStates(10_000);
        expect((await solanaAdapter.simulateTransaction(tx)).outcome).toBe('fail');
      }
      await expect(solanaAdapter.signAndBroadcast(change(tx), { accountId: 'acct-sol' })).rejects.toThrow(message);
      expect(calls.filter((c) => c.cmd === 'wallet_sign')).toEqual([]);
      expect(rpcCalls('sendTransaction')).toEqual([]);
    });
  });
});

describe('lamportsToShortest', () => {
  it.each([
    [0n, '0'],
    [1n, '0.000000001'], // a float prints 1e-9
    [1_500_000_000n, '1.5'],
    [2_000_000_000n, '2'],
    [9_007_199_254_740_993n, '9007199.254740993'], // past 2^53 lamports a float drops the last one
    [18_446_744_073_709_551_615n, '18446744073.709551615'],
  ])('%s lamports read %s SOL', (lamports, sol) => expect(lamportsToShortest(lamports)).toBe(sol));
});

describe('stake account builders', () => {
  function stakes(list: [string, number, string, bigint, bigint][]) {
    methods.getProgramAccounts = (p) => {
      expect(p[0]).toBe(PROGRAM_IDS.stake);
      expect(p[1].filters).toMatchObject([{ dataSize: 200 }, { memcmp: { offset: 44, bytes: OWNER } }]);
      return list.map(([pubkey, state, voter, delegated, deact]) => ({
        pubkey,
        account: accountInfo(stakeData(state, voter, delegated, deact), PROGRAM_IDS.stake, Number(delegated) + 2282880),
      }));
    };
  }
  const S1 = Keypair.fromSeed(new Uint8Array(32).fill(11)).publicKey.toBase58();
  const S2 = Keypair.fromSeed(new Uint8Array(32).fill(12)).publicKey.toBase58();
  const S3 = Keypair.fromSeed(new Uint8Array(32).fill(13)).publicKey.toBase58();

  it('a failed read of the stake accounts is an error, not an empty list of stakes', async () => {
    methods.getProgramAccounts = () => {
      throw new Error('getProgramAccounts is not available on this node');
    };
    await expect(solanaAdapter.getStakingPositions(OWNER)).rejects.toThrow(/getProgramAccounts/);
    methods.getProgramAccounts = () => [];
    await expect(solanaAdapter.getStakingPositions(OWNER)).resolves.toEqual([]);
  });

  it('unstaking deactivates only active accounts of that validator', async () => {
    stakes([
      [S1, 2, VOTE_A, 5n, U64_MAX],
      [S2, 2, VOTE_A, 5n, 10n],
      [S3, 2, VOTE_B, 5n, U64_MAX],
    ]);
    const tx = await solanaAdapter.buildUndelegate!({ account: from(), validator: VOTE_A, amount: '0' });
    const restored = Transaction.from(Buffer.from(tx.payload.fullTxBase64, 'base64'));
    expect(restored.instructions.map((i) => i.keys[0].pubkey.toBase58())).toEqual([S1]);
    expect(tx.payload.kind).toBe('deactivate');
    stakes([[S2, 2, VOTE_A, 5n, 10n]]);
    await expect(solanaAdapter.buildUndelegate!({ account: from(), validator: VOTE_A, amount: '0' })).rejects.toThrow(
      'no active delegations to this validator',
    );
  });

  it('claiming withdraws whole balances of accounts deactivated before this epoch', async () => {
    methods.getEpochInfo = () => ({ absoluteSlot: 1, blockHeight: 1, epoch: 20, slotIndex: 0, slotsInEpoch: 100, transactionCount: 1 });
    stakes([
      [S1, 2, VOTE_A, 5n, 19n],
      [S2, 2, VOTE_A, 5n, 20n],
      [S3, 2, VOTE_B, 5n, 3n],
    ]);
    const tx = await solanaAdapter.buildClaimRewards!({ account: from(), validators: [VOTE_A] });
    const restored = Transaction.from(Buffer.from(tx.payload.fullTxBase64, 'base64'));
    expect(restored.instructions).toHaveLength(1);
    expect(restored.instructions[0].data.readBigUInt64LE(4)).toBe(5n + 2282880n);
    stakes([[S1, 2, VOTE_A, 5n, U64_MAX]]);
    await expect(solanaAdapter.buildClaimRewards!({ account: from(), validators: [VOTE_A] })).rejects.toThrow(
      'no withdrawable stake (rewards auto-compound on Solana — only deactivated stakes can be claimed)',
    );
  });

  it('positions: names from signed info, inflation rewards, deactivating stake as unbonding, MEV from either list shape', async () => {
    stakes([
      [S1, 2, VOTE_A, 4_000_000_000n, U64_MAX],
      [S2, 2, VOTE_B, 1_000_000_000n, 7n],
      [S3, 1, VOTE_B, 0n, U64_MAX],
    ]);
    methods.getEpochInfo = () => ({ absoluteSlot: 1, blockHeight: 1, epoch: 20, slotIndex: 0, slotsInEpoch: 100, transactionCount: 1 });
    methods.getVoteAccounts = () => ({
      current: [{ votePubkey: VOTE_A, nodePubkey: NODE_A, activatedStake: 100, commission: 5, epochVoteAccount: true, epochCredits: [], lastVote: 1, rootSlot: 1 }],
      delinquent: [],
    });
    const base = methods.getProgramAccounts;
    methods.getProgramAccounts = (p) =>
      p[0] === PROGRAM_IDS.config
        ? [
            { pubkey: S3, account: accountInfo(infoData(NODE_A, { name: 'Alpha Node', website: 'https://a' }), PROGRAM_IDS.config) },
            { pubkey: DEST, account: accountInfo(infoData(VOTE_B, { name: 'Forged' }, false), PROGRAM_IDS.config) },
          ]
        : base(p);
    methods.getInflationReward = (p) => {
      expect(p[1].epoch).toBe(19);
      return [{ epoch: 19, effectiveSlot: 1, amount: 1_234_567, postBalance: 1, commission: 5 }, null];
    };
    rest = (req) =>
      req.url === '/api/v1/validators'
        ? { json: { validators: [{ vote_account: VOTE_A, running_jito: true, mev_rewards: 10_000_000, active_stake: 40_000_000_000, mev_commission_bps: 800 }] } }
        : undefined;
    const positions = await solanaAdapter.getStakingPositions(OWNER);
    expect(positions).toHaveLength(2);
    expect(positions[0]).toMatchObject({
      validator: { address: VOTE_A, moniker: 'Alpha Node', identity: NODE_A, mevEnabled: true, uptime: 1 },
      delegated: '4',
      unbonding: [],
      pendingRewards: [
        { stream: 'base', amount: '0.001234567' },
        { stream: 'mev', amount: '0.000920000' },
      ],
    });
    expect(positions[1].validator.moniker).toBe(`${VOTE_B.slice(0, 16)}…`);
    expect(positions[1].validator.identity).toBeUndefined();
    expect(positions[1].delegated).toBe('0');
    expect(positions[1].unbonding[0].amount).toBe('1');
    expect(positions[1].unbonding[0].completesAt - Date.now()).toBeGreaterThan(3 * 86_400_000 - 60_000);
    expect(JSON.parse(localStorage.getItem('varnholm-jito-validator-cache')!).data[VOTE_A].running_jito).toBe(true);
  });

  it('validator-info records count only when signed by the identity key', () => {
    expect(parseValidatorInfo(infoData(NODE_A, { name: 'x', identity: VOTE_B }))).toEqual({ identity: NODE_A, info: { name: 'x' } });
    expect(parseValidatorInfo(infoData(NODE_A, { name: 'x' }, false))).toBeUndefined();
    expect(parseValidatorInfo(new Uint8Array([1]))).toBeUndefined();
  });

  it('an identity key holding the byte of "{" still yields the name the client library reads', () => {
    const keyBytes = new Uint8Array(32).fill(1);
    keyBytes[5] = 0x7b;
    const identity = new PublicKey(keyBytes).toBase58();
    const data = infoData(identity, { name: 'Brace Node', website: 'https://example.org' });
    const library = ValidatorInfo.fromConfigData(Buffer.from(data));
    expect(library?.key.toBase58()).toBe(identity);
    expect(parseValidatorInfo(data)).toEqual({ identity, info: { name: library?.info.name, website: library?.info.website } });
  });
});

describe('tokens and prices', () => {
  const tokenAccount = (mint: string, uiAmount: number, decimals = 6) => ({
    pubkey: Keypair.generate().publicKey.toBase58(),
    account: {
      data: {
        program: 'spl-token',
        parsed: {
          type: 'account',
          info: { mint, owner: OWNER, tokenAmount: { amount: String(uiAmount * 10 ** decimals), decimals, uiAmount, uiAmountString: String(uiAmount) } },
        },
        space: 165,
      },
      executable: false,
      lamports: 2039280,
      owner: PROGRAM_IDS.splToken,
      rentEpoch: 0,
      space: 165,
    },
  });
  const USDC = 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v';
  const ZERO = 'So11111111111111111111111111111111111111112';

  it('holdings with metadata, https icons only, and USD values', async () => {
    methods.getTokenAccountsByOwner = (p) =>
      ctx(p[1].programId === PROGRAM_IDS.splToken ? [tokenAccount(USDC, 12.5), tokenAccount(ZERO, 0, 9)] : []);
    methods.getAssetBatch = (p) => {
      expect(p.ids).toEqual([USDC]);
      return [{ id: USDC, content: { metadata: { symbol: ' USDC ', name: 'USD Coin' }, links: { image: 'http://insecure/icon.png' } } }];
    };
    rest = (req) => (req.url.startsWith('/price/v3?ids=') ? { json: { [USDC]: { usdPrice: 1.001 } } } : undefined);
    const tokens = await solanaAdapter.getTokenBalances(OWNER, []);
    expect(tokens).toEqual([
      { id: USDC, symbol: 'USDC', name: 'USD Coin', decimals: 6, amount: '12.5', usdValue: 12.5 * 1.001, verified: false },
    ]);
    expect(rpcCalls('getAssetBatch')[0].body).toContain('"id":"varnholm-token-meta"');
    const asked = await solanaAdapter.getTokenBalances(OWNER, [ZERO]);
    expect(asked.map((t) => [t.id, t.amount, t.symbol])).toEqual([[ZERO, '0', `SPL-${ZERO.slice(0, 6)}`]]);
  });

  it('the price API takes at most 50 ids', async () => {
    const ids = Array.from({ length: 51 }, (_, i) => `mint${i}`);
    await expect(fetchSolanaTokenPrices(ids)).rejects.toThrow('Jupiter API supports max 50 ids per request; got 51');
    rest = () => ({ status: 429, json: {} });
    await expect(fetchSolanaTokenPrices(['a'])).rejects.toThrow('Jupiter API error: 429');
    setChainState({ settings: { decentralizationMode: true }, configs: [] });
    node.log.length = 0;
    expect((await fetchSolanaTokenPrices(['a'])).data).toEqual({});
    expect(node.log).toEqual([]);
  });
});

describe('governance vote', () => {
  const REALM = Keypair.fromSeed(new Uint8Array(32).fill(20)).publicKey.toBase58();
  const GOV = Keypair.fromSeed(new Uint8Array(32).fill(21)).publicKey.toBase58();
  const PROPOSAL = Keypair.fromSeed(new Uint8Array(32).fill(22)).publicKey.toBase58();
  const MINT = Keypair.fromSeed(new Uint8Array(32).fill(23)).publicKey.toBase58();
  const OWNER_RECORD = Keypair.fromSeed(new Uint8Array(32).fill(24)).publicKey.toBase58();

  it.each([
    ['not json', 'proposalId must be JSON-encoded: { proposalAddress, realm, governance, governingTokenMint }'],
    [JSON.stringify({ proposalAddress: 'p', governingTokenMint: 'm' }), 'proposalId missing fields: realm, governance. Required: { proposalAddress, realm, governance, governingTokenMint }'],
  ])('refuses %s', async (proposalId, message) => {
    await expect(solanaAdapter.buildVote!({ account: from(), proposalId, option: 1 })).rejects.toThrow(message);
  });

  it.each([
    [1, [13, 0, 1, 0, 0, 0, 0, 100], 'yes'],
    [2, [13, 2], 'abstain'],
    [3, [13, 1], 'no'],
    [4, [13, 3], 'veto'],
  ])('option %i is cast as the real CastVote and reviewed as %s', async (option, data, shown) => {
    expect([...castVoteData(option)]).toEqual(data);
    const proposalData = new Uint8Array(200);
    proposalData.set(new PublicKey(OWNER_RECORD).toBytes(), 66);
    methods.getAccountInfo = (p) => (p[0] === PROPOSAL ? ctx(accountInfo(proposalData, PROGRAM_IDS.governance)) : ctx(null));
    const proposalId = JSON.stringify({ proposalAddress: PROPOSAL, realm: REALM, governance: GOV, governingTokenMint: MINT });
    const tx = await solanaAdapter.buildVote!({ account: from(), proposalId, option });
    const ix = Transaction.from(Buffer.from(tx.payload.fullTxBase64, 'base64')).instructions[0];
    const gov = new PublicKey(PROGRAM_IDS.governance);
    const enc = (t: string) => Buffer.from(t);
    const [tor] = PublicKey.findProgramAddressSync([enc('governance'), new PublicKey(REALM).toBuffer(), new PublicKey(MINT).toBuffer(), owner.publicKey.toBuffer()], gov);
    const [vr] = PublicKey.findProgramAddressSync([enc('governance'), new PublicKey(PROPOSAL).toBuffer(), tor.toBuffer()], gov);
    const [rc] = PublicKey.findProgramAddressSync([enc('realm-config'), new PublicKey(REALM).toBuffer()], gov);
    expect(ix.keys.map((k) => k.pubkey.toBase58())).toEqual([REALM, GOV, PROPOSAL, OWNER_RECORD, tor.toBase58(), OWNER, vr.toBase58(), MINT, OWNER, PROGRAM_IDS.system, rc.toBase58()]);
    expect([...ix.data]).toEqual(data);
    const review = await solanaAdapter.parseTransaction(tx);
    expect(review.summary).toBe('Solana Realms vote');
    expect(review.fields.find((f) => f.label === '[#1] Realms.castVote')?.value).toBe(`proposal ${PROPOSAL} — vote ${shown}`);
  });
});

describe('NFT transfer', () => {
  it('creates the recipient account when missing, then moves one unit with decimals 0', async () => {
    const MINT = Keypair.fromSeed(new Uint8Array(32).fill(30)).publicKey.toBase58();
    const tx = await solanaAdapter.buildNFTTransfer!({ from: from(), to: DEST, nftId: MINT });
    const ixs = Transaction.from(Buffer.from(tx.payload.fullTxBase64, 'base64')).instructions;
    expect(ixs.map((i) => i.programId.toBase58())).toEqual([PROGRAM_IDS.associatedToken, PROGRAM_IDS.splToken]);
    expect([...ixs[1].data]).toEqual([12, 1, 0, 0, 0, 0, 0, 0, 0, 0]);
    expect(tx.payload).toMatchObject({ kind: 'nft-transfer', mint: MINT });
    methods.getAccountInfo = () => ctx(accountInfo(new Uint8Array(165), PROGRAM_IDS.splToken));
    const existing = await solanaAdapter.buildNFTTransfer!({ from: from(), to: DEST, nftId: MINT });
    expect(Transaction.from(Buffer.from(existing.payload.fullTxBase64, 'base64')).instructions).toHaveLength(1);
    const review = await solanaAdapter.parseTransaction(tx);
    expect(review.summary).toBe('Solana SPL transfer');
    expect(review.fields.some((f) => f.warn === 'red')).toBe(false);
  });
});

describe('simulation and validators', () => {
  it('node errors fail, logs are shown, failures never throw', async () => {
    const tx = await solanaAdapter.buildTransfer({ from: from(), to: DEST, amount: '1' });
    methods.simulateTransaction = (p) => {
      expect(p[1]).toMatchObject({ sigVerify: false, replaceRecentBlockhash: true, encoding: 'base64' });
      return ctx({ err: null, logs: ['Program 1111 invoke [1]', 'Program 1111 success'], accounts: null, unitsConsumed: 150 });
    };
    expect(await solanaAdapter.simulateTransaction(tx)).toEqual({
      outcome: 'ok',
      stateChanges: [{ label: 'Logs', before: '', after: 'Program 1111 invoke [1]\nProgram 1111 success' }],
      message: 'Simulation successful',
    });
    methods.simulateTransaction = () => ctx({ err: { InstructionError: [0, { Custom: 1 }] }, logs: [], accounts: null });
    expect(await solanaAdapter.simulateTransaction(tx)).toEqual({ outcome: 'fail', stateChanges: [], message: '{"InstructionError":[0,{"Custom":1}]}' });
    delete methods.simulateTransaction;
    expect((await solanaAdapter.simulateTransaction(tx)).outcome).toBe('fail');
  });

  it('a malformed endpoint row still gives a review (decoded) and a failed simulation, never a rejection', async () => {
    const tx = await solanaAdapter.buildTransfer({ from: from(), to: DEST, amount: '1' });
    setChainState({
      accounts: useStore.getState().accounts,
      configs: [{ chain: 'solana', environment: 'testnet', rpcUrl: 'ftp://not-a-node', explorerUrl: '' }],
    });
    const review = await solanaAdapter.parseTransaction(tx);
    expect(review.summary).toBe('Solana SOL transfer');
    expect((await solanaAdapter.simulateTransaction(tx)).outcome).toBe('fail');
  });

  it('a swap is simulated as built, asking for every account it writes, then read at a slot no older', async () => {
    const built = wrapSwapTransaction({ owner: OWNER, lamports: 5000n, blockhash: BLOCKHASH });
    const tx = wrapSwapTx(built, OWNER, '5000');
    let simulated: any;
    let read: any;
    methods.simulateTransaction = (p) => {
      simulated = p;
      return { context: { slot: 321 }, value: { err: null, logs: [], accounts: p[1].accounts.addresses.map(() => null) } };
    };
    methods.getMultipleAccounts = (p) => {
      read = p;
      return { context: { slot: 321 }, value: p[0].map(() => null) };
    };
    const result = await solanaAdapter.simulateTransaction(tx);
    expect(simulated[0]).toBe(built.base64);
    expect(simulated[1]).toMatchObject({ sigVerify: false, replaceRecentBlockhash: false, accounts: { encoding: 'base64', addresses: [OWNER, wrappedSolAccount(OWNER)] } });
    expect(read[0]).toEqual([OWNER, wrappedSolAccount(OWNER), WSOL_MINT]);
    expect(read[1]).toMatchObject({ minContextSlot: 321 });
    // Nothing could be read of the owner: never "ok".
    expect(result).toMatchObject({ outcome: 'fail', message: 'Refused: your account could not be read before the swap.' });
  });

  it('validators from the current vote accounts; none on failure', async () => {
    methods.getProgramAccounts = () => [];
    methods.getVoteAccounts = () => ({
      current: [
        { votePubkey: VOTE_A, nodePubkey: NODE_A, activatedStake: 300, commission: 7, epochVoteAccount: true, epochCredits: [], lastVote: 1, rootSlot: 1 },
        { votePubkey: VOTE_B, nodePubkey: NODE_A, activatedStake: 100, commission: 0, epochVoteAccount: true, epochCredits: [], lastVote: 1, rootSlot: 1 },
      ],
      delinquent: [],
    });
    const validators = await solanaAdapter.getValidators();
    expect(validators.map((v) => [v.moniker, v.commission, v.votingPower, v.uptime])).toEqual([
      [`${VOTE_A.slice(0, 16)}...`, 0.07, 0.75, 0.99],
      [`${VOTE_B.slice(0, 16)}...`, 0, 0.25, 0.99],
    ]);
    delete methods.getVoteAccounts;
    expect(await solanaAdapter.getValidators()).toEqual([]);
  });
});

describe('duress session', () => {
  it('answers decoys and sends no request', async () => {
    setChainState({
      duress: true,
      accounts: [account({ id: 'acct-sol', walletId: 'w1', chain: 'solana', address: OWNER, publicKey: '' })],
      configs: [{ chain: 'solana', environment: 'testnet', rpcUrl: node.url, explorerUrl: '' }],
    });
    expect((await solanaAdapter.getBalance(OWNER)).reserved).toBe('0.001000');
    expect(await solanaAdapter.getTokenBalances(OWNER, [])).toEqual([]);
    expect(await solanaAdapter.getNFTs(OWNER, 0)).toEqual({ items: [], nextCursor: null, total: 0 });
    expect((await solanaAdapter.getValidators())).toHaveLength(8);
    await solanaAdapter.getStakingPositions(OWNER);
    const tx = await solanaAdapter.buildTransfer({ from: from(), to: DEST, amount: '1' });
    expect(Transaction.from(Buffer.from(tx.payload.fullTxBase64, 'base64')).recentBlockhash).toBe('11111111111111111111111111111112');
    expect(await solanaAdapter.simulateTransaction(tx)).toEqual({ outcome: 'ok', stateChanges: [], message: 'simulation unavailable' });
    for (const build of [
      () => solanaAdapter.buildDelegate!({ account: from(), validator: VOTE_A, amount: '1' }),
      () => solanaAdapter.buildUndelegate!({ account: from(), validator: VOTE_A, amount: '1' }),
      () => solanaAdapter.buildClaimRewards!({ account: from(), validators: [VOTE_A] }),
      () => solanaAdapter.buildVote!({ account: from(), proposalId: '{}', option: 1 }),
      () => solanaAdapter.buildNFTTransfer!({ from: from(), to: DEST, nftId: DEST }),
    ])
      await expect(build()).rejects.toThrow('temporarily unavailable — please try again');
    expect(await solanaAdapter.signAndBroadcast(tx, { accountId: 'acct-sol' })).toMatch(/^[0-9A-F]{64}$/);
    expect(calls).toEqual([]);
    expect(node.log).toEqual([]);
  });
});

describe('a node that takes a request and never answers', () => {
  // Each request a signing flow waits on gives up at its limit with the adapter's time-out text.
  const swap = () => wrapSwapTx(wrapSwapTransaction({ owner: OWNER, lamports: 5000n, blockhash: BLOCKHASH }), OWNER, '5000');
  const answered = (slot = 100) => ({ context: { slot }, value: { err: null, logs: [], accounts: [] } });
  it.each<[string, string, () => Promise<unknown>, number, string, (() => void)?]>([
    ['building a transfer', 'getLatestBlockhash', () => solanaAdapter.buildTransfer({ from: from(), to: DEST, amount: '1' }), 8000, 'getLatestBlockhash, 8000ms)'],
    ['reading the stake rent', 'getMinimumBalanceForRentExemption', () => solanaAdapter.buildDelegate!({ account: from(), validator: VOTE_A, amount: '1' }), 8000, 'getMinimumBalanceForRentExemption(stake), 8000ms)'],
    ['reading the balance beside a form', 'getBalance', () => solanaAdapter.getBalance(OWNER), 6000, 'getBalance, 6000ms)'],
    ['reading token balances', 'getTokenAccountsByOwner', () => solanaAdapter.getTokenBalances(OWNER, []), 8000, 'getParsedTokenAccountsByOwner, 8000ms)'],
    ['simulating a transfer', 'simulateTransaction', async () => solanaAdapter.simulateTransaction(await solanaAdapter.buildTransfer({ from: from(), to: DEST, amount: '1' })), 8000, 'simulateTransaction, 8000ms)'],
    ['simulating a swap', 'simulateTransaction', () => solanaAdapter.simulateTransaction(swap()), 8000, 'simulateTransaction, 8000ms)'],
    [
      'reading the states before a swap',
      'getMultipleAccounts',
      () => solanaAdapter.simulateTransaction(swap()),
      8000,
      'getMultipleAccounts, 8000ms)',
      () => {
        methods.simulateTransaction = (p) => ({ ...answered(), value: { ...answered().value, accounts: p[1].accounts.addresses.map(() => null) } });
      },
    ],
    [
      'submitting a signed transfer',
      'sendTransaction',
      async () => solanaAdapter.signAndBroadcast(await solanaAdapter.buildTransfer({ from: from(), to: DEST, amount: '1' }), { accountId: 'acct-sol' }),
      30_000,
      'sendTransaction, 30000ms). The transaction may still arrive: check Activity before sending it again.',
    ],
  ])('%s (%s)', async (_name, method, run, limit, text, prepare) => {
    prepare?.();
    methods[method] = () => HANG;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      let settled: { ok: boolean; value: unknown } | null = null;
      const pending = run().then(
        (value) => (settled = { ok: true, value }),
        (error) => (settled = { ok: false, value: error }),
      );
      await vi.waitFor(() => expect(rpcCalls(method).length).toBeGreaterThan(0), { timeout: 5000, interval: 5 });
      await vi.advanceTimersByTimeAsync(limit - 100);
      expect(settled).toBeNull();
      await vi.advanceTimersByTimeAsync(200);
      await pending;
      const got = settled!;
      const message = got.ok ? (got.value as { outcome: string; message: string }).message : (got.value as Error).message;
      if (got.ok) expect((got.value as { outcome: string }).outcome).toBe('fail');
      expect(message).toBe('solana rpc timeout (' + text);
    } finally {
      vi.useRealTimers();
    }
  });
});
