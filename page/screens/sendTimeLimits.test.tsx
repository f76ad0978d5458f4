// Send on Solana with the real adapter and a node that takes each request and never answers it:
// the form and the review leave their busy states at the request's deadline, say what failed in
// plain words with the way to the network settings, and can be tried again.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Keypair } from '@solana/web3.js';
import { DEFAULT_SETTINGS, useStore } from '../state/store';
import Send from './Send';
// Loaded before the clock is frozen: the registry loads the adapter on its first use.
import '../chains/solana/adapter';

// The page's typed arrays are the engine's own; this DOM brings another realm's Uint8Array, which
// the Solana client library's instanceof checks refuse. Node's own is put back for these flows.
globalThis.Uint8Array = Object.getPrototypeOf(Buffer.prototype).constructor;

vi.mock('../state/ipc', async (orig) => {
  const { fakeCore } = await import('../../tests/fixtures/chains/signer');
  const key = Buffer.alloc(32, 51).toString('hex');
  return { ...(await orig<object>()), ipc: vi.fn(fakeCore({ w1: { curve: 'ed25519', privateKeyHex: key } })) };
});

const OWNER = Keypair.fromSeed(new Uint8Array(32).fill(51)).publicKey.toBase58();
const DEST = Keypair.fromSeed(new Uint8Array(32).fill(52)).publicKey.toBase58();
const BLOCKHASH = 'EETubP5AKHgjPAhzPAFcb8BAY1hMH639CWCFTqi3hq1k';

/** The node's answers by method; a method answering `never` takes the request and keeps it. */
let hung = '';
const fetchMock = vi.fn(async (_input: unknown, init?: RequestInit) => {
  const call = JSON.parse(String(init?.body ?? '{}'));
  if (call.method === hung) return new Promise<Response>(() => undefined);
  const result =
    call.method === 'getLatestBlockhash'
      ? { context: { slot: 5 }, value: { blockhash: BLOCKHASH, lastValidBlockHeight: 100 } }
      : call.method === 'simulateTransaction'
        ? { context: { slot: 5 }, value: { err: null, logs: [], accounts: null } }
        : null;
  return new Response(JSON.stringify({ jsonrpc: '2.0', id: call.id, result }), { status: 200 });
});

beforeEach(() => {
  hung = '';
  vi.stubGlobal('fetch', fetchMock);
  vi.useFakeTimers();
  useStore.setState({
    wallets: [{ id: 'w1', label: 'Main', source: { type: 'bip39', encryptedMnemonic: 'x', hasPassphrase: false, wordCount: 12 }, enabledChains: ['solana'], createdAt: 0 }],
    accounts: [{ id: 'a-sol', walletId: 'w1', chain: 'solana', derivationPath: null, accountIndex: 0, publicKey: '00', address: OWNER, label: 'Main', readOnly: false }],
    activeWalletId: 'w1',
    settings: { ...DEFAULT_SETTINGS },
    network: { environment: 'testnet', configs: [] },
    vault: { ...useStore.getState().vault, unlocked: true, duressActive: false },
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

async function continueSend() {
  render(
    <MemoryRouter initialEntries={['/send']}>
      <Send />
    </MemoryRouter>,
  );
  fireEvent.change(screen.getByPlaceholderText('Base58…'), { target: { value: DEST } });
  fireEvent.change(screen.getByPlaceholderText('0.0'), { target: { value: '0.5' } });
  fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
  await wait(50);
}

describe('Send on Solana with a node that never answers', () => {
  it('building: "Building…" ends at 8 s with the failure in plain words and a link to the network settings; Continue tries again', async () => {
    hung = 'getLatestBlockhash';
    await continueSend();
    expect(screen.getByRole('button', { name: 'Building…' })).toBeTruthy();
    await wait(7_800);
    expect(screen.getByRole('button', { name: 'Building…' })).toBeTruthy();
    await wait(300);
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toBe('Solana node did not answer in 8 s — check Settings → Network');
    expect(screen.getByRole('link', { name: 'Settings → Network' }).getAttribute('href')).toBe('/settings/network');
    const cont = screen.getByRole('button', { name: 'Continue' }) as HTMLButtonElement;
    expect(cont.disabled).toBe(false);
    hung = '';
    fireEvent.click(cont);
    await wait(50);
    expect(screen.getByRole('dialog', { name: 'Review & sign' })).toBeTruthy();
  });

  it('simulating: the review shows the failure at 8 s, keeps the hold closed, and asks again on "Try again"', async () => {
    hung = 'simulateTransaction';
    await continueSend();
    const dialog = screen.getByRole('dialog', { name: 'Review & sign' });
    expect(dialog.querySelector('.review-sim')).toBeNull();
    await wait(8_100);
    expect(dialog.querySelector('.review-sim-message')?.textContent).toBe('Solana node did not answer in 8 s — check Settings → Network');
    expect((screen.getByRole('button', { name: 'Hold to confirm: sign + broadcast' }) as HTMLButtonElement).disabled).toBe(true);
    hung = '';
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await wait(50);
    expect(dialog.querySelector('.review-sim-message')?.textContent).toBe('Simulation successful');
    expect((screen.getByRole('button', { name: 'Hold to confirm: sign + broadcast' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('submitting: the dialog waits, cannot be closed, and at 30 s says the transaction may still arrive; then it can be closed', async () => {
    hung = 'sendTransaction';
    await continueSend();
    await wait(50);
    const hold = screen.getByRole('button', { name: 'Hold to confirm: sign + broadcast' });
    fireEvent.mouseDown(hold);
    await wait(5_100);
    fireEvent.mouseUp(hold);
    expect(screen.getByRole('status').textContent).toContain('waiting for the Solana node to answer');
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    await wait(29_000);
    expect(screen.getByRole('status')).toBeTruthy();
    await wait(1_100);
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByRole('dialog').querySelector('.error-box')?.textContent).toBe(
      'Solana node did not answer in 30 s — check Settings → Network. The transaction may still arrive: check Activity before sending it again.',
    );
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(false);
    // The hold that fired has emptied with its action's end.
    expect(screen.getByRole('button', { name: 'Hold to confirm: sign + broadcast' }).textContent).toBe('Hold to sign + broadcast');
  });
});
