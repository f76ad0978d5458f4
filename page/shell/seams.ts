// Hooks and calls that the earning and price features provide. Until those land they do nothing,
// and arming reports that no background task was installed.
import type { Account, Wallet } from '../state/store';

export function useRunAutostakeNowListener(): void {}

export function useAutoStakeTick(_periodMinutes: number): void {}

export function useNewTokenWatcher(_periodSeconds: number): void {}

export interface FireAllOptions {
  wallets: Wallet[];
  accounts: Account[];
  vaultUnlocked: boolean;
  source: 'background' | 'tick' | 'manual';
  bypassInterval?: boolean;
}

export async function fireAll(_options: FireAllOptions): Promise<void> {}

/**
 * Installs the background auto-stake task; answers whether it is installed, or "unavailable"
 * while this build has no background task to install (nothing to tell the user about then).
 */
export async function armAutoStake(_password?: string): Promise<boolean | 'unavailable'> {
  return 'unavailable';
}
