import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildPaletteCommands } from '../app/palette';
import { useToastStore } from '../shell/toast';
import { DEFAULT_SETTINGS, useStore, type Account } from '../state/store';

type Handler = (cmd: string, args?: Record<string, unknown>) => unknown;
let handler: Handler = () => null;
const calls: [string, Record<string, unknown> | undefined][] = [];
vi.mock('../state/ipc', async (orig) => ({
  ...(await orig<object>()),
  ipc: vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    calls.push([cmd, args]);
    return handler(cmd, args);
  }),
}));
vi.mock('../chains/registry', () => ({
  getAdapter: (chain: string) => ({
    chainId: chain,
    getBalance: () => new Promise(() => undefined),
    getTokenBalances: async () => [],
    getStakingPositions: async () => [],
    buildTransfer: vi.fn(),
    parseTransaction: () => new Promise(() => undefined),
    simulateTransaction: () => new Promise(() => undefined),
  }),
}));
import Dashboard from './Dashboard';
import Send from './Send';
import Wallets from './Wallets';

const account = (walletId: string, chain: 'xrpl' | 'tx', label: string, address: string): Account => ({
  id: 'acct-' + chain + '-' + walletId,
  walletId,
  chain,
  derivationPath: null,
  accountIndex: 0,
  publicKey: '00',
  address,
  label,
  readOnly: false,
});
const XRPL = 'rHsMGQEkVNJmpGWs8XUBoTBiAAbwxZN5v3';
const TX = 'core1qtk3eq20fuu2ndv3529zd7kqlskjefv3r09f8p';

function seed() {
  useStore.setState({
    wallets: [
      { id: 'w1', label: 'Main', source: { type: 'bip39', encryptedMnemonic: 'x', hasPassphrase: false, wordCount: 12 }, enabledChains: ['xrpl', 'tx'], createdAt: 0 },
    ],
    accounts: [account('w1', 'xrpl', 'XRPL Main', XRPL), account('w1', 'tx', 'TX Main #3', TX)],
    activeWalletId: 'w1',
    settings: { ...DEFAULT_SETTINGS },
    network: { environment: 'testnet', configs: [] },
    vault: { ...useStore.getState().vault, initialized: true, unlocked: true },
  });
}

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}
function PaletteCreate() {
  const navigate = useNavigate();
  return (
    <button type="button" onClick={() => buildPaletteCommands(navigate).find((c) => c.id === 'wallet-create')!.action()}>
      palette
    </button>
  );
}

