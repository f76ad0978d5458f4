import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Balance, StakingPosition, TokenBalance } from '../../chains/types';
import { useStore } from '../../state/store';

const held = async (address: string): Promise<Balance> => ({
  total: address.startsWith('r') ? '120.5' : '3',
  available: address.startsWith('r') ? '100.5' : '3',
  reserved: '0',
  ticker: address.startsWith('r') ? 'XRP' : 'SOL',
  usdPrice: null,
});
const getBalance = vi.fn(held);
const getTokenBalances = vi.fn(async (_address: string): Promise<TokenBalance[]> => []);
const getStakingPositions = vi.fn(async (_address: string): Promise<StakingPosition[]> => []);
const adapter = { getBalance, getTokenBalances, getStakingPositions };
vi.mock('../../chains/registry', () => ({ getAdapter: () => adapter }));
vi.mock('../../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn(async () => undefined) }));

import Dashboard from '../Dashboard';

const SNAPSHOTS = 'varnholm-portfolio-__all__';

function seed(duress: boolean, fiat = 'USD', priceOverrides: Record<string, number> = { xrpl: 2, solana: 100 }) {
  useStore.setState((s) => ({
    wallets: [{ id: 'w1', label: 'Main', source: { type: 'bip39' } as never, enabledChains: ['xrpl', 'solana'], createdAt: 0 }],
    accounts: [
      { id: 'a1', walletId: 'w1', chain: 'xrpl', derivationPath: null, accountIndex: 0, publicKey: '', address: 'rXRPL', label: '', readOnly: false },
      { id: 'a2', walletId: 'w1', chain: 'solana', derivationPath: null, accountIndex: 0, publicKey: '', address: 'SoLaddr', label: '', readOnly: false },
    ],
    activeWalletId: 'w1',
    vault: { ...s.vault, initialized: true, unlocked: true, duressActive: duress },
    settings: { ...s.settings, fiat, hideBalances: false, hideZeroBalances: false, decentralizationMode: false, priceOverrides },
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

const acct = (id: string, walletId: string, chain: string, address: string) => ({
  id,
  walletId,
  chain: chain as 'xrpl',
  derivationPath: null,
  accountIndex: 0,
  publicKey: '',
  address,
  label: '',
  readOnly: false,
});
const snapshot = (date: string, totalUsd: number, complete?: true) => ({
  walletId: '__all__',
  date,
  totalUsd,
  availableUsd: 0,
  stakedUsd: 0,
  byChain: {},
  ...(complete ? { complete } : {}),
});
const card = (name: string) => document.querySelector(`[data-card="${name}"]`)?.textContent;
const note = (name: string) => document.querySelector(`[data-card-note="${name}"]`)?.textContent;
const fact = (name: string) => document.querySelector(`[data-fact="${name}"]`)?.textContent;
const plValues = () => [...document.querySelectorAll('.pl-value')].map((e) => e.textContent);
const groups = () =>
  [...document.querySelectorAll('.wallet-block')].map((b) => [
    b.getAttribute('data-wallet'),
    [...b.querySelectorAll('.chain-group')].map((g) => g.getAttribute('data-chain') + ':' + (g.querySelector('.tag')?.textContent ?? '')),
  ]);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(Date.parse('2026-03-10T12:00:00Z'));
  localStorage.clear();
  localStorage.setItem('varnholm-tutorial-seen', '1');
  getBalance.mockClear();
  getBalance.mockImplementation(held);
  getTokenBalances.mockReset();
  getTokenBalances.mockImplementation(async () => []);
  getStakingPositions.mockReset();
  getStakingPositions.mockImplementation(async () => []);
  // No price service answers: the overrides price everything.
  vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new Error('offline'))));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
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
        complete: true,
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

  it('a time-out on one wallet and success on another: the failed wallet says so, never "0"', async () => {
    seed(false);
    useStore.setState((s) => ({
      wallets: [s.wallets[0], { id: 'w2', label: 'Second', source: { type: 'bip39' } as never, enabledChains: ['xrpl'], createdAt: 0 }],
      accounts: [...s.accounts, acct('b1', 'w2', 'xrpl', 'rSlow')],
    }));
    getBalance.mockImplementation(async (address: string) => {
      if (address === 'rSlow') return new Promise<Balance>(() => undefined);
      return { total: '1', available: '1', reserved: '0', ticker: address.startsWith('r') ? 'XRP' : 'SOL', usdPrice: null };
    });
    await show();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(8_000);
    });
    expect(groups()).toEqual([
      ['w1', ['xrpl:', 'solana:']],
      ['w2', ['xrpl:timeout']],
    ]);
    const slow = document.querySelector('[data-wallet="w2"] .chain-group')!;
    expect(slow.querySelector('[data-amount="xrpl"]')!.textContent).toBe('—');
    expect(slow.querySelector('.holding-value')!.textContent).toBe('—');
    expect(slow.querySelector('.holding-failure')!.textContent).toBe('XRPL server did not answer');
    expect(slow.querySelector('.holding-row')!.getAttribute('title')).toBe('View XRP chart');
    expect(document.querySelector('[data-wallet="w2"] .wallet-value')!.textContent).toBe('—');
    // 1 XRP × 2 + 1 SOL × 100, and what it leaves out
    expect(card('total')).toBe('$102.00');
    expect(note('total')).toBe('excluding XRPL on Second');
    expect(document.querySelector('.status-dot')!.className).toContain('dot-amber');
    // no snapshot of part of the holdings; no profit or loss against it
    expect(localStorage.getItem(SNAPSHOTS)).toBeNull();
    expect(plValues()).toEqual(['—', '—', '—', '—']);
    expect(screen.getByText('Shown once every chain has answered.')).toBeTruthy();
  });

  it('a chain enabled without an account has no target: nothing failed, the dot keeps pulsing', async () => {
    seed(false);
    useStore.setState((s) => ({ wallets: [{ ...s.wallets[0], enabledChains: ['xrpl', 'solana', 'tx'] }] }));
    await show();
    expect(groups()).toEqual([['w1', ['xrpl:', 'solana:']]]);
    expect(document.querySelector('.status-dot')!.className).toContain('dot-grey');
  });

  // One chain fails in each way the network fails; the other answers. Then every chain fails.
  it.each([
    ['time-out', () => new Promise<Balance>(() => undefined), false, 'timeout', 'Solana node did not answer'],
    ['an error answer', async () => Promise.reject(new Error('503 Service Unavailable')), false, 'error', 'Solana node answered with an error'],
    ['no connection', async () => Promise.reject(new TypeError('Failed to fetch')), false, 'error', 'Solana node could not be reached'],
    ['offline', async () => Promise.reject(new TypeError('Failed to fetch')), true, 'error', 'offline'],
  ] as const)('Solana fails by %s: "—" and the reason, never a zero', async (_name, fail, offline, tag, reason) => {
    if (offline) vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    seed(false);
    getBalance.mockImplementation(async (address: string) => (address.startsWith('r') ? held(address) : fail()));
    await show();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(8_000);
    });
    const sol = document.querySelector('.chain-group[data-chain="solana"]')!;
    expect(sol.querySelector('.tag')!.textContent).toBe(tag);
    expect(sol.querySelector('[data-amount="solana"]')!.textContent).toBe('—');
    expect(sol.querySelector('.holding-failure')!.textContent).toBe(reason);
    expect(sol.querySelector('.holding-row')!.getAttribute('title')).toBe('View SOL chart');
    // 120.5 XRP × 2 = 241, reserve 20 × 2 = 40
    expect([card('total'), card('staked'), card('available')]).toEqual(['$241.00', '$40.00', '$201.00']);
    expect(note('total')).toBe('excluding Solana');
    expect(document.body.textContent).not.toMatch(/\$0\.00|0 SOL|SOLANA/);
  });

  it('every chain failing: every figure is "—", no "$0.00" and no green "+$0.00" anywhere', async () => {
    seed(false);
    getBalance.mockImplementation(async () => Promise.reject(new TypeError('Failed to fetch')));
    getTokenBalances.mockImplementation(async () => Promise.reject(new TypeError('Failed to fetch')));
    getStakingPositions.mockImplementation(async () => Promise.reject(new TypeError('Failed to fetch')));
    localStorage.setItem(SNAPSHOTS, JSON.stringify([snapshot('2026-03-09', 541, true)]));
    await show();
    expect([card('total'), card('staked'), card('available')]).toEqual(['—', '—', '—']);
    expect(note('total')).toBe('no chain answered');
    expect([...document.querySelectorAll('.holding-failure')].map((e) => e.textContent)).toEqual([
      'XRPL server could not be reached',
      'Solana node could not be reached',
    ]);
    expect(plValues()).toEqual(['—', '—', '—', '—']);
    expect(document.querySelector('.pl-gain')).toBeNull();
    expect(document.body.textContent).not.toMatch(/\$0\.00|0 XRPL|0 XRP\b/);
    // the token reads of failed chains add nothing more; the stake read of Solana says it failed
    expect(document.querySelector('.token-failure')).toBeNull();
    expect(screen.getByRole('status').textContent).toMatch(
      /^Could not load Solana stakes — Solana node could not be reached\. Retry, or choose another server in Settings → Network\. Retry\(TypeError: Failed to fetch\)$/,
    );
  });

  it('a failed token read is named beside its chain and in the totals', async () => {
    seed(false);
    getTokenBalances.mockImplementation(async (address: string) =>
      address.startsWith('r') ? Promise.reject(new Error('xrpl rpc timeout (query, 8000ms)')) : [],
    );
    await show();
    expect(document.querySelector('.token-failure')!.textContent).toBe('Tokens not loaded — XRPL server did not answer');
    expect(note('total')).toBe('excluding XRPL tokens');
    // the native holdings answered: the day's snapshot is taken
    expect(JSON.parse(localStorage.getItem(SNAPSHOTS)!)).toHaveLength(1);
  });

  it('a snapshot of today written before the rule gives way to the first complete load; a failed load writes nothing', async () => {
    const early = snapshot('2026-03-10', 999);
    localStorage.setItem(SNAPSHOTS, JSON.stringify([early]));
    seed(false);
    getBalance.mockImplementation(async (address: string) => (address.startsWith('r') ? held(address) : Promise.reject(new Error('HTTP 502'))));
    await show();
    expect(JSON.parse(localStorage.getItem(SNAPSHOTS)!)).toEqual([early]);
    getBalance.mockImplementation(held);
    fireEvent.click(screen.getByTitle('re-query balances'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(JSON.parse(localStorage.getItem(SNAPSHOTS)!)).toEqual([{ ...snapshot('2026-03-10', 541, true), availableUsd: 501, stakedUsd: 40, byChain: { xrpl: { totalUsd: 241 }, solana: { totalUsd: 300 } } }]);
  });

  it('profit and loss count what the snapshots count: a priced token is no standing profit', async () => {
    localStorage.setItem(SNAPSHOTS, JSON.stringify([snapshot('2026-03-09', 541, true)]));
    seed(false);
    getTokenBalances.mockImplementation(async (address: string) =>
      address.startsWith('r')
        ? [{ id: 'rIssuer.USD', symbol: 'USD', name: 'USD', amount: '100', decimals: 6, verified: false, usdValue: 100 } as TokenBalance]
        : [],
    );
    await show();
    expect(card('total')).toBe('$641.00');
    expect(plValues()[0]).toBe('+$0.00 +0.00%');
    expect(screen.getByText('Native coins only; tokens are not counted.')).toBeTruthy();
  });

  it('a price from the built-in fallback is marked, and neither stored nor compared', async () => {
    localStorage.setItem(SNAPSHOTS, JSON.stringify([snapshot('2026-03-09', 500, true)]));
    seed(false, 'USD', {});
    await show();
    // 120.5 × 2.1 + 3 × 150
    expect(card('total')).toBe('$703.05');
    expect(note('total')).toBe('fallback price');
    expect([...document.querySelectorAll('.holding-value')].map((e) => e.textContent)).toEqual([
      'fallback price $253.05',
      'fallback price $450.00',
    ]);
    expect(JSON.parse(localStorage.getItem(SNAPSHOTS)!)).toHaveLength(1);
    expect(plValues()).toEqual(['—', '—', '—', '—']);
    expect(screen.getByText('Not shown while a price is the built-in fallback.')).toBeTruthy();
    fireEvent.click(screen.getByTitle('View XRP chart'));
    expect(fact('value')).toBe('$253.05 fallback price');
  });

  it('a duress session marks no price: it asks no market service by design, and must look like a normal session', async () => {
    seed(true, 'USD', {});
    await show();
    expect(card('total')).toBe('$703.05');
    expect(document.querySelector('.fallback-mark')).toBeNull();
    expect(note('total')).toBeUndefined();
    expect(screen.queryByText('Not shown while a price is the built-in fallback.')).toBeNull();
  });

  // The drawer's balance is the exact decimal the chain answered, through the page's formatting.
  it.each([
    ['12345678901234567.891', '12,345,678,901,234,567.891 XRP'],
    ['0.000001', '0.000001 XRP'],
    ['1234.5678915', '1,234.567892 XRP'],
  ])('drawer balance of %s reads %s', async (total, shown) => {
    seed(false);
    getBalance.mockImplementation(async (address: string) =>
      address.startsWith('r') ? { total, available: total, reserved: '0', ticker: 'XRP', usdPrice: null } : held(address),
    );
    await show();
    fireEvent.click(screen.getByTitle('View XRP chart'));
    expect(fact('balance')).toBe(shown);
  });

  it('a price history that fails to load is said, with a Retry, not shown as "no history"', async () => {
    seed(false);
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    await show();
    fireEvent.click(screen.getByTitle('View XRP chart'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    const drawer = screen.getByRole('dialog', { name: 'XRP price' });
    expect(drawer.querySelector('.chart-empty')!.textContent).toBe('The price history could not be loaded.');
    expect(drawer.querySelector('.failure-notice')!.textContent).toBe(
      'Could not load the price history — CoinGecko could not be reached. Retry in a moment. Retry(TypeError: Failed to fetch)',
    );
    vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify({ prices: [[1, 2], [2, 2.5]] }))));
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(drawer.querySelector('.failure-notice')).toBeNull();
    expect(fact('balance')).toBe('120.5 XRP');
  });

  it('the drawer of a failed balance shows "—" for the balance and the value', async () => {
    seed(false);
    getBalance.mockImplementation(async (address: string) => (address.startsWith('r') ? Promise.reject(new Error('boom')) : held(address)));
    await show();
    fireEvent.click(screen.getByTitle('View XRP chart'));
    expect([fact('balance'), fact('value')]).toEqual(['—', '—']);
  });

  it('amounts are in the coin: stakes in SOL and TX, never the chain name', async () => {
    seed(false);
    useStore.setState((s) => ({
      wallets: [{ ...s.wallets[0], enabledChains: ['xrpl', 'solana', 'tx'] }],
      accounts: [...s.accounts, acct('a3', 'w1', 'tx', 'core1txaddr')],
    }));
    getBalance.mockImplementation(async (address: string) =>
      address.startsWith('core') ? Promise.reject(new Error('tx rpc timeout (connect, 8000ms)')) : held(address),
    );
    getStakingPositions.mockImplementation(async (address: string) =>
      address === 'SoLaddr'
        ? [{ validator: { address: 'Vote111', moniker: 'Alpha' }, delegated: '2.5', pendingRewards: [], unbonding: [] } as unknown as StakingPosition]
        : [],
    );
    await show();
    expect(document.querySelector('.stake-amount')!.textContent).toBe('2.5 SOL');
    expect(screen.getByTitle('View TX chart')).toBeTruthy();
    expect(document.querySelector('.chain-group[data-chain="tx"] .holding-failure')!.textContent).toBe('TX node did not answer');
    expect([...document.querySelectorAll('[data-amount]')].map((e) => e.textContent)).toEqual(['120.5 XRP', '3 SOL', '—']);
  });

  it('the tour skipped in a duress session is stored nowhere: the session hides it, the next real one shows it', async () => {
    const tourShown = () => document.querySelector('.tutorial-layer') !== null;
    localStorage.removeItem('varnholm-tutorial-seen');
    seed(true);
    const before = JSON.stringify({ ...localStorage });
    await show();
    expect(tourShown()).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Skip' }));
    expect(tourShown()).toBe(false);
    expect(JSON.stringify({ ...localStorage })).toBe(before);
    cleanup();
    await show();
    expect(tourShown()).toBe(false);
    cleanup();
    seed(false);
    await show();
    expect(tourShown()).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Skip' }));
    expect(localStorage.getItem('varnholm-tutorial-seen')).toBe('1');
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
