// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import {
  AddressLookupTableAccount,
  ComputeBudgetProgram,
  Keypair,
  MessageV0,
  PublicKey,
  StakeProgram,
  SystemProgram,
  Transaction,
  TransactionInstruction,
  VersionedTransaction,
} from '@solana/web3.js';
import { PROGRAM_IDS } from './programs';
import { createCloseAccountInstruction } from '@solana/spl-token';
import { decodeInstructions, ownAccounts, reviewSolanaTransaction, swapRefusal } from './review';
import { MEDIUM_CAP, wrapSwapTransaction, wrapSwapTx, wrappedSolAccount, type WrapOptions } from '../../../tests/fixtures/chains/swap';
import type { DecodeOutput, ReviewInstruction } from './review';

const key = (n: number) => Keypair.fromSeed(new Uint8Array(32).fill(n)).publicKey;
const PAYER = key(1);
const OTHER = key(2);
const BLOCKHASH = 'EETubP5AKHgjPAhzPAFcb8BAY1hMH639CWCFTqi3hq1k';

function legacy(...ixs: TransactionInstruction[]) {
  const tx = new Transaction().add(...ixs);
  tx.feePayer = PAYER;
  tx.recentBlockhash = BLOCKHASH;
  const full = tx.serialize({ requireAllSignatures: false, verifySignatures: false }).toString('base64');
  return { chain: 'solana', estimatedFee: '0.000005', feeTicker: 'SOL', payload: { messageBase64: '', fullTxBase64: full, feePayer: PAYER.toBase58() } };
}

const noTables = async () => {
  throw new Error('no table expected');
};
const memo = (text: string) => new TransactionInstruction({ programId: new PublicKey(PROGRAM_IDS.memoV2), keys: [], data: Buffer.from(text) });
const transfer = (lamports: number) => SystemProgram.transfer({ fromPubkey: PAYER, toPubkey: OTHER, lamports });

function decodeOne(ix: ReviewInstruction, payer: string | null = PAYER.toBase58()): DecodeOutput {
  const out: DecodeOutput = { fields: [], warnings: [], ops: [] };
  decodeInstructions([ix], payer, out);
  return out;
}

describe('legacy transactions', () => {
  it.each([
    [[transfer(1_500_000_000), memo('thanks')], 'Solana SOL transfer'],
    [[transfer(1), transfer(2)], 'Solana (2 ops): SOL transfer, SOL transfer'],
    [[memo('only a memo')], 'Solana transaction'],
  ])('summary of %#', async (ixs, summary) => {
    const review = await reviewSolanaTransaction(legacy(...ixs), noTables);
    expect(review.summary).toBe(summary);
    expect(review.fields.slice(0, 3)).toEqual([
      { label: 'Fee', value: '0.000005 SOL', warn: 'none' },
      { label: 'Payer', value: PAYER.toBase58(), warn: 'none' },
      { label: 'Instructions', value: String(ixs.length), warn: 'none' },
    ]);
  });

  it('shows the transfer amount with nine decimals and the destination', async () => {
    const review = await reviewSolanaTransaction(legacy(transfer(1_500_000_000)), noTables);
    expect(review.fields[3]).toEqual({ label: '[#1] System.transfer', value: `→ ${OTHER.toBase58()}  1.500000000 SOL`, warn: 'none' });
  });

  it('garbage is a red decode error', async () => {
    const review = await reviewSolanaTransaction(
      { chain: 'solana', estimatedFee: '0', feeTicker: 'SOL', payload: { fullTxBase64: 'AAAA', messageBase64: '', feePayer: '' } },
      noTables,
    );
    expect(review.summary).toBe('Solana transaction');
    expect(review.fields.at(-1)?.warn).toBe('red');
    expect(review.fields.at(-1)?.label).toBe('Decode error');
    expect(review.warnings).toContain('Could not decode this transaction. Do NOT sign — the bytes you would commit cannot be verified.');
  });
});

