// @vitest-environment node
// The swap's effect check against the real Solana runtime: the states before and after come from
// the System and SPL Token programs executing each transaction in simulation, so what is judged is
// what the chain would do, whatever the instructions claim.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { ComputeBudgetProgram, Keypair, MessageV0, PublicKey, SystemProgram, TransactionInstruction, VersionedTransaction } from '@solana/web3.js';
import {
  NATIVE_MINT,
  createAssociatedTokenAccountIdempotentInstruction,
  createTransferCheckedInstruction,
  getAssociatedTokenAddressSync,
} from '@solana/spl-token';
import { address, lamports } from '@solana/kit';
import { account, setChainState } from '../../../tests/fixtures/chains/kit';
import { httpFixture } from '../../../tests/fixtures/chains/http';
import type { HttpHandler } from '../../../tests/fixtures/chains/http';
import { solanaRuntime, type SolanaRuntime } from '../../../tests/fixtures/chains/litesvm';
import { MEDIUM_CAP, TOKEN_PROGRAM, WSOL_MINT, mintData, tokenAccountData, wrapSwapTransaction, wrapSwapTx, type WrapOptions } from '../../../tests/fixtures/chains/swap';
import type { JupiterSwapPayload, UnsignedTx } from '../types';
import { solanaAdapter } from './adapter';
import { checkSwapEffect } from './effect';
import { transactionFee } from './fee';

const key = (n: number) => Keypair.fromSeed(new Uint8Array(32).fill(n)).publicKey;
const OWNER = key(31).toBase58();
const STRANGER = key(32).toBase58();
const POOL = key(33);
const MSOL = 'mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So';
const ata = (owner: string | PublicKey, mint: string) => getAssociatedTokenAddressSync(new PublicKey(mint), new PublicKey(owner), true);
const SOL = 1_000_000_000n;

let rt: SolanaRuntime;
let rent: bigint;
let gate: { url: string; close: () => Promise<void> };
/** How the gate in front of the runtime spoils its answers for the unreadable cases. */
let spoil: 'none' | 'no-reads' | 'old-slot' | 'no-accounts' = 'none';

function put(who: string | PublicKey, data: Uint8Array, owner: string, extraLamports = 0n) {
  rt.svm.setAccount({
    address: address(String(who)),
    data,
    executable: false,
    lamports: lamports(BigInt(rt.svm.minimumBalanceForRentExemption(BigInt(data.length))) + extraLamports),
    programAddress: address(owner),
    space: BigInt(data.length),
  });
}

beforeAll(async () => {
  rt = await solanaRuntime();
  rent = BigInt(rt.svm.minimumBalanceForRentExemption(165n));
  rt.fund(OWNER, 10n * SOL);
  put(WSOL_MINT, mintData(9), TOKEN_PROGRAM);
  put(MSOL, mintData(9, 1000n * SOL), TOKEN_PROGRAM);
  // The owner holds 10 mSOL; the pool holds 100 wrapped SOL and takes mSOL in.
  put(ata(OWNER, MSOL), tokenAccountData(MSOL, OWNER, 10n * SOL), TOKEN_PROGRAM);
  put(ata(POOL, MSOL), tokenAccountData(MSOL, POOL.toBase58(), 0n), TOKEN_PROGRAM);
  put(ata(POOL, WSOL_MINT), tokenAccountData(WSOL_MINT, POOL.toBase58(), 100n * SOL, { rent }), TOKEN_PROGRAM, 100n * SOL);
  const handler: HttpHandler = (req) => {
    const method = req.json?.method;
    if (spoil === 'no-reads' && method === 'getMultipleAccounts') return { json: { jsonrpc: '2.0', id: req.json.id, error: { code: -32601, message: 'Method not found' } } };
    const answer = rt.handler(req) as { json: any };
    if (spoil === 'old-slot' && method === 'getMultipleAccounts') answer.json.result.context.slot -= 1;
    if (spoil === 'no-accounts' && method === 'simulateTransaction') answer.json.result.value.accounts = null;
    return answer;
  };
  gate = await httpFixture(handler);
  setChainState({
    accounts: [account({ id: 'a1', chain: 'solana', address: OWNER, publicKey: '' })],
    configs: [{ chain: 'solana', environment: 'testnet', rpcUrl: gate.url, explorerUrl: '' }],
  });
});
afterAll(async () => {
  await gate.close();
  await rt.close();
});

