import { act, cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Balance } from '../../chains/types';
import { useStore } from '../../state/store';

const held = async (address: string): Promise<Balance> => ({
  total: address.startsWith('r') ? '120.5' : '3',
  available: address.startsWith('r') ? '100.5' : '3',
  reserved: '0',
  ticker: address.startsWith('r') ? 'XRP' : 'SOL',
  usdPrice: null,
});
const getBalance = vi.fn(held);
const adapter = { getBalance, getTokenBalances: vi.fn(async () => []), getStakingPositions: vi.fn(async () => []) };
vi.mock('../../chains/registry', () => ({ getAdapter: () => adapter }));
vi.mock('../../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn(async () => undefined) }));

import Dashboard from '../Dashboard';

const SNAPSHOTS = 'varnholm-portfolio-__all__';

function seed(duress: boolean, fiat = 'USD') {
  useStore.setState((s) => ({
    wallets: [{ id: 'w1', label: 'Main', source: { type: 'bip39' } as never, enabledChains: ['xrpl', 'solana'], createdAt: 0 }],
    accounts: [
      { id: 'a1', walletId: 'w1', chain: 'xrpl', derivationPath: null, accountIndex: 0, publicKey: '', address: 'rXRPL', label: '', readOnly: false },
      { id: 'a2', walletId: 'w1', chain: 'solana', derivationPath: null, accountIndex: 0, publicKey: '', address: 'SoLaddr', label: '', readOnly: false },
    ],
    activeWalletId: 'w1',
    vault: { ...s.vault, initialized: true, unlocked: true, duressActive: duress },
    settings: { ...s.settings, fiat, hideBalances: false, hideZeroBalances: false, priceOverrides: { xrpl: 2, solana: 100 } },
  }));
}

const show = async () => {
  render(
    <MemoryRouter>
      <Dashboard />
    </MemoryRouter>,
  );
  await act(async () => {
    await vi.advanceTimersByTimeAsync(50);
  });
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(Date.parse('2026-03-10T12:00:00Z'));
  localStorage.clear();
  localStorage.setItem('varnholm-tutorial-seen', '1');
  getBalance.mockClear();
  getBalance.mockImplementation(held);
  // No price service answers: the overrides price everything.
  vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new Error('offline'))));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('dashboard figures and snapshots', () => {
  it('values in US dollars whatever the fiat setting; one snapshot for the day, taken once', async () => {
    seed(false, 'EUR');
    await show();
    // 120.5 XRP × 2 + 3 SOL × 100 = 541; reserve 20 XRP × 2 = 40 staked
    expect(document.querySelector('[data-card="total"]')!.textContent).toBe('$541.00');
    expect(document.querySelector('[data-card="staked"]')!.textContent).toBe('$40.00');
    expect(document.querySelector('[data-card="available"]')!.textContent).toBe('$501.00');
    expect(screen.getByText('120.5 XRP')).toBeTruthy();
    expect(screen.getByText(/liquid 100\.5 · reserved 20$/)).toBeTruthy();
    const stored = JSON.parse(localStorage.getItem(SNAPSHOTS)!);
    expect(stored).toEqual([
      {
        walletId: '__all__',
        date: '2026-03-10',
        totalUsd: 541,
        availableUsd: 501,
        stakedUsd: 40,
        byChain: { xrpl: { totalUsd: 241 }, solana: { totalUsd: 300 } },
      },
    ]);
    // the holdings handed to the snapshot keep their identity: no endless re-run
    const reads = vi.spyOn(Storage.prototype, 'getItem');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5_000);
    });
    expect(reads.mock.calls.filter(([k]) => k === SNAPSHOTS).length).toBeLessThan(3);
    reads.mockRestore();
    expect(getBalance).toHaveBeenCalledTimes(2);
    expect(screen.getByText('Building your chart — it needs 2+ daily snapshots. Come back tomorrow.')).toBeTruthy();
    expect(document.querySelectorAll('.pl-value')[0].textContent).toBe('+$0.00 +0.00%');
  });

  it('a duress session leaves the stored snapshots byte-identical and shows no profit or loss', async () => {
    const before = JSON.stringify([
      { walletId: '__all__', date: '2026-03-01', totalUsd: 99999, availableUsd: 1, stakedUsd: 2, byChain: {} },
    ]);
    localStorage.setItem(SNAPSHOTS, before);
    seed(true);
    const getItem = vi.spyOn(Storage.prototype, 'getItem');
    await show();
    expect(document.querySelector('[data-card="total"]')!.textContent).toBe('$541.00');
    expect(getItem.mock.calls.some(([k]) => k === SNAPSHOTS)).toBe(false);
    getItem.mockRestore();
    expect(localStorage.getItem(SNAPSHOTS)).toBe(before);
    expect([...document.querySelectorAll('.pl-value')].map((e) => e.textContent)).toEqual(['—', '—', '—', '—']);
    expect(screen.getByText('Building your chart — it needs 2+ daily snapshots. Come back tomorrow.')).toBeTruthy();
  });

  it('a time-out on one wallet and success on another leave the chain "ok"; a chain without an account keeps the dot pulsing', async () => {
    seed(false);
    useStore.setState((s) => ({
      wallets: [
        s.wallets[0],
        { id: 'w2', label: 'Second', source: { type: 'bip39' } as never, enabledChains: ['xrpl', 'tx'], createdAt: 0 },
      ],
      accounts: [
        ...s.accounts,
        { id: 'b1', walletId: 'w2', chain: 'xrpl', derivationPath: null, accountIndex: 0, publicKey: '', address: 'rSlow', label: '', readOnly: false },
      ],
    }));
    getBalance.mockImplementation(async (address: string) => {
      if (address === 'rSlow') return new Promise<Balance>(() => undefined);
      return { total: '1', available: '1', reserved: '0', ticker: address.startsWith('r') ? 'XRP' : 'SOL', usdPrice: null };
    });
    await show();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(8_000);
    });
    const groups = [...document.querySelectorAll('.wallet-block')].map((b) => [
      b.getAttribute('data-wallet'),
      [...b.querySelectorAll('.chain-group')].map((g) => g.getAttribute('data-chain') + ':' + (g.querySelector('.tag')?.textContent ?? '')),
    ]);
    expect(groups).toEqual([
      ['w1', ['xrpl:', 'solana:']],
      ['w2', ['xrpl:']],
    ]);
    expect(document.querySelector('[data-wallet="w2"] [data-amount="xrpl"]')!.textContent).toBe('0 XRPL');
    expect(document.querySelector('.status-dot')!.className).toContain('dot-grey');
  });

  it('with no wallet: the welcome, and no tutorial', async () => {
    localStorage.removeItem('varnholm-tutorial-seen');
    useStore.setState({ wallets: [], accounts: [], activeWalletId: null });
    await show();
    expect(screen.getByText('Welcome to Varnholm')).toBeTruthy();
    expect(screen.getByText('testnet · no telemetry · no phone-home')).toBeTruthy();
    expect(document.querySelector('.tutorial-layer')).toBeNull();
    expect(getBalance).not.toHaveBeenCalled();
  });
});
