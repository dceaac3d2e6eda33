// Registries of message ids that live as long as the page. Ids arrive both as numbers (a pending
// message's temporary id) and as decimal text, so each id is kept in both forms.
import { parseId } from './ids';
import type { RoomMessage } from './records';

export type MessageId = string | number;

/** Deleted while the current connection has been up; still drawn in their deleted form. */
export const deletedMessageIds = new Set<MessageId>();
/** The user's own deleted messages with their former text and attachment kept. */
export const ownDeletedMessages = new Map<MessageId, RoomMessage>();
/** Hidden for good: later updates and deletions of these ids are ignored. */
export const purgedMessageIds = new Set<MessageId>();
/** Channels whose history was loaded once in this page's life. */
export const loadedChannels = new Set<string>();
/**
 * Channel -> the newest message it held when the connection dropped. What came after may be
 * missing (the server's replay cannot know what a dying connection delivered), so the next
 * load of the channel fetches down to it.
 */
export const resumePoints = new Map<string, string>();

const bothForms = (id: MessageId): MessageId[] =>
  typeof id === 'string' ? [id] : [id, String(id)];

export function hasId(registry: Set<MessageId> | Map<MessageId, unknown>, id: MessageId): boolean {
  return registry.has(id) || registry.has(String(id));
}

export function addId(registry: Set<MessageId>, id: MessageId): void {
  for (const form of bothForms(id)) registry.add(form);
}

export function removeId(registry: Set<MessageId> | Map<MessageId, unknown>, id: MessageId): void {
  for (const form of bothForms(id)) registry.delete(form);
}

export function keepOwnDeleted(message: RoomMessage): void {
  for (const form of bothForms(message.id)) ownDeletedMessages.set(form, message);
}

export function keptOwnCopy(id: MessageId): RoomMessage | undefined {
  return ownDeletedMessages.get(id) ?? ownDeletedMessages.get(String(id));
}

/** What only held for one connection; emptied when it drops. */
export function clearConnectionRegistries(): void {
  deletedMessageIds.clear();
  ownDeletedMessages.clear();
}

/**
 * Notes where each channel's messages stood when the connection dropped; a channel whose
 * earlier point is still open keeps it, since its gap starts there.
 */
export function markResumePoints(
  messages: RoomMessage[],
  counts: (m: RoomMessage) => boolean = () => true,
): void {
  const seen = new Set<string>();
  for (let i = messages.length - 1; i >= 0; i -= 1) {
    const m = messages[i];
    if (seen.has(m.channel) || m.pending || m.failed || parseId(m.id) === null) continue;
    if (!counts(m)) continue;
    seen.add(m.channel);
    if (!resumePoints.has(m.channel)) resumePoints.set(m.channel, String(m.id));
  }
}

/** An own deleted message as the author last saw it, not pending; else the message itself. */
export function withKeptOwnCopy(message: RoomMessage, username: string): RoomMessage {
  if (message.status !== 0 || message.author !== username) return message;
  const kept = keptOwnCopy(message.id);
  return kept ? { ...kept, pending: false } : message;
}
