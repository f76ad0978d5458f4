import { useEffect, type ReactNode } from 'react';
import { useStore } from '../state/store';
import { applyAccent, applyThemeMode } from '../shell/theme';

export function ThemeProvider({ children }: { children: ReactNode }) {
  const mode = useStore((s) => s.theme.mode);
  const accent = useStore((s) => s.theme.accent);
  const activeWalletId = useStore((s) => s.activeWalletId);
  const wallets = useStore((s) => s.wallets);
  const hidden = useStore((s) => s.hiddenLists);
  useEffect(() => applyThemeMode(mode), [mode]);
  useEffect(() => {
    const active = wallets.find((w) => w.id === activeWalletId);
    // A duress session keeps the colour of the wallet that was active before the unlock, so the
    // decoy wallet (which has no accent of its own) does not change how the app looks.
    const before = hidden?.wallets.find((w) => w.id === hidden.activeWalletId);
    applyAccent(active?.themeAccent || before?.themeAccent || accent);
  }, [accent, activeWalletId, wallets, hidden]);
  return <>{children}</>;
}
