// The user's own sends: the pending copy settled by the server's answer, and sends that a dropped
// connection cut on their way, which the server may have taken all the same. What it lists once
// the session is back settles each of those: a message of the server that matches a lost copy
// takes its place, once; a copy the server lacks stays marked not sent.
import { idToTimestamp, parseId } from './ids';
import { sortMessages } from './messageMerge';
import type { RoomMessage } from './records';
import { isUnsent } from './sharedHelpers';
import type { AppStore } from './store';

/**
 * Settles an own pending copy with the server's answer to its send: the server's id, and the copy
 * moves to the place it gives (others' messages taken first stand above), or a not-sent mark,
 * `lost` when no answer came at all (the connection dropped with the send on its way). Answers
 * the id, or null.
 */
export function settlePendingCopy(
  store: AppStore,
  copy: RoomMessage,
  answer: { id?: string | number } | undefined,
): string | null {
  const s = store.getState();
  if (answer?.id) {
    const id = String(answer.id);
    s.setMessages((list) =>
      sortMessages(list.map((m) => (m.id === copy.id ? { ...m, id, pending: false } : m))),
    );
    s.setLastMessagesByChannel((map) => ({
      ...map,
      [copy.channel]: { ...copy, id, pending: false },
    }));
    return id;
  }
  const lost = answer === undefined;
  s.setMessages((list) =>
    list.map((m) =>
      m.id === copy.id ? { ...m, pending: false, failed: true, ...(lost && { lost }) } : m,
    ),
  );
  return null;
}

/** How far the server's clock may run behind the sender's. */
export const CLOCK_SKEW_MS = 5 * 60 * 1000;

function sameContent(copy: RoomMessage, m: RoomMessage): boolean {
  return (
    m.author === copy.author &&
    m.channel === copy.channel &&
    (m.type ?? 'text') === (copy.type ?? 'text') &&
    m.text === copy.text &&
    (m.fileData?.hash ?? '') === (copy.fileData?.hash ?? '')
  );
}

/**
 * Whether `m` may be the server's copy of the lost send: the same content, taken no earlier than
 * the copy was sent; `exact` also asks for the sending time the copy carried.
 */
function mayBe(copy: RoomMessage, m: RoomMessage, exact: boolean): boolean {
  if (!sameContent(copy, m)) return false;
  if (m.tempId !== undefined && String(m.tempId) !== String(copy.id)) return false;
  if (exact) return m.timestamp !== undefined && m.timestamp === copy.timestamp;
  return idToTimestamp(m.id) >= Number(copy.id) - CLOCK_SKEW_MS;
}

const byId = (a: RoomMessage, b: RoomMessage) => {
  const x = parseId(a.id) ?? 0n;
  const y = parseId(b.id) ?? 0n;
  return x < y ? -1 : x > y ? 1 : 0;
};

/**
 * `list` without the own lost copies that `fetched` (the server's messages) holds after all; the
 * caller merges `fetched` in. A server message the list already shows settles no copy, and each
 * settles one at most, oldest with oldest.
 */
export function settleLostSends(
  list: RoomMessage[],
  fetched: RoomMessage[],
  username: string,
): RoomMessage[] {
  const lost = list.filter((m) => m.lost && m.author === username);
  if (lost.length === 0) return list;
  const shown = new Set(list.filter((m) => !isUnsent(m)).map((m) => String(m.id)));
  const candidates = fetched
    .filter((m) => m.author === username && !shown.has(String(m.id)))
    .sort(byId);
  const settled = new Set<RoomMessage>();
  const taken = new Set<RoomMessage>();
  // Sending times that match go first, so two sends of one text pair up as they were sent.
  for (const exact of [true, false]) {
    for (const copy of lost) {
      if (settled.has(copy)) continue;
      const match = candidates.find((m) => !taken.has(m) && mayBe(copy, m, exact));
      if (!match) continue;
      settled.add(copy);
      taken.add(match);
    }
  }
  return settled.size > 0 ? list.filter((m) => !settled.has(m)) : list;
}
