import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ActivityEntry } from './activity';
import { DEFAULT_SETTINGS, useStore } from '../state/store';
import { useToastStore } from '../shell/toast';

type Fetcher = (address: string, walletId: string) => Promise<ActivityEntry[]>;
const fetchers = vi.hoisted(() => ({ xrpl: vi.fn(), tx: vi.fn(), solana: vi.fn() })) as Record<string, ReturnType<typeof vi.fn<Fetcher>>>;
vi.mock('./activityFetch', async (orig) => ({ ...(await orig<object>()), FETCHERS: fetchers, activityLog: () => undefined }));
import Activity from './Activity';

const entry = (chain: 'xrpl' | 'tx' | 'solana', id: string): ActivityEntry => ({
  id,
  chain,
  walletId: 'w1',
  accountAddress: 'addr-' + chain,
  hash: id,
  type: 'send',
  status: 'confirmed',
  timestamp: Date.now() - 60_000,
  amount: '1',
  ticker: 'X',
});

const timeout = (label: string) => () => Promise.reject(new Error(`${label} timeout after 12000ms`));
const unreachable = () => Promise.reject(new TypeError('Failed to fetch'));

beforeEach(() => {
  for (const f of Object.values(fetchers)) f.mockReset();
  useToastStore.setState({ toasts: [] });
  useStore.setState({
    wallets: [{ id: 'w1', label: 'Main', source: { type: 'xrplFamilySeed', encryptedSeed: 'x' }, enabledChains: ['xrpl', 'tx', 'solana'], createdAt: 0 }],
    accounts: (['xrpl', 'tx', 'solana'] as const).map((chain) => ({
      id: 'a-' + chain,
      walletId: 'w1',
      chain,
      derivationPath: null,
      accountIndex: 0,
      publicKey: '00',
      address: 'addr-' + chain,
      label: chain,
      readOnly: false,
    })),
    activeWalletId: 'w1',
    settings: { ...DEFAULT_SETTINGS },
    network: { environment: 'testnet', configs: [] },
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const show = async () => {
  render(
    <MemoryRouter>
      <Activity />
    </MemoryRouter>,
  );
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
};
const notices = () => screen.queryAllByRole('status').map((n) => n.textContent);
const exportButton = () => screen.getByRole('button', { name: 'Export CSV' }) as HTMLButtonElement;

describe('activity failures', () => {
  // what each chain's history read does → the lines shown, and whether Export CSV is offered
  it.each<[string, Record<string, () => Promise<ActivityEntry[]>>, boolean, string[], boolean]>([
    [
      'one chain fails: its line names the node and says the rest is shown',
      { xrpl: async () => [entry('xrpl', 'A')], tx: timeout('tx-searchTx'), solana: async () => [] },
      false,
      [
        'Could not load TX history — showing the rest. TX node did not answer. Retry, or choose another server in Settings → Network. Retry(tx-searchTx timeout after 12000ms)',
      ],
      true,
    ],
    [
      'one chain fails and the others hold nothing: said of those chains only',
      { xrpl: async () => [], tx: unreachable, solana: async () => [] },
      false,
      [
        'Could not load TX history — showing the rest. TX node could not be reached. Retry, or choose another server in Settings → Network. Retry(TypeError: Failed to fetch)',
      ],
      false,
    ],
    [
      'every chain fails: one line with each reason and a Retry, nothing to export',
      { xrpl: timeout('xrpl-account_tx'), tx: unreachable, solana: timeout('solana-getSignaturesForAddress') },
      false,
      [
        'Could not load any activity — XRPL server did not answer, TX node could not be reached, Solana node did not answer. Retry, or choose another server in Settings → Network. Retry' +
          '(XRPL: xrpl-account_tx timeout after 12000ms; TX: TypeError: Failed to fetch; Solana: solana-getSignaturesForAddress timeout after 12000ms)',
      ],
      false,
    ],
    [
      'offline: said once',
      { xrpl: unreachable, tx: unreachable, solana: unreachable },
      true,
      [
        'Could not load any activity — offline. Check the internet connection, then retry. Retry(XRPL: TypeError: Failed to fetch; TX: TypeError: Failed to fetch; Solana: TypeError: Failed to fetch)',
      ],
      false,
    ],
    ['nothing fails and nothing is there: nothing to export', { xrpl: async () => [], tx: async () => [], solana: async () => [] }, false, [], false],
  ])('%s', async (name, behaviour, offline, lines, canExport) => {
    if (offline) vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    for (const [chain, run] of Object.entries(behaviour)) fetchers[chain].mockImplementation(run);
    await show();
    expect(notices()).toEqual(lines);
    expect(exportButton().disabled).toBe(!canExport);
    expect(screen.queryByText('No transactions found') !== null).toBe(lines.length === 0);
    // Only where some chains answered with nothing is that said, and of those chains only.
    expect(screen.queryByText('No transactions found on the chains that answered') !== null).toBe(name.includes('hold nothing'));
  });

  it('Retry loads again, and the list replaces the failure', async () => {
    for (const f of Object.values(fetchers)) f.mockImplementation(unreachable);
    await show();
    expect(notices()).toHaveLength(1);
    for (const f of Object.values(fetchers)) f.mockImplementation(async () => []);
    fetchers.xrpl.mockImplementation(async () => [entry('xrpl', 'A')]);
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(notices()).toEqual([]);
    expect(document.querySelectorAll('.activity-table tbody tr')).toHaveLength(1);
    expect(fetchers.xrpl).toHaveBeenCalledTimes(2);
  });

  it('an export names the file and the folder it went to', async () => {
    fetchers.xrpl.mockImplementation(async () => [entry('xrpl', 'A')]);
    fetchers.tx.mockImplementation(async () => []);
    fetchers.solana.mockImplementation(async () => []);
    vi.stubGlobal('URL', Object.assign(class extends URL {}, { createObjectURL: () => 'blob:x', revokeObjectURL: () => undefined }));
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => undefined);
    await show();
    fireEvent.click(exportButton());
    const d = new Date();
    const day = `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`;
    expect(useToastStore.getState().toasts.map((t) => t.message)).toEqual([`Saved varnholm-activity-w1-${day}.csv to your Downloads folder`]);
  });
});