/** SOL → wrapped SOL: the wrap as the aggregator would build it, quoted 1:1. */
function wrap(amount: bigint, options: Partial<WrapOptions> = {}): UnsignedTx<JupiterSwapPayload> {
  const built = wrapSwapTransaction({ owner: OWNER, lamports: amount, blockhash: rt.svm.latestBlockhash(), ...options });
  return wrapSwapTx(built, OWNER, amount.toString()) as UnsignedTx<JupiterSwapPayload>;
}

/** mSOL → wrapped SOL against the pool: the owner sends `give` mSOL, the pool sends `get` wrapped SOL. */
function trade(quoteIn: bigint, give: bigint, get: bigint): UnsignedTx<JupiterSwapPayload> {
  const owner = new PublicKey(OWNER);
  const instructions: TransactionInstruction[] = [
    ComputeBudgetProgram.setComputeUnitLimit({ units: 200_000 }),
    createAssociatedTokenAccountIdempotentInstruction(owner, ata(OWNER, WSOL_MINT), owner, NATIVE_MINT),
    createTransferCheckedInstruction(ata(OWNER, MSOL), new PublicKey(MSOL), ata(POOL, MSOL), owner, give, 9),
    createTransferCheckedInstruction(ata(POOL, WSOL_MINT), NATIVE_MINT, ata(OWNER, WSOL_MINT), POOL, get, 9),
  ];
  const message = MessageV0.compile({ payerKey: owner, recentBlockhash: rt.svm.latestBlockhash(), instructions });
  const tx = new VersionedTransaction(message);
  return {
    chain: 'solana',
    estimatedFee: '0',
    feeTicker: 'SOL',
    payload: {
      swapTransactionBase64: Buffer.from(tx.serialize()).toString('base64'),
      messageHex: Buffer.from(message.serialize()).toString('hex'),
      feePayer: OWNER,
      inputMint: MSOL,
      outputMint: WSOL_MINT,
      inAmount: quoteIn.toString(),
      outAmount: get.toString(),
      minOut: ((get * 995n) / 1000n).toString(),
      slippageBps: 50,
      ...MEDIUM_CAP,
    },
  };
}

