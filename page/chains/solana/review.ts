// Review decoding of Solana transactions: every instruction becomes one field; risky ones are
// amber, undecodable or unknown ones red, and a red field keeps the review from signing.
import { PublicKey, Transaction, VersionedTransaction } from '@solana/web3.js';
import type { AddressLookupTableAccount } from '@solana/web3.js';
import type { MessageV0 } from '@solana/web3.js';
import { fromAtomic, fromAtomicShort } from '../../state/decimal';
import { VERIFIED_SPL_MINTS } from '../prices/tokens';
import type { DecodedTx, JupiterSwapPayload, SolanaTxPayload, TxField, UnsignedTx } from '../types';
import { feeText, solText, transactionFee, type TransactionFee } from './fee';
import { CAST_VOTE_TAG, NATIVE_MINT, PROGRAM_IDS, TOKEN_CLOSE_ACCOUNT, TOKEN_SYNC_NATIVE, VOTE_NAMES } from './programs';

export interface ReviewInstruction {
  programId: string;
  keys: string[];
  data: Uint8Array;
}

export interface DecodeOutput {
  fields: TxField[];
  warnings: string[];
  ops: string[];
}

/** Fetches one address lookup table (the adapter supplies a time-limited RPC call). */
export type LookupTableFetcher = (address: string) => Promise<AddressLookupTableAccount | null>;

/** The fee of a versioned message (programs are always static keys). */
export function versionedFee(message: MessageV0): TransactionFee {
  const statics = message.staticAccountKeys.map((k) => k.toBase58());
  return transactionFee(
    message.header.numRequiredSignatures,
    message.compiledInstructions.map((ix) => ({ programId: statics[ix.programIdIndex] ?? '', data: ix.data })),
  );
}

const u32 = (d: Uint8Array, o: number) => new DataView(d.buffer, d.byteOffset, d.byteLength).getUint32(o, true);
const u64 = (d: Uint8Array, o: number) => new DataView(d.buffer, d.byteOffset, d.byteLength).getBigUint64(o, true);
const key58 = (d: Uint8Array, o: number) => new PublicKey(d.slice(o, o + 32)).toBase58();
const sol9 = (lamports: bigint) => fromAtomic(lamports.toString(), 9);
const sol6 = (lamports: bigint) => (Number(lamports) / 1e9).toFixed(6);

const shortestDecimal = (atomic: bigint, decimals: number) => fromAtomicShort(atomic, decimals);

const STAKE_NAMES = ['initialize', 'authorize', 'delegate', 'split', 'withdraw', 'deactivate', 'setLockup', 'merge', 'authorizeWithSeed'];

