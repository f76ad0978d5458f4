// The screens that open the review dialog, each with an answer that arrives for an earlier
// transaction after a later one opened: the dialog here is a stand-in that shows which
// transaction it holds and lets the test answer for any, so only the screen's own wiring is judged.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { StakingPosition, UnsignedTx } from '../chains/types';
import { useToastStore } from '../shell/toast';
import { DEFAULT_SETTINGS, useStore } from '../state/store';

/** The props the screens gave the dialog last. */
let dialog: { open: boolean; tx: UnsignedTx | null; onClose: () => void; onSigned: (hash: string, tx: UnsignedTx) => void } | null = null;
vi.mock('./ReviewSignModal', () => ({
  ReviewSignModal: (props: NonNullable<typeof dialog>) => {
    dialog = props;
    return props.open ? <div role="dialog" aria-label="Review & sign" data-tx={String((props.tx?.payload as { n?: number })?.n)} /> : null;
  },
}));
vi.mock('../screens/ReviewSignModal', () => ({
  ReviewSignModal: (props: NonNullable<typeof dialog>) => {
    dialog = props;
    return props.open ? <div role="dialog" aria-label="Review & sign" data-tx={String((props.tx?.payload as { n?: number })?.n)} /> : null;
  },
}));

let built = 0;
const makeTx = (chain: string): UnsignedTx => ({ chain, payload: { n: ++built }, estimatedFee: '0', feeTicker: 'X' });
const position = (validator: string): StakingPosition => ({
  validator: { address: validator, moniker: validator, commission: 0, apy: null, uptime: 1, votingPower: 0, jailed: false },
  delegated: '10',
  unbonding: [],
  pendingRewards: [{ stream: 'base', amount: '1' }],
  strategy: 'manual',
});
const buildTransfer = vi.fn(async (req: { to: string }) => ({ ...makeTx('xrpl'), to: req.to }));
const buildClaimRewards = vi.fn(async () => makeTx('tx'));
const buildNFTTransfer = vi.fn(async () => makeTx('xrpl'));
vi.mock('../chains/registry', () => ({
  getAdapter: (chain: string) => ({
    chainId: chain,
    capabilities: { nativeStaking: chain === 'tx' },
    buildTransfer,
    buildClaimRewards,
    buildNFTTransfer,
    getStakingPositions: async (address: string) => (chain === 'tx' ? [position('val-of-' + address.slice(-4))] : []),
    getValidators: async () => [],
    getNFTs: async () => ({ items: [{ id: 'nft-1', collection: 'C', name: 'Harbor', thumbnailUrl: null, traits: [], mintAddress: 'nft-1' }], nextCursor: null, total: 1 }),
    parseTransaction: () => new Promise(() => undefined),
    simulateTransaction: () => new Promise(() => undefined),
  }),
}));
import Send from './Send';
import { loadSendHistory } from './sendLogic';
import NFTs from './NFTs';
import Staking from '../earn/Staking';

const XRPL_A = 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe';
const XRPL_B = 'rHsMGQEkVNJmpGWs8XUBoTBiAAbwxZN5v3';
const acct = (id: string, chain: 'xrpl' | 'tx', address: string) => ({
  id,
  walletId: 'w1',
  chain,
  derivationPath: null,
  accountIndex: 0,
  publicKey: '00',
  address,
  label: id,
  readOnly: false,
});

class FakeObserver {
  observe() {}
  disconnect() {}
}

