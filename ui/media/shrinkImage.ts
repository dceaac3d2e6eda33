// Large images are kept and shown as WebP no larger than 1200 px a side.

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

function canvasBlob(canvas: HTMLCanvasElement, type: string, quality: number): Promise<Blob> {
  return new Promise((resolve, reject) =>
    canvas.toBlob(
      (blob) => (blob ? resolve(blob) : reject(new Error('encoding failed'))),
      type,
      quality,
    ),
  );
}

/** The image shrunk to WebP when a side exceeds 1200 px; the bytes as they are otherwise. */
export async function shrinkImage(body: Blob): Promise<Blob> {
  try {
    const bitmap = await createImageBitmap(body);
    try {
      const fit = fitWithin(bitmap.width, bitmap.height);
      if (!fit) return body;
      const canvas = document.createElement('canvas');
      canvas.width = fit.width;
      canvas.height = fit.height;
      const context = canvas.getContext('2d');
      if (!context) throw new Error('no 2D context');
      context.drawImage(bitmap, 0, 0, fit.width, fit.height);
      return await canvasBlob(canvas, 'image/webp', SHRINK_QUALITY);
    } finally {
      bitmap.close();
    }
  } catch (error) {
    console.warn('[COMPRESSION] Nie udało się zmniejszyć obrazu w locie, używam oryginału:', error);
    return body;
  }
}
