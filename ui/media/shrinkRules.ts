// What the image shrinking decides, shared by the page and its worker.

export const SHRINK_MAX_SIDE = 1200;
export const SHRINK_QUALITY = 0.85;

/** The size that fits `max` on the longer side, or null when the image already fits. */
export function fitWithin(
  width: number,
  height: number,
  max = SHRINK_MAX_SIDE,
): { width: number; height: number } | null {
  if (width <= max && height <= max) return null;
  const longer = Math.max(width, height);
  const scaled = (side: number) => (side === longer ? max : Math.trunc((side * max) / longer));
  return { width: scaled(width), height: scaled(height) };
}

/** A received image for the worker: `shrink` when a large one is to become WebP. */
export interface ShrinkRequest {
  id: number;
  body: Blob;
  shrink: boolean;
}

/**
 * The worker's answer: keep the bytes, take the WebP, keep the bytes though shrinking failed
 * (they decode), or drop a body that does not decode at all.
 */
export type ShrinkAnswer =
  | { id: number; kind: 'keep' }
  | { id: number; kind: 'shrunk'; body: Blob }
  | { id: number; kind: 'unshrunk'; reason: string }
  | { id: number; kind: 'undecodable'; reason: string };
