import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildPaletteCommands, filterCommands, findLastRecipient, fuzzyMatch, groupCommands } from './palette';

afterEach(() => localStorage.clear());

describe('fuzzyMatch', () => {
  it.each([
    ['dsh', 'Dashboard', true],
    ['bd', 'Dashboard', true],
    ['xz', 'Dashboard', false],
    ['', 'anything', true],
    ['DASH', 'dashboard', true],
    ['aa', 'a', false],
    ['ddd', 'Dashboard', false],
  ])('%j in %j → %s', (q, text, out) => expect(fuzzyMatch(q, text)).toBe(out));
});

describe('palette commands', () => {
  const commands = buildPaletteCommands(() => undefined);
  it('offers only commands that do something in this build, all shown for an empty query', () => {
    expect(commands.map((c) => c.id)).toEqual([
      'nav-dashboard',
      'nav-send',
      'nav-receive',
      'nav-staking',
      'nav-yield',
      'nav-swap',
      'nav-governance',
      'nav-nfts',
      'nav-activity',
      'nav-wallets',
      'nav-settings',
      'wallet-lock',
      'wallet-create',
      'wallet-import',
      'network-toggle',
      'send-last',
      'theme-accent',
    ]);
    expect(filterCommands(commands, '')).toHaveLength(17);
    // the page is dark by design: a light or dark mode entry would change nothing
    expect(filterCommands(commands, 'mode')).toEqual([]);
  });
  it.each([
    ['import', 'Import wallet'],
    ['color', 'Accent color settings'],
    ['new', 'Create new wallet'],
  ])('query %j keeps %j', (q, label) => {
    expect(filterCommands(commands, q).map((c) => c.label)).toContain(label);
  });
  it('groups in order of first appearance', () => {
    expect(groupCommands(commands).groups.map(([g]) => g)).toEqual(['Navigate', 'Wallet', 'Network', 'Send', 'Theme']);
  });
  it.each([
    ['network-toggle', '/settings/network'],
    ['theme-accent', '/settings/appearance'],
    ['nav-settings', '/settings'],
    ['nav-swap', '/swap'],
  ])('%s opens %s', (id, path) => {
    const navigate = vi.fn();
    buildPaletteCommands(navigate)
      .find((c) => c.id === id)!
      .action();
    expect(navigate.mock.calls).toEqual([[path]]);
  });
});

describe('findLastRecipient', () => {
  it('takes the latest lastSent over every chain; ties keep the first met', () => {
    localStorage.setItem('varnholm-send-history-w1-xrpl', JSON.stringify({ rA: { lastSent: 5 }, rB: { lastSent: 9 } }));
    localStorage.setItem('varnholm-send-history-w1-tx', 'not json');
    localStorage.setItem('varnholm-send-history-w1-solana', JSON.stringify({ S1: { lastSent: 9 }, S2: { lastSent: 0 } }));
    localStorage.setItem('varnholm-send-history-w10-xrpl', JSON.stringify({ rZ: { lastSent: 99 } }));
    expect(findLastRecipient('w1')).toEqual({ chain: 'xrpl', address: 'rB', lastSent: 9 });
    expect(findLastRecipient('w2')).toBeNull();
  });
});
