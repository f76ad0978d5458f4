import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { TxProposalSummary } from './governance';
import type { StakingPosition } from '../chains/types';
import { txAdapter } from '../chains/tx/adapter';

vi.mock('./governance', async (orig) => ({ ...(await orig<object>()), fetchTxProposals: vi.fn() }));
vi.mock('../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn(async () => null) }));

import { fetchTxProposals } from './governance';
import { useStore } from '../state/store';
import type { Account } from '../state/store';
import Governance from './Governance';
import Staking from './Staking';
import { STRATEGIES_PREFIX, FIRE_LOG_PREFIX } from './engine';
import { decoyStakingPositions } from '../chains/decoy';
import { useToastStore } from '../shell/toast';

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
const SOL = account('solana', '9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM');
const TX = account('tx', 'core1qtk3eq20fuu2ndv3529zd7kqlskjefv3r09f8p');

const fetchMock = vi.fn();

function session(accounts: Account[], patch: { environment?: 'mainnet' | 'testnet'; decentralization?: boolean; duress?: boolean } = {}) {
  const s = useStore.getState();
  useStore.setState({
    wallets: [
      {
        id: W,
        label: 'Main',
        source: { type: 'bip39', encryptedMnemonic: 'x', hasPassphrase: false, wordCount: 12 },
        enabledChains: ['xrpl', 'tx', 'solana'],
        createdAt: 0,
      },
    ],
    accounts,
    activeWalletId: W,
    network: { ...s.network, environment: patch.environment ?? 'testnet' },
    settings: { ...s.settings, decentralizationMode: patch.decentralization ?? false },
    vault: { ...s.vault, initialized: true, unlocked: true, duressActive: patch.duress ?? false },
  });
}

const proposal = (patch: Partial<TxProposalSummary> = {}): TxProposalSummary => ({
  proposalId: '3',
  status: 'PROPOSAL_STATUS_VOTING_PERIOD',
  title: 'Upgrade',
  ...patch,
});

beforeEach(() => {
  localStorage.clear();
  fetchMock.mockReset();
  vi.stubGlobal('fetch', fetchMock);
  vi.mocked(fetchTxProposals).mockReset();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('governance screen', () => {
  it('with the environment mainnet a TX card links to the mainnet explorer; without a TX account Vote is disabled', async () => {
    vi.mocked(fetchTxProposals).mockResolvedValue([proposal({ votingEndTime: '2020-01-01T00:00:00.000Z', votingEndMs: 1_577_836_800_000 })]);
    session([SOL], { environment: 'mainnet' });
    render(<Governance />);
    const link = await screen.findByRole('link', { name: 'View ↗' });
    expect(link.getAttribute('href')).toBe('https://explorer.coreum.com/proposal/3');
    expect(screen.getByText('Voting ends in ended')).toBeTruthy();
    const vote = screen.getByRole('button', { name: 'Vote' }) as HTMLButtonElement;
    expect(vote.disabled).toBe(true);
    expect(vote.title).toBe('No TX account on the active wallet');
  });

  it.each([
    ['connect timeout after 8000ms', 'TX node did not answer'],
    ['', 'TX node answered with an error'],
  ])('a failed read (%j) says which node failed and what to do, and Retry reads again', async (message, reason) => {
    session([TX]);
    vi.mocked(fetchTxProposals).mockRejectedValueOnce(new Error(message));
    render(<Governance />);
    const notice = await screen.findByRole('status');
    expect(notice.textContent).toContain(`Could not load TX proposals — ${reason}.`);
    expect(notice.textContent).not.toMatch(/^Error:/);
    vi.mocked(fetchTxProposals).mockResolvedValueOnce([proposal({})]);
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByRole('button', { name: 'Vote' })).toBeTruthy();
  });

  it.each([
    [404, 'No Solana proposals found.', 'View on Realms →'],
    [500, 'Realms data unavailable; visit https://app.realms.today directly', 'Visit Realms →'],
  ])('the Realms indexer answering %s', async (status, text, linkText) => {
    vi.mocked(fetchTxProposals).mockResolvedValue([]);
    fetchMock.mockResolvedValue(new Response('{}', { status }));
    session([TX, SOL]);
    render(<Governance />);
    fireEvent.click(screen.getByRole('tab', { name: 'Solana' }));
    expect(await screen.findByText(text, { exact: false })).toBeTruthy();
    expect(screen.getByRole('link', { name: linkText }).getAttribute('href')).toBe('https://app.realms.today');
    expect(fetchMock.mock.calls.map((c) => String(c[0]))).toEqual([`https://api.realms.today/v1/proposals?walletAddress=${SOL.address}`]);
  });

  it.each([
    ['without a Solana account', [TX], false, 'No Solana account on the active wallet'],
    ['in decentralization mode', [TX, SOL], true, 'Realms governance proposals is unavailable.'],
  ])('%s the Solana tab asks nothing; the TX tab still reads the chain', async (_name, accounts, decentralization, text) => {
    vi.mocked(fetchTxProposals).mockResolvedValue([]);
    session(accounts, { decentralization });
    render(<Governance />);
    await screen.findByText('No TX proposals found.');
    expect(fetchTxProposals).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('tab', { name: 'Solana' }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('staking screen in a duress session', () => {
  it('shows decoy positions without a request and keeps a saved strategy out of storage', async () => {
    // The decoy figures follow from the address: this TX address has one position, the Solana one two.
    expect([decoyStakingPositions('tx', TX.address).length, decoyStakingPositions('solana', SOL.address).length]).toEqual([1, 2]);
    session([TX, SOL], { duress: true });
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    render(<Staking />);
    await waitFor(() => expect(screen.getAllByTestId('position-card')).toHaveLength(3));
    const txCard = screen.getAllByTestId('position-card').find((c) => c.textContent?.startsWith('TX'))!;
    fireEvent.click(within(txCard).getByRole('button', { name: 'Strategy' }));
    fireEvent.click(screen.getByLabelText('Auto-compound'));
    fireEvent.click(screen.getByRole('checkbox', { name: /Enable hands-off auto-fire/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(useToastStore.getState().toasts.map((t) => t.message)).toContain('Strategy saved');
    // The record lives for the session only, and the card shows it like any other.
    expect(within(txCard).getByText(/^Auto-compound · daily/)).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Discover & Stake' }));
    await waitFor(() => expect(screen.getAllByTestId('validator-card').length).toBeGreaterThan(0));
    // TX decoy validators claim no uptime.
    expect(screen.getAllByText('—').length).toBeGreaterThan(0);
    expect(fetchMock).not.toHaveBeenCalled();
    const written = setItem.mock.calls.map((c) => c[0]).filter((k) => k.startsWith(STRATEGIES_PREFIX) || k.startsWith(FIRE_LOG_PREFIX));
    expect(written).toEqual([]);
    setItem.mockRestore();
  });
});

describe('one strategy per validator per wallet', () => {
  it("while one account holds a validator's strategy, another account's Strategy button on it is disabled", async () => {
    const first = { ...TX, id: 'acct-tx-0' };
    const second = { ...TX, id: 'acct-tx-1', accountIndex: 1, address: 'core1second' };
    const position = (): StakingPosition => ({
      validator: { address: 'corevaloper1same', moniker: 'Same', commission: 0.05, apy: 0.1, uptime: null, votingPower: 0.01, jailed: false },
      delegated: '10',
      unbonding: [],
      pendingRewards: [],
      strategy: 'manual',
    });
    const positions = vi.spyOn(txAdapter, 'getStakingPositions').mockImplementation(async () => [position()]);
    session([first, second]);
    render(<Staking />);
    await waitFor(() => expect(screen.getAllByTestId('position-card')).toHaveLength(2));
    const [firstCard, secondCard] = screen.getAllByTestId('position-card');
    const strategyButton = (card: HTMLElement) => within(card).getByRole('button', { name: 'Strategy' }) as HTMLButtonElement;
    const save = (card: HTMLElement, choice: string) => {
      fireEvent.click(strategyButton(card));
      fireEvent.click(screen.getByLabelText(choice));
      fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    };
    expect([strategyButton(firstCard).disabled, strategyButton(secondCard).disabled]).toEqual([false, false]);

    save(secondCard, 'Auto-compound');
    expect([strategyButton(firstCard).disabled, strategyButton(secondCard).disabled]).toEqual([true, false]);
    expect(within(firstCard).getByText('One strategy per validator per wallet')).toBeTruthy();
    expect(within(secondCard).queryByText('One strategy per validator per wallet')).toBeNull();

    // Back to manual: the validator is free for either account again.
    save(secondCard, 'Manual');
    expect([strategyButton(firstCard).disabled, strategyButton(secondCard).disabled]).toEqual([false, false]);
    expect(screen.queryByText('One strategy per validator per wallet')).toBeNull();
    positions.mockRestore();
  });
});

describe('what auto-fire and Claim All offer', () => {
  const reward = (amount: string) => ({ stream: 'base' as const, amount });
  const txPosition = (address: string, amount: string): StakingPosition => ({
    validator: { address, moniker: 'Tx ' + address.slice(-3), commission: 0.05, apy: 0.1, uptime: null, votingPower: 0.01, jailed: false },
    delegated: '10',
    unbonding: [],
    pendingRewards: [reward(amount)],
    strategy: 'manual',
  });
  // An active stake as the Solana adapter lists it: two reward streams, always.
  const activeStake = (): StakingPosition => ({
    validator: { address: 'Vote1111111111111111111111111111111111111111', moniker: 'Sol Val', commission: 0, apy: null, uptime: 1, votingPower: 0, jailed: false },
    delegated: '2.5',
    unbonding: [],
    pendingRewards: [reward('0.004'), { stream: 'mev' as const, amount: '0.0001' }],
    strategy: 'manual',
  });

  it('Claim All with an active Solana stake and TX rewards claims the TX rewards only; a group that fails to build is reported and the queue goes on', async () => {
    const { solanaAdapter } = await import('../chains/solana/adapter');
    const TX2 = { ...TX, id: 'acct-tx-1', accountIndex: 1, address: 'core1second' };
    const txPositions = vi.spyOn(txAdapter, 'getStakingPositions').mockImplementation(async (address: string) =>
      address === TX.address ? [txPosition('corevaloper1aaa', '1.25'), txPosition('corevaloper1zero', '0')] : [txPosition('corevaloper1bbb', '0.5')],
    );
    const solPositions = vi.spyOn(solanaAdapter, 'getStakingPositions').mockResolvedValue([activeStake()]);
    const solClaim = vi.spyOn(solanaAdapter as Required<typeof solanaAdapter>, 'buildClaimRewards');
    const txClaim = vi
      .spyOn(txAdapter as Required<typeof txAdapter>, 'buildClaimRewards')
      .mockRejectedValueOnce(new Error('account sequence mismatch'))
      .mockReturnValue(new Promise(() => undefined));
    session([TX, TX2, SOL]);
    useToastStore.setState({ toasts: [] });
    render(<Staking />);
    await waitFor(() => expect(screen.getAllByTestId('position-card')).toHaveLength(4));
    fireEvent.click(screen.getByRole('button', { name: '⚡ Claim All' }));
    await waitFor(() => expect(txClaim).toHaveBeenCalledTimes(2));
    expect(txClaim.mock.calls.map((c) => [c[0].account.id, c[0].validators])).toEqual([
      ['acct-tx', ['corevaloper1aaa']],
      ['acct-tx-1', ['corevaloper1bbb']],
    ]);
    expect(solClaim).not.toHaveBeenCalled();
    expect(useToastStore.getState().toasts.map((t) => t.message)).toEqual(['Failed to build claim transaction']);
    for (const spy of [txPositions, solPositions, solClaim, txClaim]) spy.mockRestore();
  });

  it('a Solana position offers no auto-fire, says why, and saves none', async () => {
    const { solanaAdapter } = await import('../chains/solana/adapter');
    const solPositions = vi.spyOn(solanaAdapter, 'getStakingPositions').mockResolvedValue([activeStake()]);
    session([SOL]);
    render(<Staking />);
    await waitFor(() => expect(screen.getAllByTestId('position-card')).toHaveLength(1));
    fireEvent.click(within(screen.getByTestId('position-card')).getByRole('button', { name: 'Strategy' }));
    fireEvent.click(screen.getByLabelText('Auto-compound'));
    const box = screen.getByRole('checkbox', { name: /Enable hands-off auto-fire/ }) as HTMLInputElement;
    expect(box.disabled).toBe(true);
    expect(box.checked).toBe(false);
    screen.getByText(
      'Hands-off auto-fire is not available for Solana positions — the runner fires TX-chain strategies only (Solana rewards compound at protocol level).',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    const stored = JSON.parse(localStorage.getItem(STRATEGIES_PREFIX + W)!);
    expect(Object.values(stored)).toEqual([expect.objectContaining({ strategy: 'auto-compound', autoFireEnabled: false })]);
    // A record from before that says otherwise is not counted as firing.
    stored[W + ':solana:' + activeStake().validator.address].autoFireEnabled = true;
    localStorage.setItem(STRATEGIES_PREFIX + W, JSON.stringify(stored));
    fireEvent.click(screen.getByRole('tab', { name: 'Auto-Fire' }));
    expect(screen.getByText('No auto-fire positions yet.')).toBeTruthy();
    solPositions.mockRestore();
  });
});