describe('the effect of a swap, simulated by the runtime', () => {
  /** Lamports as SOL text, for figures that include the runtime's rent for a token account. */
  const sol = (l: bigint) => (Number(l) / 1e9).toString();
  it.each<[string, () => UnsignedTx<JupiterSwapPayload>, 'ok' | 'fail', () => string]>([
    [
      'an honest wrap: SOL in, as much wrapped SOL out',
      () => wrap(4n * SOL / 10n),
      'ok',
      () => `Simulation successful: −${sol(4n * SOL / 10n + rent + 5000n)} SOL, +0.4 wSOL`,
    ],
    [
      'an honest trade: mSOL in, wrapped SOL out from the pool',
      () => trade(2n * SOL, 2n * SOL, 19n * SOL / 10n),
      'ok',
      // Two signers (the pool's signature is not checked in simulation): 10,000 lamports, and the new account's rent.
      () => `Simulation successful: −${sol(rent + 10_000n)} SOL, −2 mSOL, +1.9 wSOL`,
    ],
    ['the output wrapped for a stranger', () => wrap(4n * SOL / 10n, { wrapFor: STRANGER }), 'fail', () => 'your wSOL would rise by 0, less than the 0.4 minimum quoted'],
    [
      'the input taken 100,000 × the quoted amount',
      () => trade(100_000n, 10n * SOL, 19n * SOL / 10n),
      'fail',
      () => 'your mSOL would fall by 10, more than the 0.0001 quoted',
    ],
    [
      'a 4.2 SOL priority fee at the medium level',
      () => wrap(4n * SOL / 10n, { microLamports: 21_000_000_000n }),
      'fail',
      () => 'its priority fee of 4.2 SOL is above the 0.01 SOL cap of the medium level',
    ],
    [
      'a token account created for a stranger at the owner’s cost',
      () => wrap(4n * SOL / 10n, { createFor: STRANGER }),
      'fail',
      () => `your SOL would fall by ${sol(4n * SOL / 10n + 2n * rent + 5000n)} SOL, more than the 0.4 SOL quoted plus ${sol(rent + 5000n)} SOL of fees and rent`,
    ],
  ])('%s: %s', async (_name, make, outcome, text) => {
    const result = await solanaAdapter.simulateTransaction(make());
    expect(result.outcome).toBe(outcome);
    expect(result.message.toLowerCase()).toContain(text().toLowerCase());
    // What failed is marked on the line of the asset it concerns.
    expect(result.stateChanges.some((c) => c.warn === 'red')).toBe(outcome === 'fail');
  });

  it('the honest wrap shows each change in token units with its symbol', async () => {
    const result = await solanaAdapter.simulateTransaction(wrap(4n * SOL / 10n));
    const paid = 4n * SOL / 10n + rent + 5000n;
    expect(result.stateChanges).toEqual([
      { label: 'SOL', before: '10', after: `${sol(10n * SOL - paid)} (−${sol(paid)} SOL)`, warn: 'none' },
      { label: 'wSOL', before: '0', after: '0.4 (+0.4 wSOL)', warn: 'none' },
    ]);
  });

  it.each([
    ['the node cannot read the accounts before', 'no-reads' as const, 'Method not found'],
    ['the node reads them at a slot older than the simulation', 'old-slot' as const, 'older than the simulation'],
    ['the simulation reports no account states', 'no-accounts' as const, 'did not report the accounts after the swap'],
  ])('states that cannot be read fail, never pass: %s', async (_name, how, text) => {
    spoil = how;
    try {
      const result = await solanaAdapter.simulateTransaction(wrap(4n * SOL / 10n));
      expect(result.outcome).toBe('fail');
      expect(result.message).toContain(text);
    } finally {
      spoil = 'none';
    }
  });
});

describe('the rules over given states', () => {
  const owner = OWNER;
  const sys = '11111111111111111111111111111111';
  const fee = transactionFee(1, []);
  const base = {
    owner,
    inputMint: MSOL,
    outputMint: WSOL_MINT,
    inAmount: 100n,
    minOut: 50n,
    fee,
    priorityCap: 10_000_000n,
    decimals: () => 0,
  };
  const acct = (data: Uint8Array, lamportsOf = rent, program = TOKEN_PROGRAM) => ({ lamports: lamportsOf, owner: program, data });
  const me = (l: bigint) => ({ lamports: l, owner: sys, data: new Uint8Array(0) });

  it.each<[string, { delegate?: string; owner?: string }, string]>([
    ['a delegate set for a stranger on your input account', { delegate: STRANGER }, 'The swap would let'],
    ['the account handed to a stranger', { owner: STRANGER }, 'Your mSOL would fall by 1000, more than the 100 quoted'],
  ])('%s fails', (_name, change, text) => {
    const before = tokenAccountData(MSOL, owner, 1000n);
    const after = tokenAccountData(MSOL, change.owner ?? owner, 900n, { delegate: change.delegate });
    const result = checkSwapEffect({
      ...base,
      addresses: [owner, 'mine-msol', 'mine-wsol'],
      before: [me(SOL), acct(before), null],
      after: [me(SOL - 5000n - rent), acct(after), acct(tokenAccountData(WSOL_MINT, owner, 60n, { rent }), rent + 60n)],
    });
    expect(result.outcome).toBe('fail');
    expect(result.message).toContain(text);
  });

  it('your account missing before the swap, or closed by it, fails', () => {
    expect(checkSwapEffect({ ...base, addresses: [owner], before: [null], after: [me(SOL)] }).outcome).toBe('fail');
    expect(checkSwapEffect({ ...base, addresses: [owner], before: [me(SOL)], after: [null] }).message).toContain('close your account');
  });
});
