// A guild icon from an image file: GIFs stay animated (shrunk by the host above 1.5 MiB), other
// images become a WebP of at most 256 pixels a side.
import { invoke } from '../core/host';

export const GIF_COMPRESS_THRESHOLD = 1_572_864;
export const ICON_MAX_SIDE = 256;
export const ICON_QUALITY = 0.8;
export const READ_ERROR = 'Błąd odczytu pliku';
export const DECODE_ERROR = 'Błąd wczytywania pliku graficznego';
export const CANVAS_ERROR = 'Błąd kontekstu canvas';
const BASE64_CHUNK = 0x8000;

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

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += BASE64_CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(i, i + BASE64_CHUNK));
  }
  return btoa(binary);
}

function readFile<T extends 'arrayBuffer' | 'dataUrl'>(
  file: Blob,
  as: T,
): Promise<T extends 'arrayBuffer' ? ArrayBuffer : string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as T extends 'arrayBuffer' ? ArrayBuffer : string);
    reader.onerror = () => reject(new Error(READ_ERROR));
    if (as === 'arrayBuffer') reader.readAsArrayBuffer(file);
    else reader.readAsDataURL(file);
  });
}

/** A GIF icon as a data URL; above the threshold the host shrinks it, an empty answer keeps it. */
export async function gifIcon(file: Blob): Promise<string> {
  let bytes = new Uint8Array(await readFile(file, 'arrayBuffer'));
  if (bytes.length > GIF_COMPRESS_THRESHOLD) {
    const shrunk = await invoke<number[]>('compress_gif', { bytes: Array.from(bytes) });
    if (Array.isArray(shrunk) && shrunk.length > 0) bytes = Uint8Array.from(shrunk);
  }
  return `data:image/gif;base64,${bytesToBase64(bytes)}`;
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
  const image = await decode(await readFile(file, 'dataUrl'));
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
