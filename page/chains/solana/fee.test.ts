// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ComputeBudgetProgram, Keypair, MessageV0, SystemProgram, VersionedTransaction } from '@solana/web3.js';
import { feeText, transactionFee } from './fee';
import { versionedFee } from './review';

const payer = Keypair.fromSeed(new Uint8Array(32).fill(1)).publicKey;
const cosigner = Keypair.fromSeed(new Uint8Array(32).fill(2)).publicKey;
const limit = (units: number) => ComputeBudgetProgram.setComputeUnitLimit({ units });
const price = (microLamports: bigint) => ComputeBudgetProgram.setComputeUnitPrice({ microLamports });
const transfer = (from = payer) => SystemProgram.transfer({ fromPubkey: from, toPubkey: payer, lamports: 1 });

/** The fee read back from the bytes of a compiled v0 message, as the review reads it. */
function feeOfBytes(instructions: ReturnType<typeof transfer>[]) {
  const message = MessageV0.compile({ payerKey: payer, recentBlockhash: '11111111111111111111111111111111', instructions });
  const bytes = new VersionedTransaction(message).serialize();
  return versionedFee(VersionedTransaction.deserialize(bytes).message as MessageV0);
}

describe('the fee from the compute-budget instructions', () => {
  it.each([
    ['a plain transfer: one signature', [transfer()], 5000n, 0n, '0.000005 SOL'],
    ['two required signatures', [transfer(cosigner)], 10_000n, 0n, '0.00001 SOL'],
    ['limit 200,000 × 5,000 μLam', [limit(200_000), price(5000n), transfer()], 6000n, 1000n, '0.000006 SOL (priority 0.000001 SOL)'],
    ['a price without a limit: 200,000 units per other instruction', [price(1_000_000n), transfer(), transfer()], 405_000n, 400_000n, '0.000405 SOL (priority 0.0004 SOL)'],
    ['a limit above 1,400,000 counts as 1,400,000', [limit(4_000_000), price(1_000_000n), transfer()], 1_405_000n, 1_400_000n, '0.001405 SOL (priority 0.0014 SOL)'],
    ['a part of a lamport is charged as a whole one', [limit(3), price(1n), transfer()], 5001n, 1n, '0.000005001 SOL (priority 0.000000001 SOL)'],
    ['4.2 SOL of priority: 200,000 units at 21,000,000,000 μLam', [limit(200_000), price(21_000_000_000n), transfer()], 4_200_005_000n, 4_200_000_000n, '4.200005 SOL (priority 4.2 SOL)'],
    ['the medium cap exactly: 0.01 SOL', [limit(200_000), price(50_000_000n), transfer()], 10_005_000n, 10_000_000n, '0.010005 SOL (priority 0.01 SOL)'],
  ] as const)('%s', (_name, instructions, total, priority, text) => {
    const fee = feeOfBytes([...instructions]);
    expect([fee.total, fee.priorityFee]).toEqual([total, priority]);
    expect(feeText(fee)).toBe(text);
  });

  it('a limit or price given twice counts at its highest; a short compute-budget instruction counts nothing', () => {
    const fee = transactionFee(1, [
      { programId: 'ComputeBudget111111111111111111111111111111', data: Uint8Array.from([3, 10, 0, 0, 0, 0, 0, 0, 0]) },
      { programId: 'ComputeBudget111111111111111111111111111111', data: Uint8Array.from([3, 20, 0, 0, 0, 0, 0, 0, 0]) },
      { programId: 'ComputeBudget111111111111111111111111111111', data: Uint8Array.from([2, 0x40, 0x42, 0x0f, 0]) },
      { programId: 'ComputeBudget111111111111111111111111111111', data: Uint8Array.from([3, 99]) },
    ]);
    expect([fee.unitLimit, fee.unitPrice, fee.priorityFee]).toEqual([1_000_000n, 20n, 20n]);
  });
});
