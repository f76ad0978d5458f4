// The endpoint rules: which node and explorer the page talks to, read from the store's network
// settings (the stored row of the current environment, else that environment's built-in default).
import { DEFAULT_NETWORK_CONFIGS, type NetworkEnv } from './endpoints';
import type { ChainId } from './records';
import { useStore } from './store';

export function currentNetworkEnv(): NetworkEnv {
  return useStore.getState().network.environment === 'mainnet' ? 'mainnet' : 'testnet';
}

/** The TX chain's native denomination on each environment. */
export const TX_NATIVE_DENOM: Readonly<Record<NetworkEnv, string>> = { mainnet: 'ucore', testnet: 'utestcore' };

export function txNativeDenom(environment: NetworkEnv = currentNetworkEnv()): string {
  return TX_NATIVE_DENOM[environment];
}

function rowOf(chain: ChainId) {
  const env = currentNetworkEnv();
  return {
    row: useStore.getState().network.configs.find((c) => c.chain === chain && c.environment === env),
    builtIn: DEFAULT_NETWORK_CONFIGS.find((c) => c.chain === chain && c.environment === env),
  };
}

/** The chain's RPC address: the stored row of the current environment, else that environment's default. */
export function activeRpcUrl(chain: ChainId): string {
  const { row, builtIn } = rowOf(chain);
  return row?.rpcUrl || builtIn?.rpcUrl || '';
}

/** The chain's explorer address: the stored row's when not empty, else the environment's default. */
export function activeExplorerUrl(chain: ChainId): string {
  const { row, builtIn } = rowOf(chain);
  return row?.explorerUrl || builtIn?.explorerUrl || '';
}