describe('instruction decoder', () => {
  const sys = (data: number[] | Uint8Array, keys = [PAYER, OTHER]) => ({
    programId: PROGRAM_IDS.system,
    keys: keys.map((k) => k.toBase58()),
    data: Uint8Array.from(data),
  });
  const u32 = (n: number) => [n & 255, (n >> 8) & 255, (n >> 16) & 255, (n >>> 24) & 255];
  const u64 = (n: bigint) => Array.from({ length: 8 }, (_, i) => Number((n >> BigInt(8 * i)) & 255n));

  it.each([
    ['13-byte System transfer', sys([...u32(2), ...u64(5n), 0]), '[#1] System.* (op 2)', 'amber', /we don't decode/],
    ['truncated System data', sys([2, 0]), '[#1] System.* (truncated)', 'red', /truncated System data — do NOT sign/],
    [
      'create-account funded by the payer',
      sys([...u32(0), ...u64(2_039_280n), ...u64(165n), ...new PublicKey(PROGRAM_IDS.splToken).toBytes()]),
      '[#1] System.createAccount',
      'amber',
      /funded from your wallet \(0\.002039 SOL\) and assigns it to program TokenkegQfeZ…/,
    ],
    [
      'create-account funded by someone else',
      sys([...u32(0), ...u64(1n), ...u64(0n), ...new PublicKey(PROGRAM_IDS.splToken).toBytes()], [OTHER, PAYER]),
      '[#1] System.createAccount',
      'none',
      null,
    ],
    ['assign', sys([...u32(1), ...OTHER.toBytes()]), '[#1] System.assign', 'amber', /reassigns account ownership/],
    [
      'unknown program',
      { programId: key(9).toBase58(), keys: [], data: new Uint8Array(3) },
      `[#1] ${key(9).toBase58().slice(0, 12)}…`,
      'red',
      /unrecognized program/,
    ],
    [
      'token op other than transferChecked',
      { programId: PROGRAM_IDS.token2022, keys: [], data: Uint8Array.from([3, 1]) },
      '[#1] Token-2022.* (op 3)',
      'amber',
      /Token-2022 op \(#3\) we don't decode/,
    ],
  ] as const)('%s', (_name, ix, label, warn, warning) => {
    const out = decodeOne(ix as ReviewInstruction);
    expect(out.fields).toHaveLength(1);
    expect(out.fields[0].label).toBe(label);
    expect(out.fields[0].warn).toBe(warn);
    if (warning) expect(out.warnings.join('\n')).toMatch(warning);
    else expect(out.warnings).toEqual([]);
  });

  it('stake authorize to a new withdrawer is amber with the new authority', () => {
    const ix = StakeProgram.authorize({ stakePubkey: OTHER, authorizedPubkey: PAYER, newAuthorizedPubkey: key(7), stakeAuthorizationType: { index: 1 } });
    const instruction = ix.instructions[0];
    expect(instruction.data.length).toBe(40);
    const out = decodeOne({ programId: PROGRAM_IDS.stake, keys: instruction.keys.map((k) => k.pubkey.toBase58()), data: new Uint8Array(instruction.data) });
    expect(out.fields[0]).toEqual({ label: '[#1] Stake.authorize', value: `set Withdrawer → ${key(7).toBase58()}`, warn: 'amber' });
    expect(out.warnings[0]).toMatch(/changes a stake-account authority/);
    expect(out.ops).toEqual(['stake.authorize']);
  });

  it('compute budget, memo cut at 120 characters, transferChecked amounts', () => {
    const price = ComputeBudgetProgram.setComputeUnitPrice({ microLamports: 5000 });
    const limit = ComputeBudgetProgram.setComputeUnitLimit({ units: 200_000 });
    const out: DecodeOutput = { fields: [], warnings: [], ops: [] };
    decodeInstructions(
      [
        { programId: PROGRAM_IDS.computeBudget, keys: [], data: new Uint8Array(price.data) },
        { programId: PROGRAM_IDS.computeBudget, keys: [], data: new Uint8Array(limit.data) },
        { programId: PROGRAM_IDS.memoV1, keys: [], data: new TextEncoder().encode('x'.repeat(121)) },
        {
          programId: PROGRAM_IDS.splToken,
          keys: [PAYER.toBase58(), key(5).toBase58(), OTHER.toBase58(), PAYER.toBase58()],
          data: Uint8Array.from([12, ...u64(1_250_000n), 6]),
        },
      ],
      PAYER.toBase58(),
      out,
    );
    expect(out.fields.map((f) => f.value)).toEqual([
      '5000 μLam/CU',
      `${(200_000).toLocaleString()} CU`,
      'x'.repeat(120) + '…',
      `1.25 of mint ${key(5).toBase58().slice(0, 8)}…  → ${OTHER.toBase58()}`,
    ]);
    expect(out.ops).toEqual(['SPL transfer']);
  });
});

describe('swap quotes', () => {
  const swap = (over: object) => ({
    chain: 'solana',
    estimatedFee: '0',
    feeTicker: 'SOL',
    payload: {
      swapTransactionBase64: wrapSwapTransaction({ owner: PAYER.toBase58(), lamports: 1000, blockhash: BLOCKHASH }).base64,
      messageHex: '',
      feePayer: PAYER.toBase58(),
      inputMint: 'So11111111111111111111111111111111111111112',
      outputMint: 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v',
      inAmount: '1000',
      outAmount: '500',
      minOut: '495',
      slippageBps: 100,
      ...MEDIUM_CAP,
      ...over,
    },
  });

  it.each([
    [{}, null, ['Slippage tolerance is 1.00% — high. Confirm this is intentional.']],
    [{ slippageBps: 50, minOut: '501' }, 'minOut > outAmount (malformed)', ['Quote is malformed: slippage floor exceeds expected output. This tx will fail on-chain — do not sign.']],
    [{ slippageBps: 50, outAmount: '5e2' }, 'amount parse failed', ['Quote contains non-numeric amounts — do not sign.']],
  ])('%j', async (over, integrity, warnings) => {
    const review = await reviewSolanaTransaction(swap(over), noTables);
    expect(review.summary).toBe('Jupiter swap');
    expect(review.warnings).toEqual(warnings);
    const field = review.fields.find((f) => f.label === 'Quote integrity');
    if (integrity) expect(field).toEqual({ label: 'Quote integrity', value: integrity, warn: 'red' });
    else expect(field).toBeUndefined();
  });
});

describe('versioned transactions', () => {
  const TABLE = key(40);
  function v0(withTable: boolean) {
    const lookup = new AddressLookupTableAccount({
      key: TABLE,
      state: { deactivationSlot: BigInt('18446744073709551615'), lastExtendedSlot: 0, lastExtendedSlotStartIndex: 0, authority: undefined, addresses: [OTHER] },
    });
    const message = MessageV0.compile({
      payerKey: PAYER,
      recentBlockhash: BLOCKHASH,
      instructions: [transfer(7)],
      addressLookupTableAccounts: withTable ? [lookup] : [],
    });
    const bytes = new VersionedTransaction(message).serialize();
    return {
      tx: { chain: 'solana', estimatedFee: '0', feeTicker: 'SOL', payload: { fullTxBase64: Buffer.from(bytes).toString('base64'), messageBase64: '', feePayer: '' } },
      lookup,
    };
  }

  it('without a table nothing is fetched', async () => {
    const fetcher = vi.fn(noTables);
    const review = await reviewSolanaTransaction(v0(false).tx, fetcher);
    expect(review.summary).toBe('Solana SOL transfer');
    expect(fetcher).not.toHaveBeenCalled();
  });

  it('a table is resolved into the destinations', async () => {
    const { tx, lookup } = v0(true);
    const review = await reviewSolanaTransaction(tx, async () => lookup);
    expect(review.fields.find((f) => f.label === '[#1] System.transfer')?.value).toBe(`→ ${OTHER.toBase58()}  0.000000007 SOL`);
  });

  it('an unreachable table stops the review with a red field', async () => {
    const review = await reviewSolanaTransaction(v0(true).tx, async () => {
      throw new Error('solana rpc timeout (getAddressLookupTable(x), 6000ms)');
    });
    expect(review.summary).toBe('Solana v0 transaction (ALT resolution failed)');
    expect(review.fields.at(-1)).toEqual({ label: 'ALT resolution', value: '1 entry(ies) could not be resolved — do NOT sign', warn: 'red' });
    expect(review.warnings[0]).toContain(`${TABLE.toBase58().slice(0, 8)} (solana rpc timeout`);
    expect(review.fields.some((f) => f.label.startsWith('[#'))).toBe(false);
  });
});

describe('aggregator swaps: the exact transaction against what a swap may carry', () => {
  const OWNER = PAYER.toBase58();
  const STRANGER = key(9).toBase58();
  const TABLE_KEY = key(8);
  const foreign = new TransactionInstruction({ programId: key(7), keys: [], data: Buffer.from([1, 2, 3]) });
  const route = new TransactionInstruction({
    programId: new PublicKey(PROGRAM_IDS.aggregator),
    keys: [{ pubkey: PAYER, isSigner: true, isWritable: true }],
    data: Buffer.from([0xe5, 0x17, 0xcb, 0x97]),
  });
  const closeTo = (dest: PublicKey) =>
    createCloseAccountInstruction(new PublicKey(wrappedSolAccount(OWNER)), dest, PAYER);
  const table = new AddressLookupTableAccount({
    key: TABLE_KEY,
    state: { deactivationSlot: BigInt('18446744073709551615'), lastExtendedSlot: 0, lastExtendedSlotStartIndex: 0, authority: undefined, addresses: [key(10)] },
  });
  const viaTable = SystemProgram.transfer({ fromPubkey: PAYER, toPubkey: key(10), lamports: 1 });

  const swap = (options: Partial<WrapOptions>, feePayer = OWNER) =>
    wrapSwapTx(wrapSwapTransaction({ owner: OWNER, lamports: 1_000_000n, blockhash: BLOCKHASH, ...options }), feePayer, '1000000');

  const tableGone = async () => {
    throw new Error('not found');
  };
  it.each([
    ['the wrap with the route and an unwrap to the owner', {}, OWNER, noTables, []],
    ['with the aggregator route and close-account to the owner', { extra: [route, closeTo(PAYER)] }, OWNER, noTables, []],
    ['paid by another key', { payer: OTHER.toBase58() }, OWNER, noTables, ['Payer']],
    ['a foreign program', { extra: [foreign] }, OWNER, noTables, ['[#5] ' + key(7).toBase58().slice(0, 12) + '…']],
    ['a transfer to a stranger', { stranger: STRANGER }, OWNER, noTables, ['[#5] System.transfer']],
    ['close-account into a stranger', { extra: [closeTo(key(9))] }, OWNER, noTables, ['[#5] SPL.closeAccount']],
    ['a memo (not part of a swap)', { extra: [memo('hi')] }, OWNER, noTables, ['[#5] Memo']],
    ['a stranger behind a lookup table', { extra: [viaTable], tables: [table] }, OWNER, async () => table, ['[#5] System.transfer']],
    ['a lookup table that cannot be resolved', { extra: [viaTable], tables: [table] }, OWNER, tableGone, ['ALT resolution']],
  ] as const)('%s', async (_name, options, feePayer, fetcher, red) => {
    const review = await reviewSolanaTransaction(swap(options as Partial<WrapOptions>, feePayer), fetcher as any);
    expect(review.summary).toBe('Jupiter swap');
    expect(review.fields.filter((f) => f.warn === 'red').map((f) => f.label)).toEqual(red);
    // The quote is shown beside the decoded instructions.
    expect(review.fields[0]).toEqual({ label: 'Type', value: 'Jupiter swap', warn: 'none' });
    if (red.length === 0) {
      expect(review.fields.map((f) => f.label)).toEqual(
        expect.arrayContaining(['[#1] Compute.unitLimit', '[#2] ATA.create', '[#3] System.transfer', '[#4] SPL.syncNative']),
      );
      expect(review.fields.find((f) => f.label === '[#3] System.transfer')?.value).toBe(`→ ${wrappedSolAccount(OWNER)}  0.001000000 SOL`);
    }
  });

  it('shows In, Out and Min out in token units with the symbol of known tokens, else the shortened mint', async () => {
    const MSOL = 'mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So';
    const unknown = key(11).toBase58();
    const tx = swap({});
    Object.assign(tx.payload, { outputMint: MSOL, inAmount: '400000000', outAmount: '49750000000', minOut: '49501250000' });
    const fields = (await reviewSolanaTransaction(tx, noTables)).fields;
    const value = (label: string) => fields.find((f) => f.label === label)?.value;
    expect([value('In'), value('Out (expected)'), value('Min out (slippage floor)')]).toEqual([
      '0.4 wSOL',
      '49.75 mSOL',
      '49.50125 mSOL (slippage 0.50%)',
    ]);
    // A token outside the verified list: its decimals as the screen knew them, its mint shortened;
    // without decimals the atomic amount says so.
    Object.assign(tx.payload, { outputMint: unknown, outputDecimals: 6, outAmount: '1500000', minOut: '1492500' });
    const other = (await reviewSolanaTransaction(tx, noTables)).fields;
    expect(other.find((f) => f.label === 'Out (expected)')?.value).toBe(`1.5 ${unknown.slice(0, 6)}…${unknown.slice(-4)}`);
    delete (tx.payload as { outputDecimals?: number }).outputDecimals;
    const bare = (await reviewSolanaTransaction(tx, noTables)).fields;
    expect(bare.find((f) => f.label === 'Out (expected)')?.value).toBe(`1500000 (atomic units) ${unknown.slice(0, 6)}…${unknown.slice(-4)}`);
  });

  it.each([
    ['the medium level, no priority fee', {}, MEDIUM_CAP, '0.000005 SOL', 'none'],
    ['exactly the medium cap', { microLamports: 50_000_000n }, MEDIUM_CAP, '0.010005 SOL (priority 0.01 SOL)', 'none'],
    [
      '4.2 SOL of priority at the medium level',
      { microLamports: 21_000_000_000n },
      MEDIUM_CAP,
      '4.200005 SOL (priority 4.2 SOL) — above the medium cap of 0.01 SOL',
      'red',
    ],
    ['one lamport above the low cap', { microLamports: 25_000_005n }, { priorityLevel: 'low', priorityMaxLamports: 5_000_000 }, '0.005005001 SOL (priority 0.005000001 SOL) — above the low cap of 0.005 SOL', 'red'],
    ['no level chosen', {}, { priorityLevel: undefined, priorityMaxLamports: undefined }, '0.000005 SOL — no priority-fee cap was chosen', 'red'],
  ] as const)('the fee of a swap: %s', async (_name, options, cap, value, warn) => {
    const tx = swap(options as Partial<WrapOptions>);
    Object.assign(tx.payload, cap);
    const review = await reviewSolanaTransaction(tx, noTables);
    expect(review.fields.find((f) => f.label === 'Fee')).toEqual({ label: 'Fee', value, warn });
  });

  it('a token account created for a stranger at your cost is red', async () => {
    const review = await reviewSolanaTransaction(swap({ createFor: STRANGER }), noTables);
    expect(review.fields.filter((f) => f.warn === 'red').map((f) => f.label)).toEqual(['[#2] ATA.create']);
    expect(review.warnings).toContain(`Instruction #2 is refused: creates a token account for ${STRANGER} at your cost, not for you. Do NOT sign.`);
  });

  it('the allow-list by instruction', () => {
    const own = ownAccounts(OWNER, []);
    const ix = (programId: string, data: number[], keys: string[] = []) => ({ programId, keys, data: Uint8Array.from(data) });
    const lamports = [2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0];
    expect(
      [
        ix(PROGRAM_IDS.computeBudget, [3, 1, 0, 0, 0, 0, 0, 0, 0]),
        ix(PROGRAM_IDS.system, lamports, [OWNER, wrappedSolAccount(OWNER)]),
        ix(PROGRAM_IDS.system, lamports, [OWNER, OWNER]),
        ix(PROGRAM_IDS.system, lamports, [OWNER, STRANGER]),
        ix(PROGRAM_IDS.system, [0, 0, 0, 0, ...new Array(48).fill(0)], [OWNER, STRANGER]),
        ix(PROGRAM_IDS.associatedToken, [1], [OWNER, 'a', OWNER]),
        // A token account for a stranger is paid from your wallet and gives you nothing.
        ix(PROGRAM_IDS.associatedToken, [1], [OWNER, 'a', STRANGER]),
        ix(PROGRAM_IDS.associatedToken, [2], [OWNER, 'a', OWNER]),
        ix(PROGRAM_IDS.splToken, [17]),
        ix(PROGRAM_IDS.splToken, [9], ['a', OWNER, OWNER]),
        ix(PROGRAM_IDS.splToken, [12, 1, 0, 0, 0, 0, 0, 0, 0, 6]),
        ix(PROGRAM_IDS.stake, [2, 0, 0, 0]),
      ].map((i) => swapRefusal(i, OWNER, own) === null),
    ).toEqual([true, true, true, false, false, true, false, false, true, true, false, false]);
  });
});

describe('governance program', () => {
  it.each([
    [[13, 0, 1, 0, 0, 0, 0, 100], '[#1] Realms.castVote', 'none'],
    [[13, 1], '[#1] Realms.castVote', 'none'],
    [[2, 0, 0, 0], '[#1] Realms.* (op 2)', 'red'],
    [[14], '[#1] Realms.* (op 14)', 'red'],
    [[], '[#1] Realms.* (op -1)', 'red'],
  ])('data %j is %s', (data, label, warn) => {
    const out = decodeOne({ programId: PROGRAM_IDS.governance, keys: [PAYER.toBase58(), OTHER.toBase58(), OTHER.toBase58()], data: Uint8Array.from(data) });
    expect(out.fields[0]).toMatchObject({ label, warn });
    expect(out.ops).toEqual(warn === 'none' ? ['Realms vote'] : []);
  });
});
