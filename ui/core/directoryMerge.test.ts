// @vitest-environment node
import { describe, expect, test } from 'vitest';
import {
  createFrameCoalescer,
  MIN_APPLY_INTERVAL_MS,
  shareEqual,
  shareList,
  type FrameClock,
} from './directoryMerge';

const alice = { username: 'alice', status: 'online', friends: ['bob'], quota: { used: 1 } };
const bob = { username: 'bob', status: 'dnd', friends: [] };

describe('shareEqual', () => {
  test.each([
    [
      'an equal copy is the previous object',
      { alice, bob },
      structuredClone({ alice, bob }),
      'prev',
    ],
    ['a reordered map is new', { alice, bob }, structuredClone({ bob, alice }), 'new'],
    ['a key more is new', { alice }, structuredClone({ alice, bob }), 'new'],
    ['a key less is new', { alice, bob }, structuredClone({ alice }), 'new'],
    ['an equal list is the previous one', [1, 'a', null], [1, 'a', null], 'prev'],
    ['a longer list is new', [1], [1, 2], 'new'],
    ['a list for a map is new', { 0: 1 }, [1], 'new'],
    ['a number for a text is new', { a: '1' }, { a: 1 }, 'new'],
  ])('%s', (_, prev, next, expected) => {
    const shared = shareEqual(prev, next);
    expect(shared).toEqual(next);
    expect(shared === prev).toBe(expected === 'prev');
  });

  test('one changed user: the others and the unchanged parts keep their objects', () => {
    const prev = { alice, bob };
    const next = structuredClone(prev);
    next.alice.status = 'away';
    const shared = shareEqual(prev, next);
    expect(shared).toEqual(next);
    expect(shared).not.toBe(prev);
    expect(shared.bob).toBe(bob);
    expect(shared.alice).not.toBe(alice);
    expect(shared.alice.friends).toBe(alice.friends);
    expect(shared.alice.quota).toBe(alice.quota);
    // The earlier value is left as it was.
    expect(alice.status).toBe('online');
  });

  test('a frozen value is copied, not changed, where parts are shared', () => {
    const prev = { list: ['a', { x: 1 }] };
    const next = Object.freeze({ list: Object.freeze(['a', { x: 1 }, 'b']) });
    const shared = shareEqual(prev, next);
    expect(shared).toEqual(next);
    expect(shared.list[1]).toBe(prev.list[1]);
    expect(Object.isFrozen(next.list)).toBe(true);
  });

  test('a hostile key stays a plain key', () => {
    const prev = JSON.parse('{"__proto__": {"username": "x"}, "bob": {"s": 1}}');
    const next = JSON.parse('{"__proto__": {"username": "x"}, "bob": {"s": 2}}');
    const shared = shareEqual(prev, next);
    expect(Object.getPrototypeOf(shared)).toBe(Object.prototype);
    expect(Object.keys(shared)).toEqual(['__proto__', 'bob']);
    expect(Object.getOwnPropertyDescriptor(shared, '__proto__')?.value).toBe(
      Object.getOwnPropertyDescriptor(prev, '__proto__')?.value,
    );
  });
});

describe('shareList', () => {
  const own = { ...bob, status: 'online' };
  test.each([
    ['the same records', [alice, bob], [alice, bob], 'prev'],
    ['a copy with the same values', [alice, own], [alice, { ...bob, status: 'online' }], 'prev'],
    ['a copy with a value changed', [alice, own], [alice, { ...bob, status: 'away' }], 'new'],
    ['a copy with a key more', [own], [{ ...own, extra: 1 }], 'new'],
    ['an equal record that is not the same', [alice], [structuredClone(alice)], 'new'],
    ['another order', [alice, bob], [bob, alice], 'new'],
    ['one less', [alice, bob], [alice], 'new'],
  ])('%s', (_, prev, next, expected) => {
    expect(shareList<object>(prev, next)).toBe(expected === 'prev' ? prev : next);
  });
});

/** A clock and frames moved by hand. */
function manualClock() {
  let now = 0;
  let waiting: { at: number; callback: () => void }[] = [];
  const clock: FrameClock = {
    now: () => now,
    frameAfter: (afterMs, callback) => {
      const entry = { at: now + Math.max(0, afterMs), callback };
      waiting.push(entry);
      return () => (waiting = waiting.filter((w) => w !== entry));
    },
    afterFrame: (callback) => clock.frameAfter(0, callback),
  };
  return {
    clock,
    /** Time passes by `ms`, then a frame is drawn. */
    frame(ms = 16) {
      now += ms;
      const due = waiting.filter((w) => w.at <= now);
      waiting = waiting.filter((w) => w.at > now);
      for (const w of due) w.callback();
    },
  };
}

describe('createFrameCoalescer', () => {
  test('updates go before a frame, the latest only, and at most once an interval', () => {
    const t = manualClock();
    const applied: number[] = [];
    const c = createFrameCoalescer<number>((v) => applied.push(v), t.clock);
    c.push(1);
    expect(applied).toEqual([]);
    t.frame();
    expect(applied).toEqual([1]);
    // A burst: nothing before the interval is over, then the latest at the frame after it.
    for (let i = 2; i <= 5; i += 1) {
      c.push(i);
      t.frame();
    }
    expect(applied).toEqual([1]);
    t.frame(MIN_APPLY_INTERVAL_MS);
    expect(applied).toEqual([1, 5]);
    // A lone update after a quiet interval goes at the next frame.
    t.frame(MIN_APPLY_INTERVAL_MS);
    c.push(6);
    t.frame();
    expect(applied).toEqual([1, 5, 6]);
  });

  test('cancel drops what waits', () => {
    const t = manualClock();
    const applied: number[] = [];
    const c = createFrameCoalescer<number>((v) => applied.push(v), t.clock);
    c.push(1);
    c.cancel();
    t.frame();
    c.push(2);
    t.frame();
    expect(applied).toEqual([2]);
  });
});
