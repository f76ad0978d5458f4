import { useStore } from '../state/store';
import { toast } from '../shell/toast';

export interface PaletteCommand {
  id: string;
  label: string;
  group: string;
  keywords?: string[];
  shortcut?: string;
  action: () => void;
}

export type Navigate = (to: string, options?: { state?: unknown; replace?: boolean }) => void;

/** Subsequence match, case-insensitive; an empty query matches everything. */
export function fuzzyMatch(query: string, text: string): boolean {
  if (query === '') return true;
  const q = query.toLowerCase();
  const t = text.toLowerCase();
  let i = 0;
  for (let j = 0; j < t.length && i < q.length; j++) {
    if (t[j] === q[i]) i++;
  }
  return i === q.length;
}

export interface LastRecipient {
  chain: string;
  address: string;
  lastSent: number;
}

export function findLastRecipient(walletId: string): LastRecipient | null {
  let best: LastRecipient | null = null;
  for (const chain of ['xrpl', 'tx', 'solana']) {
    let history: unknown;
    try {
      const text = localStorage.getItem('varnholm-send-history-' + walletId + '-' + chain);
      if (text === null) continue;
      history = JSON.parse(text);
    } catch {
      continue;
    }
    if (!history || typeof history !== 'object') continue;
    for (const [address, entry] of Object.entries(history as Record<string, unknown>)) {
      const lastSent = (entry as { lastSent?: unknown } | null)?.lastSent;
      if (!lastSent || typeof lastSent !== 'number') continue;
      if (best === null || lastSent > best.lastSent) best = { chain, address, lastSent };
    }
  }
  return best;
}

const NAV: [string, string, string][] = [
  ['nav-dashboard', 'Dashboard', '/dashboard'],
  ['nav-send', 'Send', '/send'],
  ['nav-receive', 'Receive', '/receive'],
  ['nav-staking', 'Staking', '/staking'],
  ['nav-yield', 'Yield', '/yield'],
  ['nav-swap', 'Swap', '/swap'],
  ['nav-governance', 'Governance', '/governance'],
  ['nav-nfts', 'NFTs', '/nfts'],
  ['nav-activity', 'Activity', '/activity'],
  ['nav-wallets', 'Wallets', '/wallets'],
  ['nav-settings', 'Settings', '/settings'],
];

function lockNow(): void {
  useStore
    .getState()
    .lock()
    .catch((error: unknown) => toast(error instanceof Error ? error.message : String(error), 'error'));
}

export function buildPaletteCommands(navigate: Navigate): PaletteCommand[] {
  return [
    ...NAV.map(([id, label, to]) => ({ id, label, group: 'Navigate', action: () => navigate(to) })),
    { id: 'wallet-lock', label: 'Lock now', group: 'Wallet', action: lockNow },
    { id: 'wallet-create', label: 'Create new wallet', group: 'Wallet', keywords: ['new'], action: () => navigate('/wallets/create') },
    { id: 'wallet-import', label: 'Import wallet', group: 'Wallet', keywords: ['import'], action: () => navigate('/wallets/import') },
    // The Network tab holds the environment switch and its hold-to-confirm.
    { id: 'network-toggle', label: 'Toggle testnet/mainnet', group: 'Network', action: () => navigate('/settings/network') },
    {
      id: 'send-last',
      label: 'Send to last recipient',
      group: 'Send',
      action: () => {
        const walletId = useStore.getState().activeWalletId;
        if (!walletId) {
          toast('no active wallet', 'warn', 2000);
          return;
        }
        const last = findLastRecipient(walletId);
        if (!last) {
          toast('no prior recipients on this wallet', 'warn', 2500);
          return;
        }
        navigate('/send', { state: { chain: last.chain, toAddress: last.address, source: 'last-recipient' } });
      },
    },
    // No light or dark mode entries: the page is dark by design, so neither would change anything.
    {
      id: 'theme-accent',
      label: 'Accent color settings',
      group: 'Theme',
      keywords: ['accent', 'color'],
      action: () => navigate('/settings/appearance'),
    },
  ];
}

export function filterCommands(commands: PaletteCommand[], query: string): PaletteCommand[] {
  return commands.filter((c) => fuzzyMatch(query, c.label + ' ' + (c.keywords ?? []).join(' ')));
}

/** Groups in order of first appearance; the flat list is the selectable order. */
export function groupCommands(commands: PaletteCommand[]): { groups: [string, PaletteCommand[]][]; flat: PaletteCommand[] } {
  const map = new Map<string, PaletteCommand[]>();
  for (const c of commands) {
    const g = c.group || 'Other';
    if (!map.has(g)) map.set(g, []);
    map.get(g)!.push(c);
  }
  const groups = [...map.entries()];
  return { groups, flat: groups.flatMap(([, list]) => list) };
}
