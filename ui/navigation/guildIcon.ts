// A guild icon from an image file: GIFs stay animated (shrunk by the host above 1.5 MiB), other
// images become a WebP of at most 256 pixels a side.
import { invoke } from '../core/host';

export const GIF_COMPRESS_THRESHOLD = 1_572_864;
export const ICON_MAX_SIDE = 256;
export const ICON_QUALITY = 0.8;
export const READ_ERROR = 'Błąd odczytu pliku';
export const DECODE_ERROR = 'Błąd wczytywania pliku graficznego';
export const CANVAS_ERROR = 'Błąd kontekstu canvas';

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

/** The bytes as a plain list of numbers, as the host's commands take them. */
function byteList(bytes: Uint8Array): number[] {
  const list = new Array<number>(bytes.length);
  for (let i = 0; i < bytes.length; i += 1) list[i] = bytes[i];
  return list;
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
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    throw new Error(READ_ERROR);
  }
  if (bytes.length > GIF_COMPRESS_THRESHOLD) {
    const shrunk = await invoke<number[]>('compress_gif', { bytes: byteList(bytes) });
    if (Array.isArray(shrunk) && shrunk.length > 0) bytes = Uint8Array.from(shrunk);
  }
  // The reader's data URL is Base64 of the bytes, built natively even for megabytes.
  return readDataUrl(new Blob([bytes as BlobPart], { type: 'image/gif' }));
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
