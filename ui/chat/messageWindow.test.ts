// @vitest-environment node
// The part of a channel the list draws: bounded however far the reader pages, steady while new
// messages arrive, and brought around a message a jump goes to.
import { describe, expect, test } from 'vitest';
import type { RoomMessage } from '../core/records';
import {
  INITIAL_WINDOW,
  MAX_WINDOW,
  nearOldest,
  newerStep,
  olderStep,
  windowAround,
  windowRange,
  type ListWindow,
} from './messageWindow';

const list = (n: number, from = 1000): RoomMessage[] =>
  Array.from({ length: n }, (_, i) => ({
    id: String(from + i),
    author: 'bob',
    text: '',
    channel: 'c',
    status: 1,
  }));

describe('window', () => {
  const messages = list(400);
  test.each<[string, ListWindow, { start: number; end: number }]>([
    ['the newest 75 at first', INITIAL_WINDOW, { start: 325, end: 400 }],
    ['ending at a message', { count: 50, newest: '1199' }, { start: 150, end: 200 }],
    [
      'a count beyond the list: its oldest, a full window',
      { count: 500, newest: null },
      { start: 0, end: 150 },
    ],
    // A message hidden for good: the window ends at the newest message older than it.
    ['ending at a message gone', { count: 10, newest: '1099.5' }, { start: 390, end: 400 }],
    ['ending at an id older than all', { count: 10, newest: '5' }, { start: 0, end: 0 }],
  ])('%s', (_, w, range) => expect(windowRange(messages, w)).toEqual(range));

  test('new messages leave a window that ends at a message where it is', () => {
    const w = { count: 50, newest: '1199' };
    expect(windowRange([...messages, ...list(30, 5000)], w)).toEqual({ start: 150, end: 200 });
  });

  test('paging back grows the window to the cap, then moves it: the page never holds more', () => {
    let w = INITIAL_WINDOW;
    const seen: { start: number; end: number }[] = [];
    for (let i = 0; i < 13; i += 1) {
      w = olderStep(messages, w);
      const r = windowRange(messages, w);
      expect(r.end - r.start).toBeLessThanOrEqual(MAX_WINDOW);
      seen.push(r);
    }
    expect(seen.slice(0, 4).map((r) => r.start)).toEqual([300, 275, 250, 225]);
    expect(seen[2]).toEqual({ start: 250, end: 400 });
    expect(seen[3]).toEqual({ start: 225, end: 375 });
    expect(seen.at(-1)).toEqual({ start: 0, end: 150 });
    // Older history is asked for when a page or less is left above.
    expect(nearOldest(messages, olderStep(messages, { count: 150, newest: '1174' }))).toBe(true);
    expect(nearOldest(messages, olderStep(messages, { count: 150, newest: '1200' }))).toBe(false);

    // And back down to the newest, where the window follows new messages again.
    const back: { start: number; end: number }[] = [];
    while (w.newest !== null) {
      w = newerStep(messages, w);
      back.push(windowRange(messages, w));
    }
    expect(back[0]).toEqual({ start: 25, end: 175 });
    expect(back.at(-1)).toEqual({ start: 250, end: 400 });
    expect(back.every((r) => r.end - r.start <= MAX_WINDOW)).toBe(true);
  });

  test('paging back waits for older pages; the newest give way only once they arrive', () => {
    const short = list(100);
    // A step beyond what is loaded takes nothing until the page comes: the window still follows
    // new messages, however many steps a page that never comes (a stalled server) sees.
    let w: ListWindow = { count: MAX_WINDOW, newest: null };
    for (let i = 0; i < 20; i += 1) w = olderStep(short, w);
    expect(w).toEqual({ count: MAX_WINDOW, newest: null });
    expect(windowRange([...short, ...list(3, 5000)], w)).toEqual({ start: 0, end: 103 });
    const one = list(1);
    let first: ListWindow = INITIAL_WINDOW;
    for (let i = 0; i < 20; i += 1) first = olderStep(one, first);
    expect(windowRange([...one, ...list(1, 5000)], first)).toEqual({ start: 0, end: 2 });
    // A page arrives and is drawn at the top.
    expect(windowRange([...list(25, 900), ...short], w)).toEqual({ start: 0, end: 125 });
    // With more in hand than the window holds, the next step lets the newest give way; new
    // messages meanwhile do not move the full window.
    const more = [...list(75, 800), ...short];
    const full = olderStep(more, w);
    expect(windowRange(more, full)).toEqual({ start: 0, end: 150 });
    expect(windowRange([...more, ...list(5, 5000)], full)).toEqual({ start: 0, end: 150 });
  });

  test.each([
    ['in the middle of the history', 200, { start: 126, end: 276 }],
    ['among the newest', 390, { start: 250, end: 400 }],
    ['at the oldest', 0, { start: 0, end: 76 }],
  ])('a jump to a message %s draws it in a full window', (_, index, range) => {
    const r = windowRange(messages, windowAround(messages, index));
    expect(r).toEqual(range);
    expect(index).toBeGreaterThanOrEqual(r.start);
    expect(index).toBeLessThan(r.end);
  });
});
