// Registries of message ids that live as long as the page. Ids arrive both as numbers (a pending
// message's temporary id) and as decimal text, so each id is kept in both forms.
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

/** An own deleted message as the author last saw it, not pending; else the message itself. */
export function withKeptOwnCopy(message: RoomMessage, username: string): RoomMessage {
  if (message.status !== 0 || message.author !== username) return message;
  const kept = keptOwnCopy(message.id);
  return kept ? { ...kept, pending: false } : message;
}
