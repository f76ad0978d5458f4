// Records shared by every chain adapter. Amounts crossing this contract are decimal
// strings in whole coin units; each adapter converts to and from atomic units itself.
import type { Account } from '../state/store';

export type ChainId = 'xrpl' | 'tx' | 'solana';

export interface AdapterCapabilities {
  nativeStaking: boolean;
  liquidStaking: boolean;
  restaking: boolean;
  instantRedelegate: boolean;
  multiValidatorSplit: boolean;
  unbondingDays: number;
  rewardStreams: string[];
  governance: boolean;
  ibcExit: boolean;
  ammYield: boolean;
}

export interface XrplReserves {
  baseXrp: number;
  incXrp: number;
  ownedObjects: number;
}

export interface Balance {
  total: string;
  available: string;
  reserved: string;
  ticker: string;
  usdPrice: number | null;
  xrplReserves?: XrplReserves;
}

export interface TokenBalance {
  id: string;
  symbol: string;
  name: string;
  decimals: number;
  amount: string;
  usdValue: number | null;
  verified: boolean;
  iconUrl?: string;
}

export interface NftItem {
  id: string;
  collection: string;
  name: string;
  thumbnailUrl: string | null;
  traits: unknown[];
  mintAddress: string;
}

export interface NftPage {
  items: NftItem[];
  nextCursor: string | null;
  total: number;
}

/** Transaction payload of the XRP Ledger: the transaction JSON with standard field names. */
export type XrplTxPayload = Record<string, unknown> & { TransactionType?: string };

export interface TxSignPayload {
  bodyBytes: string;
  authInfoBytes: string;
  accountNumber: number;
  chainId: string;
}

export interface SolanaTxPayload {
  messageBase64: string;
  fullTxBase64: string;
  feePayer: string;
  kind?: 'deactivate' | 'withdraw' | 'nft-transfer' | 'realms-vote';
  stakeAccountPubkey?: string;
  validator?: string;
  delegateLamports?: number;
  mint?: string;
}

export interface JupiterSwapPayload {
  swapTransactionBase64: string;
  messageHex: string;
  feePayer: string;
  inputMint: string;
  outputMint: string;
  inAmount: string;
  outAmount: string;
  minOut: string;
  slippageBps: number;
  /** The priority level chosen on the swap screen and the most it lets the swap pay (lamports). */
  priorityLevel?: string;
  priorityMaxLamports?: number;
  /** Decimals of tokens outside the verified list, for showing amounts (verified ones are built in). */
  inputDecimals?: number;
  outputDecimals?: number;
}

export type TxPayload = XrplTxPayload | TxSignPayload | SolanaTxPayload | JupiterSwapPayload;

export interface UnsignedTx<P = any> {
  chain: ChainId | string;
  payload: P;
  estimatedFee: string;
  feeTicker: 'XRP' | 'drops' | 'TX' | 'SOL' | string;
}

export type Warn = 'none' | 'amber' | 'red';

export interface TxField {
  label: string;
  value: string;
  warn: Warn;
}

export interface DecodedTx {
  summary: string;
  fields: TxField[];
  warnings: string[];
}

export interface StateChange {
  label: string;
  before: string;
  after: string;
  /** A change that breaks what the user was promised ("red") or deserves a look ("amber"). */
  warn?: Warn;
}

export interface SimulationResult {
  outcome: 'ok' | 'warn' | 'fail';
  stateChanges: StateChange[];
  message: string;
}

export interface UnbondingEntry {
  amount: string;
  completesAt: number;
  creationHeight: number;
}

export interface PendingReward {
  stream: 'base' | 'pse' | 'mev';
  amount: string;
}

export interface Validator {
  address: string;
  moniker: string;
  commission: number;
  apy: number | null;
  /** Fraction of recent blocks signed; null when the chain's reader does not know it. */
  uptime: number | null;
  votingPower: number;
  jailed: boolean;
  identity?: string;
  mevEnabled?: boolean;
}

export interface StakingPosition {
  validator: Validator;
  delegated: string;
  unbonding: UnbondingEntry[];
  pendingRewards: PendingReward[];
  strategy: string;
}

export interface AmmPool {
  poolAddress: string;
  asset1: { currency: string; amount: string };
  asset2: { currency: string; issuer: string; amount: string };
  tradingFeeBps: number;
  totalLpTokens: string;
}

export interface TransferRequest {
  from: Account;
  to: string;
  amount: string;
  token?: string;
  memo?: string;
  destinationTag?: number;
}

export interface DelegateRequest {
  account: Account;
  validator: string;
  amount: string;
}

export interface RedelegateRequest {
  account: Account;
  fromValidator: string;
  toValidator: string;
  amount: string;
}

export interface CancelUnbondRequest {
  account: Account;
  validator: string;
  amount: string;
  creationHeight: number | string;
}

export interface ClaimRewardsRequest {
  account: Account;
  validators: string[];
}

export interface VoteRequest {
  account: Account;
  proposalId: string;
  /** 1 yes, 2 abstain, 3 no, 4 no with veto */
  option: number;
}

export interface NftTransferRequest {
  from: Account;
  to: string;
  nftId: string;
  collection?: string;
}

export interface TrustSetRequest {
  from: Account;
  currency: string;
  issuer: string;
  limit: string;
}

export interface AmmAsset {
  currency: string;
  issuer?: string;
}

export interface AmmDepositRequest {
  from: Account;
  asset: AmmAsset;
  asset2: AmmAsset;
  amount?: string;
  amount2?: string;
  lpTokenOut?: string;
}

export interface AmmWithdrawRequest {
  from: Account;
  asset: AmmAsset;
  asset2: AmmAsset;
  amount?: string;
  amount2?: string;
  lpTokenIn?: string;
}

export interface SignOptions {
  accountId?: string;
}

export interface ChainAdapter {
  readonly chainId: ChainId;
  readonly capabilities: AdapterCapabilities;
  getBalance(address: string): Promise<Balance>;
  getTokenBalances(address: string, ids: string[]): Promise<TokenBalance[]>;
  getNFTs(address: string, cursor: number | string): Promise<NftPage>;
  buildTransfer(req: TransferRequest): Promise<UnsignedTx>;
  parseTransaction(tx: UnsignedTx): Promise<DecodedTx>;
  simulateTransaction(tx: UnsignedTx): Promise<SimulationResult>;
  signAndBroadcast(tx: UnsignedTx, options: SignOptions): Promise<string>;
  getStakingPositions(address: string): Promise<StakingPosition[]>;
  getValidators(): Promise<Validator[]>;
  buildDelegate?(req: DelegateRequest): Promise<UnsignedTx>;
  buildUndelegate?(req: DelegateRequest): Promise<UnsignedTx>;
  buildClaimRewards?(req: ClaimRewardsRequest): Promise<UnsignedTx>;
  buildRedelegate?(req: RedelegateRequest): Promise<UnsignedTx>;
  buildCancelUnbond?(req: CancelUnbondRequest): Promise<UnsignedTx>;
  buildVote?(req: VoteRequest): Promise<UnsignedTx>;
  buildNFTTransfer?(req: NftTransferRequest): Promise<UnsignedTx>;
  buildTrustSet?(req: TrustSetRequest): Promise<UnsignedTx>;
  buildAmmDeposit?(req: AmmDepositRequest): Promise<UnsignedTx>;
  buildAmmWithdraw?(req: AmmWithdrawRequest): Promise<UnsignedTx>;
  getAmmPools?(): Promise<AmmPool[]>;
}
