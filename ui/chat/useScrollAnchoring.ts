// Keeps the reader's place in the message list: first positioning of a channel, the return to
// where the reader left it, following new messages near the newest one, the paging anchor and
// the scroll-to-bottom button. The list is a reversed column: offset 0 is the newest message and
// offsets grow negative upwards, so every rule works with the distance |offset|.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import type { RoomMessage } from '../core/records';

export const FOLLOW_DISTANCE_PX = 300;
export const RETURNED_DISTANCE_PX = 50;
export const RESTORING_MS = 100;
const ANCHOR_TOLERANCE_PX = 0.5;

export interface ScrollAnchoringInput {
  channel: string;
  username: string;
  isChatBlackout: boolean;
  sessionVisitedChannels: Set<string>;
  firstUnreadMessageId: string | number | null;
  /** The store's whole message list (every channel). */
  messages: RoomMessage[];
  loadingOlder: boolean;
  /** Changes whenever the drawn part of the channel changes. */
  windowKey: string;
}

function messageElement(list: HTMLElement, id: string | number): HTMLElement | null {
  const wanted = String(id);
  for (const el of list.querySelectorAll<HTMLElement>('.message[data-id]')) {
    if (el.getAttribute('data-id') === wanted) return el;
  }
  return null;
}

export function useScrollAnchoring(input: ScrollAnchoringInput) {
  const { channel, isChatBlackout, messages, loadingOlder, windowKey } = input;
  const list = useRef<HTMLDivElement>(null);
  // Read while rendering too (whether an opened channel was left at its newest message).
  const [saved] = useState(() => new Map<string, number>());
  const restoring = useRef(false);
  const returning = useRef(false);
  const [buttonShown, setButtonShown] = useState(false);
  const buttonRef = useRef(false);
  const lastNewest = useRef<{ channel: string; id: string | null }>({ channel, id: null });
  const anchor = useRef<{ id: string; top: number } | null>(null);
  const [justPaged, setJustPaged] = useState(false);
  const latest = useRef(input);
  useLayoutEffect(() => {
    latest.current = input;
  });

  const showButton = useCallback((shown: boolean) => {
    buttonRef.current = shown;
    setButtonShown(shown);
  }, []);

  const onScroll = useCallback(() => {
    const el = list.current;
    if (restoring.current || !el || latest.current.isChatBlackout) return;
    const distance = Math.abs(el.scrollTop);
    const open = latest.current.channel;
    if (returning.current) {
      if (distance <= RETURNED_DISTANCE_PX) {
        returning.current = false;
        showButton(false);
      }
      saved.set(open, el.scrollTop);
      return;
    }
    showButton(distance > FOLLOW_DISTANCE_PX);
    saved.set(open, el.scrollTop);
  }, [saved, showButton]);

  // Channel positioning, before paint, once per opening and again when the blackout ends.
  useLayoutEffect(() => {
    const el = list.current;
    if (!el || isChatBlackout) return;
    const { sessionVisitedChannels, firstUnreadMessageId } = latest.current;
    if (sessionVisitedChannels.has(channel)) {
      const offset = saved.get(channel);
      if (offset === undefined) return;
      restoring.current = true;
      setTimeout(() => (restoring.current = false), RESTORING_MS);
      requestAnimationFrame(() => {
        el.scrollTop = offset;
      });
      showButton(Math.abs(offset) > FOLLOW_DISTANCE_PX);
      return;
    }
    restoring.current = true;
    const target = firstUnreadMessageId !== null ? messageElement(el, firstUnreadMessageId) : null;
    if (target) {
      el.scrollTop += target.getBoundingClientRect().bottom - el.getBoundingClientRect().bottom;
      saved.set(channel, el.scrollTop);
      showButton(Math.abs(el.scrollTop) > FOLLOW_DISTANCE_PX);
    } else {
      requestAnimationFrame(() => {
        el.scrollTop = 0;
      });
      saved.set(channel, 0);
      showButton(false);
    }
    sessionVisitedChannels.add(channel);
    setTimeout(() => (restoring.current = false), RESTORING_MS);
  }, [channel, isChatBlackout, saved, showButton]);

  // Follow new messages while the reader is near the newest one.
  useLayoutEffect(() => {
    if (latest.current.isChatBlackout) return;
    if (justPaged) {
      // The flag is one render long: the render that shows the raised count.
      // eslint-disable-next-line react-hooks/set-state-in-effect
      setJustPaged(false);
      return;
    }
    const el = list.current;
    if (!el || loadingOlder || restoring.current) return;
    const open = latest.current.channel;
    const near = Math.abs(el.scrollTop) <= FOLLOW_DISTANCE_PX;
    const last = messages[messages.length - 1];
    const newest = last ? String(last.id) : null;
    const before = lastNewest.current;
    const changed = before.channel === open && before.id !== null && before.id !== newest;
    lastNewest.current = { channel: open, id: newest };
    const own = changed && last?.author === latest.current.username && !buttonRef.current;
    if (changed && near) el.scrollTop = 0;
    else if (own) el.scrollTo({ top: 0, behavior: 'smooth' });
  }, [messages, loadingOlder, justPaged]);

  // The message that was in the middle before a paging step stays where it was on screen.
  useLayoutEffect(() => {
    const recorded = anchor.current;
    const el = list.current;
    if (!recorded || !el) return;
    anchor.current = null;
    const target = messageElement(el, recorded.id);
    if (!target) return;
    const delta = target.getBoundingClientRect().top - recorded.top;
    if (Math.abs(delta) > ANCHOR_TOLERANCE_PX) el.scrollTop += delta;
  }, [windowKey, messages]);

  /** Called by a paging step before the rendered count grows. */
  const recordAnchor = useCallback(() => {
    const el = list.current;
    if (!el) return;
    const view = el.getBoundingClientRect();
    const middle = view.top + view.height / 2;
    let best: { id: string; top: number; gap: number } | null = null;
    for (const m of el.querySelectorAll<HTMLElement>('.message[data-id]')) {
      const box = m.getBoundingClientRect();
      const gap = Math.abs(box.top + box.height / 2 - middle);
      if (!best || gap < best.gap) best = { id: m.getAttribute('data-id')!, top: box.top, gap };
    }
    anchor.current = best ? { id: best.id, top: best.top } : null;
    setJustPaged(true);
  }, []);

  const scrollToBottom = useCallback(() => {
    const el = list.current;
    returning.current = true;
    saved.set(latest.current.channel, 0);
    showButton(false);
    el?.scrollTo({ top: 0, behavior: 'smooth' });
  }, [saved, showButton]);

  /** The offset last seen in `of`, if it was open in this instance's life. */
  const savedOffset = useCallback((of: string) => saved.get(of), [saved]);

  return { list, onScroll, buttonShown, recordAnchor, scrollToBottom, savedOffset };
}