function show(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/wallets/*" element={<Wallets />} />
        <Route path="/dashboard" element={<Dashboard />} />
        <Route path="/send" element={<Send />} />
        <Route path="/palette" element={<PaletteCreate />} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
}

const toasts = () => useToastStore.getState().toasts.map((t) => t.message);
const flush = () => act(async () => undefined);

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('varnholm-tutorial-seen', '1');
  calls.length = 0;
  handler = () => null;
  seed();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  useToastStore.setState({ toasts: [] });
});

describe('every create link leads to the create screen', () => {
  it.each([
    ['the palette command', '/palette', () => fireEvent.click(screen.getByRole('button', { name: 'palette' }))],
    ['"+ Create new" on Wallets', '/wallets', () => fireEvent.click(screen.getByRole('link', { name: '+ Create new' }))],
    [
      '"Create your first wallet" on the dashboard',
      '/dashboard',
      () => fireEvent.click(screen.getByRole('button', { name: 'Create your first wallet' })),
    ],
  ])('%s', async (_name, from, press) => {
    if (from === '/dashboard') useStore.setState({ wallets: [], accounts: [], activeWalletId: null });
    handler = (cmd) => (cmd === 'wallet_generate_mnemonic' ? { mnemonic: 'abandon '.repeat(11) + 'about' } : null);
    show(from);
    await flush();
    await act(async () => press());
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/wallets/create'));
    expect(await screen.findByRole('heading', { name: 'Create Wallet' })).toBeTruthy();
    expect(await screen.findByRole('heading', { name: 'Recovery seed' })).toBeTruthy();
  });
});

describe('rename, saved at once with the session password', () => {
  async function rename(typed: string) {
    fireEvent.click(screen.getByRole('button', { name: 'Main' }));
    fireEvent.change(screen.getByLabelText('Wallet label'), { target: { value: typed } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save' })));
  }

  it.each([
    ['a plain label', 'Travel', 'Travel'],
    // The core removes control and direction characters and keeps 256 bytes: its answer is shown.
    ['control and direction characters', 'Tra\u202evel\u0007', 'Travel'],
    ['an over-long label', 'é'.repeat(200), 'é'.repeat(128)],
  ])('%s: the label the core stored, on the wallet and its accounts', async (_name, typed, stored) => {
    handler = (cmd, args) => (cmd === 'wallet_rename' ? { id: args!.wallet_id, label: stored, accounts: [] } : null);
    show('/wallets');
    await rename(typed);
    expect(calls.map(([c]) => c)).toEqual(['wallet_rename', 'wallet_persist_session']);
    expect(calls[0][1]).toEqual({ wallet_id: 'w1', new_label: typed });
    expect(toasts()).toEqual(['Wallet renamed']);
    expect(screen.getByRole('button', { name: stored })).toBeTruthy();
    const s = useStore.getState();
    expect(s.wallets[0].label).toBe(stored);
    expect(s.accounts.map((a) => a.label)).toEqual(['XRPL ' + stored, 'TX ' + stored + ' #3']);
  });

  it("Send's From line names the account after the new label at once", async () => {
    handler = (cmd) => (cmd === 'wallet_rename' ? { id: 'w1', label: 'Travel', accounts: [] } : null);
    show('/wallets');
    await rename('Travel');
    cleanup();
    show('/send');
    expect(screen.getByText('XRPL Travel • ' + XRPL.slice(0, 6) + '…' + XRPL.slice(-4))).toBeTruthy();
  });

  it('a failed save says so, keeps the old label and takes the rename back in the core', async () => {
    handler = (cmd, args) => {
      if (cmd === 'wallet_rename') return { id: 'w1', label: args!.new_label, accounts: [] };
      if (cmd === 'wallet_persist_session') throw 'vault is locked — re-unlock to persist';
      return null;
    };
    show('/wallets');
    await rename('Travel');
    expect(calls.map(([c, a]) => [c, a?.new_label])).toEqual([
      ['wallet_rename', 'Travel'],
      ['wallet_persist_session', undefined],
      ['wallet_rename', 'Main'],
    ]);
    expect(toasts()).toEqual(['Rename not saved: vault is locked — re-unlock to persist — the label stays "Main"']);
    expect(screen.getByRole('button', { name: 'Main' })).toBeTruthy();
    expect(useStore.getState().wallets[0].label).toBe('Main');
    expect(useStore.getState().accounts[0].label).toBe('XRPL Main');
  });

  it('a refused rename shows the core text and saves nothing', async () => {
    handler = (cmd) => {
      if (cmd === 'wallet_rename') throw 'wallet not found: w1';
      return null;
    };
    show('/wallets');
    await rename('Travel');
    expect(calls.map(([c]) => c)).toEqual(['wallet_rename']);
    expect(toasts()).toEqual(['Error: wallet not found: w1']);
    expect(useStore.getState().wallets[0].label).toBe('Main');
  });
});

describe('export', () => {
  it('an answer that arrives after Cancel is dropped: the next opening never shows it', async () => {
    vi.useFakeTimers();
    let answer: (value: unknown) => void = () => undefined;
    handler = (cmd) => (cmd === 'wallet_export_mnemonic' ? new Promise((resolve) => (answer = resolve)) : null);
    show('/wallets');
    fireEvent.click(screen.getByRole('button', { name: 'Export mnemonic' }));
    fireEvent.change(screen.getByPlaceholderText('master password'), { target: { value: 'master-password' } });
    const hold = screen.getByRole('button', { name: 'Hold to confirm: show mnemonic' });
    fireEvent.mouseDown(hold);
    await act(async () => vi.advanceTimersByTime(5100));
    fireEvent.mouseUp(hold);
    expect(calls.map(([c]) => c)).toEqual(['wallet_export_mnemonic']);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Export mnemonic' }));
    await act(async () => answer({ mnemonic: 'abandon '.repeat(11) + 'about', has_passphrase: false }));
    expect(screen.queryByTestId('phrase')).toBeNull();
    expect(document.body.textContent).not.toContain('about');
    expect((screen.getByPlaceholderText('master password') as HTMLInputElement).value).toBe('');
    // The same opening still shows its own answer.
    fireEvent.change(screen.getByPlaceholderText('master password'), { target: { value: 'master-password' } });
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Hold to confirm: show mnemonic' }));
    await act(async () => vi.advanceTimersByTime(5100));
    await act(async () => answer({ mnemonic: 'legal winner thank year wave sausage worth useful legal winner thank yellow', has_passphrase: false }));
    expect(screen.getByTestId('phrase').querySelectorAll('li')).toHaveLength(12);
  });
});
