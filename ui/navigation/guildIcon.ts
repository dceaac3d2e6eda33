// A guild icon from an image file: GIFs stay animated (shrunk by the host above 1.5 MiB), other
// images become a WebP of at most 256 pixels a side.
import { invokeBytes } from '../core/host';

export const GIF_COMPRESS_THRESHOLD = 1_572_864;
/** The host's limit for a GIF to shrink; a larger one is refused before it is read. */
export const GIF_MAX_BYTES = 50_000_000;
export const ICON_MAX_SIDE = 256;
export const ICON_QUALITY = 0.8;
export const READ_ERROR = 'Błąd odczytu pliku';
export const DECODE_ERROR = 'Błąd wczytywania pliku graficznego';
export const CANVAS_ERROR = 'Błąd kontekstu canvas';
export const TOO_LARGE_ERROR = 'Plik GIF jest za duży (ponad 50 000 000 bajtów)';

export function isGifFile(file: Pick<File, 'type' | 'name'>): boolean {
  return file.type === 'image/gif' || file.name.toLowerCase().endsWith('.gif');
}

/** The drawn size: the longer side brought down to 256, smaller images as they are. */
export function iconSize(width: number, height: number): { width: number; height: number } {
  if (width > height && width > ICON_MAX_SIDE) {
    return { width: ICON_MAX_SIDE, height: Math.round((height * ICON_MAX_SIDE) / width) };
  }
  if (height > ICON_MAX_SIDE) {
    return { width: Math.round((width * ICON_MAX_SIDE) / height), height: ICON_MAX_SIDE };
  }
  return { width, height };
}

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(new Error(READ_ERROR));
    reader.readAsDataURL(file);
  });
}

/** A GIF icon as a data URL; above the threshold the host shrinks it, an empty answer keeps it. */
export async function gifIcon(file: Blob): Promise<string> {
  if (file.size > GIF_MAX_BYTES) throw new Error(TOO_LARGE_ERROR);
  let gif: Blob = file;
  if (file.size > GIF_COMPRESS_THRESHOLD) {
    // The file goes to the host as it is, without being read here.
    const shrunk = await invokeBytes('compress_gif', 'bytes', file);
    if (shrunk instanceof Blob && shrunk.size > 0) gif = shrunk;
  }
  // The reader's data URL is Base64 of the bytes, built natively even for megabytes.
  return readDataUrl(gif.slice(0, gif.size, 'image/gif'));
}

function decode(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(DECODE_ERROR));
    image.src = src;
  });
}

/** Any other image, redrawn as a WebP icon. */
export async function stillIcon(file: Blob): Promise<string> {
  const image = await decode(await readDataUrl(file));
  const { width, height } = iconSize(image.naturalWidth, image.naturalHeight);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error(CANVAS_ERROR);
  context.drawImage(image, 0, 0, width, height);
  return canvas.toDataURL('image/webp', ICON_QUALITY);
}

export function iconFromFile(file: File): Promise<string> {
  return isGifFile(file) ? gifIcon(file) : stillIcon(file);
}