/** Decodes instructions in order, appending one field per instruction, warnings and short op names. */
export function decodeInstructions(instructions: ReviewInstruction[], feePayer: string | null, out: DecodeOutput, names?: string[]): void {
  instructions.forEach((ix, index) => {
    const k = index + 1;
    const name = names?.[index] ?? String(k);
    const tag = `[#${name}] `;
    const key = (i: number) => ix.keys[i] ?? '?';
    const d = ix.data;
    const field = (label: string, value: string, warn: TxField['warn'] = 'none') => out.fields.push({ label: tag + label, value, warn });
    switch (ix.programId) {
      case PROGRAM_IDS.system: {
        if (d.length < 4) {
          field('System.* (truncated)', `${d.length}-byte data`, 'red');
          out.warnings.push(`Instruction #${name} has truncated System data — do NOT sign.`);
          break;
        }
        const op = u32(d, 0);
        if (op === 2 && d.length === 12) {
          field('System.transfer', `→ ${key(1)}  ${sol9(u64(d, 4))} SOL`);
          out.ops.push('SOL transfer');
        } else if (op === 0 && d.length >= 52) {
          const lamports = u64(d, 4);
          const owner = key58(d, 20);
          const fromPayer = feePayer !== null && ix.keys[0] === feePayer;
          field('System.createAccount', `new account ${key(1)} funded with ${sol9(lamports)} SOL, owner ${owner.slice(0, 12)}…`, fromPayer ? 'amber' : 'none');
          if (fromPayer)
            out.warnings.push(
              `Instruction #${name} creates a new account funded from your wallet (${sol6(lamports)} SOL) and assigns it to program ${owner.slice(0, 12)}…. Confirm this is intentional.`,
            );
        } else if (op === 1 && d.length >= 36) {
          field('System.assign', `${key(0)} → owner ${key58(d, 4)}`, 'amber');
          out.warnings.push(`Instruction #${name} reassigns account ownership. The new owner program will be able to drain or modify this account.`);
        } else if (op === 11 && d.length >= 12) {
          field('System.transferWithSeed', `→ ${key(2)}  ${sol9(u64(d, 4))} SOL (via seed-derived authority)`, 'amber');
          out.warnings.push(`Instruction #${name} transfers SOL via a seed-derived authority. Verify the destination matches your expectation.`);
          out.ops.push('SOL transfer (seeded)');
        } else {
          field(`System.* (op ${op})`, `${d.length}-byte data`, 'amber');
          out.warnings.push(`Instruction #${name} is a System.* op (#${op}) we don't decode — review carefully.`);
        }
        break;
      }
      case PROGRAM_IDS.stake: {
        if (d.length < 4) {
          field('Stake.* (truncated)', `${d.length}-byte data`, 'red');
          break;
        }
        const op = u32(d, 0);
        const stakeName = STAKE_NAMES[op] ?? `op#${op}`;
        let value = `stake account ${key(0)}`;
        let warn: TxField['warn'] = 'none';
        if (op === 2 && ix.keys[1] !== undefined) value = `validator vote ${key(1)}`;
        else if (op === 4 && d.length >= 12) value = `withdraw ${sol9(u64(d, 4))} SOL → ${key(1)}`;
        else if (op === 1 && d.length >= 36) {
          const role = d.length >= 40 && u32(d, 36) === 1 ? 'Withdrawer' : 'Staker';
          value = `set ${role} → ${key58(d, 4)}`;
          warn = 'amber';
        } else if (op === 3 && d.length >= 12) value = `split ${sol9(u64(d, 4))} SOL → ${key(1)}`;
        else if (op === 7) value = `merge ${key(1)} → ${key(0)}`;
        else if (op === 8 && d.length >= 36) {
          value = `seed-derived authority → ${key58(d, 4)}`;
          warn = 'amber';
        }
        field(`Stake.${stakeName}`, value, warn);
        if (warn === 'amber')
          out.warnings.push(
            `Instruction #${name} (Stake.${stakeName}) changes a stake-account authority. The new authority will be able to drain or redelegate this stake.`,
          );
        out.ops.push(`stake.${stakeName}`);
        break;
      }
      case PROGRAM_IDS.splToken:
      case PROGRAM_IDS.token2022: {
        const family = ix.programId === PROGRAM_IDS.splToken ? 'SPL' : 'Token-2022';
        const op = d.length > 0 ? d[0] : -1;
        if (op === 12 && d.length >= 10) {
          const amount = shortestDecimal(u64(d, 1), d[9]);
          field(`${family}.transferChecked`, `${amount} of mint ${key(1).slice(0, 8)}…  → ${key(2)}`);
          out.ops.push(family === 'SPL' ? 'SPL transfer' : 'Token-2022 transfer');
        } else if (op === TOKEN_SYNC_NATIVE && d.length === 1) {
          field(`${family}.syncNative`, `wrapped SOL in ${key(0)}`);
        } else if (op === TOKEN_CLOSE_ACCOUNT && d.length === 1) {
          field(`${family}.closeAccount`, `${key(0)} → rent and SOL to ${key(1)}`);
        } else {
          field(`${family}.* (op ${op})`, `${d.length}-byte data`, 'amber');
          out.warnings.push(`Instruction #${name} is a ${family} op (#${op}) we don't decode.`);
        }
        break;
      }
      case PROGRAM_IDS.associatedToken:
        field('ATA.create', `for ${key(1)}  mint ${key(3)}`);
        break;
      case PROGRAM_IDS.governance: {
        // Only the vote instruction is a vote; any other tag of the program can move deposits or
        // change authorities, so it is refused.
        if (d.length >= 1 && d[0] === CAST_VOTE_TAG) {
          const vote = d.length >= 2 && d[1] < VOTE_NAMES.length ? ` — vote ${VOTE_NAMES[d[1]]}` : '';
          field('Realms.castVote', `proposal ${key(2)}${vote}`);
          out.ops.push('Realms vote');
        } else {
          const op = d.length > 0 ? d[0] : -1;
          field(`Realms.* (op ${op})`, `${d.length}-byte data`, 'red');
          out.warnings.push(`Instruction #${name} is a governance op (#${op}) other than a vote — do NOT sign.`);
        }
        break;
      }
      case PROGRAM_IDS.aggregator:
        field('Aggregator.route', `${ix.keys.length} accounts, ${d.length}-byte data`);
        out.ops.push('aggregator swap');
        break;
      case PROGRAM_IDS.computeBudget: {
        const op = d.length > 0 ? d[0] : -1;
        if (op === 2 && d.length >= 5) field('Compute.unitLimit', `${u32(d, 1).toLocaleString()} CU`);
        else if (op === 3 && d.length >= 9) field('Compute.unitPrice', `${u64(d, 1).toString()} μLam/CU`);
        else field(`Compute.* (op ${op})`, `${d.length}-byte data`);
        break;
      }
      case PROGRAM_IDS.memoV1:
      case PROGRAM_IDS.memoV2: {
        const text = new TextDecoder().decode(d);
        const chars = Array.from(text);
        field('Memo', chars.length > 120 ? chars.slice(0, 120).join('') + '…' : text);
        break;
      }
      default:
        field(`${ix.programId.slice(0, 12)}…`, `unknown program — ${d.length}-byte data`, 'red');
        out.warnings.push(
          `Instruction #${name} targets an unrecognized program (${ix.programId}). It may execute internal CPIs not shown in this list. Do NOT sign unless you trust this program.`,
        );
    }
  });
}

