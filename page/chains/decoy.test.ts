import { describe, expect, it, vi } from 'vitest';
import {
  decoyBalance,
  decoySignAndBroadcast,
  decoyStakingPositions,
  decoyTxHash,
  decoyValidators,
  hashSeed,
  seededRandom,
} from './decoy';

describe('seeded decoy generator', () => {
  it.each([
    ['', 5381],
    ['a', 177670],
    // long input: the product must wrap at 2^32 every step, not lose precision in a double
    ['x'.repeat(200), (() => {
      let h = 5381n;
      for (let i = 0; i < 200; i++) h = (h * 33n + 120n) % 2n ** 32n;
      return Number(h);
    })()],
  ])('hashSeed(%j)', (text, expected) => {
    expect(hashSeed(text)).toBe(expected);
  });

  it('mulberry32 seeded with 1 matches the published first draw', () => {
    expect(seededRandom(1).next()).toBe(0.6270739405881613);
    // a number seed is reduced modulo 2^32
    expect(seededRandom(2 ** 32 + 1).next()).toBe(0.6270739405881613);
  });

  it('draws stay inside their ranges and the uuid is grouped 8-4-4-4-12', () => {
    const rng = seededRandom('range');
    for (let i = 0; i < 2000; i++) {
      const v = rng.next();
      expect(v).toBeGreaterThanOrEqual(0);
      expect(v).toBeLessThan(1);
      const n = rng.nextInt(3, 7);
      expect(n >= 3 && n < 7).toBe(true);
    }
    expect(rng.uuid()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    expect(rng.bytes(5).every((b) => Number.isInteger(b) && b >= 0 && b < 256)).toBe(true);
  });
});

describe('decoy figures', () => {
  it('xrpl rTEST balance', () => {
    expect(decoyBalance('xrpl', 'rTEST')).toEqual({
      total: '354.052992',
      available: '353.052992',
      reserved: '1.000000',
      ticker: 'XRP',
      usdPrice: null,
      xrplReserves: { baseXrp: 1, incXrp: 0.2, ownedObjects: 0 },
    });
  });

  it('is stable for one address and differs for another', () => {
    expect(decoyBalance('tx', 'core1abc')).toEqual(decoyBalance('tx', 'core1abc'));
    expect(decoyBalance('tx', 'core1abc').total).not.toBe(decoyBalance('tx', 'core1abd').total);
  });

  it('reserves stay within the chain rules over many addresses', () => {
    for (let i = 0; i < 300; i++) {
      const x = decoyBalance('xrpl', `r${i}`);
      expect(Number(x.reserved)).toBeGreaterThanOrEqual(1);
      expect(Number(x.reserved)).toBeLessThanOrEqual(1.6);
      expect(Number(x.available)).toBeGreaterThanOrEqual(3.4);
      const s = decoyBalance('solana', `S${i}`);
      expect(s.reserved).toBe('0.001000');
      expect(s.ticker).toBe('SOL');
      expect(s.xrplReserves).toBeUndefined();
      expect(decoyBalance('tx', `c${i}`).reserved).toBe('0.000000');
    }
  });

  it('decoy transaction hash', () => {
    expect(decoyTxHash('xrpl', 'acct-1', 1700000000000)).toBe(
      '6AD65610C113D70F38CAA461344298EFF7E9CA49D4FA07FB61F5EAB87400B615',
    );
  });

  it('validators per chain', () => {
    expect(decoyValidators('xrpl')).toEqual([]);
    const tx = decoyValidators('tx');
    expect(tx).toHaveLength(8);
    expect(tx[2].address).toBe('coreumvaloper1decoyonyxdecoyvalidatoraddrxxxx');
    expect(tx[2].identity).toBe('decoy-onyx-id');
    expect(decoyValidators('solana')[0].address).toBe('DecoySentinelVote0DecoyVoteAccountPlaceholder');
    for (const v of [...tx, ...decoyValidators('solana')]) {
      expect(v.commission).toBeGreaterThanOrEqual(0.05);
      expect(v.commission).toBeLessThan(0.1);
      expect(v.jailed).toBe(false);
    }
    // TX readers know no uptime; Solana decoys claim at least 0.97.
    expect(tx.every((v) => v.uptime === null)).toBe(true);
    expect(decoyValidators('solana').every((v) => v.uptime !== null && v.uptime >= 0.97)).toBe(true);
  });

  it('staking positions draw from the chain validators with chain reward streams', () => {
    expect(decoyStakingPositions('xrpl', 'r1')).toEqual([]);
    const counts = new Set<number>();
    for (let i = 0; i < 100; i++) {
      const positions = decoyStakingPositions('tx', `core1${i}`);
      counts.add(positions.length);
      for (const p of positions) {
        expect(p.pendingRewards.map((r) => r.stream)).toEqual(['base', 'pse']);
        expect(p.delegated).toMatch(/^\d+\.\d{6}$/);
        expect(decoyValidators('tx').map((v) => v.address)).toContain(p.validator.address);
      }
      for (const p of decoyStakingPositions('solana', `S${i}`))
        expect(p.pendingRewards.map((r) => r.stream)).toEqual(['base', 'mev']);
    }
    expect([...counts].sort()).toEqual([0, 1, 2]);
  });

  it('duress submission waits 600 to 999 ms and answers per-millisecond hashes', async () => {
    vi.useFakeTimers();
    try {
      vi.setSystemTime(1700000000000);
      const random = vi.spyOn(Math, 'random');
      random.mockReturnValueOnce(0);
      let done: string | undefined;
      const first = decoySignAndBroadcast('xrpl', 'acct-1').then((h) => (done = h));
      await vi.advanceTimersByTimeAsync(599);
      expect(done).toBeUndefined();
      await vi.advanceTimersByTimeAsync(1);
      await first;
      expect(done).toBe(decoyTxHash('xrpl', 'acct-1', 1700000000600));
      random.mockReturnValueOnce(0.9999);
      done = undefined;
      const second = decoySignAndBroadcast('xrpl', undefined).then((h) => (done = h));
      await vi.advanceTimersByTimeAsync(998);
      expect(done).toBeUndefined();
      await vi.advanceTimersByTimeAsync(1);
      await second;
      expect(done).toBe(decoyTxHash('xrpl', 'unknown', 1700000000600 + 999));
      random.mockRestore();
    } finally {
      vi.useRealTimers();
    }
  });
});
