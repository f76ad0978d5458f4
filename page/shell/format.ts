// Display functions for values shown on screen.

export function formatFiat(value: number | null | undefined, currency = 'USD'): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '—';
  const maximumFractionDigits = value < 1 ? 4 : 2;
  try {
    const usual = new Intl.NumberFormat('en-US', { style: 'currency', currency }).resolvedOptions()
      .minimumFractionDigits ?? 2;
    return new Intl.NumberFormat('en-US', {
      style: 'currency',
      currency,
      minimumFractionDigits: Math.min(usual, maximumFractionDigits),
      maximumFractionDigits,
    }).format(value);
  } catch {
    return value.toFixed(maximumFractionDigits) + ' ' + currency;
  }
}

const PLAIN_DECIMAL = /^([+-]?)(\d*)(?:\.(\d*))?$/;

/**
 * Plain decimal text formatted as `toLocaleString('en-US')` formats its number (grouped, rounded half
 * away from zero), but digit for digit: a number would round balances past 2^53 or with many
 * decimals. Null when the text is not a plain decimal.
 */
function formatDecimalText(text: string, maxDigits: number): string | null {
  const m = PLAIN_DECIMAL.exec(text.trim());
  if (!m || (m[2] === '' && (m[3] ?? '') === '')) return null;
  const [, sign, whole, fraction = ''] = m;
  const digits = Math.max(0, Math.min(20, Math.trunc(maxDigits)));
  let scaled = BigInt((whole || '0') + fraction.slice(0, digits).padEnd(digits, '0'));
  if ((fraction[digits] ?? '0') >= '5') scaled += 1n;
  const text10 = scaled.toString().padStart(digits + 1, '0');
  const intPart = text10.slice(0, text10.length - digits);
  const fracPart = text10.slice(text10.length - digits).replace(/0+$/, '');
  const grouped = intPart.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return (sign === '-' ? '-' : '') + grouped + (fracPart ? '.' + fracPart : '');
}

export function formatAmount(value: unknown, maximumFractionDigits = 6): string {
  if (typeof value === 'string') {
    const exact = formatDecimalText(value, maximumFractionDigits);
    if (exact !== null) return exact;
  }
  const n = typeof value === 'string' ? Number(value) : value;
  if (typeof n === 'number' && Number.isFinite(n)) {
    return n.toLocaleString('en-US', { minimumFractionDigits: 0, maximumFractionDigits });
  }
  return String(value);
}

export function formatPercent(fraction: number | null | undefined): string {
  if (fraction === null || fraction === undefined || !Number.isFinite(fraction)) return '—';
  const pct = fraction * 100;
  return (pct > 0 ? '+' : '') + pct.toFixed(2) + '%';
}

export function shortenAddress(text: string, head = 6, tail = 4): string {
  if (!text || text.length <= head + tail + 1) return text;
  return text.slice(0, head) + '…' + (tail > 0 ? text.slice(-tail) : '');
}

export function formatDuration(ms: number): string {
  if (!(ms >= 0)) return '0s';
  const total = Math.floor(ms / 1000);
  const d = Math.floor(total / 86400);
  const h = Math.floor((total % 86400) / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (d > 0) return `${d}d ${h}h`;
  if (h > 0) return `${h}h ${m}m`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}
