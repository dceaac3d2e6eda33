import { useMemo, useState, type MouseEvent } from 'react';
import type { PingSample } from '../core/records';
import {
  HOVER_BOX,
  PLOT_BOTTOM,
  PLOT_RIGHT,
  PLOT_TOP,
  VIEW_HEIGHT,
  VIEW_WIDTH,
  chartModel,
  hoverBoxAt,
  hoverTime,
  nearestPoint,
} from './statsChart';

const GRID = '#2b2d31';
const LABEL = '#80848e';
const ACCENT = '#23a559';
const GRADIENT_ID = 'accentGreenGradient';

interface Props {
  history: PingSample[];
  ping: number;
  now: number;
}

/** The ping history as a step line over a green fill, with a hover read-out. */
export default function StatsStepChart({ history, ping, now }: Props) {
  const model = useMemo(() => chartModel(history, ping, now), [history, ping, now]);
  const [hovered, setHovered] = useState<number | null>(null);
  const point = hovered === null ? undefined : model.points[hovered];
  const hoverBox = point && hoverBoxAt(point);

  const onMove = (e: MouseEvent<SVGSVGElement>) => {
    const rect = e.currentTarget.getBoundingClientRect();
    if (rect.width <= 0) return;
    setHovered(nearestPoint(model.points, ((e.clientX - rect.left) / rect.width) * VIEW_WIDTH));
  };

  const label = { fill: LABEL, fontSize: 9, fontFamily: 'monospace' };
  return (
    <svg
      className="stats-step-chart"
      width="100%"
      height={VIEW_HEIGHT}
      viewBox={`0 0 ${VIEW_WIDTH} ${VIEW_HEIGHT}`}
      onMouseMove={onMove}
      onMouseLeave={() => setHovered(null)}
    >
      <defs>
        <linearGradient id={GRADIENT_ID} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor={ACCENT} stopOpacity={0.35} />
          <stop offset="100%" stopColor={ACCENT} stopOpacity={0} />
        </linearGradient>
      </defs>
      {model.yTicks.map((tick) => (
        <g key={`y${tick.y}`}>
          <line
            x1={0}
            x2={PLOT_RIGHT}
            y1={tick.y}
            y2={tick.y}
            stroke={GRID}
            strokeWidth={1}
            strokeDasharray={tick.dashed ? '3 3' : undefined}
          />
          <text x={290} y={tick.y + 4} textAnchor="end" {...label}>
            {tick.value}
          </text>
        </g>
      ))}
      {model.xTicks.map((tick) => (
        <g key={`x${tick.x}`}>
          <line
            x1={tick.x}
            x2={tick.x}
            y1={PLOT_TOP}
            y2={PLOT_BOTTOM}
            stroke={GRID}
            strokeWidth={1}
          />
          <text x={tick.x} y={106} textAnchor="middle" {...label}>
            {tick.label}
          </text>
        </g>
      ))}
      <path d={model.area} fill={`url(#${GRADIENT_ID})`} stroke="none" />
      <path
        className="stats-step-line"
        d={model.line}
        fill="none"
        stroke={ACCENT}
        strokeWidth={1.8}
        strokeLinecap="square"
        strokeLinejoin="miter"
      />
      {point && hoverBox && (
        <g className="stats-chart-hover" pointerEvents="none">
          <line
            x1={point.x}
            x2={point.x}
            y1={PLOT_TOP}
            y2={PLOT_BOTTOM}
            stroke="#ffffff"
            strokeOpacity={0.6}
            strokeDasharray="2 2"
          />
          <circle
            cx={point.x}
            cy={point.y}
            r={3.5}
            fill="#ffffff"
            stroke={ACCENT}
            strokeWidth={2}
          />
          <g transform={`translate(${hoverBox.x}, ${hoverBox.y})`}>
            <rect
              width={HOVER_BOX.width}
              height={HOVER_BOX.height}
              rx={4}
              fill={GRID}
              stroke="#3f4147"
            />
            <text
              x={37}
              y={10}
              textAnchor="middle"
              dominantBaseline="middle"
              fill={ACCENT}
              fontSize={10}
              fontWeight="bold"
              fontFamily="monospace"
            >
              {`${point.ping} ms`}
            </text>
            <text
              x={37}
              y={21}
              textAnchor="middle"
              dominantBaseline="middle"
              fill="#949ba4"
              fontSize={8}
            >
              {hoverTime(point.timestamp)}
            </text>
          </g>
        </g>
      )}
    </svg>
  );
}
