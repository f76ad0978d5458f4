import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_SETTINGS, useStore } from '../state/store';
import Swap from './Swap';
import Yield, { ImpermanentLossSimulator } from './Yield';

const fetchMock = vi.fn(async (_url: unknown, _init?: unknown) => new Response('{}', { status: 503 }));

beforeEach(() => {
  fetchMock.mockClear();
  vi.stubGlobal('fetch', fetchMock);
  useStore.setState({ settings: { ...DEFAULT_SETTINGS }, accounts: [], activeWalletId: null });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const at = (ui: React.ReactNode, state?: unknown) => render(<MemoryRouter initialEntries={[{ pathname: '/swap', state }]}>{ui}</MemoryRouter>);

describe('swap screen', () => {
  it('preselects only verified mints from the navigation state', () => {
    at(<Swap />, { fromMint: 'NotAVerifiedMint1111111111111111111111111111', toMint: 'mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So' });
    expect(screen.getByRole('button', { name: 'Select token' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'mSOL · Marinade Staked SOL' })).toBeTruthy();
  });

  it('an amount with more decimals than the token allows is the quote error and asks nothing', async () => {
    vi.useFakeTimers();
    at(<Swap />, { fromMint: 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v', toMint: 'mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So' });
    fireEvent.change(screen.getByLabelText('Amount'), { target: { value: '1.0000001' } });
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(screen.getByRole('alert').textContent).toBe('amount has more decimals (7) than denom permits (6)');
    expect(fetchMock.mock.calls.filter(([u]) => String(u).includes('/swap/v1/quote'))).toEqual([]);
  });

  it('in decentralization mode only the banner shows and nothing is requested', async () => {
    useStore.setState({ settings: { ...DEFAULT_SETTINGS, decentralizationMode: true } });
    at(<Swap />, { fromMint: 'So11111111111111111111111111111111111111112', toMint: 'mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So' });
    expect(screen.getByText('Swap is unavailable.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Continue' })).toBeNull();
    await act(() => new Promise((r) => setTimeout(r, 400)));
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('yield screen', () => {
  it('the impermanent-loss simulator at ratios 1 and 4 with $1,000 shows $2,500 held, $2,000 pooled and −20 %', () => {
    render(<ImpermanentLossSimulator />);
    fireEvent.change(screen.getByLabelText('Final Price Ratio (Asset2/Asset1)'), { target: { value: '4' } });
    expect(screen.getByTestId('il-held').textContent).toBe('HODL Value$2,500150.00% change');
    expect(screen.getByTestId('il-pool').textContent).toBe('AMM LP Value$2,000100.00% change');
    expect(screen.getByTestId('il-loss').textContent).toBe('Impermanent Loss-20.00%$-500');
    fireEvent.change(screen.getByLabelText('Final Price Ratio (Asset2/Asset1)'), { target: { value: '1' } });
    expect(screen.getByTestId('il-loss').textContent).toBe('Impermanent Loss0.00%$0');
  });

  it('in decentralization mode the Solana tab shows only the banner and asks no yield source', async () => {
    useStore.setState({ settings: { ...DEFAULT_SETTINGS, decentralizationMode: true } });
    render(
      <MemoryRouter>
        <Yield />
      </MemoryRouter>,
    );
    expect(screen.getByText('LST APY comparison is unavailable.')).toBeTruthy();
    expect(screen.queryByText('Top LST Comparison')).toBeNull();
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('a wallet without a TX account says so', () => {
    render(
      <MemoryRouter>
        <Yield />
      </MemoryRouter>,
    );
    fireEvent.click(screen.getByRole('tab', { name: 'TX' }));
    expect(screen.getByText('No TX account on the active wallet.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Stake TX →' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('swap quote age', () => {
  it('a quote older than 30 seconds is marked stale without any other change', async () => {
    vi.useFakeTimers();
    fetchMock.mockImplementation(async (u: unknown) =>
      String(u).includes('/swap/v1/quote')
        ? new Response(
            JSON.stringify({ inputMint: 'a', outputMint: 'b', inAmount: '1000000', outAmount: '2000000000', otherAmountThreshold: '1990000000', slippageBps: 50, routePlan: [{}, {}], priceImpactPct: '1.5' }),
            { status: 200 },
          )
        : new Response('{}', { status: 503 }),
    );
    at(<Swap />, { fromMint: 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v', toMint: 'mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So' });
    fireEvent.change(screen.getByLabelText('Amount'), { target: { value: '1' } });
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(screen.getByLabelText('Output amount').textContent).toBe('2');
    expect(screen.getByText('via 2 hops, best price')).toBeTruthy();
    expect(screen.getByText('1.99 mSOL')).toBeTruthy();
    expect(screen.getByText('1.5%').className).toContain('text-amber');
    expect(screen.queryByText('stale (refresh)', { exact: false })).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(30_100));
    expect(screen.getByText('stale (refresh)', { exact: false })).toBeTruthy();
  });
});
