import { describe, expect, it } from 'vitest';
import { anchorPoint, clampTooltip, tooltipPosition, type TooltipPosition } from './tooltip';

const box = { left: 100, top: 50, right: 140, bottom: 70, width: 40, height: 20 };

describe('tooltip anchor', () => {
  it.each([
    ['top', undefined, { x: 120, y: 50 }],
    ['bottom', undefined, { x: 120, y: 70 }],
    ['left', undefined, { x: 92, y: 60 }],
    ['right', undefined, { x: 148, y: 60 }],
    ['top-right', undefined, { x: 140, y: 50 }],
    ['cursor', { x: 105, y: 55 }, { x: 105, y: 75 }],
    ['cursor', undefined, { x: 120, y: 70 }],
  ] as const)('%s with pointer %j', (pos, pointer, at) =>
    expect(anchorPoint(pos, box, pointer)).toEqual(at),
  );

  it.each([
    [null, 'top'],
    ['bottom', 'bottom'],
    ['sideways', 'top'],
  ])('data-position %j reads as %s', (value, pos) => expect(tooltipPosition(value)).toBe(pos));
});

describe('tooltip kept inside the window', () => {
  const view = { width: 800, height: 600 };
  const size = { width: 100, height: 40 };
  it.each([
    // A tooltip 5 px from the left edge moves right; its arrow still points at x 5.
    ['top', { x: 5, y: 300 }, { x: 62, y: 300, arrowLeft: '-7%', arrowTop: null }],
    ['bottom', { x: 795, y: 10 }, { x: 738, y: 10, arrowLeft: '107%', arrowTop: null }],
    ['top', { x: 400, y: 300 }, { x: 400, y: 300, arrowLeft: '50%', arrowTop: null }],
    ['right', { x: 400, y: 3 }, { x: 400, y: 32, arrowLeft: null, arrowTop: '-22.5%' }],
    ['left', { x: 400, y: 590 }, { x: 400, y: 568, arrowLeft: null, arrowTop: '105%' }],
    ['cursor', { x: 1, y: 599 }, { x: 1, y: 599, arrowLeft: null, arrowTop: null }],
    ['top-right', { x: 799, y: 1 }, { x: 799, y: 1, arrowLeft: null, arrowTop: null }],
  ] as [TooltipPosition, { x: number; y: number }, object][])('%s at %j', (pos, at, placed) =>
    expect(clampTooltip(pos, at, size, view)).toEqual(placed),
  );
});
