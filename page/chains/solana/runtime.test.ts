// @vitest-environment node
// The Solana adapter against the real runtime: what it builds, simulates and signs (through a
// stand-in for the core's signing command) is executed by the System program.
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { Keypair } from '@solana/web3.js';
import { account, fakeCore, setChainState } from '../../../tests/fixtures/chains/kit';
import { solanaRuntime, type SolanaRuntime } from '../../../tests/fixtures/chains/litesvm';

vi.mock('../../state/ipc', async (orig) => ({ ...(await orig<object>()), ipc: vi.fn() }));
import { ipc } from '../../state/ipc';
import { solanaAdapter } from './adapter';

const owner = Keypair.fromSeed(new Uint8Array(32).fill(21));
const OWNER = owner.publicKey.toBase58();
const DEST = Keypair.fromSeed(new Uint8Array(32).fill(22)).publicKey.toBase58();
let rt: SolanaRuntime;

beforeAll(async () => {
  rt = await solanaRuntime();
  rt.fund(OWNER, 2_000_000_000n);
  vi.mocked(ipc).mockImplementation(
    fakeCore({ w1: { curve: 'ed25519', privateKeyHex: Buffer.from(owner.secretKey.slice(0, 32)).toString('hex') } }) as any,
  );
  setChainState({
    accounts: [account({ id: 'a1', chain: 'solana', address: OWNER, publicKey: owner.publicKey.toBuffer().toString('hex') })],
    configs: [{ chain: 'solana', environment: 'testnet', rpcUrl: rt.url, explorerUrl: '' }],
  });
});
afterAll(() => rt.close());

it('a transfer moves exactly the typed amount; the sender pays it plus the fee; an overspend fails simulation', async () => {
  const from = account({ id: 'a1', chain: 'solana', address: OWNER, publicKey: '' });
  const tx = await solanaAdapter.buildTransfer({ from, to: DEST, amount: '0.123456789' });
  expect(await solanaAdapter.simulateTransaction(tx)).toMatchObject({ outcome: 'ok' });
  const signature = await solanaAdapter.signAndBroadcast(tx, { accountId: 'a1' });
  expect(rt.sent).toEqual([signature]);
  expect(rt.balance(DEST)).toBe(123_456_789n);
  expect(rt.balance(OWNER)).toBe(2_000_000_000n - 123_456_789n - 5000n);

  const tooMuch = await solanaAdapter.buildTransfer({ from, to: DEST, amount: '5' });
  expect((await solanaAdapter.simulateTransaction(tooMuch)).outcome).toBe('fail');
  await expect(solanaAdapter.signAndBroadcast(tooMuch, { accountId: 'a1' })).rejects.toThrow();
  expect(rt.balance(DEST)).toBe(123_456_789n);
});
