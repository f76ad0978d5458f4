// Aggregator answers built locally: a quote and a versioned swap transaction that wraps SOL
// (a System transfer into the owner's wrapped-SOL account and a sync-native), with variants that
// add what a swap must never carry. The token instructions come from the token library itself.
import {
  AddressLookupTableAccount,
  ComputeBudgetProgram,
  MessageV0,
  PublicKey,
  SystemProgram,
  TransactionInstruction,
  VersionedTransaction,
} from '@solana/web3.js';
import {
  NATIVE_MINT,
  createAssociatedTokenAccountIdempotentInstruction,
  createSyncNativeInstruction,
  getAssociatedTokenAddressSync,
} from '@solana/spl-token';

export const WSOL_MINT = NATIVE_MINT.toBase58();

export interface WrapOptions {
  owner: string;
  lamports: bigint | number;
  blockhash: string;
  /** The key paying the fee (the owner unless a test says otherwise). */
  payer?: string;
  /** Lamports sent to this account as well (a tip to a stranger). */
  stranger?: string;
  /** Instructions added after the wrap. */
  extra?: TransactionInstruction[];
  /** Lookup tables the message uses for the accounts they hold. */
  tables?: AddressLookupTableAccount[];
}

export function wrappedSolAccount(owner: string): string {
  return getAssociatedTokenAddressSync(NATIVE_MINT, new PublicKey(owner), false).toBase58();
}

/** The wrap as the aggregator would return it: base64 of the unsigned versioned transaction. */
export function wrapSwapTransaction(o: WrapOptions): { base64: string; messageHex: string } {
  const owner = new PublicKey(o.owner);
  const ata = getAssociatedTokenAddressSync(NATIVE_MINT, owner, false);
  const instructions: TransactionInstruction[] = [
    ComputeBudgetProgram.setComputeUnitLimit({ units: 200_000 }),
    createAssociatedTokenAccountIdempotentInstruction(owner, ata, owner, NATIVE_MINT),
    SystemProgram.transfer({ fromPubkey: owner, toPubkey: ata, lamports: BigInt(o.lamports) }),
    createSyncNativeInstruction(ata),
  ];
  if (o.stranger) instructions.push(SystemProgram.transfer({ fromPubkey: owner, toPubkey: new PublicKey(o.stranger), lamports: 10_000n }));
  instructions.push(...(o.extra ?? []));
  const message = MessageV0.compile({
    payerKey: new PublicKey(o.payer ?? o.owner),
    recentBlockhash: o.blockhash,
    instructions,
    addressLookupTableAccounts: o.tables ?? [],
  });
  const tx = new VersionedTransaction(message);
  return {
    base64: Buffer.from(tx.serialize()).toString('base64'),
    messageHex: Buffer.from(message.serialize()).toString('hex'),
  };
}

/** The unsigned swap the page builds from such a wrap: wSOL in and out, `amount` each way. */
export function wrapSwapTx(built: { base64: string; messageHex: string }, feePayer: string, amount: string) {
  return {
    chain: 'solana',
    estimatedFee: '0.000005',
    feeTicker: 'SOL',
    payload: {
      swapTransactionBase64: built.base64,
      messageHex: built.messageHex,
      feePayer,
      inputMint: WSOL_MINT,
      outputMint: WSOL_MINT,
      inAmount: amount,
      outAmount: amount,
      minOut: amount,
      slippageBps: 50,
    },
  };
}

/** A quote in the aggregator's shape, out = in (a wrap is 1:1). */
export function quoteAnswer(inputMint: string, outputMint: string, amount: string, slippageBps = 50) {
  return {
    inputMint,
    outputMint,
    inAmount: amount,
    outAmount: amount,
    otherAmountThreshold: amount,
    swapMode: 'ExactIn',
    slippageBps,
    priceImpactPct: '0',
    routePlan: [{ swapInfo: { label: 'wrap', inputMint, outputMint }, percent: 100 }],
  };
}
