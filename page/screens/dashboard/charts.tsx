// The price line chart, the portfolio chart and the profit/loss panel.
import { useId, useState, type PointerEvent } from 'react';
import type { PortfolioSnapshot } from '../../chains/prices/snapshots';
import { formatFiat } from '../../shell/format';
import { CHART_WIDTH, chartGeometry, nearestIndex, trendColour, type PricePoint } from './chartPath';
import { PRICE_RANGES, type PriceRange } from './priceSeries';
import { computeProfitLoss, formatProfitLoss } from './profitLoss';

// Every figure is in US dollars whatever the stored fiat setting says.
export const USD = 'USD';

export interface PriceChartProps {
  points: PricePoint[];
  changePct: number | null;
  fiat?: string;
  height?: number;
  timeframe?: PriceRange;
  onTimeframe?: (range: PriceRange) => void;
  loading?: boolean;
  headlinePrice?: number | null;
  caption?: string;
  maskValue?: boolean;
  /** What an empty chart says (a failed request says so instead of "no history"). */
  emptyText?: string;
}

const hoverTime = (t: number) =>
  new Date(t).toLocaleString('en-US', { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });

export function PriceChart({
  points,
  changePct,
  height = 180,
  timeframe,
  onTimeframe,
  loading = false,
  headlinePrice,
  caption,
  maskValue = false,
  emptyText = 'No price history available for this window.',
}: PriceChartProps) {
  const gradientId = useId();
  const [hover, setHover] = useState<number | null>(null);
  const geometry = chartGeometry(
    points.map((p) => p.p),
    height,
  );
  const colour = trendColour(changePct);
  const hovered = hover !== null && geometry && hover < points.length ? points[hover] : null;
  const shownPrice = hovered ? hovered.p : (headlinePrice ?? (points.length ? points[points.length - 1].p : null));
  const headline = maskValue ? '••••••' : formatFiat(shownPrice, USD);

  const onMove = (e: PointerEvent<SVGSVGElement>) => {
    if (!geometry) return;
    const box = e.currentTarget.getBoundingClientRect();
    if (box.width <= 0) return;
    setHover(nearestIndex(geometry.xs, ((e.clientX - box.left) / box.width) * CHART_WIDTH));
  };

  return (
    <div className="price-chart">
      <div className="row between">
        <div className="row gap">
          <span className="price-chart-headline">{headline}</span>
          {changePct !== null && Number.isFinite(changePct) && (
            <span className="trend-badge" style={{ color: colour }}>
              {changePct >= 0 ? '▲' : '▼'} {(Math.abs(changePct) * 100).toFixed(2)}%
            </span>
          )}
        </div>
        {timeframe && onTimeframe && (
          <div className="row range-buttons" role="group" aria-label="Range">
            {PRICE_RANGES.map((r) => (
              <button
                key={r}
                type="button"
                className={'range-btn' + (r === timeframe ? ' range-btn-on' : '')}
                aria-pressed={r === timeframe}
                onClick={() => onTimeframe(r)}
              >
                {r}
              </button>
            ))}
          </div>
        )}
      </div>
      <div className="price-chart-area" style={{ height }}>
        {geometry ? (
          <svg
            viewBox={`0 0 ${CHART_WIDTH} ${height}`}
            preserveAspectRatio="none"
            width="100%"
            height={height}
            onPointerMove={onMove}
            onPointerLeave={() => setHover(null)}
            role="img"
            aria-label="Price chart"
          >
            <defs>
              <linearGradient id={gradientId} x1="0" x2="0" y1="0" y2="1">
                <stop offset="0%" stopColor={colour} stopOpacity={0.3} />
                <stop offset="55%" stopColor={colour} stopOpacity={0.08} />
                <stop offset="100%" stopColor={colour} stopOpacity={0} />
              </linearGradient>
            </defs>
            <path d={geometry.area} fill={`url(#${gradientId})`} stroke="none" />
            <path
              d={geometry.line}
              fill="none"
              stroke={colour}
              strokeWidth={2}
              strokeLinecap="round"
              strokeLinejoin="round"
              vectorEffect="non-scaling-stroke"
            />
            {hovered && hover !== null && (
              <g>
                <line
                  x1={geometry.xs[hover]}
                  x2={geometry.xs[hover]}
                  y1={0}
                  y2={height}
                  stroke="currentColor"
                  strokeOpacity={0.35}
                  strokeDasharray="3 3"
                  vectorEffect="non-scaling-stroke"
                />
                <circle cx={geometry.xs[hover]} cy={geometry.ys[hover]} r={7} fill={colour} fillOpacity={0.25} />
                <circle cx={geometry.xs[hover]} cy={geometry.ys[hover]} r={4} fill={colour} />
              </g>
            )}
          </svg>
        ) : loading ? (
          <div className="placeholder-bar animate-pulse" style={{ height: '100%' }} />
        ) : (
          <div className="chart-empty text-ink-400">{emptyText}</div>
        )}
      </div>
      <div className="caption chart-caption">{hovered ? hoverTime(hovered.t) : caption}</div>
    </div>
  );
}

