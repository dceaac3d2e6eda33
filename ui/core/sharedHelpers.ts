import i18n from '../resources/i18n';
import { invoke } from './host';
import { compareIds, idToTimestamp as idTime, parseId } from './ids';
import { characters, type DmRoom, type RoomMessage } from './records';
import { settings } from './settings';
import { cleanName } from './userText';

export const idToTimestamp = idTime;

/** Copies text: the page's copy command, then the shell's clipboard, then the web clipboard. */
export async function copyToClipboard(text: string): Promise<boolean> {
  try {
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    Object.assign(area.style, { position: 'fixed', top: '0', left: '0', opacity: '0' });
    document.body.appendChild(area);
    area.focus();
    area.select();
    let copied = false;
    try {
      copied = document.execCommand('copy');
    } finally {
      area.remove();
    }
    if (copied) return true;
  } catch (error) {
    console.warn('Kopiowanie poleceniem strony nie powiodło się', error);
  }
  try {
    await invoke('plugin:clipboard-manager|write_text', { label: null, text });
    return true;
  } catch (error) {
    console.warn('Schowek powłoki niedostępny', error);
  }
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (error) {
    console.error('All clipboard methods failed', error);
    return false;
  }
}

const FILE_ID = '([A-Za-z0-9_-]+)';
const PATH_ID = new RegExp(`/d/${FILE_ID}`);
const QUERY_ID = new RegExp(`id=${FILE_ID}`);

/** The drive file id of a link: the path form first, then the query form. */
export function driveFileId(link: string | null | undefined): string | null {
  if (!link) return null;
  const match = PATH_ID.exec(link) ?? QUERY_ID.exec(link);
  return match ? match[1] : null;
}

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

export interface ThumbnailOptions {
  isGif?: boolean;
  size?: string;
}

/** The drive image host's thumbnail of a drive file link; other links unchanged. */
export function driveThumbnailUrl(
  link: string | null | undefined,
  { isGif = false, size = 's1024' }: ThumbnailOptions = {},
): string {
  if (!link) return '';
  const { driveWebUrl, driveImageUrl } = settings();
  const id = link.includes(hostOf(driveWebUrl)) ? driveFileId(link) : null;
  if (!id) return link;
  return `${driveImageUrl}/d/${id}=${isGif ? 's0' : size}`;
}

export const NAME_LIMIT = 24;
const NAME_KEEP = 22;

/** A name as shown (see `cleanName`), cut by characters so that an emoji is never split. */
export function truncateName(name: string | null | undefined): string {
  if (!name) return '';
  name = cleanName(name);
  // No more code units than the limit: no more characters either.
  if (name.length <= NAME_LIMIT) return name;
  const chars = characters(name);
  return chars.length > NAME_LIMIT ? `${chars.slice(0, NAME_KEEP).join('')}...` : name;
}

const MINUTE = 60;
const HOUR = 3600;
const DAY = 86400;
const MONTH = 30 * DAY;
const YEAR = 365 * DAY;

// Building a formatter costs far more than formatting; messages draw many times, so keep them.
const localeByLanguage = new Map<string, string>();
const dateFormatters = new Map<string, Intl.DateTimeFormat>();
const relativeFormatters = new Map<string, Intl.RelativeTimeFormat>();

/** The locale to format in for an interface language ("pl" when none is set). */
export function localeFor(language: string | undefined): string {
  const code = language || 'pl';
  let locale = localeByLanguage.get(code);
  if (locale === undefined) {
    try {
      locale = Intl.DateTimeFormat.supportedLocalesOf([code]).length ? code : 'en';
    } catch {
      locale = 'en';
    }
    localeByLanguage.set(code, locale);
  }
  return locale;
}

/** A kept formatter of a locale for a timestamp style, or for other options named by `style`. */
export function dateFormatter(
  locale: string,
  style: string,
  options: Intl.DateTimeFormatOptions = STYLE_OPTIONS[style],
): Intl.DateTimeFormat {
  const key = `${locale} ${style}`;
  let formatter = dateFormatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(locale, options);
    dateFormatters.set(key, formatter);
  }
  return formatter;
}

function relativeFormatter(locale: string): Intl.RelativeTimeFormat {
  let formatter = relativeFormatters.get(locale);
  if (!formatter) {
    formatter = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
    relativeFormatters.set(locale, formatter);
  }
  return formatter;
}

