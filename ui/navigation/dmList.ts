// The direct-message list: which entries show, the room of each, and each entry's second line.
import {
  characters,
  isDeleted,
  type ChatUser,
  type DmRoom,
  type RoomMessage,
  type StatusConfig,
} from '../core/records';
import { formatLastSeen, type Translate } from './lastSeen';
import { limitMarks } from '../core/userText';
import { hideSpoilers } from '../render';

export const PREVIEW_LIMIT = 30;
const PREVIEW_KEEP = 27;

export interface DmEntry {
  name: string;
  /** The user's own notes room. */
  notes: boolean;
}

/** Pinned entries in pin order; then the notes room (unless pinned) and unpinned friends. */
export function dmEntries(
  username: string,
  pinnedDMs: readonly string[],
  friends: readonly string[] = [],
): { pinned: DmEntry[]; messages: DmEntry[] } {
  const pinnedSet = new Set(pinnedDMs);
  const pinned = pinnedDMs.map((name) => ({ name, notes: name === username }));
  const messages: DmEntry[] = pinnedSet.has(username) ? [] : [{ name: username, notes: true }];
  for (const name of friends) {
    if (name !== username && !pinnedSet.has(name)) messages.push({ name, notes: false });
  }
  return { pinned, messages };
}

let indexed: {
  rooms: Record<string, DmRoom>;
  username: string;
  index: Map<string, DmRoom>;
} | null = null;

/**
 * Rooms by the other participant (the notes room under the user's own name), built once per
 * room map: a row looks its room up instead of scanning every room.
 */
export function dmRoomIndex(rooms: Record<string, DmRoom>, username: string): Map<string, DmRoom> {
  if (indexed && indexed.rooms === rooms && indexed.username === username) return indexed.index;
  const index = new Map<string, DmRoom>();
  for (const room of Object.values(rooms)) {
    const p = room.participants ?? [];
    let other: string | undefined;
    if (p.length === 1 && p[0] === username) other = username;
    else if (p.length === 2 && p.includes(username) && p[0] !== p[1]) {
      other = p[0] === username ? p[1] : p[0];
    }
    if (other !== undefined && !index.has(other)) index.set(other, room);
  }
  indexed = { rooms, username, index };
  return index;
}

/** The newest message as a short line, or null when there is none or it was deleted. */
export function dmPreview(
  message: RoomMessage | undefined,
  username: string,
  t: Translate,
): string | null {
  if (!message || isDeleted(message)) return null;
  const prefix = message.author === username ? t('dm.prefix_you') : '';
  const body =
    message.type === 'image'
      ? t('dm.msg_type_image')
      : message.type === 'file'
        ? t('dm.msg_type_file')
        : hideSpoilers(limitMarks(message.text ?? ''));
  const chars = characters(prefix + body);
  return chars.length > PREVIEW_LIMIT
    ? `${chars.slice(0, PREVIEW_KEEP).join('')}...`
    : prefix + body;
}

/** The presence line of a person: last seen, offline, or the status label. */
export function presenceLine(
  user: ChatUser | undefined,
  statusConfig: StatusConfig,
  t: Translate,
  locale: string,
  now?: number,
): string {
  if (!user) return statusConfig.offline.label;
  const status = user.status ?? 'online';
  if (status === 'offline') {
    return user.lastSeen && user.lastSeen > 0
      ? t('friends.last_seen', { time: formatLastSeen(user.lastSeen, t, locale, now) })
      : t('friends.offline');
  }
  return statusConfig[status as keyof StatusConfig]?.label ?? statusConfig.online.label;
}
