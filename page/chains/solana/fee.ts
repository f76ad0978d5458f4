// The fee a Solana transaction pays, read from its own bytes: 5,000 lamports per required
// signature plus the priority fee its compute-budget instructions ask for (unit price in
// micro-lamports × unit limit / 10^6, rounded up, as the runtime charges it).
import { fromAtomicShort } from '../../state/decimal';
import { PROGRAM_IDS } from './programs';

export const LAMPORTS_PER_SIGNATURE = 5000n;
/** The unit limit the runtime assumes per instruction when none is set, and its ceiling. */
export const DEFAULT_UNITS_PER_INSTRUCTION = 200_000n;
export const MAX_UNIT_LIMIT = 1_400_000n;

export interface FeeInstruction {
  programId: string;
  data: Uint8Array;
}

export interface TransactionFee {
  signatures: number;
  signatureFee: bigint;
  unitLimit: bigint;
  /** Micro-lamports per compute unit. */
  unitPrice: bigint;
  priorityFee: bigint;
  total: bigint;
}

const u32 = (d: Uint8Array, o: number) => BigInt(new DataView(d.buffer, d.byteOffset, d.byteLength).getUint32(o, true));
const u64 = (d: Uint8Array, o: number) => new DataView(d.buffer, d.byteOffset, d.byteLength).getBigUint64(o, true);

/**
 * The fee of a transaction with `signatures` required signatures and these instructions. A limit
 * or price given twice counts at its highest (the runtime refuses such a transaction anyway).
 */
export function transactionFee(signatures: number, instructions: readonly FeeInstruction[]): TransactionFee {
  let limit: bigint | null = null;
  let price = 0n;
  let others = 0n;
  for (const ix of instructions) {
    if (ix.programId !== PROGRAM_IDS.computeBudget) {
      others += 1n;
      continue;
    }
    const d = ix.data;
    if (d[0] === 2 && d.length >= 5) limit = limit === null || u32(d, 1) > limit ? u32(d, 1) : limit;
    else if (d[0] === 3 && d.length >= 9 && u64(d, 1) > price) price = u64(d, 1);
  }
  let unitLimit = limit ?? others * DEFAULT_UNITS_PER_INSTRUCTION;
  if (unitLimit > MAX_UNIT_LIMIT) unitLimit = MAX_UNIT_LIMIT;
  const micro = price * unitLimit;
  const priorityFee = (micro + 999_999n) / 1_000_000n;
  const signatureFee = BigInt(signatures) * LAMPORTS_PER_SIGNATURE;
  return { signatures, signatureFee, unitLimit, unitPrice: price, priorityFee, total: signatureFee + priorityFee };
}

/** Lamports as the shortest SOL text ("0.000005", "4.2", "0"). */
export function solText(lamports: bigint): string {
  return (lamports < 0n ? '-' : '') + fromAtomicShort(lamports < 0n ? -lamports : lamports, 9);
}

/** The review's "Fee" value: the total, and the priority part when there is one. */
export function feeText(fee: TransactionFee): string {
  return fee.priorityFee > 0n ? `${solText(fee.total)} SOL (priority ${solText(fee.priorityFee)} SOL)` : `${solText(fee.total)} SOL`;
}