const STYLE_OPTIONS: Record<string, Intl.DateTimeFormatOptions> = {
  t: { hour: '2-digit', minute: '2-digit' },
  T: { hour: '2-digit', minute: '2-digit', second: '2-digit' },
  d: { dateStyle: 'short' },
  D: { day: 'numeric', month: 'long', year: 'numeric' },
  f: { day: 'numeric', month: 'long', year: 'numeric', hour: '2-digit', minute: '2-digit' },
  F: {
    weekday: 'long',
    day: 'numeric',
    month: 'long',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  },
};

function relative(ms: number, now: number, locale: string): string {
  const elapsed = Math.floor((now - ms) / 1000);
  const amount = Math.abs(elapsed);
  const sign = elapsed > 0 ? -1 : 1;
  const rtf = relativeFormatter(locale);
  if (amount < MINUTE) return rtf.format(sign * amount, 'second');
  if (amount < HOUR) return rtf.format(sign * Math.floor(amount / MINUTE), 'minute');
  if (amount < DAY) return rtf.format(sign * Math.floor(amount / HOUR), 'hour');
  if (amount < MONTH) return rtf.format(sign * Math.floor(amount / DAY), 'day');
  if (amount < YEAR) return rtf.format(sign * Math.floor(amount / MONTH), 'month');
  return rtf.format(sign * Math.floor(amount / YEAR), 'year');
}

/** A timestamp token of the markdown dialect in the current language. */
export function formatTimestampToken(seconds: number, style: string, now = Date.now()): string {
  const ms = seconds * 1000;
  // Tokens come from message text: a time the date type cannot hold must not throw.
  if (!Number.isFinite(ms) || Number.isNaN(new Date(ms).getTime())) {
    return i18n.t('chat_area.invalid_date');
  }
  const locale = localeFor(i18n.language);
  if (style === 'R') return relative(ms, now, locale);
  // The style comes from message text: only the table's own keys, any other is the "f" form.
  return dateFormatter(locale, Object.hasOwn(STYLE_OPTIONS, style) ? style : 'f').format(
    new Date(ms),
  );
}

const DECIMAL = /^\d+$/;

function timestampMs(value: string | undefined): number {
  if (!value) return 0;
  // The client writes its clock as decimal milliseconds; other forms are date texts.
  return DECIMAL.test(value) ? Number(value) : new Date(value).getTime();
}

/** Not (yet) taken by the server: waiting for its answer or marked not sent. */
export const isUnsent = (m: RoomMessage): boolean => Boolean(m.pending || m.failed);

/** Display order: sent before unsent, then by id, then by time, then by id text. */
export function compareMessages(a: RoomMessage, b: RoomMessage): number {
  // An unsent copy carries its sending time as id, which would sort it above the server's ids.
  if (isUnsent(a) !== isUnsent(b)) return isUnsent(a) ? 1 : -1;
  const idA = a.id === undefined || a.id === null ? '' : String(a.id);
  const idB = b.id === undefined || b.id === null ? '' : String(b.id);
  if (parseId(idA) !== null && parseId(idB) !== null) return compareIds(idA, idB) ?? 0;
  const ta = timestampMs(a.timestamp);
  const tb = timestampMs(b.timestamp);
  if (Number.isFinite(ta) && Number.isFinite(tb) && ta !== tb) return ta - tb;
  return idA.localeCompare(idB);
}

/** The room of two users, or the user's notes room when both are the same user. */
export function findDmRoom(
  rooms: Record<string, DmRoom>,
  a: string,
  b: string,
): DmRoom | undefined {
  return Object.values(rooms).find((room) => {
    const p = room.participants ?? [];
    if (a === b) return p.length === 1 && p[0] === a;
    return p.length === 2 && p.includes(a) && p.includes(b);
  });
}

const pad = (n: number) => String(n).padStart(2, '0');

/** 59 -> 00:59, 3600 -> 01:00:00. */
export function formatCallDuration(totalSeconds: number): string {
  const s = Math.max(0, Math.floor(totalSeconds));
  const hours = Math.floor(s / HOUR);
  const minutes = Math.floor((s % HOUR) / MINUTE);
  const rest = `${pad(minutes)}:${pad(s % MINUTE)}`;
  return hours > 0 ? `${pad(hours)}:${rest}` : rest;
}
