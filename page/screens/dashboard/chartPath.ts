// Geometry of the price line: scale, smooth curve, filled area and the point under the pointer.

export const CHART_WIDTH = 320;
export const CHART_MARGIN = { top: 12, right: 4, bottom: 4, left: 4 } as const;
export const RISING = '#22e3a3';
export const FALLING = '#ff4d6d';

export interface PricePoint {
  t: number;
  p: number;
}

export interface ChartGeometry {
  xs: number[];
  ys: number[];
  line: string;
  area: string;
}

const num = (v: number) => String(Math.round(v * 100) / 100);

/** Positions of the points and the two path texts; null with fewer than 2 points. */
export function chartGeometry(prices: number[], height: number, width = CHART_WIDTH): ChartGeometry | null {
  const n = prices.length;
  if (n < 2) return null;
  const { top, right, bottom, left } = CHART_MARGIN;
  const innerW = width - left - right;
  const innerH = height - top - bottom;
  let min = Infinity;
  let max = -Infinity;
  for (const p of prices) {
    if (p < min) min = p;
    if (p > max) max = p;
  }
  const range = max - min || Math.abs(max) || 1;
  const xs = prices.map((_, i) => left + (i / (n - 1)) * innerW);
  const ys = prices.map((p) => top + (1 - (p - min) / range) * innerH);
  // Each segment is a cubic curve whose control points follow the neighbours' slope, so the line
  // passes through every point without overshooting at the ends (a missing neighbour is the end point).
  const at = (i: number) => Math.min(n - 1, Math.max(0, i));
  let line = `M${num(xs[0])},${num(ys[0])}`;
  for (let i = 0; i < n - 1; i++) {
    const c1x = xs[i] + (xs[i + 1] - xs[at(i - 1)]) / 6;
    const c1y = ys[i] + (ys[i + 1] - ys[at(i - 1)]) / 6;
    const c2x = xs[i + 1] - (xs[at(i + 2)] - xs[i]) / 6;
    const c2y = ys[i + 1] - (ys[at(i + 2)] - ys[i]) / 6;
    line += ` C${num(c1x)},${num(c1y)} ${num(c2x)},${num(c2y)} ${num(xs[i + 1])},${num(ys[i + 1])}`;
  }
  const area = `${line} L${num(xs[n - 1])},${num(height)} L${num(xs[0])},${num(height)} Z`;
  return { xs, ys, line, area };
}

/** Index of the point whose x is nearest to `x` (the first on a tie). */
export function nearestIndex(xs: number[], x: number): number {
  let best = 0;
  for (let i = 1; i < xs.length; i++) if (Math.abs(xs[i] - x) < Math.abs(xs[best] - x)) best = i;
  return best;
}

export function trendColour(changePct: number | null | undefined): string {
  return (changePct ?? 0) >= 0 ? RISING : FALLING;
}
