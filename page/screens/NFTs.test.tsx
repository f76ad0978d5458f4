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

  it('a failed load says which server failed and offers a retry; an empty XRPL listing says so', async () => {
    getNFTs.mockRejectedValueOnce(new Error('xrpl rpc timeout (connect, 8000ms)'));
    render(<NFTs />);
    const notice = await screen.findByRole('status');
    expect(notice.textContent).toBe(
      'Could not load XRPL NFTs — XRPL server did not answer. Retry, or choose another server in Settings → Network. Retry(xrpl rpc timeout (connect, 8000ms))',
    );
    getNFTs.mockResolvedValue({ items: [], nextCursor: null, total: 0 });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Retry' })));
    await screen.findByText('No NFTs on XRPL. If you minted recently, refresh in a moment.');
  });

  it.each([
    ['TX', ['xrpl', 'tx']],
    ['Solana', ['solana']],
  ])('%s: the listing is not read in this build, and the screen says so instead of "no NFTs"', async (name, chains) => {
    useStore.setState((s) => ({
      wallets: [{ ...s.wallets[0], enabledChains: chains as never }],
      accounts: [
        ...s.accounts,
        { id: 'a-s', walletId: 'w1', chain: 'solana', derivationPath: null, accountIndex: 0, publicKey: '00', address: '9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM', label: 'S', readOnly: false },
      ],
    }));
    getNFTs.mockResolvedValue({ items: [], nextCursor: null, total: 0 });
    render(<NFTs />);
    if (chains[0] !== 'solana') await act(async () => fireEvent.click(screen.getByRole('button', { name: 'TX' })));
    await screen.findByText(`NFT listing is not available for ${name} in this build`);
    expect(screen.queryByText(/No NFTs on/)).toBeNull();
    expect(getNFTs.mock.calls.filter((c) => !c[0].startsWith('r'))).toEqual([]);
  });

  it('details, and a transfer whose build fails says why in the dialog', async () => {
    getNFTs.mockResolvedValue({ items: [item(1)], nextCursor: null, total: 1 });
    buildNFTTransfer.mockRejectedValue(new Error('tecNO_PERMISSION'));
    render(<NFTs />);
    fireEvent.click(await screen.findByText('Token 1'));
    expect(screen.getByRole('dialog', { name: 'NFT Details' })).toBeTruthy();
    expect(screen.getByText('colour')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Transfer' }).at(-1)!);
    expect(screen.queryByRole('dialog', { name: 'NFT Details' })).toBeNull();
    const hold = screen.getByRole('button', { name: 'Hold to confirm: transfer NFT' }) as HTMLButtonElement;
    expect(hold.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText('r…'), { target: { value: 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe' } });
    expect(hold.disabled).toBe(false);
    vi.useFakeTimers();
    fireEvent.mouseDown(hold);
    await act(async () => vi.advanceTimersByTime(5100));
    vi.useRealTimers();
    await screen.findByText('build failed: tecNO_PERMISSION');
  });
});
