import { useEffect, useState } from 'react';

export const FRAME_CORS_WARNING = 'Canvas CORS bypass failed for freezing GIF';
export const FRAME_LOAD_WARNING = 'Failed to load static preview for gif/image';

/** Whether an image is asked for anonymously: not for `data:` URLs, which need no CORS. */
export const crossOriginFor = (src: string) => (src.startsWith('data:') ? undefined : 'anonymous');

/**
 * A still PNG of an image icon while it must not animate, made once per icon. The frame is
 * drawn at the shown size times the device pixel ratio, not the image's own size, so a large
 * GIF does not cost megabytes of pixels per entry.
 */
export function useStillFrame(
  src: string | null,
  animate: boolean,
  shownSize: number,
  corsWarning = FRAME_CORS_WARNING,
): string | null {
  const [frame, setFrame] = useState<{ src: string; url: string } | null>(null);
  const current = frame && frame.src === src ? frame.url : null;
  useEffect(() => {
    if (animate || !src || current) return;
    let cancelled = false;
    const image = new Image();
    const cors = crossOriginFor(src);
    if (cors) image.crossOrigin = cors;
    image.onload = () => {
      if (cancelled) return;
      const limit = Math.max(1, Math.round(shownSize * (window.devicePixelRatio || 1)));
      const scale = Math.min(1, limit / Math.max(image.naturalWidth, image.naturalHeight, 1));
      const canvas = document.createElement('canvas');
      canvas.width = Math.max(1, Math.round(image.naturalWidth * scale));
      canvas.height = Math.max(1, Math.round(image.naturalHeight * scale));
      try {
        const context = canvas.getContext('2d');
        if (!context) throw new Error('no 2D context');
        context.drawImage(image, 0, 0, canvas.width, canvas.height);
        setFrame({ src, url: canvas.toDataURL('image/png') });
      } catch (error) {
        console.warn(corsWarning, error);
      }
    };
    image.onerror = () => {
      if (!cancelled) console.warn(FRAME_LOAD_WARNING);
    };
    image.src = src;
    return () => {
      cancelled = true;
    };
  }, [src, animate, current, shownSize, corsWarning]);
  return current;
}
