// Published Solana program addresses the adapter builds for or recognises in a review.
export const PROGRAM_IDS = {
  system: '11111111111111111111111111111111',
  stake: 'Stake11111111111111111111111111111111111111',
  splToken: 'TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA',
  token2022: 'TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb',
  associatedToken: 'ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL',
  computeBudget: 'ComputeBudget111111111111111111111111111111',
  memoV2: 'MemoSq4gqABAXKb96qnH8TysNcWxMyWCqXgDLGmfcHr',
  memoV1: 'Memo1UhkJRfHyvLMcVucJwxXeuD728EqVDDwQDxFMNo',
  governance: 'GovER5Lthms3bLBqWub97yVrMmEogzX7xNjdXpPCVZw',
  config: 'Config1111111111111111111111111111111111111',
  validatorInfo: 'Va1idator1nfo111111111111111111111111111111',
  /** The swap aggregator's routing program. */
  aggregator: 'JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4',
} as const;

/** SPL Governance CastVote: instruction 13 followed by the Borsh `Vote`. */
export const CAST_VOTE_TAG = 13;
/** `Vote` variants: Approve(Vec<VoteChoice>), Deny, Abstain, Veto. */
export const VOTE_NAMES = ['yes', 'no', 'abstain', 'veto'] as const;

/** The wrapped-SOL mint: SOL held in a token account. */
export const NATIVE_MINT = 'So11111111111111111111111111111111111111112';
/** SPL Token instruction tags a swap may carry around the aggregator's route. */
export const TOKEN_CLOSE_ACCOUNT = 9;
export const TOKEN_SYNC_NATIVE = 17;
