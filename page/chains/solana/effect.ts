// What a swap does to its owner, judged from the node's simulation: the states of every account
// the transaction writes, before and after. Whatever the aggregator's instructions look like, the
// swap passes only when the owner pays at most the quoted input (plus the fee the transaction
// declares and rent for the owner's own new token accounts), receives at least the quoted
// minimum, and loses nothing else.
import { PublicKey } from '@solana/web3.js';
import type { SimulationResult, StateChange } from '../types';
import { solText, type TransactionFee } from './fee';
import { NATIVE_MINT, PROGRAM_IDS } from './programs';
import { mintName } from './review';
import { fromAtomicShort } from '../../state/decimal';

/** An account as the node reports it (data decoded from base64). */
export interface RawAccount {
  lamports: bigint;
  /** The program that owns the account. */
  owner: string;
  data: Uint8Array;
}

export interface EffectInput {
  /** The signing account (fee payer) whose holdings are judged. */
  owner: string;
  inputMint: string;
  outputMint: string;
  inAmount: bigint;
  minOut: bigint;
  fee: TransactionFee;
  /** The most the chosen priority level lets the swap pay on top of its signatures; null: none chosen. */
  priorityCap: bigint | null;
  priorityLevel?: string;
  /** Every account the transaction writes, with its state before and after the simulated swap. */
  addresses: readonly string[];
  before: readonly (RawAccount | null)[];
  after: readonly (RawAccount | null)[];
  /** Decimals of a mint for showing amounts; null shows atomic units. */
  decimals: (mint: string) => number | null;
}

interface TokenState {
  mint: string;
  owner: string;
  amount: bigint;
  delegate: string | null;
  closeAuthority: string | null;
}

const key58 = (d: Uint8Array, o: number) => new PublicKey(d.slice(o, o + 32)).toBase58();
const short = (a: string) => `${a.slice(0, 6)}…${a.slice(-4)}`;

/**
 * An initialised token account of either token program (the base layout both share: mint, owner,
 * amount, delegate, state, native flag, delegated amount, close authority); anything else is null.
 */
export function readTokenAccount(account: RawAccount | null): TokenState | null {
  if (!account || (account.owner !== PROGRAM_IDS.splToken && account.owner !== PROGRAM_IDS.token2022)) return null;
  const d = account.data;
  if (d.length < 165) return null;
  // Longer accounts exist only under Token-2022, marked as accounts (2) rather than mints (1).
  if (d.length > 165 && !(account.owner === PROGRAM_IDS.token2022 && d[165] === 2)) return null;
  if (d[108] === 0) return null;
  const view = new DataView(d.buffer, d.byteOffset, d.byteLength);
  return {
    mint: key58(d, 0),
    owner: key58(d, 32),
    amount: view.getBigUint64(64, true),
    delegate: view.getUint32(72, true) === 1 ? key58(d, 76) : null,
    closeAuthority: view.getUint32(129, true) === 1 ? key58(d, 133) : null,
  };
}

const MINUS = '−';

function amountText(atomic: bigint, decimals: number | null): string {
  const abs = atomic < 0n ? -atomic : atomic;
  return (atomic < 0n ? MINUS : '') + (decimals === null ? abs.toString() : fromAtomicShort(abs, decimals));
}

const signed = (atomic: bigint, decimals: number | null) => (atomic < 0n ? '' : '+') + amountText(atomic, decimals);

