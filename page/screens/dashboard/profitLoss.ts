// Profit and loss over fixed windows, measured against the daily portfolio snapshots.
import type { PortfolioSnapshot } from '../../chains/prices/snapshots';

export const PL_WINDOWS = [
  { key: '24h', label: '24H', seconds: 86_400 },
  { key: '7d', label: '7D', seconds: 604_800 },
  { key: '30d', label: '30D', seconds: 2_592_000 },
  { key: '1y', label: '1Y', seconds: 31_536_000 },
] as const;

export interface ProfitLossResult {
  absUsd: number;
  pct: number | null;
  fromNw: number;
  toNw: number;
  fromTs: number;
  toTs: number;
  windowSeconds: number;
  hasFullWindow: boolean;
}

export interface ProfitLossWindow {
  label: string;
  seconds: number;
  result: ProfitLossResult | null;
}

/** Start of a YYYY-MM-DD date in UTC, in whole seconds; null when the text is no such date. */
function dayStart(date: unknown): number | null {
  if (typeof date !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(date)) return null;
  const ms = Date.parse(date + 'T00:00:00Z');
  return Number.isFinite(ms) ? Math.floor(ms / 1000) : null;
}

export function computeProfitLoss(snapshots: PortfolioSnapshot[], currentUsd: number, nowSecs: number): ProfitLossWindow[] {
  const points: { ts: number; nw: number }[] = [];
  for (const s of Array.isArray(snapshots) ? snapshots : []) {
    const ts = dayStart(s?.date);
    if (ts !== null && typeof s.totalUsd === 'number' && Number.isFinite(s.totalUsd)) points.push({ ts, nw: s.totalUsd });
  }
  points.sort((a, b) => a.ts - b.ts);
  return PL_WINDOWS.map((w) => {
    if (points.length === 0 || !Number.isFinite(currentUsd)) return { label: w.label, seconds: w.seconds, result: null };
    const cutoff = nowSecs - w.seconds;
    let base = points[0];
    let hasFullWindow = false;
    for (const p of points) {
      if (p.ts > cutoff) break;
      base = p;
      hasFullWindow = true;
    }
    const diff = currentUsd - base.nw;
    const result: ProfitLossResult = {
      absUsd: Math.round(100 * diff) / 100,
      pct: base.nw === 0 ? null : Math.round(((100 * diff) / base.nw) * 100) / 100,
      fromNw: base.nw,
      toNw: currentUsd,
      fromTs: base.ts,
      toTs: nowSecs,
      windowSeconds: w.seconds,
      hasFullWindow,
    };
    return { label: w.label, seconds: w.seconds, result };
  });
}

const twoDecimals = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

/** The panel's text for one window: "•••" masked, "—" without a result, else "+$1,234.50 +2.10%". */
export function formatProfitLoss(result: ProfitLossResult | null, masked: boolean): string {
  if (masked) return '•••';
  if (!result) return '—';
  let text = (result.absUsd >= 0 ? '+' : '-') + '$' + twoDecimals.format(Math.abs(result.absUsd));
  if (result.pct !== null) text += ' ' + (result.pct >= 0 ? '+' : '-') + twoDecimals.format(Math.abs(result.pct)) + '%';
  return text;
}
