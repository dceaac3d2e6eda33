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
import { isChannelUnread, type UnreadState } from './badges';

export const PREVIEW_LIMIT = 30;
const PREVIEW_KEEP = 27;

/**
 * Pinned names in pin order; then the notes room (the user's own name, unless pinned), unpinned
 * friends in the order of the friends list, and last `others`, who are none of those.
 */
export function dmEntries(
  username: string,
  pinnedDMs: readonly string[],
  friends: readonly string[] = [],
  others: readonly string[] = [],
): { pinned: readonly string[]; messages: string[] } {
  const pinnedSet = new Set(pinnedDMs);
  const messages = pinnedSet.has(username) ? [] : [username];
  const listed = new Set([username]);
  for (const name of friends) {
    if (listed.has(name) || pinnedSet.has(name)) continue;
    listed.add(name);
    messages.push(name);
  }
  return { pinned: pinnedDMs, messages: messages.concat(others) };
}

/** A conversation listed after the friends, with its newest message id to order it by. */
export interface Waiting {
  name: string;
  newest: string;
}

// Thousands of ids, ordered once as their decimal text: the longer the larger, then digit by
// digit, which is their order as integers without parsing each one.
const newestFirst = (a: Waiting, b: Waiting) => {
  if (a.newest.length !== b.newest.length) return b.newest.length - a.newest.length;
  if (a.newest !== b.newest) return a.newest < b.newest ? 1 : -1;
  return a.name < b.name ? -1 : 1;
};

function waiting(name: string, roomId: string, unread: UnreadState): Waiting {
  const newest = unread.channelLastMessageIds[roomId];
  return { name, newest: typeof newest === 'string' && newest !== '' ? newest : roomId };
}

/**
 * The people outside `shown` whose conversation holds messages the user has not read, newest
 * message first: the home button counts them, so the list offers them.
 */
export function unreadConversations(
  rooms: ReadonlyMap<string, DmRoom>,
  unread: UnreadState,
  shown: ReadonlySet<string>,
): Waiting[] {
  const list: Waiting[] = [];
  const counts = unread.unreadMessages;
  // Run once when the view opens, before the engine has compiled it: a built-in walk costs
  // far less there than an iterator's entry per room.
  rooms.forEach((room, name) => {
    if (shown.has(name)) return;
    const id = String(room.id);
    // The counter first: thousands of rooms, and most unread ones have one.
    if ((counts[id] ?? 0) > 0 || isChannelUnread(unread, id)) list.push(waiting(name, id, unread));
  });
  return list.sort(newestFirst);
}

/**
 * The names of `list`, with the person of the open room `active` in its place when he is
 * neither shown elsewhere nor in it: read, the open conversation still stays in the list.
 */
export function withOpenConversation(
  list: readonly Waiting[],
  active: DmRoom | undefined,
  username: string,
  unread: UnreadState,
  shown: ReadonlySet<string>,
): string[] {
  const names = list.map((w) => w.name);
  const p = active?.participants ?? [];
  const other = p.length === 2 && p.includes(username) ? p.find((n) => n !== username) : undefined;
  if (other === undefined || shown.has(other) || names.includes(other)) return names;
  const open = waiting(other, String(active!.id), unread);
  const at = list.findIndex((w) => newestFirst(open, w) < 0);
  names.splice(at < 0 ? names.length : at, 0, other);
  return names;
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
