// The adapters' only view of the page store and the command bridge. Everything is read
// afresh on every call so that a change of environment or endpoint applies at once.
import { ipc } from '../state/ipc';
import { useStore } from '../state/store';
import type { Account, NetworkConfig } from '../state/store';

export type Environment = 'testnet' | 'mainnet';

export function currentEnvironment(): Environment {
  return useStore.getState().network.environment === 'mainnet' ? 'mainnet' : 'testnet';
}

/** The endpoint row of a chain for the current environment, if the user has one. */
export function networkRow(chain: string): NetworkConfig | undefined {
  const env = currentEnvironment();
  return useStore.getState().network.configs.find((c) => c.chain === chain && c.environment === env);
}

export function findAccount(accountId: string | undefined): Account {
  const account = useStore.getState().accounts.find((a) => a.id === accountId);
  if (!account) throw new Error(`Account not found: ${accountId}`);
  return account;
}

export function decentralizationMode(): boolean {
  return useStore.getState().settings.decentralizationMode === true;
}

export function priceOverrides(): Record<string, number> {
  return (useStore.getState().settings.priceOverrides ?? {}) as Record<string, number>;
}

export interface SignRequest {
  walletId: string;
  derivationPath: string;
  mode: 'ed25519-raw' | 'secp256k1-der' | 'secp256k1-compact';
  bytesHex: string;
}

/** Asks the core to sign exact bytes; answers the signature in hexadecimal. */
export async function walletSign(req: SignRequest): Promise<string> {
  const answer = (await ipc('wallet_sign', {
    wallet_id: req.walletId,
    derivation_path: req.derivationPath,
    mode: req.mode,
    bytes_hex: req.bytesHex,
  })) as { signature_hex?: unknown };
  if (!answer || typeof answer.signature_hex !== 'string') throw new Error('wallet_sign returned no signature');
  return answer.signature_hex;
}

/** Page diagnostics to the core's log; failures are ignored. */
export function debugLog(level: 'info' | 'warn' | 'error', msg: string): void {
  try {
    Promise.resolve(ipc('debug_log', { level, msg })).catch(() => undefined);
  } catch {
    /* logging never fails the caller */
  }
}
