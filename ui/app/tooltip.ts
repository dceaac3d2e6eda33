// The global tooltip: any element with `data-tooltip` (and `data-position`) gets one. Placement
// is plain arithmetic on the element's box, so it is kept here apart from the component.

export const TOOLTIP_POSITIONS = ['top', 'bottom', 'left', 'right', 'top-right', 'cursor'] as const;
export type TooltipPosition = (typeof TOOLTIP_POSITIONS)[number];

/** How far inside the window a tooltip stays, and how far below the pointer "cursor" sits. */
export const EDGE_MARGIN = 12;
export const SIDE_GAP = 8;
export const CURSOR_OFFSET = 20;

export function tooltipPosition(value: string | null): TooltipPosition {
  return (TOOLTIP_POSITIONS as readonly string[]).includes(value ?? '')
    ? (value as TooltipPosition)
    : 'top';
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

/** The point a tooltip is anchored to, from the target's box (and the pointer, when known). */
export function anchorPoint(pos: TooltipPosition, box: Box, pointer?: Point): Point {
  const centreX = box.left + box.width / 2;
  const middleY = box.top + box.height / 2;
  switch (pos) {
    case 'cursor':
      return pointer
        ? { x: pointer.x, y: pointer.y + CURSOR_OFFSET }
        : { x: centreX, y: box.bottom };
    case 'right':
      return { x: box.right + SIDE_GAP, y: middleY };
    case 'left':
      return { x: box.left - SIDE_GAP, y: middleY };
    case 'top-right':
      return { x: box.right, y: box.top };
    case 'bottom':
      return { x: centreX, y: box.bottom };
    default:
      return { x: centreX, y: box.top };
  }
}

export interface Placement extends Point {
  /** CSS values for the arrow; null removes the variable. */
  arrowLeft: string | null;
  arrowTop: string | null;
}

function keepInside(wanted: number, size: number, extent: number): number {
  const half = size / 2;
  const low = EDGE_MARGIN + half;
  const high = extent - EDGE_MARGIN - half;
  if (wanted < low) return low;
  if (wanted > high) return Math.max(low, high);
  return wanted;
}

function arrowOffset(wanted: number, placed: number, size: number): string {
  const percent = size > 0 ? 50 + ((wanted - placed) / size) * 100 : 50;
  return `${Math.round(percent * 100) / 100}%`;
}

/**
 * Keeps a centred tooltip inside the window: "top"/"bottom" horizontally, "left"/"right"
 * vertically, moving the arrow so it still points at the target.
 */
export function clampTooltip(
  pos: TooltipPosition,
  at: Point,
  size: { width: number; height: number },
  view: { width: number; height: number },
): Placement {
  if (pos === 'top' || pos === 'bottom') {
    const x = keepInside(at.x, size.width, view.width);
    return { x, y: at.y, arrowLeft: arrowOffset(at.x, x, size.width), arrowTop: null };
  }
  if (pos === 'left' || pos === 'right') {
    const y = keepInside(at.y, size.height, view.height);
    return { x: at.x, y, arrowLeft: null, arrowTop: arrowOffset(at.y, y, size.height) };
  }
  return { ...at, arrowLeft: null, arrowTop: null };
}
