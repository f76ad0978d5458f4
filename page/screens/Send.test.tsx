import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TransferRequest } from '../chains/types';
import { useToastStore } from '../shell/toast';
import { DEFAULT_SETTINGS, useStore } from '../state/store';

const buildTransfer = vi.fn<(req: TransferRequest) => Promise<unknown>>();
const review = {
  parse: vi.fn((): Promise<unknown> => new Promise(() => undefined)),
  simulate: vi.fn((): Promise<unknown> => new Promise(() => undefined)),
  sign: vi.fn((): Promise<string> => new Promise(() => undefined)),
};
vi.mock('../chains/registry', () => ({
  getAdapter: (chain: string) => ({
    chainId: chain,
    buildTransfer,
    parseTransaction: () => review.parse(),
    simulateTransaction: () => review.simulate(),
    signAndBroadcast: () => review.sign(),
  }),
}));
import Send from './Send';
import { loadSendHistory } from './sendLogic';

const XRPL_TO = 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe';
const account = (chain: 'xrpl' | 'tx' | 'solana', address: string) => ({
  id: 'acct-' + chain,
  walletId: 'w1',
  chain,
  derivationPath: null,
  accountIndex: 0,
  publicKey: '00',
  address,
  label: chain.toUpperCase() + ' main',
  readOnly: false,
});

function seed(enabledChains: ('xrpl' | 'tx' | 'solana')[] = ['xrpl', 'tx']) {
  useStore.setState({
    wallets: [{ id: 'w1', label: 'Main', source: { type: 'xrplFamilySeed', encryptedSeed: 'x' }, enabledChains, createdAt: 0 }],
    accounts: [account('xrpl', 'rHsMGQEkVNJmpGWs8XUBoTBiAAbwxZN5v3'), account('tx', 'core1qtk3eq20fuu2ndv3529zd7kqlskjefv3r09f8p')],
    activeWalletId: 'w1',
    settings: { ...DEFAULT_SETTINGS },
    network: { environment: 'testnet', configs: [] },
  });
}

function renderSend(state?: unknown) {
  return render(
    <MemoryRouter initialEntries={[{ pathname: '/send', state }]}>
      <Routes>
        <Route path="/send" element={<Send />} />
      </Routes>
    </MemoryRouter>,
  );
}

beforeEach(() => {
  localStorage.clear();
  buildTransfer.mockReset();
  review.parse.mockImplementation(() => new Promise(() => undefined));
  review.simulate.mockImplementation(() => new Promise(() => undefined));
  review.sign.mockImplementation(() => new Promise(() => undefined));
});
afterEach(() => {
  cleanup();
  useToastStore.setState({ toasts: [] });
});

