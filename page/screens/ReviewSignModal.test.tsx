import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChainAdapter, DecodedTx, SimulationResult, UnsignedTx } from '../chains/types';
import { useToastStore } from '../shell/toast';
import { DEFAULT_SETTINGS, useStore } from '../state/store';
import { isPrimaryLabel, isUnusualAmount, ReviewSignModal, signBlock, type GuardInput } from './ReviewSignModal';

const DECODED: DecodedTx = {
  summary: 'XRPL Payment → rPT1Sjq2Y…',
  fields: [
    { label: 'From', value: 'rFrom', warn: 'none' },
    { label: 'To', value: 'rTo', warn: 'none' },
    { label: 'Amount', value: '1.5 XRP', warn: 'none' },
    { label: 'Fee', value: '0.000012 XRP', warn: 'none' },
  ],
  warnings: [],
};
const OK: SimulationResult = { outcome: 'ok', stateChanges: [{ label: 'rTo balance', before: '(unknown)', after: '+1.5 XRP' }], message: 'fine' };

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** An adapter whose answers the test releases one by one, per transaction. */
function controlledAdapter() {
  const parses = new Map<UnsignedTx, ReturnType<typeof deferred<DecodedTx>>>();
  const sims = new Map<UnsignedTx, ReturnType<typeof deferred<SimulationResult>>>();
  const get = <T,>(m: Map<UnsignedTx, ReturnType<typeof deferred<T>>>, tx: UnsignedTx) => {
    if (!m.has(tx)) m.set(tx, deferred<T>());
    return m.get(tx)!;
  };
  const signAndBroadcast = vi.fn(async (_tx: UnsignedTx, _o: { accountId?: string }) => 'ABCDEF0123456789ABCDEF');
  const adapter = {
    chainId: 'xrpl',
    parseTransaction: (tx: UnsignedTx) => get(parses, tx).promise,
    simulateTransaction: (tx: UnsignedTx) => get(sims, tx).promise,
    signAndBroadcast,
  } as unknown as ChainAdapter;
  return { adapter, signAndBroadcast, parse: (tx: UnsignedTx) => get(parses, tx), sim: (tx: UnsignedTx) => get(sims, tx) };
}

const makeTx = (n = 1): UnsignedTx => ({ chain: 'xrpl', payload: { n }, estimatedFee: '0.000012', feeTicker: 'XRP' });
const hold = () => screen.getByRole('button', { name: 'Hold to confirm: sign + broadcast' }) as HTMLButtonElement;
const flush = () => act(async () => undefined);

beforeEach(() => {
  vi.useFakeTimers();
  useStore.setState({ settings: { ...DEFAULT_SETTINGS }, network: { environment: 'testnet', configs: [] } });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  useToastStore.setState({ toasts: [] });
});

describe('signing guard', () => {
  const ready: GuardInput = {
    signing: false,
    answered: true,
    decoded: DECODED,
    simulation: OK,
    error: null,
    allowListEnabled: false,
    broadcast: false,
  };
  const red = { ...DECODED, fields: [...DECODED.fields, { label: 'Program', value: 'unknown', warn: 'red' as const }] };
  const amber = { ...DECODED, fields: [...DECODED.fields, { label: 'Issuer', value: 'unknown', warn: 'amber' as const }] };
  it.each<[string, Partial<GuardInput>, string | null]>([
    ['everything answered and clean', {}, null],
    ['while signing', { signing: true }, 'signing'],
    ['before the answers of this transaction arrived', { answered: false }, 'awaiting review'],
    ['decoding present, simulation missing', { simulation: null }, 'awaiting review'],
    ['a review error', { error: 'boom', decoded: null, simulation: null }, 'error'],
    ['a signing error', { error: 'rejected' }, 'error'],
    ['allow-list mode on', { allowListEnabled: true }, 'allow-list'],
    ['simulation fail', { simulation: { ...OK, outcome: 'fail' } }, 'simulation failed'],
    ['simulation warn does not block', { simulation: { ...OK, outcome: 'warn' } }, null],
    ['a red field', { decoded: red }, 'red field'],
    ['an amber field does not block', { decoded: amber }, null],
    ['already broadcast', { broadcast: true }, 'already broadcast'],
  ])('%s', (_name, change, expected) => {
    expect(signBlock({ ...ready, ...change })).toBe(expected);
  });

  it.each([
    ['To', true],
    ['AMOUNT', true],
    ['recipient', true],
    ['To validator', false],
    ['Fee', false],
  ] as const)('label %s is primary: %s', (label, primary) => {
    expect(isPrimaryLabel(label)).toBe(primary);
  });

  it.each([
    [500, 10, true],
    [499.99, 10, false],
    [0, 10, false],
    [undefined, 10, false],
    [Number.NaN, 10, false],
    [60, 1, true],
  ] as const)('amount %s with multiplier %s is unusual: %s', (amount, multiplier, unusual) => {
    expect(isUnusualAmount(amount as number | undefined, multiplier)).toBe(unusual);
  });
});

