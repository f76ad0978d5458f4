import { useEffect, type ReactNode } from 'react';
import { useStore } from '../state/store';
import { applyAccent, applyThemeMode } from './theme';

export function ThemeProvider({ children }: { children: ReactNode }) {
  const mode = useStore((s) => s.theme.mode);
  const accent = useStore((s) => s.theme.accent);
  const activeWalletId = useStore((s) => s.activeWalletId);
  const wallets = useStore((s) => s.wallets);
  useEffect(() => applyThemeMode(mode), [mode]);
  useEffect(() => {
    const active = wallets.find((w) => w.id === activeWalletId);
    applyAccent(active?.themeAccent || accent);
  }, [accent, activeWalletId, wallets]);
  return <>{children}</>;
}