function isSwapPayload(payload: unknown): payload is JupiterSwapPayload {
  return !!payload && typeof (payload as JupiterSwapPayload).swapTransactionBase64 === 'string';
}


interface VersionedDecoding {
  payer: string | null;
  instructions: ReviewInstruction[];
  fee: TransactionFee;
}

/**
 * The fee, payer and count fields of a versioned transaction and its instructions with every
 * account resolved; null (with the red resolution field) when a lookup-table entry is unknown.
 */
async function decodeVersioned(
  bytes: Uint8Array,
  fallbackPayer: string | null,
  fetchTable: LookupTableFetcher,
  out: DecodeOutput,
): Promise<VersionedDecoding | null> {
  const versioned = VersionedTransaction.deserialize(bytes);
  const message = versioned.message;
  const statics = message.staticAccountKeys.map((k) => k.toBase58());
  const payer = statics[0] ?? (fallbackPayer || 'unknown');
  const compiled = message.compiledInstructions;
  const fee = versionedFee(message as MessageV0);
  out.fields.push({ label: 'Fee', value: feeText(fee), warn: 'none' });
  out.fields.push({ label: 'Payer', value: payer, warn: 'none' });
  out.fields.push({ label: 'Instructions', value: String(compiled.length), warn: 'none' });
  const writable: string[] = [];
  const readonly: string[] = [];
  const unresolved: string[] = [];
  for (const lookup of message.addressTableLookups) {
    const table = lookup.accountKey.toBase58();
    const short = table.slice(0, 8);
    let account: AddressLookupTableAccount | null = null;
    try {
      account = await fetchTable(table);
      if (!account) throw new Error('not found');
    } catch (error) {
      unresolved.push(`${short} (${error instanceof Error ? error.message : String(error)})`);
      continue;
    }
    const addresses = account.state.addresses;
    for (const i of lookup.writableIndexes) {
      if (addresses[i]) writable.push(addresses[i].toBase58());
      else unresolved.push(`writable[${i}] of ${short}`);
    }
    for (const i of lookup.readonlyIndexes) {
      if (addresses[i]) readonly.push(addresses[i].toBase58());
      else unresolved.push(`readonly[${i}] of ${short}`);
    }
  }
  if (unresolved.length > 0) {
    const n = unresolved.length;
    out.fields.push({ label: 'ALT resolution', value: `${n} entry(ies) could not be resolved — do NOT sign`, warn: 'red' });
    out.warnings.push(
      `Could not resolve ${n} address-table entry(ies): ${unresolved.slice(0, 3).join(', ')}${n > 3 ? '…' : ''}. Account destinations behind the table cannot be verified — refuse to sign.`,
    );
    return null;
  }
  const keys = [...statics, ...writable, ...readonly];
  const instructions = compiled.map((ix) => {
    const programId = keys[ix.programIdIndex];
    if (programId === undefined) throw new Error(`v0 instruction references unknown program index ${ix.programIdIndex}`);
    return {
      programId,
      keys: ix.accountKeyIndexes.map((i) => {
        const k = keys[i];
        if (k === undefined) throw new Error(`v0 instruction references unknown account index ${i}`);
        return k;
      }),
      data: ix.data,
    };
  });
  return { payer: statics[0] ?? null, instructions, fee };
}

