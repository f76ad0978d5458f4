// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { setChainState } from '../../tests/fixtures/chains/kit';
import { getAdapter } from './registry';
import { assertNotDuress, isDuress } from './duress';
import { xrplAdapter } from './xrpl/adapter';
import { txAdapter } from './tx/adapter';
import { solanaAdapter } from './solana/adapter';

describe('registry', () => {
  it('unknown chains give no adapter', () => {
    for (const chain of ['', 'eth', 'XRPL', 'toString', '__proto__']) expect(getAdapter(chain)).toBeUndefined();
  });

  it.each([
    ['xrpl', xrplAdapter],
    ['tx', txAdapter],
    ['solana', solanaAdapter],
  ] as const)('%s: same members and capabilities as the adapter it loads', (chain, real) => {
    const lazy = getAdapter(chain)!;
    expect(lazy.chainId).toBe(chain);
    expect(lazy.capabilities).toEqual(real.capabilities);
    expect(Object.keys(lazy).sort()).toEqual(Object.keys(real).sort());
  });

  it('optional members an adapter lacks are absent, and calls reach the loaded adapter', async () => {
    expect('buildRedelegate' in getAdapter('solana')!).toBe(false);
    expect('getAmmPools' in getAdapter('tx')!).toBe(false);
    expect(typeof getAdapter('tx')!.buildRedelegate).toBe('function');
    const decoded = await getAdapter('xrpl')!.parseTransaction({
      chain: 'xrpl',
      estimatedFee: '0',
      feeTicker: 'XRP',
      payload: { TransactionType: 'Payment', Account: 'rA', Destination: 'rB', Amount: '1' },
    });
    expect(decoded.summary).toBe('XRPL Payment → rB…');
  });
});

describe('duress guard', () => {
  it('follows the session flag', async () => {
    setChainState({ duress: false });
    expect(isDuress()).toBe(false);
    await expect(assertNotDuress()).resolves.toBeUndefined();
    setChainState({ duress: true });
    expect(isDuress()).toBe(true);
    await expect(assertNotDuress()).rejects.toThrow('temporarily unavailable — please try again');
  });
});
