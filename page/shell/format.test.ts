import { describe, expect, it } from 'vitest';
import {
  coinUnit,
  describeFailure,
  failureLine,
  formatAmount,
  formatDuration,
  formatFiat,
  formatPercent,
  nodeOf,
  shortenAddress,
  TimeLimitError,
} from './format';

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
    // Decimal text is formatted digit for digit, where a number would round it.
    ['12345678901234567.891', undefined, '12,345,678,901,234,567.891'],
    ['73279811849.772774554', undefined, '73,279,811,849.772775'],
    ['0.0000005', undefined, '0.000001'],
    ['-0.0000004', undefined, '-0'],
    ['999999.9999995', undefined, '1,000,000'],
    ['.5', 0, '1'],
    ['1e3', undefined, '1,000'],
  ])('formatAmount(%j, %s) = %s', (v, max, out) => expect(formatAmount(v, max)).toBe(out));

  it('formats decimal text as the en-US number format does wherever a number holds it exactly', () => {
    // Deterministic spread of texts of at most 15 significant digits, which a double keeps exactly.
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const differ: [string, number, string, string][] = [];
    for (let i = 0; i < 3000; i++) {
      const whole = String(Math.floor(next() * 10 ** Math.floor(next() * 9)));
      const fraction = String(Math.floor(next() * 1e6)).padStart(6, '0').slice(0, Math.floor(next() * 7));
      const text = (next() < 0.2 ? '-' : '') + whole + (fraction ? '.' + fraction : '');
      for (const max of [0, 2, 6]) {
        const want = Number(text).toLocaleString('en-US', { minimumFractionDigits: 0, maximumFractionDigits: max });
        if (formatAmount(text, max) !== want) differ.push([text, max, formatAmount(text, max), want]);
      }
    }
    expect(differ).toEqual([]);
  });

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

describe('failures in the wallet\'s words', () => {
  const ADVICE_NODE = 'Retry, or choose another server in Settings → Network.';
  // error, offline → reason, advice, raw text shown after it
  it.each<[string, unknown, boolean, string, string, string]>([
    ['tx', new TimeLimitError(8000), false, 'TX node did not answer', ADVICE_NODE, 'TimeLimitError: no answer within 8 s'],
    ['xrpl', new Error('xrpl rpc timeout (connect, 8000ms)'), false, 'XRPL server did not answer', ADVICE_NODE, 'xrpl rpc timeout (connect, 8000ms)'],
    ['solana', new DOMException('signal is aborted without reason', 'AbortError'), false, 'Solana node did not answer', ADVICE_NODE, 'AbortError: signal is aborted without reason'],
    ['solana', new TypeError('Failed to fetch'), false, 'Solana node could not be reached', ADVICE_NODE, 'TypeError: Failed to fetch'],
    ['tx', new TypeError('Load failed'), false, 'TX node could not be reached', ADVICE_NODE, 'TypeError: Load failed'],
    ['xrpl', Object.assign(new Error('Websocket was closed'), { name: 'DisconnectedError' }), false, 'XRPL server could not be reached', ADVICE_NODE, 'DisconnectedError: Websocket was closed'],
    // a class renamed by minification is not shown
    ['xrpl', Object.assign(new Error('Connection failed with code 1011.'), { name: 't' }), false, 'XRPL server could not be reached', ADVICE_NODE, 'Connection failed with code 1011.'],
    [
      'xrpl',
      Object.assign(new Error('The operation is insecure.'), { name: 'SecurityError' }),
      false,
      "XRPL server address is outside the wallet's allowed network list",
      'Restore the default address in Settings → Network.',
      'SecurityError: The operation is insecure.',
    ],
    ['tx', new Error('HTTP 503'), false, 'TX node answered with an error', 'Retry in a moment, or choose another server in Settings → Network.', 'HTTP 503'],
    ['solana', 'plain text', false, 'Solana node answered with an error', 'Retry in a moment, or choose another server in Settings → Network.', 'plain text'],
    ['tx', new TimeLimitError(8000), true, 'offline', 'Check the internet connection, then retry.', 'TimeLimitError: no answer within 8 s'],
    ['xrpl', new TypeError('Failed to fetch'), true, 'offline', 'Check the internet connection, then retry.', 'TypeError: Failed to fetch'],
    [
      'solana',
      new Error('failed to get balance: 401 Unauthorized {"url":"https://mainnet.helius-rpc.com/?api-key=0d4e8f26-7a3c"}'),
      false,
      'Solana node answered with an error',
      'Retry in a moment, or choose another server in Settings → Network.',
      'failed to get balance: 401 Unauthorized {"url":"https://mainnet.helius-rpc.com/?api-key=…"}',
    ],
  ])('%s: %s (offline %s)', (chain, error, offline, reason, advice, raw) => {
    const f = describeFailure(nodeOf(chain), error, offline);
    expect([f.reason, f.advice, f.raw]).toEqual([reason, advice, raw]);
    expect(f.networkSettings).toBe(advice.includes('Settings → Network'));
  });

  it('a service that is not a chain node says nothing of the network settings', () => {
    const f = describeFailure({ name: 'price service' }, new TypeError('Failed to fetch'), false);
    expect(failureLine('prices', f)).toBe('Could not load prices — price service could not be reached. Retry in a moment.');
    expect(f.networkSettings).toBe(false);
  });

  it.each([
    ['xrpl', 'XRP'],
    ['tx', 'TX'],
    ['solana', 'SOL'],
  ])('%s amounts are in %s', (chain, unit) => expect(coinUnit(chain)).toBe(unit));
});
