// Staking and yield when their reads fail: said in words with a Retry, never "no stakes", never the
// filters' fault, never a "live" badge over figures that did not load.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StakingPosition } from '../chains/types';
import type { Account } from '../state/store';

const calls = vi.hoisted(() => ({
  positions: {} as Record<string, (address: string) => Promise<StakingPosition[]>>,
  validators: vi.fn(),
  pools: vi.fn(),
  lines: vi.fn(),
}));
vi.mock('../chains/registry', () => ({
  getAdapter: (chain: string) => ({
    chainId: chain,
    capabilities: { nativeStaking: chain !== 'xrpl' },
    getStakingPositions: (address: string) => calls.positions[chain](address),
    getValidators: () => calls.validators(),
    getAmmPools: () => calls.pools(),
  }),
}));
vi.mock('../chains/xrpl/adapter', async (orig) => ({ ...(await orig<object>()), getTrustLines: () => calls.lines() }));
vi.mock('../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn(async () => null) }));

import { useStore } from '../state/store';
import Staking from './Staking';
import Yield from './Yield';

const W = 'w-1';
const account = (chain: Account['chain'], address: string): Account => ({
  id: 'acct-' + chain,
  walletId: W,
  chain,
  derivationPath: null,
  accountIndex: 0,
  publicKey: '02' + '11'.repeat(32),
  address,
  label: chain,
  readOnly: false,
});
const position = (moniker: string, delegated: string): StakingPosition => ({
  validator: { address: 'val-' + moniker, moniker, commission: 0.05, apy: 0.1, uptime: null, votingPower: 0.01, jailed: false },
  delegated,
  unbonding: [],
  pendingRewards: [{ stream: 'base', amount: '0.5' }],
  strategy: 'manual',
});
const timeout = (chain: string) => () => Promise.reject(new Error(`${chain} rpc timeout (connect, 8000ms)`));

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('varnholm-tutorial-seen', '1');
  vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
  calls.positions = { tx: async () => [position('Alpha', '10')], solana: async () => [position('Sol', '2')] };
  calls.validators.mockReset();
  calls.pools.mockReset();
  calls.lines.mockReset();
  const s = useStore.getState();
  useStore.setState({
    wallets: [
      { id: W, label: 'Main', source: { type: 'bip39', encryptedMnemonic: 'x', hasPassphrase: false, wordCount: 12 }, enabledChains: ['xrpl', 'tx', 'solana'], createdAt: 0 },
    ],
    accounts: [account('xrpl', 'rHsMGQEkVNJmpGWs8XUBoTBiAAbwxZN5v3'), account('tx', 'core1qtk3eq20fuu2ndv3529zd7kqlskjefv3r09f8p'), account('solana', 'So1addr')],
    activeWalletId: W,
    network: { ...s.network, environment: 'testnet' },
    settings: { ...s.settings, decentralizationMode: false, priceOverrides: { tx: 0.1 } },
    vault: { ...s.vault, initialized: true, unlocked: true, duressActive: false },
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const show = async (screenElement: React.ReactElement) => {
  render(<MemoryRouter>{screenElement}</MemoryRouter>);
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
};
const notices = () => screen.queryAllByRole('status').map((n) => n.textContent);
const NODE_ADVICE = 'Retry, or choose another server in Settings → Network. Retry';

describe('staking', () => {
  it.each([
    [
      'one chain fails: its positions are named as missing, the others listed',
      { tx: timeout('tx') },
      ['Could not load TX staking positions — TX node did not answer. ' + NODE_ADVICE + '(tx rpc timeout (connect, 8000ms))'],
      ['2', 'excluding TX'],
      1,
    ],
    [
      'every chain fails: no "No active stakes", no zero totals',
      { tx: timeout('tx'), solana: () => Promise.reject(new TypeError('Failed to fetch')) },
      [
        'Could not load TX staking positions — TX node did not answer. ' + NODE_ADVICE + '(tx rpc timeout (connect, 8000ms))',
        'Could not load Solana staking positions — Solana node could not be reached. ' + NODE_ADVICE + '(TypeError: Failed to fetch)',
      ],
      ['—', null],
      0,
    ],
  ] as const)('%s', async (_name, failing, lines, [total, caption], cards) => {
    Object.assign(calls.positions, failing);
    await show(<Staking />);
    expect(notices()).toEqual(lines);
    expect(screen.getByTestId('total-staked').textContent).toBe(total);
    expect(screen.queryByText(/^excluding/)?.textContent ?? null).toBe(caption);
    expect(screen.queryAllByTestId('position-card')).toHaveLength(cards);
    expect(screen.queryByText(/No active stakes/)).toBeNull();
  });

  it('Retry reads the positions again', async () => {
    calls.positions.tx = timeout('tx');
    await show(<Staking />);
    calls.positions.tx = async () => [position('Alpha', '10')];
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(notices()).toEqual([]);
    expect(screen.getByTestId('total-staked').textContent).toBe('12');
  });

  it('a failed validator load is said with a Retry, not blamed on the filters', async () => {
    calls.validators.mockRejectedValueOnce(new Error('tx rpc timeout (query, 12000ms)'));
    await show(<Staking />);
    fireEvent.click(screen.getByRole('tab', { name: 'Discover & Stake' }));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(notices()).toEqual(['Could not load TX validators — TX node did not answer. ' + NODE_ADVICE + '(tx rpc timeout (query, 12000ms))']);
    expect(screen.queryByText('No validators match your filters.')).toBeNull();
    calls.validators.mockResolvedValueOnce([]);
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(notices()).toEqual([]);
    expect(screen.getByText('No validators match your filters.')).toBeTruthy();
  });

  it('the network badge and the auto-stake hint open their settings tabs', async () => {
    await show(<Staking />);
    expect(screen.getByText('testnet').closest('a')!.getAttribute('href')).toBe('/settings/network');
    fireEvent.click(screen.getByRole('tab', { name: 'Auto-Fire' }));
    expect(screen.getByRole('link', { name: 'Settings → Auto-Stake' }).getAttribute('href')).toBe('/settings/autostake');
  });
});

describe('yield', () => {
  const badges = (title: string) =>
    [...document.querySelectorAll('.yield-card')].find((c) => c.querySelector('strong')?.textContent === title)!.querySelectorAll('.badge').length;

  it('TX positions that fail: said, and no "live" badge over the figures', async () => {
    calls.positions.tx = timeout('tx');
    await show(<Yield />);
    fireEvent.click(screen.getByRole('tab', { name: 'TX' }));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(notices()).toEqual(['Could not load TX staking positions — TX node did not answer. ' + NODE_ADVICE + '(tx rpc timeout (connect, 8000ms))']);
    expect([badges('Native Staking'), badges('PSE Emissions')]).toEqual([0, 0]);
    expect(screen.queryByText('Delegate any amount of TX to start accruing PSE.')).toBeNull();
    expect(screen.getByRole('button', { name: 'Open staking →' })).toBeTruthy();
    // loaded: the badges are back
    calls.positions.tx = async () => [position('Alpha', '10')];
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect([badges('Native Staking'), badges('PSE Emissions')]).toEqual([1, 1]);
    expect(screen.getByText(/^10 TX/).textContent).toBe('10 TX ($1.00)');
  });

  it('AMM pools and trust lines that fail are said, not listed as none', async () => {
    calls.pools.mockRejectedValue(new Error('xrpl rpc timeout (amm_info, 8000ms)'));
    calls.lines.mockRejectedValue(new TypeError('Failed to fetch'));
    await show(<Yield />);
    fireEvent.click(screen.getByRole('tab', { name: 'XRPL' }));
    await waitFor(() => expect(notices()).toHaveLength(2));
    expect(notices()).toEqual([
      'Could not load AMM pools — XRPL server did not answer. ' + NODE_ADVICE + '(xrpl rpc timeout (amm_info, 8000ms))',
      'Could not load trust lines — XRPL server could not be reached. ' + NODE_ADVICE + '(TypeError: Failed to fetch)',
    ]);
    expect(screen.queryByText(/No AMM pools found/)).toBeNull();
    expect(screen.queryByText('No trustlines found.')).toBeNull();
  });

  it.each([
    [false, '10 TX ($0.057, fallback price)'],
    // a duress session asks no market service by design: its prices carry no mark, as a normal session's do not
    [true, '10 TX ($0.057)'],
  ])('a TX price from the built-in fallback (duress %s) reads %s', async (duress, text) => {
    useStore.setState((s) => ({ settings: { ...s.settings, priceOverrides: {} }, vault: { ...s.vault, duressActive: duress } }));
    if (duress) calls.positions.tx = async () => [position('Alpha', '10')];
    await show(<Yield />);
    fireEvent.click(screen.getByRole('tab', { name: 'TX' }));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(screen.getByText(/^10 TX/).textContent).toBe(text);
  });
});