const pda = (seeds: Uint8Array[], program: string) =>
  PublicKey.findProgramAddressSync(seeds, new PublicKey(program))[0].toBase58();

/** The associated token account of (owner, mint) under a token program. */
export function associatedTokenAddress(owner: string, mint: string, tokenProgram: string = PROGRAM_IDS.splToken): string {
  return pda([new PublicKey(owner).toBytes(), new PublicKey(tokenProgram).toBytes(), new PublicKey(mint).toBytes()], PROGRAM_IDS.associatedToken);
}

/**
 * The accounts of the owner a swap may send SOL to: the owner, its wrapped-SOL accounts, and the
 * owner's associated accounts that the transaction itself creates.
 */
export function ownAccounts(owner: string, instructions: ReviewInstruction[]): Set<string> {
  const own = new Set([owner]);
  for (const program of [PROGRAM_IDS.splToken, PROGRAM_IDS.token2022]) own.add(associatedTokenAddress(owner, NATIVE_MINT, program));
  for (const ix of instructions) {
    if (ix.programId !== PROGRAM_IDS.associatedToken || ix.keys[2] !== owner || !ix.keys[3] || !ix.keys[5]) continue;
    try {
      const derived = associatedTokenAddress(owner, ix.keys[3], ix.keys[5]);
      if (derived === ix.keys[1]) own.add(derived);
    } catch {
      /* not an address: not one of the owner's */
    }
  }
  return own;
}

/** Why an instruction may not appear in an aggregator's swap transaction, or null when it may. */
export function swapRefusal(ix: ReviewInstruction, owner: string, own: Set<string>): string | null {
  const d = ix.data;
  switch (ix.programId) {
    case PROGRAM_IDS.computeBudget:
    case PROGRAM_IDS.aggregator:
      return null;
    case PROGRAM_IDS.system: {
      if (d.length !== 12 || u32(d, 0) !== 2) return 'only SOL transfers are allowed from the System program';
      const to = ix.keys[1];
      return to !== undefined && own.has(to) ? null : `a SOL transfer to ${to ?? '?'}, which is not your account`;
    }
    case PROGRAM_IDS.associatedToken:
      if (!(d.length === 0 || (d.length === 1 && (d[0] === 0 || d[0] === 1)))) return 'only token-account creation is allowed';
      // Creating an account for someone else is paid from your wallet and gives you nothing.
      return ix.keys[2] === owner ? null : `creates a token account for ${ix.keys[2] ?? '?'} at your cost, not for you`;
    case PROGRAM_IDS.splToken:
    case PROGRAM_IDS.token2022: {
      if (d.length === 1 && d[0] === TOKEN_SYNC_NATIVE) return null;
      if (d.length === 1 && d[0] === TOKEN_CLOSE_ACCOUNT)
        return ix.keys[1] === owner ? null : `closes a token account into ${ix.keys[1] ?? '?'}, not into your account`;
      return `token op #${d.length > 0 ? d[0] : -1} is not part of a swap`;
    }
    default:
      return `program ${ix.programId} is not part of a swap`;
  }
}

/**
 * The review of an aggregator's swap: its quote, then every instruction of the exact
 * transaction, checked against what a swap may contain. A refusal is a red field.
 */
