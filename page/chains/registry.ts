// The one way screens reach a chain. Each adapter and its client library live in their own
// chunk, loaded on the first call of any member; capabilities are known without loading it.
import { OPTIONAL_MEMBERS, SOLANA_CAPABILITIES, TX_CAPABILITIES, XRPL_CAPABILITIES } from './capabilities';
import type { AdapterCapabilities, ChainAdapter, ChainId } from './types';

export const REQUIRED_MEMBERS = [
  'getBalance',
  'getTokenBalances',
  'getNFTs',
  'buildTransfer',
  'parseTransaction',
  'simulateTransaction',
  'signAndBroadcast',
  'getStakingPositions',
  'getValidators',
] as const;

function lazyAdapter(
  chainId: ChainId,
  capabilities: AdapterCapabilities,
  load: () => Promise<ChainAdapter>,
): ChainAdapter {
  const adapter: Record<string, unknown> = { chainId, capabilities };
  for (const name of [...REQUIRED_MEMBERS, ...OPTIONAL_MEMBERS[chainId]]) {
    adapter[name] = async (...args: unknown[]) => {
      const impl = (await load()) as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>;
      return impl[name](...args);
    };
  }
  return Object.freeze(adapter) as unknown as ChainAdapter;
}

const ADAPTERS: Readonly<Record<ChainId, ChainAdapter>> = {
  xrpl: lazyAdapter('xrpl', XRPL_CAPABILITIES, () => import('./xrpl/adapter').then((m) => m.xrplAdapter)),
  tx: lazyAdapter('tx', TX_CAPABILITIES, () => import('./tx/adapter').then((m) => m.txAdapter)),
  solana: lazyAdapter('solana', SOLANA_CAPABILITIES, () => import('./solana/adapter').then((m) => m.solanaAdapter)),
};

/** The adapter of a chain; any other text gives no adapter. */
export function getAdapter(chain: string): ChainAdapter | undefined {
  return Object.prototype.hasOwnProperty.call(ADAPTERS, chain) ? ADAPTERS[chain as ChainId] : undefined;
}
