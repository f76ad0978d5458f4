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
  ACCOUNT_SIZE,
  AccountLayout,
  AccountState,
  MINT_SIZE,
  MintLayout,
  NATIVE_MINT,
  TOKEN_PROGRAM_ID,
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
  /** The wrapped SOL goes into this owner's account instead of the signer's (output to a stranger). */
  wrapFor?: string;
  /** A compute-unit price in micro-lamports (a priority fee of price × 200,000 / 10^6 lamports). */
  microLamports?: bigint | number;
  /** A wrapped-SOL account is also created for this owner, paid by the signer. */
  createFor?: string;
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
  const holder = new PublicKey(o.wrapFor ?? o.owner);
  const ata = getAssociatedTokenAddressSync(NATIVE_MINT, holder, false);
  const instructions: TransactionInstruction[] = [ComputeBudgetProgram.setComputeUnitLimit({ units: 200_000 })];
  if (o.microLamports !== undefined) instructions.push(ComputeBudgetProgram.setComputeUnitPrice({ microLamports: BigInt(o.microLamports) }));
  if (o.createFor) {
    const other = new PublicKey(o.createFor);
    instructions.push(createAssociatedTokenAccountIdempotentInstruction(owner, getAssociatedTokenAddressSync(NATIVE_MINT, other, false), other, NATIVE_MINT));
  }
  instructions.push(
    createAssociatedTokenAccountIdempotentInstruction(owner, ata, holder, NATIVE_MINT),
    SystemProgram.transfer({ fromPubkey: owner, toPubkey: ata, lamports: BigInt(o.lamports) }),
    createSyncNativeInstruction(ata),
  );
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

/** The priority level the swap screen chooses by default, as the payload carries it. */
export const MEDIUM_CAP = { priorityLevel: 'medium', priorityMaxLamports: 10_000_000 };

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
      ...MEDIUM_CAP,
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

/** A mint account's bytes as the token library lays them out (no authority, initialised). */
export function mintData(decimals: number, supply = 0n): Uint8Array {
  const data = Buffer.alloc(MINT_SIZE);
  MintLayout.encode(
    {
      mintAuthorityOption: 0,
      mintAuthority: PublicKey.default,
      supply,
      decimals,
      isInitialized: true,
      freezeAuthorityOption: 0,
      freezeAuthority: PublicKey.default,
    },
    data,
  );
  return new Uint8Array(data);
}

/** A token account's bytes as the token library lays them out; `rent` marks a wrapped-SOL account. */
export function tokenAccountData(mint: string, owner: string, amount: bigint, o: { rent?: bigint; delegate?: string } = {}): Uint8Array {
  const data = Buffer.alloc(ACCOUNT_SIZE);
  AccountLayout.encode(
    {
      mint: new PublicKey(mint),
      owner: new PublicKey(owner),
      amount,
      delegateOption: o.delegate ? 1 : 0,
      delegate: o.delegate ? new PublicKey(o.delegate) : PublicKey.default,
      state: AccountState.Initialized,
      isNativeOption: o.rent !== undefined ? 1 : 0,
      isNative: o.rent ?? 0n,
      delegatedAmount: 0n,
      closeAuthorityOption: 0,
      closeAuthority: PublicKey.default,
    },
    data,
  );
  return new Uint8Array(data);
}

export const TOKEN_PROGRAM = TOKEN_PROGRAM_ID.toBase58();