async function reviewSwap(p: JupiterSwapPayload, fetchTable: LookupTableFetcher): Promise<DecodedTx> {
  const out: DecodeOutput = { fields: [], warnings: [], ops: [] };
  const add = (label: string, value: string, warn: TxField['warn'] = 'none') => out.fields.push({ label, value, warn });
  const pct = (Number(p.slippageBps) / 100).toFixed(2);
  add('Type', 'Jupiter swap');
  add('From', p.feePayer || 'unknown');
  add('In', tokenAmountText(p.inAmount, String(p.inputMint), p.inputDecimals));
  add('Out (expected)', tokenAmountText(p.outAmount, String(p.outputMint), p.outputDecimals));
  add('Min out (slippage floor)', `${tokenAmountText(p.minOut, String(p.outputMint), p.outputDecimals)} (slippage ${pct}%)`);
  if (Number(p.slippageBps) >= 100) out.warnings.push(`Slippage tolerance is ${pct}% — high. Confirm this is intentional.`);
  const isInt = (v: unknown) => typeof v === 'string' && /^\d+$/.test(v);
  if (isInt(p.minOut) && isInt(p.outAmount)) {
    if (BigInt(p.minOut) > BigInt(p.outAmount)) {
      out.warnings.push('Quote is malformed: slippage floor exceeds expected output. This tx will fail on-chain — do not sign.');
      add('Quote integrity', 'minOut > outAmount (malformed)', 'red');
    }
  } else {
    out.warnings.push('Quote contains non-numeric amounts — do not sign.');
    add('Quote integrity', 'amount parse failed', 'red');
  }
  try {
    const bytes = Uint8Array.from(atob(String(p.swapTransactionBase64)), (c) => c.charCodeAt(0));
    if (!isVersionedWire(bytes)) throw new Error('the swap is not a versioned transaction');
    const decoded = await decodeVersioned(bytes, null, fetchTable, out);
    if (!decoded) return { summary: 'Jupiter swap', fields: out.fields, warnings: out.warnings };
    const owner = p.feePayer;
    if (!owner || decoded.payer !== owner) {
      const payerField = out.fields.find((f) => f.label === 'Payer');
      if (payerField) payerField.warn = 'red';
      out.warnings.push(`The transaction's fee payer (${decoded.payer ?? 'none'}) is not your selected account — do NOT sign.`);
    }
    const feeField = out.fields.find((f) => f.label === 'Fee');
    const cap = priorityCap(p);
    if (feeField && (cap === null || decoded.fee.priorityFee > cap)) {
      feeField.warn = 'red';
      feeField.value += cap === null ? ' — no priority-fee cap was chosen' : ` — above the ${p.priorityLevel ?? 'chosen'} cap of ${solText(cap)} SOL`;
      out.warnings.push(
        cap === null
          ? 'This swap carries no priority-fee cap to check its fee against — do NOT sign.'
          : `The priority fee of ${solText(decoded.fee.priorityFee)} SOL is above the ${solText(cap)} SOL cap of the chosen level — do NOT sign.`,
      );
    }
    const first = out.fields.length;
    decodeInstructions(decoded.instructions, decoded.payer, out);
    const own = owner ? ownAccounts(owner, decoded.instructions) : new Set<string>();
    decoded.instructions.forEach((ix, i) => {
      const reason = owner ? swapRefusal(ix, owner, own) : 'no account to check against';
      if (reason === null) return;
      const f = out.fields[first + i];
      f.warn = 'red';
      out.warnings.push(`Instruction #${i + 1} is refused: ${reason}. Do NOT sign.`);
    });
  } catch (error) {
    add('Decode error', error instanceof Error ? error.message : String(error), 'red');
    out.warnings.push('Could not decode this transaction. Do NOT sign — the bytes you would commit cannot be verified.');
  }
  return { summary: 'Jupiter swap', fields: out.fields, warnings: out.warnings };
}

/** The most the chosen priority level lets the swap pay on top of its signatures, or null when none was chosen. */
export function priorityCap(p: JupiterSwapPayload): bigint | null {
  const max = p.priorityMaxLamports;
  return typeof max === 'number' && Number.isSafeInteger(max) && max >= 0 ? BigInt(max) : null;
}

/** A mint as the review names it: the symbol of a verified token, else the shortened address. */
export function mintName(mint: string): string {
  const known = VERIFIED_SPL_MINTS[mint];
  if (known) return known.symbol;
  return mint.length > 10 ? `${mint.slice(0, 6)}…${mint.slice(-4)}` : mint;
}

