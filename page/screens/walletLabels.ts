// A wallet's new name: taken by the core, saved to the wallet file at once with the session's
// password, and shown as the core stored it (control and direction characters removed, length
// capped) on the wallet and on the accounts named after it.
import { ipc } from '../state/ipc';
import type { WalletPublic } from '../state/records';
import { useStore } from '../state/store';
import { failureText } from './walletImport';

/** The core names an account "<CHAIN> <wallet label>", with " #<index>" when a wallet has several. */
export function relabelAccount(label: string, chain: string, oldWallet: string, newWallet: string): string {
  const prefix = chain.toUpperCase() + ' ' + oldWallet;
  if (!label.startsWith(prefix)) return label;
  const rest = label.slice(prefix.length);
  if (rest !== '' && !/^ #\d+$/.test(rest)) return label;
  return chain.toUpperCase() + ' ' + newWallet + rest;
}

/** The rename was taken but the wallet file could not be written: the old label stays. */
export class RenameNotSaved extends Error {}

/**
 * Renames in the core, then saves the wallet file with the session password. Answers the stored
 * label, now shown everywhere. A refused rename throws its text; a failed save throws
 * `RenameNotSaved` after renaming back in the core, so no later save writes the unsaved name.
 */
export async function renameWallet(walletId: string, typed: string): Promise<string> {
  const before = useStore.getState().wallets.find((w) => w.id === walletId)?.label;
  const answer = await ipc<WalletPublic | null>('wallet_rename', { wallet_id: walletId, new_label: typed });
  const stored = typeof answer?.label === 'string' ? answer.label : typed;
  try {
    await ipc('wallet_persist_session');
  } catch (error) {
    if (before !== undefined) await ipc('wallet_rename', { wallet_id: walletId, new_label: before }).catch(() => undefined);
    throw new RenameNotSaved(failureText(error));
  }
  useStore.setState((s) => {
    const old = s.wallets.find((w) => w.id === walletId)?.label ?? before ?? '';
    return {
      wallets: s.wallets.map((w) => (w.id === walletId ? { ...w, label: stored } : w)),
      accounts: s.accounts.map((a) => (a.walletId === walletId ? { ...a, label: relabelAccount(a.label, a.chain, old, stored) } : a)),
    };
  });
  return stored;
}
