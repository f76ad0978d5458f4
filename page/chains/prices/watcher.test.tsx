import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useToastStore } from '../../shell/toast';
import { useStore } from '../../state/store';
import { account, setChainState } from '../../../tests/fixtures/chains/kit';
import type { TokenBalance } from '../types';

const held: Record<string, TokenBalance[]> = {};
const getTokenBalances = vi.fn(async (address: string) => {
  if (address === 'fails') throw new Error('node down');
  return held[address] ?? [];
});
vi.mock('../registry', () => ({ getAdapter: (chain: string) => (chain === 'eth' ? undefined : { getTokenBalances }) }));

import { loadFollowed } from './tokens';
import { resetTokenWatcher, runTokenWatcherPass, useNewTokenWatcher } from './watcher';

const USDC = 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v';
const token = (id: string, symbol: string, amount = '5'): TokenBalance => ({
  id,
  symbol,
  name: symbol,
  decimals: 6,
  amount,
  usdValue: null,
  verified: false,
});

function setWallet(enabledChains: string[]) {
  setChainState({
    accounts: [
      account({ id: 's', walletId: 'w1', chain: 'solana', address: 'sol-addr', publicKey: '' }),
      account({ id: 't', walletId: 'w1', chain: 'tx', address: 'fails', publicKey: '' }),
    ],
  });
  useStore.setState({
    wallets: [{ id: 'w1', label: 'w', source: { type: 'bip39' } as any, enabledChains: enabledChains as any, createdAt: 0 }],
    activeWalletId: 'w1',
  });
}

const messages = () => useToastStore.getState().toasts.map((t) => [t.kind, t.message, t.ttlMs]);

beforeEach(() => {
  localStorage.clear();
  resetTokenWatcher();
  useToastStore.setState({ toasts: [] });
  getTokenBalances.mockClear();
  held['sol-addr'] = [token(USDC, 'USDC', '12.5'), token('Mint2222', 'ODD')];
});
afterEach(() => vi.useRealTimers());

describe('new-token watcher', () => {
  it('announces each unfollowed token once; a verified one is followed at once; failing chains are skipped', async () => {
    setWallet(['tx', 'solana', 'eth']);
    await runTokenWatcherPass('w1');
    expect(messages()).toEqual([
      ['info', 'Received 12.5 USDC. Open Settings → Tokens to follow.', 8000],
      ['info', 'Received 5 ODD. Open Settings → Tokens to follow.', 8000],
    ]);
    expect(loadFollowed('w1')[USDC]).toMatchObject({ verified: true, mint: USDC, chain: 'solana', ignored: false });
    expect(loadFollowed('w1')['Mint2222']).toBeUndefined();
    await runTokenWatcherPass('w1');
    expect(messages()).toHaveLength(2);
    // a page load starts with empty seen sets: only what is not followed is announced again
    resetTokenWatcher();
    await runTokenWatcherPass('w1');
    expect(messages().slice(2)).toEqual([['info', 'Received 5 ODD. Open Settings → Tokens to follow.', 8000]]);
  });

  it('ignored tokens are never announced', async () => {
    setWallet(['solana']);
    localStorage.setItem(
      'varnholm-tokens-w1',
      JSON.stringify({ Mint2222: { id: 'Mint2222', chain: 'solana', ignored: true, symbol: 'ODD', name: 'ODD', decimals: 6, verified: false, followedAt: 1 } }),
    );
    await runTokenWatcherPass('w1');
    expect(messages().map((m) => m[1])).toEqual(['Received 12.5 USDC. Open Settings → Tokens to follow.']);
  });

  it('the hook runs at once, then every interval, and stops on unmount', async () => {
    vi.useFakeTimers();
    setWallet(['solana']);
    function Probe() {
      useNewTokenWatcher(60);
      return null;
    }
    const view = render(<Probe />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(getTokenBalances).toHaveBeenCalledTimes(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60_000);
    });
    expect(getTokenBalances).toHaveBeenCalledTimes(2);
    view.unmount();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(180_000);
    });
    expect(getTokenBalances).toHaveBeenCalledTimes(2);
  });

  it('runs only while the vault is unlocked in a normal session, and a lock mid-way stops it', async () => {
    vi.useFakeTimers();
    setWallet(['solana']);
    function Probe() {
      useNewTokenWatcher(60);
      return null;
    }
    const setVault = (unlocked: boolean, duressActive: boolean) =>
      act(() => useStore.setState((s) => ({ vault: { ...s.vault, unlocked, duressActive } })));
    setVault(false, false);
    const view = render(<Probe />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(120_000);
    });
    expect(getTokenBalances).not.toHaveBeenCalled();
    setVault(true, true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(120_000);
    });
    expect(getTokenBalances).not.toHaveBeenCalled();
    expect(messages()).toEqual([]);
    setVault(true, false);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(getTokenBalances).toHaveBeenCalledTimes(1);
    expect(messages()).toHaveLength(2);
    setVault(false, false);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(180_000);
    });
    expect(getTokenBalances).toHaveBeenCalledTimes(1);
    view.unmount();
  });

  it('a spam symbol never reaches the toast', async () => {
    setWallet(['solana']);
    held['sol-addr'] = [token('SpamMint111111111111111111111111Zz9', 'Claim reward at https://x.io', '1000000.1234567')];
    await runTokenWatcherPass('w1');
    expect(messages()).toEqual([['info', 'Received 1,000,000.123457 Spam…1Zz9. Open Settings → Tokens to follow.', 8000]]);
  });
});