/** The decimals of a mint: built in for verified tokens (never taken from outside), else as given. */
export function mintDecimals(mint: string, given?: number): number | null {
  const known = VERIFIED_SPL_MINTS[mint];
  if (known) return known.decimals;
  return typeof given === 'number' && Number.isInteger(given) && given >= 0 && given <= 18 ? given : null;
}

/** An atomic amount of a mint in token units with its name ("0.4 wSOL"); atomic when the decimals are unknown. */
export function tokenAmountText(atomic: unknown, mint: string, decimals?: number): string {
  const text = String(atomic);
  const places = mintDecimals(mint, decimals);
  if (!/^\d+$/.test(text) || places === null) return `${text} (atomic units) ${mintName(mint)}`;
  return `${shortestDecimal(BigInt(text), places)} ${mintName(mint)}`;
}

/** Reads the shortvec signature count and tells whether the message after it is versioned. */
function isVersionedWire(bytes: Uint8Array): boolean {
  let count = 0;
  let shift = 0;
  let offset = 0;
  for (;;) {
    const b = bytes[offset++];
    if (b === undefined) throw new Error('transaction too short');
    count |= (b & 0x7f) << shift;
    if ((b & 0x80) === 0) break;
    shift += 7;
  }
  const first = bytes[offset + count * 64];
  if (first === undefined) throw new Error('transaction too short');
  return (first & 0x80) !== 0;
}

function summarise(ops: string[], kind: 'legacy' | 'v0', count: number): string {
  if (ops.length === 1) return `Solana ${ops[0]}`;
  if (ops.length > 1) return `Solana${kind === 'v0' ? ' v0' : ''} (${ops.length} ops): ${ops.slice(0, 3).join(', ')}`;
  return kind === 'v0' ? `Solana v0 transaction (${count} ix)` : 'Solana transaction';
}

/** The review of a Solana payload; never rejects. */
export async function reviewSolanaTransaction(tx: UnsignedTx, fetchTable: LookupTableFetcher): Promise<DecodedTx> {
  const payload = tx.payload as SolanaTxPayload | JupiterSwapPayload;
  if (isSwapPayload(payload)) return reviewSwap(payload, fetchTable);
  const out: DecodeOutput = { fields: [], warnings: [], ops: [] };
  let summary = 'Solana transaction';
  const fail = (error: unknown) => {
    out.fields.push({ label: 'Decode error', value: error instanceof Error ? error.message : String(error), warn: 'red' });
    out.warnings.push('Could not decode this transaction. Do NOT sign — the bytes you would commit cannot be verified.');
  };
  try {
    const bytes = Uint8Array.from(atob(String(payload?.fullTxBase64 ?? '')), (c) => c.charCodeAt(0));
    if (!isVersionedWire(bytes)) {
      const legacy = Transaction.from(bytes);
      const payer = legacy.feePayer?.toBase58() ?? (payload.feePayer || null);
      const fee = transactionFee(
        legacy.compileMessage().header.numRequiredSignatures,
        legacy.instructions.map((ix) => ({ programId: ix.programId.toBase58(), data: ix.data })),
      );
      out.fields.push({ label: 'Fee', value: feeText(fee), warn: 'none' });
      out.fields.push({ label: 'Payer', value: payer ?? 'unknown', warn: 'none' });
      out.fields.push({ label: 'Instructions', value: String(legacy.instructions.length), warn: 'none' });
      decodeInstructions(
        legacy.instructions.map((ix) => ({ programId: ix.programId.toBase58(), keys: ix.keys.map((k) => k.pubkey.toBase58()), data: new Uint8Array(ix.data) })),
        payer,
        out,
      );
      summary = summarise(out.ops, 'legacy', legacy.instructions.length);
    } else {
      const decoded = await decodeVersioned(bytes, payload.feePayer || null, fetchTable, out);
      if (!decoded) return { summary: 'Solana v0 transaction (ALT resolution failed)', fields: out.fields, warnings: out.warnings };
      decodeInstructions(decoded.instructions, decoded.payer, out);
      summary = summarise(out.ops, 'v0', decoded.instructions.length);
    }
  } catch (error) {
    fail(error);
    summary = 'Solana transaction';
  }
  return { summary, fields: out.fields, warnings: out.warnings };
}
