import { describe, expect, it } from 'vitest';
import { formatAmount, formatDuration, formatFiat, formatPercent, shortenAddress } from './format';

describe('display functions', () => {
  it.each([
    [59_999, '59s'],
    [60_000, '1m 0s'],
    [3_600_000, '1h 0m'],
    [90_061_000, '1d 1h'],
    [-1, '0s'],
    [0, '0s'],
    [86_399_999, '23h 59m'],
    [Number.NaN, '0s'],
  ])('formatDuration(%s) = %s', (ms, out) => expect(formatDuration(ms)).toBe(out));

  it.each([
    [0, '0.00%'],
    [0.0123, '+1.23%'],
    [-0.5, '-50.00%'],
    [null, '—'],
    [Number.POSITIVE_INFINITY, '—'],
  ])('formatPercent(%s) = %s', (v, out) => expect(formatPercent(v)).toBe(out));

  it.each([
    ['abcdefghijk', 'abcdefghijk'],
    ['abcdefghijkl', 'abcdef…ijkl'],
    ['', ''],
  ])('shortenAddress(%j) = %j', (v, out) => expect(shortenAddress(v)).toBe(out));

  it.each<[unknown, number | undefined, string]>([
    ['abc', undefined, 'abc'],
    [1234.5678912, undefined, '1,234.567891'],
    ['1000', undefined, '1,000'],
    [1.23456, 2, '1.23'],
    [undefined, undefined, 'undefined'],
  ])('formatAmount(%j, %s) = %s', (v, max, out) => expect(formatAmount(v, max)).toBe(out));

  it.each<[number | null, string | undefined, string]>([
    [0.5, undefined, '$0.50'],
    [0.123456, undefined, '$0.1235'],
    [1234.567, undefined, '$1,234.57'],
    [12, 'EUR', '€12.00'],
    [1500, 'JPY', '¥1,500'],
    [null, undefined, '—'],
    [Number.NaN, undefined, '—'],
  ])('formatFiat(%s, %s) = %s', (v, cur, out) => expect(formatFiat(v, cur)).toBe(out));
});
