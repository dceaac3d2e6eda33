// Which part of a channel's messages the list draws. The list keeps at most `MAX_WINDOW` messages
// in the page however far the reader pages back: what lies beyond leaves the page and comes back
// from the store when the reader scrolls to it, so a page of history costs the same whatever is
// loaded. A window either follows the newest message or ends at a given one, so messages that
// arrive meanwhile do not move it.
import { parseId } from '../core/ids';
import type { RoomMessage } from '../core/records';

export const INITIAL_RENDERED = 75;
export const PAGE_STEP = 25;
export const MAX_WINDOW = 150;

export interface ListWindow {
  /** How many messages the window holds, counted up from its newest one. */
  count: number;
  /** The id (as text) of the window's newest message; null: the channel's newest. */
  newest: string | null;
}

export const INITIAL_WINDOW: ListWindow = { count: INITIAL_RENDERED, newest: null };

/** The index just past the window's newest message in `list`. */
function endOf(list: RoomMessage[], newest: string | null): number {
  if (newest === null) return list.length;
  for (let i = list.length - 1; i >= 0; i -= 1) if (String(list[i].id) === newest) return i + 1;
  // Gone from the list (hidden for good): the window ends at the newest message older than it.
  const wanted = parseId(newest);
  if (wanted === null) return list.length;
  for (let i = list.length - 1; i >= 0; i -= 1) {
    const id = parseId(list[i].id);
    if (id !== null && id < wanted) return i + 1;
  }
  return 0;
}

/**
 * The part of `list` the window draws: indexes `start` (inclusive) to `end` (exclusive). A count
 * beyond what is loaded waits for older pages; past `MAX_WINDOW` the newest of it give way.
 */
export function windowRange(list: RoomMessage[], w: ListWindow): { start: number; end: number } {
  const last = endOf(list, w.newest);
  const start = Math.max(0, last - w.count);
  return { start, end: Math.min(last, start + MAX_WINDOW) };
}

/** The window that ends at index `end` (exclusive) of `list`. */
function endingAt(list: RoomMessage[], end: number, count: number): ListWindow {
  if (end >= list.length) return { count, newest: null };
  return { count, newest: String(list[Math.max(end, 1) - 1].id) };
}

/**
 * One step towards older messages: the window takes a page more above, from the store or when
 * the page arrives. Once more is loaded than it can hold, it stops following new messages, which
 * would move it. A window already more than a page past what is loaded waits for the page as it
 * is: steps taken while a page is late must not stop it following new messages.
 */
export function olderStep(list: RoomMessage[], w: ListWindow): ListWindow {
  const last = endOf(list, w.newest);
  if (w.count > last + PAGE_STEP) return w;
  const count = w.count + PAGE_STEP;
  if (w.newest !== null || count <= MAX_WINDOW || last <= MAX_WINDOW) return { ...w, count };
  return { count, newest: String(list[list.length - 1].id) };
}

/** One step back towards the newest message: a page more below, the oldest beyond the cap go. */
export function newerStep(list: RoomMessage[], w: ListWindow): ListWindow {
  const { start, end } = windowRange(list, w);
  const next = Math.min(end + PAGE_STEP, list.length);
  return endingAt(list, next, Math.min(next - start, MAX_WINDOW));
}

/** A full window with the message at `index` in its middle. */
export function windowAround(list: RoomMessage[], index: number): ListWindow {
  return endingAt(list, Math.min(list.length, index + 1 + MAX_WINDOW / 2), MAX_WINDOW);
}

/** Whether the step that made `w` should ask for older history: a page or less is left above. */
export function nearOldest(list: RoomMessage[], w: ListWindow): boolean {
  return endOf(list, w.newest) - w.count <= PAGE_STEP;
}

// The open list's way to bring a message that is not drawn into the page, for a jump to it.
let reveal: ((id: string) => boolean) | null = null;

/** Registers the open list's revealer; answers the clean-up. */
export function setRevealer(fn: (id: string) => boolean): () => void {
  reveal = fn;
  return () => {
    if (reveal === fn) reveal = null;
  };
}

/** Asks the open list to draw the message `id` when it holds it; answers whether it did. */
export function revealMessage(id: string): boolean {
  return reveal?.(id) ?? false;
}
