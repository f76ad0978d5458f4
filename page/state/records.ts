// Records as the core answers them (snake_case, exactly as they cross the command bridge).

export type ChainId = 'xrpl' | 'tx' | 'solana';
export const CHAIN_IDS: readonly ChainId[] = ['xrpl', 'tx', 'solana'];

export type SourceKind = 'bip39' | 'xrplFamilySeed' | 'cosmosPrivKey' | 'solanaPrivKey' | 'watchOnly';

export interface AccountPublic {
  id: string;
  wallet_id: string;
  chain: string;
  derivation_path: string | null;
  account_index: number;
  public_key_hex: string;
  address: string;
  label: string;
  read_only: boolean;
}

export interface WalletPublic {
  id: string;
  label: string;
  source_kind: SourceKind;
  word_count: number | null;
  has_passphrase: boolean;
  enabled_chains: string[];
  theme_accent: string | null;
  created_at: number;
  accounts: AccountPublic[];
}

export interface VaultStatus {
  initialized: boolean;
  unlocked: boolean;
}
export interface VaultPayload {
  payload: string;
}
export interface UnlockResult {
  unlocked: boolean;
  is_duress: boolean;
  loaded: number;
  wallets: WalletPublic[];
}
export interface LoadResult {
  loaded: number;
  wallets: WalletPublic[];
}
export interface WalletResult {
  wallet: WalletPublic;
}
export interface MnemonicResult {
  mnemonic: string;
}
export interface ExportResult {
  mnemonic: string;
  has_passphrase: boolean;
}
export interface AddressPreview {
  chain: string;
  account_index: number;
  derivation_path: string;
  address: string;
}
export interface PreviewResult {
  addresses: AddressPreview[];
}
export interface SignResult {
  signature_hex: string;
}
export interface IngestResult {
  imported: boolean;
  wallet: WalletPublic | null;
  address: string | null;
}
export interface ScopeCaps {
  allowed_chains: string[];
  allowed_assets: string[];
  allowed_recipients: string[];
  max_notional_usd_per_period: number;
  period_seconds: number;
  max_txs_per_period: number;
  max_order_size: number | null;
  max_fee_drops: number;
  max_fee_amount: number;
  max_gas_limit: number;
}
export interface ScopeView {
  id: string;
  wallet_id: string;
  caps: ScopeCaps;
  kill_switch_active: boolean;
  created_at: number;
  txs_in_window: number;
  spent_notional_usd: number;
  last_nonce: number;
}
export interface CreatedScope {
  scope_id: string;
  bearer_token: string;
}
export interface AutoStakeStatus {
  installed: boolean;
  state: string;
  next_run: string | null;
  cadence_hours: number | null;
}
