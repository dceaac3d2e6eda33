// Small pure helpers of the chat area's views.
import i18n from '../resources/i18n';
import { dateFormatter, localeFor, truncateName } from '../core/sharedHelpers';
import type { ChatUser, RoomMessage } from '../core/records';
import { cleanFileName, limitMarks } from '../core/userText';
import { hideSpoilers } from '../render';

const DECIMAL = /^\d+$/;
const SHORT_DATE_TIME: Intl.DateTimeFormatOptions = {
  day: '2-digit',
  month: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
};

/** Day, month, hour and minute, two digits each, in the interface language's date form. */
export function formatShortDateTime(value?: Date | number | string): string {
  let date: Date;
  if (value === undefined) date = new Date();
  else if (value instanceof Date) date = value;
  else date = new Date(typeof value === 'string' && DECIMAL.test(value) ? Number(value) : value);
  if (Number.isNaN(date.getTime())) return '';
  return dateFormatter(localeFor(i18n.language), 'short-date-time', SHORT_DATE_TIME).format(date);
}

/** Bytes as whole kilobytes, rounded to the nearest: 1536 -> 2, 500 -> 0. */
export const kilobytes = (size: number | undefined): number => Math.round((size ?? 0) / 1024);

/** A link the views may open: only web addresses, never script, data or local schemes. */
export function safeWebUrl(link: string | null | undefined): string | null {
  if (!link) return null;
  try {
    const url = new URL(link);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

/** The author's display name, shortened: the nickname when set, else the user name. */
export function authorName(author: string, allUsers: Record<string, ChatUser>): string {
  return truncateName(allUsers[author]?.nickname || author);
}

export type SnippetKind = 'media' | 'audio' | 'file' | 'text';

/** What a reply reference or the reply strip shows of its target. */
export function replySnippet(target: RoomMessage): { kind: SnippetKind; text: string } {
  const type = target.type ?? 'text';
  const text = hideSpoilers(limitMarks(typeof target.text === 'string' ? target.text : ''));
  const described = cleanFileName(target.fileData?.name) || text || i18n.t('chat_area.attachment');
  if (type === 'image' || type === 'video') return { kind: 'media', text: described };
  if (type === 'audio' || type === 'voice') return { kind: 'audio', text: described };
  if (type === 'file') return { kind: 'file', text: described };
  return { kind: 'text', text };
}

/** A message text mentions the user when it holds "@" and the name (a plain substring). */
export const mentions = (text: unknown, username: string): boolean =>
  typeof text === 'string' && username !== '' && text.includes(`@${username}`);
