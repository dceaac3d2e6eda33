// Read markers of the open channel and the place of the first-unread separator.
import { isIdNewer, parseId } from './ids';
import { isSystemAuthor, type RoomMessage } from './records';

/** Taken when a channel becomes active: where the user had read up to, and whether it had news. */
export interface ReadSnapshot {
  channel: string;
  lastReadId: string;
  hadUnread: boolean;
}

export const EMPTY_CHANNEL_MARK_MS = 1000;

/** The first message after the last read one that someone else wrote; null when none. */
export function firstUnreadAfter(
  messages: RoomMessage[],
  lastReadId: string,
  username: string,
): string | number | null {
  const read = parseId(lastReadId) ?? 0n;
  for (const m of messages) {
    const id = parseId(String(m.id));
    if (id === null || id <= read) continue;
    if (m.author === username || isSystemAuthor(m.author)) continue;
    return m.id;
  }
  return null;
}

/** The separator for a snapshot, once the channel's messages are in the store. */
export function separatorFor(
  snapshot: ReadSnapshot,
  messages: RoomMessage[],
  username: string,
  unreadNow: boolean,
): string | number | null {
  const hasRead = parseId(snapshot.lastReadId) !== null && parseId(snapshot.lastReadId) !== 0n;
  if (!snapshot.hadUnread && !unreadNow && !hasRead) return null;
  return firstUnreadAfter(messages, snapshot.lastReadId, username);
}

/**
 * The id to mark read: the newest message the server knows of (of `channel` only, when given).
 * A pending or refused copy still carries its temporary id, which the server would take for an
 * old message.
 */
export function newestReadable(messages: RoomMessage[], channel?: string): string | null {
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const m = messages[i];
    if (channel !== undefined && m.channel !== channel) continue;
    if (!m.pending && !m.failed && parseId(String(m.id)) !== null) return String(m.id);
  }
  return null;
}

export const isNewerRead = (id: string, lastRead: string | undefined): boolean =>
  isIdNewer(id, lastRead);
