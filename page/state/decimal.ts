// Exact conversions between decimal amount strings and integer atomic-unit strings.
// Amounts never pass through floating point here: every step is string or BigInt work.

const DECIMAL_RE = /^\d+(\.\d+)?$/;
const DIGITS_RE = /^\d+$/;

function checkDecimals(decimals: number): void {
  // Negative precision has no meaning for a denomination; refuse it everywhere.
  if (!Number.isInteger(decimals) || decimals < 0) {
    throw new Error('invalid decimals arg: ' + String(decimals));
  }
}

/** Decimal amount → integer string of atomic units. Throws on anything that is not a plain decimal. */
export function toAtomic(amount: string | number | bigint, decimals: number): string {
  checkDecimals(decimals);
  const original = String(amount);
  let text = original.trim();
  if (text === '') throw new Error('invalid amount: empty');
  if (text.startsWith('.')) text = '0' + text;
  if (text.endsWith('.')) text = text + '0';
  if (!DECIMAL_RE.test(text)) throw new Error('invalid amount: ' + original);
  const [whole, fraction = ''] = text.split('.');
  if (fraction.length > decimals) {
    throw new Error(
      'amount has more decimals (' + fraction.length + ') than denom permits (' + decimals + ')',
    );
  }
  return BigInt((whole || '0') + fraction.padEnd(decimals, '0')).toString();
}

/**
 * Integer string of atomic units → decimal text with exactly `decimals` fraction digits.
 * A fractional part in the input is validated and dropped (truncation toward zero).
 */
export function fromAtomic(atomic: string | number | bigint, decimals: number): string {
  checkDecimals(decimals);
  const input = String(atomic);
  const parts = input.split('.');
  if (input === '' || parts.length > 2) throw new Error('invalid atomic amount: ' + input);
  let whole = parts[0];
  let sign = '';
  if (whole.startsWith('-')) {
    sign = '-';
    whole = whole.slice(1);
  }
  if (!DIGITS_RE.test(whole)) throw new Error('invalid atomic amount: ' + input);
  if (parts.length === 2 && !DIGITS_RE.test(parts[1])) {
    throw new Error('invalid atomic amount (bad fractional): ' + input);
  }
  if (decimals === 0) return sign + whole;
  const digits = whole.length <= decimals ? whole.padStart(decimals + 1, '0') : whole;
  return sign + digits.slice(0, digits.length - decimals) + '.' + digits.slice(digits.length - decimals);
}

/** The shortest exact decimal text of an atomic amount: fromAtomic without trailing zeros ("1.5", "0"). */
export function fromAtomicShort(atomic: string | number | bigint, decimals: number): string {
  const text = fromAtomic(atomic, decimals);
  return decimals === 0 ? text : text.replace(/\.?0+$/, '');
}

/** Like toAtomic but never throws for a bad amount: anything unreadable or negative counts as 0. */
export function parseAtomicLenient(amount: unknown, decimals: number): bigint {
  checkDecimals(decimals);
  let text = String(amount ?? '').trim();
  if (text === '') return 0n;
  if (text.startsWith('.')) text = '0' + text;
  if (text.startsWith('-')) return 0n;
  if (!DECIMAL_RE.test(text)) return 0n;
  const [whole, fraction = ''] = text.split('.');
  // Extra digits are cut, never rounded upward.
  return BigInt(whole + fraction.slice(0, decimals).padEnd(decimals, '0'));
}

/** Exact sum of decimal amounts; unreadable entries count as 0. */
export function sumDecimals(amounts: readonly unknown[], decimals: number): string {
  let total = 0n;
  for (const amount of amounts) total += parseAtomicLenient(amount, decimals);
  return fromAtomic(total.toString(), decimals);
}