describe('ReviewSignModal', () => {
  function mount(tx: UnsignedTx, c = controlledAdapter(), extra: { amountInNative?: number } = {}) {
    const onSigned = vi.fn();
    const onClose = vi.fn();
    const view = render(
      <ReviewSignModal open onClose={onClose} tx={tx} adapter={c.adapter} signerAccountId="acct-1" onSigned={onSigned} {...extra} />,
    );
    const rerender = (next: UnsignedTx) =>
      view.rerender(
        <ReviewSignModal open onClose={onClose} tx={next} adapter={c.adapter} signerAccountId="acct-1" onSigned={onSigned} {...extra} />,
      );
    return { ...c, onSigned, onClose, rerender };
  }

  async function holdFor(ms: number) {
    fireEvent.mouseDown(hold());
    await act(async () => vi.advanceTimersByTime(ms));
    fireEvent.mouseUp(hold());
    await flush();
  }

  it('the hold stays disabled until both answers of the current transaction arrived', async () => {
    const tx1 = makeTx(1);
    const m = mount(tx1);
    expect(screen.getByLabelText('Loading review')).toBeTruthy();
    expect(hold().disabled).toBe(true);
    m.parse(tx1).resolve(DECODED);
    await flush();
    expect(hold().disabled).toBe(true);
    // A new transaction arrives before the first one's simulation answers.
    const tx2 = makeTx(2);
    m.rerender(tx2);
    m.sim(tx1).resolve(OK);
    await flush();
    expect(hold().disabled).toBe(true);
    m.parse(tx2).resolve(DECODED);
    m.sim(tx2).resolve(OK);
    await flush();
    expect(hold().disabled).toBe(false);
    expect(screen.getByText('rTo')).toBeTruthy();
    expect(screen.getByText('Network fee').nextElementSibling?.textContent).toBe('0.000012 XRP');
  });

  it('a hold released early signs nothing; a full hold signs once, then stays disabled until a new transaction', async () => {
    const tx1 = makeTx(1);
    const m = mount(tx1);
    m.parse(tx1).resolve(DECODED);
    m.sim(tx1).resolve(OK);
    await flush();
    await holdFor(4900);
    expect(m.signAndBroadcast).not.toHaveBeenCalled();
    await holdFor(5100);
    expect(m.signAndBroadcast).toHaveBeenCalledTimes(1);
    expect(m.signAndBroadcast).toHaveBeenCalledWith(tx1, { accountId: 'acct-1' });
    expect(m.onSigned).toHaveBeenCalledWith('ABCDEF0123456789ABCDEF', tx1);
    expect(useToastStore.getState().toasts.map((t) => t.message)).toContain('Broadcast — ABCDEF012345…');
    expect(hold().disabled).toBe(true);
    await holdFor(6000);
    expect(m.signAndBroadcast).toHaveBeenCalledTimes(1);
    const tx2 = makeTx(2);
    m.rerender(tx2);
    m.parse(tx2).resolve(DECODED);
    m.sim(tx2).resolve(OK);
    await flush();
    expect(hold().disabled).toBe(false);
    expect(hold().textContent).toBe('Hold to sign + broadcast');
  });

  it('a guard that turns on during the hold stops it: nothing is signed', async () => {
    const tx = makeTx();
    const m = mount(tx);
    m.parse(tx).resolve(DECODED);
    m.sim(tx).resolve(OK);
    await flush();
    fireEvent.mouseDown(hold());
    await act(async () => vi.advanceTimersByTime(3000));
    act(() => useStore.setState({ settings: { ...DEFAULT_SETTINGS, allowListEnabled: true } }));
    await act(async () => vi.advanceTimersByTime(3000));
    expect(m.signAndBroadcast).not.toHaveBeenCalled();
    expect(screen.getByText(/Allow-list mode is on but no recipients are whitelisted yet/)).toBeTruthy();
  });

  it('a failed broadcast shows its text, toasts, and keeps the hold disabled', async () => {
    const tx = makeTx();
    const m = mount(tx);
    m.signAndBroadcast.mockRejectedValueOnce(new Error('xrpl submit rejected: tecUNFUNDED_PAYMENT'));
    m.parse(tx).resolve(DECODED);
    m.sim(tx).resolve(OK);
    await flush();
    await holdFor(5100);
    expect(document.querySelector('.error-box')?.textContent).toBe('xrpl submit rejected: tecUNFUNDED_PAYMENT');
    expect(useToastStore.getState().toasts.map((t) => [t.message, t.kind])).toContainEqual(['signing failed', 'error']);
    expect(m.onSigned).not.toHaveBeenCalled();
    expect(hold().disabled).toBe(true);
  });

  it('a failing decode shows its message and blocks; a failed simulation turns the hold red and disabled', async () => {
    const tx = makeTx();
    const m = mount(tx);
    m.parse(tx).reject(new Error('cannot decode'));
    await flush();
    expect(document.querySelector('.error-box')?.textContent).toBe('cannot decode');
    expect(hold().disabled).toBe(true);
    cleanup();
    const tx2 = makeTx(2);
    const m2 = mount(tx2);
    m2.parse(tx2).resolve(DECODED);
    m2.sim(tx2).resolve({ outcome: 'fail', stateChanges: [], message: 'insufficient funds' });
    await flush();
    expect(hold().disabled).toBe(true);
    expect(hold().className).toContain('btn-danger');
    expect(screen.getByText('insufficient funds')).toBeTruthy();
  });

  it('shows the unusual-amount warning from the threshold on, and the mainnet badge on mainnet', async () => {
    useStore.setState({ network: { environment: 'mainnet', configs: [] } });
    const tx = makeTx();
    const m = mount(tx, controlledAdapter(), { amountInNative: 500 });
    m.parse(tx).resolve(DECODED);
    m.sim(tx).resolve(OK);
    await flush();
    expect(screen.getByText(/Amount is unusually large \(≥ 10× a typical send\)/)).toBeTruthy();
    expect(screen.getByText('⚠ MAINNET')).toBeTruthy();
    expect(screen.getByText('XRPL transaction')).toBeTruthy();
    // The warning does not block.
    expect(hold().disabled).toBe(false);
  });
});

