import { fromBech32, toBech32 } from '@cosmjs/encoding';
import type { Environment } from '../env';

/**
 * The TX-chain address to show or query for an environment: the test network uses the prefix
 * "testcore" over the same key data, so a "core1…" address is re-encoded there. Anything that
 * is not a "core" address (or not Bech32 at all) is returned unchanged.
 */
export function toTxChainAddress(address: string, environment: Environment): string {
  if (environment !== 'testnet' || !address) return address;
  try {
    const { prefix, data } = fromBech32(address);
    return prefix === 'core' ? toBech32('testcore', data) : address;
  } catch {
    return address;
  }
}
