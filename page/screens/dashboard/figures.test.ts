import { describe, expect, it } from 'vitest';
import type { PortfolioSnapshot } from '../../chains/prices/snapshots';
import { chartGeometry, nearestIndex, trendColour } from './chartPath';
import { computeProfitLoss, formatProfitLoss } from './profitLoss';

const DAY = 86_400;
const NOW = Date.parse('2026-03-10T15:00:00Z') / 1000;
const snap = (date: string, totalUsd: unknown): PortfolioSnapshot =>
  ({ walletId: '__all__', date, totalUsd, availableUsd: 0, stakedUsd: 0, byChain: {} }) as PortfolioSnapshot;
const startOf = (date: string) => Date.parse(date + 'T00:00:00Z') / 1000;

describe('computeProfitLoss', () => {
  const history = [
    snap('2026-03-09', 1000), // 24h base: the last point at or before now − 1 day
    snap('2025-01-01', 400), // out of order on purpose: points are sorted by date
    snap('2026-03-03', 800),
    snap('2026-03-02', 'x'), // not a number: ignored
    snap('not-a-date', 5), // unparsable date: ignored
    snap('2026-02-01', 0),
  ];
  const cases: {
    name: string;
    snapshots: PortfolioSnapshot[];
    current: number;
    expect: ([number, number | null, boolean, number] | null)[]; // absUsd, pct, hasFullWindow, base ts
  }[] = [
    {
      name: 'bases per window; a zero base gives a dollar figure and no percentage',
      snapshots: history,
      current: 1100.456,
      expect: [
        [100.46, 10.05, true, startOf('2026-03-09')],
        [300.46, 37.56, true, startOf('2026-03-03')],
        [1100.46, null, true, startOf('2026-02-01')],
        [700.46, 175.11, true, startOf('2025-01-01')],
      ],
    },
    {
      name: 'a loss is negative in both figures',
      snapshots: [snap('2026-03-01', 1000)],
      current: 750.5,
      expect: [
        [-249.5, -24.95, true, startOf('2026-03-01')],
        [-249.5, -24.95, true, startOf('2026-03-01')],
        [-249.5, -24.95, false, startOf('2026-03-01')],
        [-249.5, -24.95, false, startOf('2026-03-01')],
      ],
    },
    {
      name: 'one snapshot dated today: every window measured "since start"',
      snapshots: [snap('2026-03-10', 200)],
      current: 210,
      expect: Array(4).fill([10, 5, false, startOf('2026-03-10')]),
    },
    { name: 'no snapshots: no result', snapshots: [], current: 10, expect: [null, null, null, null] },
    { name: 'only unreadable snapshots: no result', snapshots: [snap('bad', 1), snap('2026-01-01', NaN)], current: 10, expect: [null, null, null, null] },
    { name: 'a current total that is not finite: no result', snapshots: [snap('2026-03-01', 5)], current: NaN, expect: [null, null, null, null] },
  ];
  it.each(cases)('$name', ({ snapshots, current, expect: want }) => {
    const windows = computeProfitLoss(snapshots, current, NOW);
    expect(windows.map((w) => [w.label, w.seconds])).toEqual([
      ['24H', DAY],
      ['7D', 7 * DAY],
      ['30D', 30 * DAY],
      ['1Y', 365 * DAY],
    ]);
    expect(
      windows.map((w) => (w.result ? [w.result.absUsd, w.result.pct, w.result.hasFullWindow, w.result.fromTs] : null)),
    ).toEqual(want);
    for (const w of windows) if (w.result) expect([w.result.toNw, w.result.toTs, w.result.windowSeconds]).toEqual([current, NOW, w.seconds]);
  });

  it.each([
    [{ absUsd: 1234.5, pct: 2.1 }, false, '+$1,234.50 +2.10%'],
    [{ absUsd: -0.004, pct: -0.5 }, false, '-$0.00 -0.50%'],
    [{ absUsd: 0, pct: 0 }, false, '+$0.00 +0.00%'],
    [{ absUsd: -1234567.891, pct: null }, false, '-$1,234,567.89'],
    [{ absUsd: 5, pct: 1 }, true, '•••'],
    [null, false, '—'],
    [null, true, '•••'],
  ])('shows %j (masked %s) as %s', (result, masked, text) => {
    expect(formatProfitLoss(result as never, masked)).toBe(text);
  });
});