describe('a signature in flight belongs to its transaction', () => {
  function mountWith(tx: UnsignedTx) {
    const c = controlledAdapter();
    const answer = deferred<string>();
    c.signAndBroadcast.mockImplementation(() => answer.promise);
    const onSigned = vi.fn();
    const onClose = vi.fn();
    const ui = (t: UnsignedTx) => (
      <ReviewSignModal open onClose={onClose} tx={t} adapter={c.adapter} signerAccountId="acct-1" onSigned={onSigned} />
    );
    const view = render(ui(tx));
    return { ...c, answer, onSigned, onClose, show: (t: UnsignedTx) => view.rerender(ui(t)) };
  }
  async function ready(m: ReturnType<typeof mountWith>, tx: UnsignedTx) {
    m.parse(tx).resolve(DECODED);
    m.sim(tx).resolve(OK);
    await flush();
  }
  const signHold = () => screen.getByRole('button', { name: /^Hold to confirm: sign/ }) as HTMLButtonElement;
  async function holdToSign() {
    fireEvent.mouseDown(signHold());
    await act(async () => vi.advanceTimersByTime(5100));
    fireEvent.mouseUp(signHold());
  }
  const toasts = () => useToastStore.getState().toasts.map((t) => t.message);

  type Attempt = [name: string, run: () => void];
  const attempts: Attempt[] = [
    ['the backdrop', () => fireEvent.click(document.querySelector('.modal-backdrop')!)],
    ['Cancel', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
    ['Escape', () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' })],
    ['the close mark', () => screen.queryByRole('button', { name: 'Close' })?.click()],
  ];
  it.each(attempts)('%s does not close the dialog while the signature is out; it says what it waits for', async (_name, attempt) => {
    const tx = makeTx(1);
    const m = mountWith(tx);
    await ready(m, tx);
    await holdToSign();
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    attempt();
    expect(m.onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('status').textContent).toBe(
      'Signing and broadcasting — waiting for the XRPL node to answer. This dialog closes when it does.',
    );
    expect(signHold().textContent).toBe('signing…');
    await act(async () => m.answer.resolve('HASH-A-0123456789'));
    expect(m.onSigned).toHaveBeenCalledWith('HASH-A-0123456789', tx);
    // The answer came: the dialog can be closed again, and its hold has emptied.
    expect(screen.queryByRole('status')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(m.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a broadcast', (m: ReturnType<typeof mountWith>) => m.answer.resolve('HASH-A-0123456789')],
    ['a refusal', (m: ReturnType<typeof mountWith>) => m.answer.reject(new Error('tecUNFUNDED_PAYMENT'))],
  ])('%s for tx A after tx B opened never signs, marks, fails or answers for B', async (_name, settle) => {
    const a = makeTx(1);
    const b = makeTx(2);
    const m = mountWith(a);
    await ready(m, a);
    await holdToSign();
    m.show(b);
    await ready(m, b);
    // B was never held: it is not "signing…", and its own hold is open once A's answer is in.
    expect(signHold().textContent).toBe('Hold to sign + broadcast');
    await act(async () => settle(m));
    expect(m.onSigned.mock.calls.every(([, tx]) => tx === a)).toBe(true);
    expect(document.querySelector('.error-box')).toBeNull();
    expect(hold().disabled).toBe(false);
    expect(document.querySelector('[data-review-blocked]')?.getAttribute('data-review-blocked')).toBe('');
    expect(toasts().some((t) => t.includes('HASH-B'))).toBe(false);
    // B signs on its own hold, and its answer is B's.
    m.answer = deferred<string>();
    m.signAndBroadcast.mockImplementation(() => Promise.resolve('HASH-B-0123456789'));
    await holdToSign();
    await flush();
    expect(m.signAndBroadcast).toHaveBeenLastCalledWith(b, { accountId: 'acct-1' });
    expect(m.onSigned).toHaveBeenLastCalledWith('HASH-B-0123456789', b);
  });

  it('a review that failed on an unanswered node shows plain words and can be tried again', async () => {
    const tx = makeTx(1);
    const m = mountWith(tx);
    m.parse(tx).resolve(DECODED);
    m.sim(tx).resolve({ outcome: 'fail', stateChanges: [], message: 'xrpl rpc timeout (simulate, 8000ms)' });
    await flush();
    expect(screen.getByText(/XRPL node did not answer in 8 s — check Settings → Network/)).toBeTruthy();
    expect(hold().disabled).toBe(true);
    // The second review asks again and waits for its own answers.
    const parses: unknown[] = [];
    (m.adapter as any).parseTransaction = (t: UnsignedTx) => (parses.push(t), Promise.resolve(DECODED));
    (m.adapter as any).simulateTransaction = () => Promise.resolve(OK);
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await flush();
    expect(parses).toEqual([tx]);
    expect(hold().disabled).toBe(false);
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
  });
});