/** The effect of a simulated swap on its owner: "ok" only when every rule holds, else "fail" with the reasons. */
export function checkSwapEffect(i: EffectInput): SimulationResult {
  const reasons: string[] = [];
  const owner = i.owner;
  const solDecimals = 9;
  const at = i.addresses.indexOf(owner);
  const ownerBefore = at >= 0 ? i.before[at] : null;
  const ownerAfter = at >= 0 ? i.after[at] : null;
  if (!ownerBefore) {
    return { outcome: 'fail', stateChanges: [], message: 'Refused: your account could not be read before the swap.' };
  }
  if (!ownerAfter || ownerAfter.owner !== PROGRAM_IDS.system) reasons.push('the swap would close your account or hand it to another program');
  const lamports = (ownerAfter?.lamports ?? 0n) - ownerBefore.lamports;

  // The owner's token holdings by mint, and the rent the swap puts into the owner's own new accounts.
  const held = new Map<string, { before: bigint; after: bigint }>();
  const holding = (mint: string) => {
    let h = held.get(mint);
    if (!h) held.set(mint, (h = { before: 0n, after: 0n }));
    return h;
  };
  const badMints = new Set<string>();
  let rentNew = 0n;
  i.addresses.forEach((address, k) => {
    const was = readTokenAccount(i.before[k]);
    const is = readTokenAccount(i.after[k]);
    const mineBefore = was !== null && was.owner === owner;
    const mineAfter = is !== null && is.owner === owner;
    if (mineBefore) holding(was.mint).before += was.amount;
    if (mineAfter) holding(is.mint).after += is.amount;
    if (!mineBefore && mineAfter) rentNew += i.after[k]!.lamports - (is.mint === NATIVE_MINT ? is.amount : 0n);
    if (!mineBefore) return;
    const still = mineAfter && is.mint === was.mint ? is : null;
    if (still?.delegate && still.delegate !== owner && still.delegate !== was.delegate) {
      reasons.push(`the swap would let ${short(still.delegate)} spend your ${mintName(was.mint)}`);
      badMints.add(was.mint);
    }
    if (still?.closeAuthority && still.closeAuthority !== owner && still.closeAuthority !== was.closeAuthority) {
      reasons.push(`the swap would let ${short(still.closeAuthority)} close your ${mintName(was.mint)} account`);
      badMints.add(was.mint);
    }
    // Any other token account of yours that the swap writes must not lose tokens.
    if (was.mint !== i.inputMint && was.mint !== i.outputMint && (still?.amount ?? 0n) < was.amount) {
      reasons.push(`your ${mintName(was.mint)} account ${short(address)} would lose ${amountText(was.amount - (still?.amount ?? 0n), i.decimals(was.mint))} ${mintName(was.mint)}`);
      badMints.add(was.mint);
    }
  });
  const change = (mint: string) => (held.get(mint)?.after ?? 0n) - (held.get(mint)?.before ?? 0n);

  const fees = i.fee.signatureFee + i.fee.priorityFee;
  let solBad = false;
  if (i.priorityCap === null) {
    reasons.push('no priority-fee cap was chosen for this swap');
    solBad = true;
  } else if (i.fee.priorityFee > i.priorityCap) {
    reasons.push(
      `its priority fee of ${solText(i.fee.priorityFee)} SOL is above the ${solText(i.priorityCap)} SOL cap of the ${i.priorityLevel ?? 'chosen'} level`,
    );
    solBad = true;
  }
  const inNative = i.inputMint === NATIVE_MINT;
  const outNative = i.outputMint === NATIVE_MINT;
  const name = (mint: string) => mintName(mint);
  if (inNative) {
    // SOL paid in, whether from the balance or from wrapped SOL already held; when wrapped SOL is
    // also what comes out, the wrapped SOL is the output and only the balance pays.
    const fall = -(lamports + (outNative ? 0n : change(NATIVE_MINT)));
    const allowed = i.inAmount + fees + rentNew;
    if (fall > allowed) {
      reasons.push(`your SOL would fall by ${solText(fall)} SOL, more than the ${solText(i.inAmount)} SOL quoted plus ${solText(fees + rentNew)} SOL of fees and rent`);
      solBad = true;
    }
  } else {
    const fall = -change(i.inputMint);
    if (fall > i.inAmount) {
      reasons.push(
        `your ${name(i.inputMint)} would fall by ${amountText(fall, i.decimals(i.inputMint))}, more than the ${amountText(i.inAmount, i.decimals(i.inputMint))} quoted`,
      );
      badMints.add(i.inputMint);
    }
    if (!outNative && -lamports > fees + rentNew) {
      reasons.push(`your SOL would fall by ${solText(-lamports)} SOL, more than the ${solText(fees + rentNew)} SOL of fees and rent`);
      solBad = true;
    }
  }
  // SOL out may arrive unwrapped (into the balance, which also paid the fee) or as wrapped SOL.
  const rise = outNative && !inNative ? lamports + change(NATIVE_MINT) + fees + rentNew : change(i.outputMint);
  let outBad = false;
  if (rise < i.minOut) {
    reasons.push(
      `your ${name(i.outputMint)} would rise by ${amountText(rise, i.decimals(i.outputMint))}, less than the ${amountText(i.minOut, i.decimals(i.outputMint))} minimum quoted`,
    );
    outBad = true;
    if (outNative && !inNative) solBad = true;
    else badMints.add(i.outputMint);
  }

  const changes: StateChange[] = [
    {
      label: 'SOL',
      before: amountText(ownerBefore.lamports, solDecimals),
      after: `${amountText(ownerAfter?.lamports ?? 0n, solDecimals)} (${signed(lamports, solDecimals)} SOL)`,
      warn: solBad ? 'red' : 'none',
    },
  ];
  const deltas = [`${signed(lamports, solDecimals)} SOL`];
  const shown = [...new Set([i.inputMint, i.outputMint, ...held.keys()])].filter((m) => held.has(m) || (m !== NATIVE_MINT && m !== undefined));
  for (const mint of shown) {
    const h = held.get(mint) ?? { before: 0n, after: 0n };
    if (mint === NATIVE_MINT && h.before === 0n && h.after === 0n) continue;
    const d = i.decimals(mint);
    const delta = h.after - h.before;
    changes.push({
      label: name(mint),
      before: amountText(h.before, d),
      after: `${amountText(h.after, d)} (${signed(delta, d)} ${name(mint)})`,
      warn: badMints.has(mint) || (outBad && mint === i.outputMint) ? 'red' : 'none',
    });
    if (delta !== 0n) deltas.push(`${signed(delta, d)} ${name(mint)}`);
  }
  if (reasons.length > 0) {
    const text = reasons.join('; ');
    return { outcome: 'fail', stateChanges: changes, message: `Refused: ${text[0].toUpperCase()}${text.slice(1)}.` };
  }
  return { outcome: 'ok', stateChanges: changes, message: `Simulation successful: ${deltas.join(', ')}` };
}
