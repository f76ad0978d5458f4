import { describe, expect, it } from 'vitest';
import { fromAtomic, fromAtomicShort, parseAtomicLenient, sumDecimals, toAtomic } from './decimal';

type Ok = [input: string | number, decimals: number, out: string];
type Bad = [input: string | number, decimals: number, message: string];

describe('toAtomic', () => {
  const ok: Ok[] = [
    ['1.5', 2, '150'],
    [1.5, 2, '150'],
    ['.5', 2, '50'],
    ['5.', 2, '500'],
    ['.', 2, '0'],
    ['007', 0, '7'],
    ['0.000', 3, '0'],
    ['  42.1 ', 3, '42100'],
    // values whose float product is off by one atomic unit
    ['8.50228288', 8, '850228288'],
    ['0.1289', 9, '128900000'],
    ['0.129', 9, '129000000'],
    ['0.1291', 9, '129100000'],
    ['1.005', 3, '1005'],
    ['18446744073709551615', 0, '18446744073709551615'],
    ['18446744073.709551615', 9, '18446744073709551615'],
    ['123456789012345678901234567890.123456789', 9, '123456789012345678901234567890123456789'],
  ];
  it.each(ok)('%j with %i decimals gives %s', (input, decimals, out) => {
    expect(toAtomic(input, decimals)).toBe(out);
  });

  const bad: Bad[] = [
    ['0.001', 2, 'amount has more decimals (3) than denom permits (2)'],
    ['-1', 2, 'invalid amount: -1'],
    ['1e3', 2, 'invalid amount: 1e3'],
    [0.0000001, 9, 'invalid amount: 1e-7'],
    ['1abc', 2, 'invalid amount: 1abc'],
    ['1,000', 2, 'invalid amount: 1,000'],
    ['+1', 2, 'invalid amount: +1'],
    [' 1 2 ', 2, 'invalid amount:  1 2 '],
    ['   ', 2, 'invalid amount: empty'],
    ['', 2, 'invalid amount: empty'],
    ['1', 2.5, 'invalid decimals arg: 2.5'],
    ['1', -1, 'invalid decimals arg: -1'],
    ['1', Number.NaN, 'invalid decimals arg: NaN'],
  ];
  it.each(bad)('%j with %s decimals throws %s', (input, decimals, message) => {
    expect(() => toAtomic(input, decimals)).toThrowError(new Error(message));
  });
});

describe('fromAtomic', () => {
  const ok: Ok[] = [
    ['5', 3, '0.005'],
    ['-5', 3, '-0.005'],
    ['0', 3, '0.000'],
    ['150', 3, '0.150'],
    ['0005', 3, '0.005'],
    ['12005', 3, '12.005'],
    ['0005', 2, '00.05'],
    ['123.999', 0, '123'],
    ['-123.999', 2, '-1.23'],
    ['7', 0, '7'],
    ['850228288', 8, '8.50228288'],
    ['18446744073709551615', 9, '18446744073.709551615'],
    [150, 2, '1.50'],
  ];
  it.each(ok)('%j with %i decimals gives %s', (input, decimals, out) => {
    expect(fromAtomic(input, decimals)).toBe(out);
  });

  const bad: Bad[] = [
    ['12.', 3, 'invalid atomic amount (bad fractional): 12.'],
    ['1.x', 3, 'invalid atomic amount (bad fractional): 1.x'],
    ['1.2.3', 3, 'invalid atomic amount: 1.2.3'],
    ['12a', 3, 'invalid atomic amount: 12a'],
    ['', 3, 'invalid atomic amount: '],
    ['-', 3, 'invalid atomic amount: -'],
    ['--5', 3, 'invalid atomic amount: --5'],
    ['.5', 3, 'invalid atomic amount: .5'],
    ['5', -3, 'invalid decimals arg: -3'],
    ['5', 1.5, 'invalid decimals arg: 1.5'],
  ];
  it.each(bad)('%j with %s decimals throws %s', (input, decimals, message) => {
    expect(() => fromAtomic(input, decimals)).toThrowError(new Error(message));
  });

  it('round-trips with toAtomic for random amounts', () => {
    for (let n = 0; n < 500; n++) {
      const decimals = Math.floor(Math.random() * 19);
      const whole = String(Math.floor(Math.random() * 1e9));
      let fraction = '';
      for (let i = 0; i < decimals; i++) fraction += String(Math.floor(Math.random() * 10));
      const amount = decimals ? `${whole}.${fraction}` : whole;
      expect(fromAtomic(toAtomic(amount, decimals), decimals)).toBe(amount);
    }
  });
});

describe('fromAtomicShort', () => {
  // Trailing zeros go, and only those of the fraction: whole numbers keep theirs.
  it.each([
    ['100000', 3, '100'],
    ['1500', 3, '1.5'],
    ['0', 9, '0'],
    [10n, 0, '10'],
    ['400000000', 9, '0.4'],
    ['123456789012345678901234567890', 18, '123456789012.34567890123456789'],
  ] as const)('%s with %i decimals gives %s', (input, decimals, out) => {
    expect(fromAtomicShort(input, decimals)).toBe(out);
  });
});

describe('parseAtomicLenient', () => {
  const cases: [unknown, number, bigint][] = [
    ['1.239', 2, 123n],
    ['1.5', 2, 150n],
    ['.5', 2, 50n],
    ['  2 ', 2, 200n],
    ['-1', 2, 0n],
    ['abc', 2, 0n],
    ['5.', 2, 0n],
    ['1e3', 2, 0n],
    ['', 2, 0n],
    [null, 2, 0n],
    [undefined, 2, 0n],
    [1.5, 2, 150n],
    ['0.1291', 9, 129100000n],
    ['18446744073709551615', 0, 18446744073709551615n],
  ];
  it.each(cases)('%j with %i decimals gives %s', (input, decimals, out) => {
    expect(parseAtomicLenient(input, decimals)).toBe(out);
  });

  it.each([2.5, -2])('refuses %s decimals', (decimals) => {
    expect(() => parseAtomicLenient('1', decimals)).toThrowError(new Error('invalid decimals arg: ' + decimals));
  });
});

describe('sumDecimals', () => {
  const cases: [unknown[], number, string][] = [
    [['1.5', 'bad', '0.25'], 2, '1.75'],
    [[], 2, '0.00'],
    [['0.1', '0.2'], 1, '0.3'],
    [['0.1289', '0.129', '0.1291'], 9, '0.387000000'],
    [['18446744073709551615', '1'], 0, '18446744073709551616'],
    [['-5', '5'], 0, '5'],
  ];
  it.each(cases)('%j with %i decimals gives %s', (amounts, decimals, out) => {
    expect(sumDecimals(amounts, decimals)).toBe(out);
  });
});
