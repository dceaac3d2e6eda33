// Sorting and merging of the store's one message list. The list is kept in display order, so a
// merge only has to fold a short run into a long sorted one; the sort keys are parsed once per
// message object, which keeps a merge into tens of thousands of messages well under a frame.
import { parseId } from './ids';
import type { RoomMessage } from './records';
import { compareMessages } from './sharedHelpers';

interface SortKey {
  pending: boolean;
  id: bigint | null;
  text: string;
}

const keys = new WeakMap<RoomMessage, SortKey>();

function keyOf(m: RoomMessage): SortKey {
  let key = keys.get(m);
  if (!key) {
    const text = m.id === undefined || m.id === null ? '' : String(m.id);
    key = { pending: Boolean(m.pending), id: parseId(text), text };
    keys.set(m, key);
  }
  return key;
}

/** The same order as `compareMessages`, with the parsed ids cached per message object. */
export function compareMessagesFast(a: RoomMessage, b: RoomMessage): number {
  const x = keyOf(a);
  const y = keyOf(b);
  if (x.pending !== y.pending) return x.pending ? 1 : -1;
  if (x.id !== null && y.id !== null) return x.id < y.id ? -1 : x.id > y.id ? 1 : 0;
  return compareMessages(a, b);
}

export function sortMessages(list: RoomMessage[]): RoomMessage[] {
  return list.sort(compareMessagesFast);
}

const idText = (m: RoomMessage) => String(m.id);

/**
 * Older pages and reply targets: messages already loaded win over fetched copies (the first of
 * equal incoming ids wins among themselves).
 */
export function mergeKeepingLoaded(
  existing: RoomMessage[],
  incoming: RoomMessage[],
): RoomMessage[] {
  const byId = new Map<string, RoomMessage>();
  for (const m of incoming) if (!byId.has(idText(m))) byId.set(idText(m), m);
  for (const m of existing) byId.set(idText(m), m);
  return sortMessages([...byId.values()]);
}

/**
 * A channel's history batch: the batch's copies win; existing messages the batch lacks stay,
 * except those `drop` rejects.
 */
export function mergeBatch(
  existing: RoomMessage[],
  batch: RoomMessage[],
  drop: (m: RoomMessage) => boolean = () => false,
): RoomMessage[] {
  const batchIds = new Set(batch.map(idText));
  const kept = existing.filter((m) => !batchIds.has(idText(m)) && !drop(m));
  return sortMessages([...kept, ...batch]);
}