beforeEach(() => {
  localStorage.clear();
  dialog = null;
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  vi.stubGlobal('fetch', async () => new Response('{}', { status: 503 }));
  useStore.setState({
    wallets: [{ id: 'w1', label: 'Main', source: { type: 'bip39', encryptedMnemonic: 'x', hasPassphrase: false, wordCount: 12 }, enabledChains: ['xrpl', 'tx'], createdAt: 0 }],
    accounts: [
      acct('x1', 'xrpl', 'rLHzPsX6oXkzU2qL12kHCH8G8cnZv1rBJh'),
      acct('t1', 'tx', 'core1qtk3eq20fuu2ndv3529zd7kqlskjefv3r09f8p'),
      acct('t2', 'tx', 'core1qurswpc8qurswpc8qurswpc8qurswpc8qalp86'),
    ],
    activeWalletId: 'w1',
    settings: { ...DEFAULT_SETTINGS },
    network: { environment: 'testnet', configs: [] },
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  useToastStore.setState({ toasts: [] });
});

const shownTx = () => (dialog?.open ? dialog.tx : null);
const toasts = () => useToastStore.getState().toasts.map((t) => t.message);
const answer = (hash: string, tx: UnsignedTx) => act(async () => dialog!.onSigned(hash, tx));

describe('an answer for transaction A after transaction B opened', () => {
  it('Send: records A’s recipient, leaves B open with its form; B’s answer records B and clears', async () => {
    render(
      <MemoryRouter initialEntries={['/send']}>
        <Send />
      </MemoryRouter>,
    );
    const to = screen.getByPlaceholderText('r…') as HTMLInputElement;
    const continueTo = async (address: string, amount: string) => {
      fireEvent.change(to, { target: { value: address } });
      fireEvent.change(screen.getByPlaceholderText('0.0'), { target: { value: amount } });
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Continue' })));
    };
    await continueTo(XRPL_A, '1');
    const a = shownTx()!;
    act(() => dialog!.onClose());
    await continueTo(XRPL_B, '2');
    const b = shownTx()!;
    expect(b).not.toBe(a);
    await answer('HASH-A-000000000', a);
    const recorded = () => Object.keys(loadSendHistory('w1', 'xrpl')).sort();
    expect(recorded()).toEqual([XRPL_A]);
    expect(shownTx()).toBe(b);
    expect(to.value).toBe(XRPL_B);
    expect(toasts().filter((t) => t.startsWith('Sent'))).toEqual([]);
    await answer('HASH-B-000000000', b);
    expect(recorded()).toEqual([XRPL_A, XRPL_B].sort());
    expect(shownTx()).toBeNull();
    expect(to.value).toBe('');
    expect(toasts()).toContain('Sent — HASH-B-00000…');
  });

  it('Staking claim-all: A’s answer does not run B’s follow-up; each claim of the queue follows its own answer', async () => {
    render(
      <MemoryRouter>
        <Staking />
      </MemoryRouter>,
    );
    const claimAll = await screen.findByRole('button', { name: '⚡ Claim All' });
    await vi.waitFor(() => expect((claimAll as HTMLButtonElement).disabled).toBe(false));
    await act(async () => fireEvent.click(claimAll));
    const a = shownTx()!;
    act(() => dialog!.onClose());
    await act(async () => fireEvent.click(claimAll));
    const b = shownTx()!;
    expect(buildClaimRewards).toHaveBeenCalledTimes(2);
    // A's answer: B's queue does not move on, B stays open.
    await answer('HASH-A', a);
    expect(buildClaimRewards).toHaveBeenCalledTimes(2);
    expect(shownTx()).toBe(b);
    // B's answer: the queue goes on to the second account's claim, then ends.
    await answer('HASH-B', b);
    expect(buildClaimRewards).toHaveBeenCalledTimes(3);
    const c = shownTx()!;
    expect(c).not.toBe(b);
    await answer('HASH-C', c);
    expect(shownTx()).toBeNull();
    expect(toasts()).toContain('All claims broadcast');
  });

  it('NFTs: A’s answer neither closes B nor toasts', async () => {
    render(<NFTs />);
    await screen.findByText('Harbor');
    const transfer = async (address: string) => {
      fireEvent.click(screen.getByRole('button', { name: 'Transfer' }));
      fireEvent.change(screen.getByPlaceholderText('r…'), { target: { value: address } });
      const button = screen.getByRole('button', { name: 'Hold to confirm: transfer NFT' });
      vi.useFakeTimers();
      try {
        fireEvent.mouseDown(button);
        await act(async () => vi.advanceTimersByTime(5100));
        fireEvent.mouseUp(button);
      } finally {
        vi.useRealTimers();
      }
      await act(async () => undefined);
    };
    await transfer(XRPL_A);
    const a = shownTx()!;
    act(() => dialog!.onClose());
    await transfer(XRPL_B);
    const b = shownTx()!;
    expect(b).not.toBe(a);
    await answer('HASH-A-000000000', a);
    expect(shownTx()).toBe(b);
    expect(toasts().filter((t) => t.startsWith('NFT transfer broadcast'))).toEqual([]);
    await answer('HASH-B-000000000', b);
    expect(shownTx()).toBeNull();
    expect(toasts()).toContain('NFT transfer broadcast — HASH-B-00000…');
  });
});
