// The swap screen against an aggregator and a Solana node that the test answers, delays or leaves
// hanging: the quote spinner always ends, every request gives up at its deadline with plain
// words and can be asked again, and Continue goes on only with a refreshed quote that is exactly
// what the user asked for and saw.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Keypair, MessageV0, SystemProgram, VersionedTransaction } from '@solana/web3.js';
import { DEFAULT_SETTINGS, useStore } from '../state/store';
import Swap from './Swap';
// Loaded before the clock is frozen: the registry loads the adapter on its first use, which takes
// real time that the frozen clock's steps do not wait for.
import '../chains/solana/adapter';

// The page's typed arrays are the engine's own; this DOM brings another realm's Uint8Array, which
// the Solana client library's instanceof checks refuse. Node's own is put back here.
globalThis.Uint8Array = Object.getPrototypeOf(Buffer.prototype).constructor;

const OWNER = Keypair.fromSeed(new Uint8Array(32).fill(41)).publicKey.toBase58();
const USDC = 'EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v';
const MSOL = 'mSoLzYCxHdYgdzU16g5QSh3i5K3z3KZK7ytfqcJm7So';
const WSOL = 'So11111111111111111111111111111111111111112';

type Answer = Response | Promise<Response>;

/** A versioned transaction paid by the owner (what the screen checks before the review). */
function paidByOwner(): string {
  const owner = Keypair.fromSeed(new Uint8Array(32).fill(41)).publicKey;
  const message = MessageV0.compile({
    payerKey: owner,
    recentBlockhash: 'EETubP5AKHgjPAhzPAFcb8BAY1hMH639CWCFTqi3hq1k',
    instructions: [SystemProgram.transfer({ fromPubkey: owner, toPubkey: owner, lamports: 1 })],
  });
  return Buffer.from(new VersionedTransaction(message).serialize()).toString('base64');
}

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
const never = () => new Promise<Response>(() => undefined);

/** A quote in the aggregator's shape for an amount of USDC (6 decimals) into mSOL (9). */
const quoteFor = (amount: string, change: Record<string, unknown> = {}) => ({
  inputMint: USDC,
  outputMint: MSOL,
  inAmount: amount,
  outAmount: String(BigInt(amount) * 1000n),
  otherAmountThreshold: String(BigInt(amount) * 995n),
  slippageBps: 50,
  priceImpactPct: '0.1',
  routePlan: [{}],
  ...change,
});

let quotes: (amount: string, n: number) => Answer;
let swapAnswer: () => Answer;
let rpc: (method: string) => Answer | undefined;
const seen: { url: string; body: string }[] = [];

const fetchMock = vi.fn(async (input: unknown, init?: RequestInit) => {
  const url = String(input instanceof Request ? input.url : input);
  const body = typeof init?.body === 'string' ? init.body : '';
  seen.push({ url, body });
  if (url.includes('/swap/v1/quote')) {
    const amount = new URL(url).searchParams.get('amount')!;
    return quotes(amount, seen.filter((r) => r.url.includes('amount=' + amount + '&')).length);
  }
  if (url.endsWith('/swap/v1/swap')) return swapAnswer();
  if (url.includes('/price/v3')) return json({});
  const method = body ? JSON.parse(body).method : '';
  return rpc(method) ?? json({ jsonrpc: '2.0', id: body ? JSON.parse(body).id : null, error: { code: -32601, message: 'Method not found' } });
});
const rpcAnswer = (result: unknown) => (method: string) =>
  method === 'getBalance' ? json({ jsonrpc: '2.0', id: lastId(), result }) : method === 'getMinimumBalanceForRentExemption' ? json({ jsonrpc: '2.0', id: lastId(), result: 890880 }) : undefined;
/** The id of the JSON-RPC request being answered. */
const lastId = () => JSON.parse(seen.at(-1)!.body).id;

