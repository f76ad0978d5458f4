import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SETTINGS, useStore } from '../state/store';

vi.mock('../chains/registry', () => ({
  getAdapter: (chain: string) => ({ chainId: chain, buildTransfer: vi.fn() }),
}));
import Send from '../screens/Send';
import { CommandPalette } from './CommandPalette';

const XRPL_FROM = 'rHsMGQEkVNJmpGWs8XUBoTBiAAbwxZN5v3';
const TX_LAST = 'core1qtk3eq20fuu2ndv3529zd7kqlskjefv3r09f8p';

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname + location.hash}</output>;
}

function app(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/send" element={<Send />} />
        <Route path="*" element={<Where />} />
      </Routes>
      <CommandPalette />
    </MemoryRouter>,
  );
}

function run(label: string) {
  fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
  fireEvent.change(screen.getByPlaceholderText('Search commands...'), { target: { value: label } });
  fireEvent.keyDown(screen.getByPlaceholderText('Search commands...'), { key: 'Enter' });
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
  useStore.setState({
    wallets: [{ id: 'w1', label: 'Main', source: { type: 'xrplFamilySeed', encryptedSeed: 'x' }, enabledChains: ['xrpl', 'tx'], createdAt: 0 }],
    accounts: [
      { id: 'a-x', walletId: 'w1', chain: 'xrpl', derivationPath: null, accountIndex: 0, publicKey: '00', address: XRPL_FROM, label: 'X', readOnly: false },
      { id: 'a-t', walletId: 'w1', chain: 'tx', derivationPath: null, accountIndex: 0, publicKey: '00', address: TX_LAST, label: 'T', readOnly: false },
    ],
    activeWalletId: 'w1',
    settings: { ...DEFAULT_SETTINGS },
    network: { environment: 'testnet', configs: [] },
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('command palette in the app', () => {
  it.each([
    ['Toggle testnet/mainnet', '/settings/network'],
    ['Accent color settings', '/settings/appearance'],
    ['Settings', '/settings'],
  ])('"%s" opens %s', (label, path) => {
    app('/dashboard');
    run(label);
    expect(screen.getByTestId('where').textContent).toBe(path);
  });

  it('"Send to last recipient" prefills an open Send, replacing what the form held for someone else', async () => {
    localStorage.setItem('varnholm-send-history-w1-tx', JSON.stringify({ [TX_LAST]: { lastSent: 5 } }));
    app('/send');
    // The form holds another recipient on another chain, with an amount and a destination tag.
    fireEvent.change(screen.getByPlaceholderText('r…'), { target: { value: 'rPT1Sjq2YGrBMTttX4GZHjKu9dyfzbpAYe' } });
    fireEvent.change(screen.getByLabelText(/Amount/), { target: { value: '12' } });
    run('Send to last recipient');
    await act(async () => undefined);
    expect(screen.getByRole('button', { name: 'TX' }).getAttribute('aria-pressed')).toBe('true');
    expect((screen.getByPlaceholderText('core1…') as HTMLInputElement).value).toBe(TX_LAST);
    expect((screen.getByLabelText(/Amount/) as HTMLInputElement).value).toBe('');
    expect(screen.getByText('prefilled from last recipient')).toBeTruthy();
  });
});
