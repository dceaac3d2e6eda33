// Where the statistics window goes: above the voice panel, kept inside the window and below the
// title bar.

export const STATS_WIDTH = 320;
const HEIGHT_COLLAPSED = 180;
const HEIGHT_EXPANDED = 335;
const HEIGHT_EXPANDED_P2P = 370;
const GAP = 8;
const TITLE_BAR_FALLBACK = 32;
const BELOW_TITLE_BAR = 4;
const FALLBACK_X = 32;
const FALLBACK_BOTTOM = 12;

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  left: number;
  top: number;
  width: number;
}

export interface Viewport {
  width: number;
  height: number;
  /** Lowest allowed top edge: the title bar's height + 4. */
  top: number;
}

export function expectedHeight(expanded: boolean, p2p: boolean): number {
  if (!expanded) return HEIGHT_COLLAPSED;
  return p2p ? HEIGHT_EXPANDED_P2P : HEIGHT_EXPANDED;
}

export function minTop(titleBarHeight: number | undefined): number {
  return (titleBarHeight ?? TITLE_BAR_FALLBACK) + BELOW_TITLE_BAR;
}

export function clampPosition(p: Point, width: number, height: number, v: Viewport): Point {
  const maxX = Math.max(0, v.width - width);
  const maxY = Math.max(v.top, v.height - height - GAP);
  return {
    x: Math.min(Math.max(p.x, 0), maxX),
    y: Math.min(Math.max(p.y, v.top), maxY),
  };
}

/** Centred above the anchor, or at the bottom left without one; then clamped. */
export function placeByAnchor(anchor: Box | null, height: number, v: Viewport): Point {
  const p = anchor
    ? { x: anchor.left + (anchor.width - STATS_WIDTH) / 2, y: anchor.top - height - GAP }
    : { x: FALLBACK_X, y: v.height - height - FALLBACK_BOTTOM };
  return clampPosition(p, STATS_WIDTH, height, v);
}
