// Geometry of the ping step chart, in view-box units (292 x 110).
import type { PingSample } from '../core/records';

export const VIEW_WIDTH = 292;
export const VIEW_HEIGHT = 110;
export const PLOT_RIGHT = 264;
export const PLOT_TOP = 10;
export const PLOT_BOTTOM = 90;
const PLOT_HEIGHT = PLOT_BOTTOM - PLOT_TOP;
const MIN_TOP_VALUE = 20;
const PLACEHOLDER_POINTS = 30;
const PLACEHOLDER_STEP_MS = 10_000;
const MIN_SPAN_MS = 1000;
export const X_TICK_FRACTIONS = [0.05, 0.35, 0.65, 0.95];
/** The hover box: 74 x 26, flipped to the left of points beyond this x. */
export const HOVER_BOX = { width: 74, height: 26, flipBeyond: 184, minY: 10, maxY: 63 };
const HOVER_TIME_STEP_MS = 5000;

export interface ChartPoint extends PingSample {
  x: number;
  y: number;
}

export interface ChartModel {
  points: ChartPoint[];
  top: number;
  line: string;
  area: string;
  yTicks: { value: number; y: number; dashed: boolean }[];
  xTicks: { x: number; label: string }[];
}

const pad = (n: number) => String(n).padStart(2, '0');

export function clockTime(ms: number, seconds = false): string {
  const d = new Date(ms);
  const hm = `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  return seconds ? `${hm}:${pad(d.getSeconds())}` : hm;
}

/** The hover label: the point's time rounded to 5 s, with seconds. */
export function hoverTime(timestamp: number): string {
  return clockTime(Math.round(timestamp / HOVER_TIME_STEP_MS) * HOVER_TIME_STEP_MS, true);
}

/** The history, or 30 flat points at the current ping when there is none yet. */
export function chartSamples(history: PingSample[], ping: number, now: number): PingSample[] {
  if (history.length) return history;
  return Array.from({ length: PLACEHOLDER_POINTS }, (_, i) => ({
    timestamp: now - (PLACEHOLDER_POINTS - i) * PLACEHOLDER_STEP_MS,
    ping,
  }));
}

export function topValue(samples: PingSample[]): number {
  const largest = Math.max(MIN_TOP_VALUE, ...samples.map((s) => s.ping));
  return Math.ceil(largest / 10) * 10 || MIN_TOP_VALUE;
}

const fixed = (n: number) => n.toFixed(1);

export function chartModel(history: PingSample[], ping: number, now: number): ChartModel {
  const samples = chartSamples(history, ping, now);
  const top = topValue(samples);
  const n = samples.length;
  const points = samples.map((s, i) => ({
    ...s,
    x: (i / Math.max(n - 1, 1)) * PLOT_RIGHT,
    y: PLOT_BOTTOM - (Math.min(Math.max(s.ping, 0), top) / top) * PLOT_HEIGHT,
  }));
  const [first] = points;
  const steps = points.slice(1).map((p) => ` H${fixed(p.x)} V${fixed(p.y)}`);
  const line = `M${fixed(first.x)},${fixed(first.y)}${steps.join('')}`;
  const area = `${line} V${fixed(PLOT_BOTTOM)} H${fixed(first.x)} Z`;
  const start = samples[0].timestamp;
  const span = Math.max(samples[n - 1].timestamp - start, MIN_SPAN_MS);
  return {
    points,
    top,
    line,
    area,
    yTicks: [
      { value: top, y: PLOT_TOP, dashed: false },
      { value: Math.round(top / 2), y: PLOT_TOP + PLOT_HEIGHT / 2, dashed: true },
      { value: 0, y: PLOT_BOTTOM, dashed: false },
    ],
    xTicks: X_TICK_FRACTIONS.map((f) => ({
      x: PLOT_RIGHT * f,
      label: clockTime(start + span * f),
    })),
  };
}

/** The point nearest a view-box x (clamped to the plot), the first one on a tie. */
export function nearestPoint(points: ChartPoint[], viewX: number): number {
  const x = Math.min(Math.max(viewX, 0), PLOT_RIGHT);
  let best = 0;
  for (let i = 1; i < points.length; i++) {
    if (Math.abs(points[i].x - x) < Math.abs(points[best].x - x)) best = i;
  }
  return best;
}

/** Top-left corner of the hover box for a point. */
export function hoverBoxAt(point: { x: number; y: number }): { x: number; y: number } {
  const x = point.x > HOVER_BOX.flipBeyond ? point.x - 82 : point.x + 8;
  const y = Math.min(Math.max(point.y - 13, HOVER_BOX.minY), HOVER_BOX.maxY);
  return { x, y };
}
