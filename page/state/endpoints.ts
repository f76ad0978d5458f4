// Default chain endpoints of the page. Each host here must also be one of the outside origins the
// content-security policy allows, or the web view refuses the connection.
import type { ChainId } from './records';

export type NetworkEnv = 'testnet' | 'mainnet';

export interface NetworkConfig {
  chain: ChainId;
  environment: NetworkEnv;
  rpcUrl: string;
  wsUrl?: string;
  explorerUrl: string;
}

// The hosted Solana provider's key is a build setting; this is its default.
const SOLANA_PROVIDER_KEY: string =
  (import.meta.env?.VITE_VARNHOLM_SOLANA_API_KEY as string | undefined) || '0d4e8f26-7a3c-4b15-8e60-2f9d3a7c5b48';

export const SOLANA_MAINNET_PROVIDER_RPC = 'https://mainnet.helius-rpc.com/?api-key=' + SOLANA_PROVIDER_KEY;

export const DEFAULT_NETWORK_CONFIGS: readonly NetworkConfig[] = [
  {
    chain: 'xrpl',
    environment: 'testnet',
    rpcUrl: 'https://s.altnet.rippletest.net:51234',
    wsUrl: 'wss://s.altnet.rippletest.net:51233',
    explorerUrl: 'https://testnet.xrpl.org',
  },
  {
    chain: 'tx',
    environment: 'testnet',
    rpcUrl: 'https://full-node.testnet-1.coreum.dev:26657',
    wsUrl: 'wss://full-node.testnet-1.coreum.dev:26657/websocket',
    explorerUrl: 'https://explorer.testnet-1.coreum.dev',
  },
  {
    chain: 'solana',
    environment: 'testnet',
    rpcUrl: 'https://api.devnet.solana.com',
    explorerUrl: 'https://explorer.solana.com?cluster=devnet',
  },
  {
    chain: 'xrpl',
    environment: 'mainnet',
    rpcUrl: 'https://xrplcluster.com',
    wsUrl: 'wss://xrplcluster.com',
    explorerUrl: 'https://livenet.xrpl.org',
  },
  {
    chain: 'tx',
    environment: 'mainnet',
    rpcUrl: 'https://full-node.mainnet-1.coreum.dev:26657',
    wsUrl: 'wss://full-node.mainnet-1.coreum.dev:26657/websocket',
    explorerUrl: 'https://explorer.coreum.com',
  },
  {
    chain: 'solana',
    environment: 'mainnet',
    rpcUrl: SOLANA_MAINNET_PROVIDER_RPC,
    explorerUrl: 'https://explorer.solana.com',
  },
];

/** Public Solana mainnet endpoints that earlier defaults offered; stored rows on them move to the current default. */
export const LEGACY_SOLANA_MAINNET_RPCS: readonly string[] = [
  'https://api.mainnet-beta.solana.com',
  'https://rpc.ankr.com/solana',
  'https://solana-rpc.publicnode.com',
];
