// What the media views read of an attachment, and the small rules they share: menu wording,
// fallback names, the drive's file-page and direct-download addresses, menu placement.
import { settings } from '../core/settings';
import { cleanFileName } from '../core/userText';

/**
 * The fields of an attachment the media views read, each of its expected type or absent. The
 * descriptor comes from other users' messages unchecked: a malformed one must fall back to what
 * a missing field shows, never throw in a render.
 */
export interface MediaFile {
  name?: string;
  link?: string;
  preview?: string;
  width?: number;
  height?: number;
}

const text = (value: unknown): string | undefined =>
  typeof value === 'string' && value !== '' ? value : undefined;
const size = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : undefined;

export function readMediaFile(fileData: unknown): MediaFile {
  if (typeof fileData !== 'object' || fileData === null) return {};
  const f = fileData as Record<string, unknown>;
  return {
    name: text(cleanFileName(f.name)),
    link: text(f.link),
    preview: text(f.preview),
    width: size(f.width),
    height: size(f.height),
  };
}

export const hasValidDimensions = (f: MediaFile): boolean =>
  f.width !== undefined && f.height !== undefined;

export const DEFAULT_ASPECT = '480 / 360';

export function aspectRatio(f: MediaFile): string {
  return hasValidDimensions(f) ? `${f.width} / ${f.height}` : DEFAULT_ASPECT;
}

export type MediaKind = '_image' | '_gif' | '_video';

export const isGifName = (name: string | undefined): boolean =>
  (name ?? '').toLowerCase().endsWith('.gif');

/** The suffix of the menu's translation keys. */
export function mediaKind(isVideo: boolean, isGif: boolean): MediaKind {
  if (isVideo) return '_video';
  return isGif ? '_gif' : '_image';
}

const FALLBACK_EXTENSION: Record<MediaKind, string> = {
  _gif: '.gif',
  _video: '.mp4',
  _image: '.jpg',
};

/** The name a download suggests when the attachment has none. */
export function downloadName(name: string | undefined, kind: MediaKind): string {
  return name ?? `plik${FALLBACK_EXTENSION[kind]}`;
}

const QUERY_ID = /id=([A-Za-z0-9_-]+)/;

/** The link's URL when it is on the drive's web host. */
function onDriveWebHost(link: string): URL | null {
  try {
    const url = new URL(link);
    return url.host === new URL(settings().driveWebUrl).host ? url : null;
  } catch {
    return null;
  }
}

function driveQueryId(link: string): { url: URL; id: string } | null {
  const url = onDriveWebHost(link);
  const id = url ? QUERY_ID.exec(link)?.[1] : undefined;
  return url && id ? { url, id } : null;
}

/** A drive download link becomes the drive's file page; other addresses stay as they are. */
export function shareableAddress(link: string): string {
  const drive = driveQueryId(link);
  return drive ? `${drive.url.origin}/file/d/${drive.id}/view` : link;
}

/** A drive link becomes the drive's direct download of that file; others stay as they are. */
export function directDownloadUrl(link: string): string {
  const drive = driveQueryId(link);
  return drive ? `${drive.url.origin}/uc?export=download&id=${drive.id}&confirm=t` : link;
}

export interface MenuPlacement {
  top?: number;
  bottom?: number;
  left?: number;
  right?: number;
}

/** Menu classes place menus themselves; a placed menu sets every edge. */
export const UNPLACED_EDGES = { top: 'auto', bottom: 'auto', left: 'auto', right: 'auto' } as const;

/**
 * Where a menu opened at a pointer position goes: below and right of it, upwards when the pointer
 * is within `roomBelow` px of the window's bottom, leftwards in the right half.
 */
export function menuPlacement(
  x: number,
  y: number,
  roomBelow: number,
  width = window.innerWidth,
  height = window.innerHeight,
): MenuPlacement {
  return {
    ...(y > height - roomBelow ? { bottom: height - y } : { top: y }),
    ...(x > width / 2 ? { right: width - x } : { left: x }),
  };
}

/** A CSS url() of an outside address: quoted, with quotes, backslashes and line ends escaped. */
export function cssUrl(address: string): string {
  const escaped = address.replace(/["\\\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `);
  return `url("${escaped}")`;
}

/** 75.9 -> 1:15; no hour field; anything not finite reads 0:00. */
export function formatMediaTime(seconds: number): string {
  if (!Number.isFinite(seconds)) return '0:00';
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