describe('Send', () => {
  it('without a wallet, or without a chain with accounts, says what to do', () => {
    useStore.setState({ wallets: [], accounts: [], activeWalletId: null });
    renderSend();
    expect(screen.getByText('Create or import a wallet first')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Go to Wallets' })).toBeTruthy();
    cleanup();
    seed(['solana']);
    renderSend();
    expect(screen.getByText('No chains enabled on this wallet.')).toBeTruthy();
  });

  it('a palette jump prefills chain and recipient once; an edit drops the note', () => {
    seed();
    renderSend({ chain: 'tx', toAddress: 'core1qtk3eq20fuu2ndv3529zd7kqlskjefv3r09f8p', source: 'last-recipient' });
    expect(screen.getByRole('button', { name: 'TX' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('prefilled from last recipient')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('core1…'), { target: { value: 'core1' } });
    expect(screen.queryByText('prefilled from last recipient')).toBeNull();
    expect(screen.getByText('Invalid address format')).toBeTruthy();
  });

  it('only the chosen chain’s extras and the checked amount reach the builder; a failed build keeps the form', async () => {
    seed();
    renderSend();
    fireEvent.click(screen.getByRole('button', { name: 'TX' }));
    fireEvent.change(screen.getByPlaceholderText('Add a note (optional)'), { target: { value: 'tx memo' } });
    fireEvent.click(screen.getByRole('button', { name: 'XRPL' }));
    fireEvent.change(screen.getByPlaceholderText('r…'), { target: { value: XRPL_TO } });
    fireEvent.change(screen.getByPlaceholderText('0.0'), { target: { value: ' 2.5 ' } });
    fireEvent.change(screen.getByPlaceholderText('0'), { target: { value: '12' } });
    buildTransfer.mockRejectedValueOnce(new Error('xrpl rpc timeout (connect, 8000ms)'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Continue' })));
    expect(buildTransfer).toHaveBeenCalledTimes(1);
    const req = buildTransfer.mock.calls[0][0];
    expect({ to: req.to, amount: req.amount, memo: req.memo, tag: req.destinationTag, from: req.from.id }).toEqual({
      to: XRPL_TO,
      amount: '2.5',
      memo: undefined,
      tag: 12,
      from: 'acct-xrpl',
    });
    // The node's time-out in plain words, with the way to the endpoint settings.
    expect(screen.getByRole('alert').textContent).toBe('XRPL node did not answer in 8 s — check Settings → Network');
    expect(screen.getByRole('link', { name: 'Settings → Network' }).getAttribute('href')).toBe('/settings/network');
    expect(useToastStore.getState().toasts.map((t) => [t.message, t.kind])).toEqual([
      ['Build failed: XRPL node did not answer in 8 s — check Settings → Network', 'error'],
    ]);
    expect((screen.getByPlaceholderText('r…') as HTMLInputElement).value).toBe(XRPL_TO);

    // On TX the memo goes and the tag typed for XRPL does not.
    fireEvent.click(screen.getByRole('button', { name: 'TX' }));
    fireEvent.change(screen.getByPlaceholderText('core1…'), { target: { value: 'core1qtk3eq20fuu2ndv3529zd7kqlskjefv3r09f8p' } });
    buildTransfer.mockResolvedValueOnce({ chain: 'tx', payload: {}, estimatedFee: '0.01', feeTicker: 'TX' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Continue' })));
    const txReq = buildTransfer.mock.calls[1][0];
    expect({ memo: txReq.memo, tag: txReq.destinationTag, amount: txReq.amount }).toEqual({ memo: 'tx memo', tag: undefined, amount: '2.5' });
    expect(screen.getByRole('dialog', { name: 'Review & sign' })).toBeTruthy();
  });

  it.each([
    ['XRPL', 'r…', '  ' + XRPL_TO + ' \n'],
    ['TX', 'core1…', '\t core1qtk3eq20fuu2ndv3529zd7kqlskjefv3r09f8p\u00a0'],
  ])('an %s address pasted with white space around it is trimmed, checked and built as the bare address', async (chain, placeholder, pasted) => {
    seed();
    renderSend();
    fireEvent.click(screen.getByRole('button', { name: chain }));
    fireEvent.change(screen.getByPlaceholderText(placeholder), { target: { value: pasted } });
    expect((screen.getByPlaceholderText(placeholder) as HTMLInputElement).value).toBe(pasted.trim());
    expect(screen.queryByText('Invalid address format')).toBeNull();
    fireEvent.change(screen.getByPlaceholderText('0.0'), { target: { value: '1' } });
    buildTransfer.mockResolvedValueOnce({ chain: chain.toLowerCase(), payload: {}, estimatedFee: '0.01', feeTicker: chain });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Continue' })));
    expect(buildTransfer.mock.calls[0][0].to).toBe(pasted.trim());
  });
});

describe('Send while its signature is out', () => {
  it('the dialog cannot be closed until the node answers; the answer records the recipient signed for and clears the form', async () => {
    seed();
    renderSend();
    fireEvent.change(screen.getByPlaceholderText('r…'), { target: { value: XRPL_TO } });
    fireEvent.change(screen.getByPlaceholderText('0.0'), { target: { value: '1' } });
    buildTransfer.mockResolvedValueOnce({ chain: 'xrpl', payload: { to: XRPL_TO }, estimatedFee: '0.000012', feeTicker: 'XRP' });
    review.parse.mockResolvedValue({ summary: 'XRPL Payment', fields: [{ label: 'To', value: XRPL_TO, warn: 'none' }], warnings: [] });
    review.simulate.mockResolvedValue({ outcome: 'ok', stateChanges: [], message: 'fine' });
    let answer!: (hash: string) => void;
    review.sign.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Continue' })));
    vi.useFakeTimers();
    try {
      const hold = screen.getByRole('button', { name: 'Hold to confirm: sign + broadcast' });
      fireEvent.mouseDown(hold);
      await act(async () => vi.advanceTimersByTime(5100));
    } finally {
      vi.useRealTimers();
    }
    fireEvent.click(document.querySelector('.modal-backdrop')!);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole('dialog', { name: 'Review & sign' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toContain('waiting for the XRPL node to answer');
    expect(loadSendHistory('w1', 'xrpl')).toEqual({});
    await act(async () => answer('C0FFEE0123456789'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(Object.keys(loadSendHistory('w1', 'xrpl'))).toEqual([XRPL_TO]);
    expect((screen.getByPlaceholderText('r…') as HTMLInputElement).value).toBe('');
    expect(useToastStore.getState().toasts.map((t) => t.message)).toContain('Sent — C0FFEE012345…');
  });
});
