// Every outside address the chain layer reaches besides the user's endpoint rows. Each origin
// here must be one the content-security policy allows; a test checks them against that table.
import { DEFAULT_NETWORK_CONFIGS } from '../state/endpoints';
import type { Environment } from './env';

/** The default endpoint row of a chain for an environment (used when the user has no row). */
export function defaultRow(chain: string, environment: Environment) {
  const row = DEFAULT_NETWORK_CONFIGS.find((c) => c.chain === chain && c.environment === environment);
  if (!row) throw new Error(`no default endpoint for ${chain} ${environment}`);
  return row;
}

/** Built-in XRP Ledger WebSocket servers, per environment. */
export const XRPL_FALLBACK_WS: Record<Environment, string> = {
  testnet: 'wss://s.altnet.rippletest.net:51233',
  mainnet: 'wss://xrplcluster.com',
};

/** Built-in TX-chain Tendermint RPC addresses (REST is the same host on port 1317). */
export const TX_DEFAULT_RPC: Record<Environment, string> = {
  testnet: 'https://full-node.testnet-1.coreum.dev:26657',
  mainnet: 'https://full-node.mainnet-1.coreum.dev:26657',
};

/**
 * The XRP Ledger WebSocket address a row leads to: its wsUrl, else its rpcUrl as a socket URL,
 * else the built-in server of the environment.
 */
export function xrplSocketAddress(row: { rpcUrl?: string; wsUrl?: string } | undefined, environment: Environment): string {
  const socket = /^wss?:\/\//i;
  if (row) {
    if (row.wsUrl && socket.test(row.wsUrl)) return row.wsUrl;
    const rpc = row.rpcUrl ?? '';
    if (socket.test(rpc)) return rpc;
    if (/^https:\/\//i.test(rpc)) return 'wss://' + rpc.slice('https://'.length);
    if (/^http:\/\//i.test(rpc)) return 'ws://' + rpc.slice('http://'.length);
  }
  return XRPL_FALLBACK_WS[environment];
}

/** The TX-chain REST address for a Tendermint RPC address (same host, port 1317). */
export function txRestAddress(rpc: string): string {
  return (rpc.includes(':26657') ? rpc.replace(':26657', ':1317') : rpc).replace(/\/+$/, '');
}

/** The swap aggregator's price API (version 3). */
export const JUPITER_PRICE_URL = 'https://api.jup.ag/price/v3';

/** Jito's public validator list, read on mainnet whatever the environment. */
export const JITO_VALIDATORS_URL = 'https://kobe.mainnet.jito.network/api/v1/validators';

/** The public market-price service. */
export const COINGECKO_SIMPLE_PRICE_URL = 'https://api.coingecko.com/api/v3/simple/price';

/** The TX coin's GraphQL price indexers. */
export const TX_PRICE_INDEXER_URL: Record<Environment, string> = {
  mainnet: 'https://hasura.mainnet-1.coreum.dev/v1/graphql',
  testnet: 'https://hasura.testnet-1.coreum.dev/v1/graphql',
};

/** The public market-data service's API root (price history per coin). */
export const COINGECKO_API_URL = 'https://api.coingecko.com/api/v3';

/** The public decentralized-exchange data API root (pools and their price candles per token). */
export const GECKOTERMINAL_API_URL = 'https://api.geckoterminal.com/api/v2';

/** The swap aggregator's quote and swap API: GET {base}/swap/v1/quote, POST {base}/swap/v1/swap. */
export const JUPITER_API_BASE = 'https://api.jup.ag';

/** The liquid-staking pools' public yield statistics, by token symbol. */
export const LST_APY_URLS = {
  JitoSOL: 'https://kobe.mainnet.jito.network/api/v1/stake_pool_stats',
  mSOL: 'https://api.marinade.finance/msol/apy/30d',
  jupSOL: 'https://worker.jup.ag/jlp-stats/apr',
  bSOL: 'https://stake.solblaze.org/api/v1/apy',
  INF: 'https://extra-api.sanctum.so/v1/lst/inf/apy',
} as const;

/** The Solana governance proposal indexer. */
export const REALMS_INDEXER_URL = 'https://api.realms.today';

/** Every fixed outside address above, for the policy check. */
export const OUTSIDE_ADDRESSES: readonly string[] = [
  ...Object.values(XRPL_FALLBACK_WS),
  ...Object.values(TX_DEFAULT_RPC),
  ...Object.values(TX_DEFAULT_RPC).map((u) => u.replace(':26657', ':1317')),
  JUPITER_PRICE_URL,
  JITO_VALIDATORS_URL,
  COINGECKO_SIMPLE_PRICE_URL,
  ...Object.values(TX_PRICE_INDEXER_URL),
  COINGECKO_API_URL,
  GECKOTERMINAL_API_URL,
  JUPITER_API_BASE,
  ...Object.values(LST_APY_URLS),
  REALMS_INDEXER_URL,
];