// Evaluates a cubic Bézier at t, independently of how the path was built.
const bezier = (p0: number, c1: number, c2: number, p1: number, t: number) =>
  (1 - t) ** 3 * p0 + 3 * (1 - t) ** 2 * t * c1 + 3 * (1 - t) * t ** 2 * c2 + t ** 3 * p1;

function segments(line: string) {
  const nums = (s: string) => s.trim().split(/[ ,]+/).map(Number);
  const [move, ...curves] = line.split('C');
  const start = nums(move.slice(1));
  const out: number[][] = [];
  let prev = start;
  for (const c of curves) {
    const [c1x, c1y, c2x, c2y, x, y] = nums(c);
    out.push([prev[0], prev[1], c1x, c1y, c2x, c2y, x, y]);
    prev = [x, y];
  }
  return { start, segments: out };
}

describe('price chart geometry', () => {
  it('fewer than two points draw nothing', () => {
    expect(chartGeometry([], 180)).toBeNull();
    expect(chartGeometry([5], 180)).toBeNull();
  });

  it('scales into the margins: lowest price on the bottom edge, highest on the top margin', () => {
    const g = chartGeometry([2, 4, 3], 100)!;
    expect(g.xs).toEqual([4, 160, 316]);
    expect(g.ys).toEqual([96, 12, 54]);
    expect(g.area.endsWith('L316,100 L4,100 Z')).toBe(true);
  });

  it.each([[[5, 5, 5]], [[0, 0]], [[-2, -2]]])('a flat series %j lies on the bottom edge (no division by zero)', (prices) => {
    const g = chartGeometry(prices, 100)!;
    expect(g.ys).toEqual(prices.map(() => 96));
    expect(g.line).not.toMatch(/NaN|Infinity/);
  });

  it('the curve passes through every point and its tangents follow the neighbours', () => {
    const prices = [10, 14, 9, 12, 12, 20];
    const g = chartGeometry(prices, 180)!;
    const { start, segments: segs } = segments(g.line);
    const r = (v: number) => Math.round(v * 100) / 100;
    expect(start).toEqual([r(g.xs[0]), r(g.ys[0])]);
    expect(segs).toHaveLength(prices.length - 1);
    segs.forEach((s, i) => {
      expect([s[6], s[7]]).toEqual([r(g.xs[i + 1]), r(g.ys[i + 1])]);
      // control points: P(i) + (P(i+1) − P(i−1)) / 6 and P(i+1) − (P(i+2) − P(i)) / 6, ends clamped
      const prev = Math.max(0, i - 1);
      const next = Math.min(prices.length - 1, i + 2);
      expect(s[3]).toBeCloseTo(g.ys[i] + (g.ys[i + 1] - g.ys[prev]) / 6, 1);
      expect(s[5]).toBeCloseTo(g.ys[i + 1] - (g.ys[next] - g.ys[i]) / 6, 1);
      // the curve stays between the neighbouring points' x (no loop backwards)
      for (const t of [0.25, 0.5, 0.75]) {
        const x = bezier(s[0], s[2], s[4], s[6], t);
        expect(x).toBeGreaterThan(s[0]);
        expect(x).toBeLessThan(s[6]);
      }
    });
    // a straight rising run stays straight: midpoint of a collinear segment lies on the chord
    const straight = chartGeometry([1, 2, 3, 4], 100)!;
    const mid = segments(straight.line).segments[1];
    expect(bezier(mid[1], mid[3], mid[5], mid[7], 0.5)).toBeCloseTo((mid[1] + mid[7]) / 2, 1);
  });

  it('hover picks the nearest point, the first on a tie', () => {
    const xs = [4, 160, 316];
    expect([0, 81, 82, 83, 238, 239, 400].map((x) => nearestIndex(xs, x))).toEqual([0, 0, 0, 1, 1, 2, 2]);
  });

  it.each([
    [0.1, '#22e3a3'],
    [0, '#22e3a3'],
    [null, '#22e3a3'],
    [-0.01, '#ff4d6d'],
  ])('change %s is drawn in %s', (change, colour) => {
    expect(trendColour(change)).toBe(colour);
  });
});
