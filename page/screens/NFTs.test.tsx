import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NftItem, NftPage } from '../chains/types';
import { DEFAULT_SETTINGS, useStore } from '../state/store';

const getNFTs = vi.fn<(address: string, cursor: number | string) => Promise<NftPage>>();
const buildNFTTransfer = vi.fn();
vi.mock('../chains/registry', () => ({
  getAdapter: (chain: string) => ({
    chainId: chain,
    getNFTs,
    ...(chain === 'xrpl' ? { buildNFTTransfer } : {}),
    parseTransaction: () => new Promise(() => undefined),
    simulateTransaction: () => new Promise(() => undefined),
  }),
}));
import NFTs from './NFTs';

let observed: ((entries: { isIntersecting: boolean }[]) => void) | null = null;
class FakeObserver {
  constructor(cb: (entries: { isIntersecting: boolean }[]) => void) {
    observed = cb;
  }
  observe() {}
  disconnect() {}
}

const item = (i: number): NftItem => ({
  id: 'nft-' + i,
  collection: i % 2 ? 'Harbor' : 'Lights',
  name: 'Token ' + i,
  thumbnailUrl: null,
  traits: i === 1 ? [{ trait: 'colour', value: 'blue' }] : [],
  mintAddress: 'nft-' + i,
});

beforeEach(() => {
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  getNFTs.mockReset();
  buildNFTTransfer.mockReset();
  useStore.setState({
    wallets: [{ id: 'w1', label: 'Main', source: { type: 'xrplFamilySeed', encryptedSeed: 'x' }, enabledChains: ['xrpl', 'tx'], createdAt: 0 }],
    accounts: [
      { id: 'a-x', walletId: 'w1', chain: 'xrpl', derivationPath: null, accountIndex: 0, publicKey: '00', address: 'rHsMGQEkVNJmpGWs8XUBoTBiAAbwxZN5v3', label: 'X', readOnly: false },
      { id: 'a-t', walletId: 'w1', chain: 'tx', derivationPath: null, accountIndex: 0, publicKey: '00', address: 'core1qurswpc8qurswpc8qurswpc8qurswpc8qalp86', label: 'T', readOnly: false },
    ],
    activeWalletId: 'w1',
    settings: { ...DEFAULT_SETTINGS },
    network: { environment: 'testnet', configs: [] },
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  observed = null;
});

describe('NFTs', () => {
  it('200 items and a cursor: scrolling to the end asks once more, gets nothing, and keeps the 200; search does not load', async () => {
    getNFTs.mockImplementation(async (_a, cursor) =>
      cursor === 0
        ? { items: Array.from({ length: 200 }, (_, i) => item(i)), nextCursor: 'truncated-at-200', total: 200 }
        : { items: [], nextCursor: null, total: 0 },
    );
    render(<NFTs />);
    await screen.findByText('Token 0');
    expect(document.querySelectorAll('.nft-card')).toHaveLength(60);
    expect(screen.getByText('1 trait')).toBeTruthy();
    await act(async () => observed!([{ isIntersecting: true }]));
    expect(getNFTs.mock.calls.map((c) => c[1])).toEqual([0, Number.NaN]);
    expect(document.querySelectorAll('.nft-card')).toHaveLength(60);
    fireEvent.change(screen.getByPlaceholderText('Search by name or collection…'), { target: { value: 'token 19' } });
    expect([...document.querySelectorAll('.nft-name')].map((n) => n.textContent)).toEqual(['Token 19', 'Token 190', 'Token 191', 'Token 192', 'Token 193', 'Token 194', 'Token 195', 'Token 196', 'Token 197', 'Token 198', 'Token 199']);
    expect(getNFTs).toHaveBeenCalledTimes(2);
  });

  it('a failed load offers a retry; an empty chain says so; another chain without a builder says it is unavailable', async () => {
    getNFTs.mockRejectedValueOnce(new Error('xrpl rpc timeout (connect, 8000ms)'));
    render(<NFTs />);
    await screen.findByText('Failed to load NFTs — xrpl rpc timeout (connect, 8000ms)');
    getNFTs.mockResolvedValue({ items: [], nextCursor: null, total: 0 });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Retry?' })));
    await screen.findByText('No NFTs on XRPL. If you minted recently, refresh in a moment.');

    getNFTs.mockResolvedValue({ items: [item(1)], nextCursor: null, total: 1 });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'TX' })));
    await screen.findByText('Token 1');
    fireEvent.click(screen.getByText('Token 1'));
    expect(screen.getByRole('dialog', { name: 'NFT Details' })).toBeTruthy();
    expect(screen.getByText('colour')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Transfer' }).at(-1)!);
    expect(screen.queryByRole('dialog', { name: 'NFT Details' })).toBeNull();
    const recipient = screen.getByPlaceholderText('core1…');
    const hold = screen.getByRole('button', { name: 'Hold to confirm: transfer NFT' }) as HTMLButtonElement;
    expect(hold.disabled).toBe(true);
    fireEvent.change(recipient, { target: { value: 'core1' + 'a'.repeat(38) } });
    expect(hold.disabled).toBe(false);
    vi.useFakeTimers();
    fireEvent.mouseDown(hold);
    await act(async () => vi.advanceTimersByTime(5100));
    vi.useRealTimers();
    await screen.findByText('TX NFT transfer is not available in this build');
    expect(buildNFTTransfer).not.toHaveBeenCalled();
  });
});
