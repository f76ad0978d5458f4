// Watches the active wallet's holdings and announces tokens that arrive and are not followed.
import { useEffect } from 'react';
import { useStore } from '../../state/store';
import { listFollowedIds, loadFollowed, notifyNewToken } from './tokens';

// For the life of the page: token ids already seen and the time of the last pass, per wallet and chain.
const seen = new Map<string, Set<string>>();
const lastPass = new Map<string, number>();

export function watcherLastPass(walletId: string, chain: string): number | undefined {
  return lastPass.get(`${walletId}:${chain}`);
}

/** One pass over the wallet's enabled chains; stops early when `cancelled` turns true. */
export async function runTokenWatcherPass(walletId: string, cancelled: () => boolean = () => false): Promise<void> {
  const state = useStore.getState();
  const wallet = state.wallets.find((w) => w.id === walletId);
  if (!wallet) return;
  for (const chain of wallet.enabledChains) {
    if (cancelled() || !useStore.getState().vault.unlocked || useStore.getState().vault.duressActive) return;
    const account = state.accounts.find((a) => a.walletId === walletId && a.chain === chain);
    if (!account) continue;
    let tokens;
    try {
      const { getAdapter } = await import('../registry');
      const adapter = getAdapter(chain);
      if (!adapter) continue;
      tokens = await adapter.getTokenBalances(account.address, []);
    } catch {
      continue;
    }
    if (cancelled()) return;
    const key = `${walletId}:${chain}`;
    const known = seen.get(key) ?? new Set<string>();
    seen.set(key, known);
    const followed = new Set(listFollowedIds(walletId, chain));
    const stored = loadFollowed(walletId);
    for (const token of tokens) {
      if (known.has(token.id)) continue;
      known.add(token.id);
      if (followed.has(token.id) || stored[token.id]?.ignored) continue;
      notifyNewToken(walletId, chain, token);
    }
    lastPass.set(key, Date.now());
  }
}

/**
 * Runs a pass at once and then every `intervalSecs` while a wallet is active and the vault is
 * unlocked in a normal session: its toasts never show over the unlock screen, and a duress
 * session asks nothing about any wallet.
 */
export function useNewTokenWatcher(intervalSecs = 60): void {
  const activeWalletId = useStore((s) => s.activeWalletId);
  const wallets = useStore((s) => s.wallets);
  const accounts = useStore((s) => s.accounts);
  const open = useStore((s) => s.vault.unlocked && !s.vault.duressActive);
  useEffect(() => {
    if (!activeWalletId || !open) return undefined;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const tick = async () => {
      await runTokenWatcherPass(activeWalletId, () => stopped);
      if (!stopped) timer = setTimeout(tick, intervalSecs * 1000);
    };
    void tick();
    return () => {
      stopped = true;
      if (timer) clearTimeout(timer);
    };
  }, [activeWalletId, wallets, accounts, intervalSecs, open]);
}

/** Forgets what the watcher has seen (tests). */
export function resetTokenWatcher(): void {
  seen.clear();
  lastPass.clear();
}