beforeEach(() => {
  seen.length = 0;
  quotes = (amount) => json(quoteFor(amount));
  swapAnswer = () => json({ swapTransaction: paidByOwner() });
  rpc = rpcAnswer({ context: { slot: 1 }, value: 2_500_000_000 });
  vi.stubGlobal('fetch', fetchMock);
  vi.useFakeTimers();
  useStore.setState({
    settings: { ...DEFAULT_SETTINGS },
    network: { environment: 'testnet', configs: [] },
    activeWalletId: 'w1',
    accounts: [{ id: 'a-sol', walletId: 'w1', chain: 'solana', derivationPath: null, accountIndex: 0, publicKey: '00', address: OWNER, label: 'Main', readOnly: false }],
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function open(fromMint = USDC, toMint = MSOL) {
  render(
    <MemoryRouter initialEntries={[{ pathname: '/swap', state: { fromMint, toMint } }]}>
      <Swap />
    </MemoryRouter>,
  );
}
const typeAmount = (v: string) => fireEvent.change(screen.getByLabelText('Amount'), { target: { value: v } });
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const output = () => screen.getByLabelText('Output amount').textContent;
const continueButton = () => screen.getByRole('button', { name: /^(Continue|Fetching quote…)$/ }) as HTMLButtonElement;
const quoteRequests = () => seen.filter((r) => r.url.includes('/swap/v1/quote'));

function deferred() {
  let resolve!: (r: Response) => void;
  const promise = new Promise<Response>((r) => (resolve = r));
  return { promise, resolve };
}

describe('the quote spinner always ends', () => {
  it.each<[string, (held: Record<string, ReturnType<typeof deferred>>) => Promise<void>, string]>([
    [
      'type 1, then 2 while 1 is out, then back to 1 from the cache',
      async (held) => {
        typeAmount('1');
        await wait(400);
        held['1000000'].resolve(json(quoteFor('1000000')));
        await wait(0);
        typeAmount('2');
        await wait(400);
        expect(output()).toBe('fetching quote…');
        typeAmount('1');
        await wait(400);
      },
      '1',
    ],
    [
      'type 2, then clear the field while its request is out',
      async () => {
        typeAmount('2');
        await wait(400);
        typeAmount('');
        await wait(400);
      },
      '0.00',
    ],
    [
      'type 1, then 2 while 1 is out; 1 answers late',
      async (held) => {
        typeAmount('1');
        await wait(400);
        typeAmount('2');
        await wait(400);
        held['1000000'].resolve(json(quoteFor('1000000')));
        await wait(0);
        expect(output()).toBe('fetching quote…');
        held['2000000'].resolve(json(quoteFor('2000000')));
        await wait(0);
      },
      '2',
    ],
    [
      'type 1, then 2 while 1 is out; 1 fails late',
      async (held) => {
        typeAmount('1');
        await wait(400);
        typeAmount('2');
        await wait(400);
        held['1000000'].resolve(json({}, 500));
        held['2000000'].resolve(json(quoteFor('2000000')));
        await wait(0);
      },
      '2',
    ],
  ])('%s', async (_name, steps, shown) => {
    const held: Record<string, ReturnType<typeof deferred>> = {};
    quotes = (amount, n) => (n === 1 ? (held[amount] = deferred()).promise : json(quoteFor(amount)));
    open();
    await steps(held);
    // Every stale answer is in: nothing is busy, and what shows is the current input's answer.
    for (const d of Object.values(held)) d.resolve(json(quoteFor('9000000')));
    await wait(0);
    expect(output()).toBe(shown);
    expect(continueButton().textContent).toBe('Continue');
    expect(continueButton().disabled).toBe(shown === '0.00');
    expect(screen.queryByTestId('swap-quote-error')).toBeNull();
  });
});

describe('a request that is never answered', () => {
  it('the quote: at 8 s the output ends, the form says so in plain words, and Retry asks again', async () => {
    quotes = () => never();
    open();
    typeAmount('1');
    await wait(400);
    expect(output()).toBe('fetching quote…');
    // The request went out at 300 ms: it is given up at 8.3 s, not before.
    await wait(7_800);
    expect(output()).toBe('fetching quote…');
    await wait(200);
    expect(output()).toBe('0.00');
    expect(screen.getByTestId('swap-quote-error').textContent).toBe('Jupiter aggregator did not answer in 8 sRetry');
    quotes = (amount) => json(quoteFor(amount));
    fireEvent.click(within(screen.getByTestId('swap-quote-error')).getByRole('button', { name: 'Retry' }));
    await wait(400);
    expect(output()).toBe('1');
    expect(continueButton().disabled).toBe(false);
  });

  it.each<[string, () => void, string]>([
    ['the refreshed quote', () => (quotes = (amount, n) => (n === 1 ? json(quoteFor(amount)) : never())), 'Jupiter aggregator did not answer in 8 s'],
    ['the swap transaction', () => (swapAnswer = never), 'Jupiter aggregator did not answer in 8 s'],
  ])('after Continue, %s: at 8 s Continue is back and the form says what failed', async (_name, hang, text) => {
    hang();
    open();
    typeAmount('1');
    await wait(400);
    fireEvent.click(continueButton());
    await wait(0);
    expect(continueButton().textContent).toBe('Fetching quote…');
    await wait(8_100);
    expect(continueButton().textContent).toBe('Continue');
    expect(continueButton().disabled).toBe(false);
    expect(screen.getByTestId('swap-quote-notice').textContent).toBe(text);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('the balance beside the form: at 6 s it reads unavailable with the node named and a link to its settings; Retry reads again', async () => {
    rpc = (method) => (method === 'getBalance' ? never() : undefined);
    open(WSOL, MSOL);
    await wait(10);
    expect(screen.getByTestId('swap-balance').textContent).toBe('Balance: …');
    await wait(6_100);
    expect(screen.getByTestId('swap-balance').textContent).toBe('Balance: unavailable');
    expect(screen.getByTestId('swap-balance-error').textContent).toBe('Solana node did not answer in 6 s — check Settings → NetworkRetry');
    expect(screen.getByRole('link', { name: 'Settings → Network' }).getAttribute('href')).toBe('/settings/network');
    rpc = rpcAnswer({ context: { slot: 1 }, value: 2_500_000_000 });
    fireEvent.click(within(screen.getByTestId('swap-balance-error')).getByRole('button', { name: 'Retry' }));
    await wait(50);
    expect(screen.getByTestId('swap-balance').textContent).toBe('Balance: 2.49910912 SOL');
  });

  it('the balance of a node that refuses at once is shown as failed too, never as "…"', async () => {
    rpc = (method) => (method === 'getBalance' ? Promise.reject(new TypeError('Failed to fetch')) : undefined);
    open(WSOL, MSOL);
    await wait(10);
    expect(screen.getByTestId('swap-balance').textContent).toBe('Balance: unavailable');
  });
});

describe('Continue goes on only with the quote the user asked for and saw', () => {
  it.each<[string, Record<string, unknown>, string]>([
    ['another input mint', { inputMint: WSOL }, 'The refreshed quote does not match your swap (input token). Nothing was signed — press Continue to ask again.'],
    ['another output mint', { outputMint: WSOL }, 'The refreshed quote does not match your swap (output token). Nothing was signed — press Continue to ask again.'],
    ['another input amount', { inAmount: '100000000000' }, 'The refreshed quote does not match your swap (input amount). Nothing was signed — press Continue to ask again.'],
    ['another slippage', { slippageBps: 300 }, 'The refreshed quote does not match your swap (slippage). Nothing was signed — press Continue to ask again.'],
  ])('%s: nothing is built, the notice says so', async (_name, change, notice) => {
    quotes = (amount, n) => json(quoteFor(amount, n === 1 ? {} : change));
    open();
    typeAmount('1');
    await wait(400);
    fireEvent.click(continueButton());
    await wait(10);
    expect(screen.getByTestId('swap-quote-notice').textContent).toBe(notice);
    expect(seen.some((r) => r.url.endsWith('/swap/v1/swap'))).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(continueButton().disabled).toBe(false);
  });

  it('a lower floor shows the new figures and needs another Continue; an equal one goes on to the swap', async () => {
    quotes = (amount, n) => json(quoteFor(amount, n === 2 ? { otherAmountThreshold: '990000000', outAmount: '996000000' } : n >= 3 ? { otherAmountThreshold: '990000000', outAmount: '996000000' } : {}));
    open();
    typeAmount('1');
    await wait(400);
    expect(screen.getByText('0.995 mSOL')).toBeTruthy();
    fireEvent.click(continueButton());
    await wait(10);
    expect(screen.getByTestId('swap-quote-notice').textContent).toBe(
      'The new quote pays less: minimum received 0.995 → 0.99 mSOL. Nothing was signed — check the new figures and press Continue again.',
    );
    expect(screen.getByText('0.99 mSOL')).toBeTruthy();
    expect(output()).toBe('0.996');
    expect(seen.some((r) => r.url.endsWith('/swap/v1/swap'))).toBe(false);
    fireEvent.click(continueButton());
    await wait(10);
    const posted = seen.filter((r) => r.url.endsWith('/swap/v1/swap'));
    expect(posted).toHaveLength(1);
    // The swap request never asks for MEV protection; the quotes never carry its key.
    expect(JSON.parse(posted[0].body)).toMatchObject({ userPublicKey: OWNER, useMevProtect: false, quoteResponse: { otherAmountThreshold: '990000000' } });
    expect(quoteRequests().every((r) => !r.url.includes('onlyDirectRoutes'))).toBe(true);
    expect(screen.getByRole('dialog', { name: 'Review & sign' })).toBeTruthy();
  });

  it('the MEV switch is shown off, cannot be turned on, and says why', () => {
    open();
    const mev = screen.getByRole('button', { name: 'MEV protection: off' }) as HTMLButtonElement;
    expect([mev.textContent, mev.disabled, mev.getAttribute('aria-pressed')]).toEqual(['off', true, 'false']);
    fireEvent.click(mev);
    expect(mev.textContent).toBe('off');
    expect(screen.getByText('MEV protection is not supported in this build')).toBeTruthy();
  });
});
