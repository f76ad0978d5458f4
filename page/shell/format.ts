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

export function formatAmount(value: unknown, maximumFractionDigits = 6): string {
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
