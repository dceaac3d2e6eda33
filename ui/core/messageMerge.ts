// Sorting and merging of the store's one message list. The list is kept in display order, so a
// merge only has to fold a short run into a long sorted one; the sort keys are parsed once per
// message object, which keeps a merge into tens of thousands of messages well under a frame.
import { parseId } from './ids';
import type { RoomMessage } from './records';
import { compareMessages, isUnsent } from './sharedHelpers';

interface SortKey {
  unsent: boolean;
  id: bigint | null;
  text: string;
}

const keys = new WeakMap<RoomMessage, SortKey>();

function keyOf(m: RoomMessage): SortKey {
  let key = keys.get(m);
  if (!key) {
    const text = m.id === undefined || m.id === null ? '' : String(m.id);
    key = { unsent: isUnsent(m), id: parseId(text), text };
    keys.set(m, key);
  }
  return key;
}

/** The same order as `compareMessages`, with the parsed ids cached per message object. */
export function compareMessagesFast(a: RoomMessage, b: RoomMessage): number {
  const x = keyOf(a);
  const y = keyOf(b);
  if (x.unsent !== y.unsent) return x.unsent ? 1 : -1;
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

/** The first position in the sorted `list` whose message sorts after `m`. */
function upperBound(list: RoomMessage[], m: RoomMessage): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (compareMessagesFast(list[mid], m) <= 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * Positions of the sent messages with this id in the sorted `list`, found by halving: a burst of
 * news must not walk the whole list once per message.
 */
export function positionsOfId(list: RoomMessage[], id: RoomMessage['id']): number[] {
  const probe: RoomMessage = { id, author: '', text: '', channel: '' };
  if (keyOf(probe).id === null) {
    const text = String(id);
    return list.flatMap((m, i) => (idText(m) === text ? [i] : []));
  }
  const found: number[] = [];
  for (let i = upperBound(list, probe) - 1; i >= 0; i -= 1) {
    if (compareMessagesFast(list[i], probe) !== 0) break;
    found.unshift(i);
  }
  return found;
}

/**
 * The sorted `list` without the entries at `drop`, with `incoming` folded in at their places.
 * The head before the first change is copied as it is, so news at the end of a long list costs
 * a copy, not a sort.
 */
export function insertSorted(
  list: RoomMessage[],
  incoming: RoomMessage[],
  drop: ReadonlySet<number> = new Set(),
): RoomMessage[] {
  const add = [...incoming].sort(compareMessagesFast);
  let start = add.length > 0 ? upperBound(list, add[0]) : list.length;
  for (const i of drop) start = Math.min(start, i);
  const out = list.slice(0, start);
  let j = 0;
  for (let i = start; i < list.length; i += 1) {
    if (drop.has(i)) continue;
    while (j < add.length && compareMessagesFast(add[j], list[i]) < 0) out.push(add[j++]);
    out.push(list[i]);
  }
  while (j < add.length) out.push(add[j++]);
  return out;
}
