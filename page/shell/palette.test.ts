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
  it('has the 19 commands, all shown for an empty query', () => {
    expect(commands).toHaveLength(19);
    expect(filterCommands(commands, '')).toHaveLength(19);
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
  it('navigates with the router', () => {
    const navigate = vi.fn();
    const list = buildPaletteCommands(navigate);
    list.find((c) => c.id === 'theme-accent')!.action();
    list.find((c) => c.id === 'nav-swap')!.action();
    expect(navigate.mock.calls).toEqual([['/settings#appearance'], ['/swap']]);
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