type Metric = 'total' | 'available' | 'staked';
const METRICS: { key: Metric; toggle: string; name: string }[] = [
  { key: 'total', toggle: 'Total', name: 'Total' },
  { key: 'available', toggle: 'Avl', name: 'Available' },
  { key: 'staked', toggle: 'Stk', name: 'Staked' },
];

/** Local noon of a YYYY-MM-DD date, so the day never shifts across time zones. */
function localNoon(date: string): number {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(y, (m || 1) - 1, d || 1, 12).getTime();
}

export interface PortfolioChartProps {
  data: PortfolioSnapshot[];
  metric?: Metric;
  height?: number;
  fiat?: string;
  maskValue?: boolean;
}

export function PortfolioChart({ data, metric: initial = 'total', height = 180, maskValue = false }: PortfolioChartProps) {
  const [metric, setMetric] = useState<Metric>(initial);
  const name = METRICS.find((m) => m.key === metric)?.name ?? 'Total';
  const field = metric === 'total' ? 'totalUsd' : metric === 'available' ? 'availableUsd' : 'stakedUsd';
  const points = data.map((s) => {
    const v = s[field];
    return { t: localNoon(s.date), p: typeof v === 'number' && Number.isFinite(v) ? v : 0 };
  });
  const first = points[0]?.p ?? 0;
  const change = points.length >= 2 && first > 0 ? (points[points.length - 1].p - first) / first : null;
  return (
    <section className="panel dash-panel" aria-label="Portfolio chart">
      <div className="row between">
        <h2 className="dash-heading">{name} Portfolio</h2>
        {data.length >= 2 && (
          <div className="row range-buttons" role="group" aria-label="Metric">
            {METRICS.map((m) => (
              <button
                key={m.key}
                type="button"
                className={'range-btn' + (m.key === metric ? ' range-btn-on' : '')}
                aria-pressed={m.key === metric}
                onClick={() => setMetric(m.key)}
              >
                {m.toggle}
              </button>
            ))}
          </div>
        )}
      </div>
      {data.length < 2 ? (
        <p className="text-ink-300 small">Building your chart — it needs 2+ daily snapshots. Come back tomorrow.</p>
      ) : (
        <PriceChart
          points={points}
          changePct={change}
          height={height}
          maskValue={maskValue}
          caption={`${data.length} day${data.length === 1 ? '' : 's'} of history`}
        />
      )}
    </section>
  );
}

export interface ProfitLossPanelProps {
  snapshots: PortfolioSnapshot[];
  /** The current figure counted as the snapshots count (NaN when there is none to compare). */
  totalUsd: number;
  masked?: boolean;
  /** What the figures measure, or why there are none. */
  note?: string;
}

export function ProfitLossPanel({ snapshots, totalUsd, masked = false, note }: ProfitLossPanelProps) {
  const windows = computeProfitLoss(snapshots, totalUsd, Math.floor(Date.now() / 1000));
  return (
    <section className="panel dash-panel" aria-label="Profit / Loss">
      <h2 className="dash-heading">Profit / Loss</h2>
      <div className="pl-grid">
        {windows.map((w) => {
          const r = w.result;
          const tone = masked || !r ? '' : r.absUsd >= 0 ? ' pl-gain' : ' pl-loss';
          return (
            <div key={w.label} className="pl-cell" data-window={w.label}>
              <div className="caption">{w.label}</div>
              <div className={'pl-value' + tone}>{formatProfitLoss(r, masked)}</div>
              {!masked && r && !r.hasFullWindow && <div className="caption">since start</div>}
            </div>
          );
        })}
      </div>
      {note && <p className="caption pl-note">{note}</p>}
    </section>
  );
}
