// @vitest-environment node
import { describe, expect, test } from 'vitest';
import { createFrameCoalescer, FRAME_MS, shareEqual, type FrameClock } from './directoryMerge';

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
    // Neither argument is changed.
    expect(next.bob).not.toBe(bob);
    expect(alice.status).toBe('online');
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

/** A clock moved by hand; frames run when the test says so. */
function manualClock() {
  let now = 0;
  let frames: (() => void)[] = [];
  const clock: FrameClock = {
    now: () => now,
    nextFrame: (callback) => {
      frames.push(callback);
      return () => (frames = frames.filter((f) => f !== callback));
    },
  };
  return {
    clock,
    advance: (ms: number) => (now += ms),
    frame: () => {
      const due = frames;
      frames = [];
      for (const f of due) f();
    },
  };
}

describe('createFrameCoalescer', () => {
  test('a lone update goes at once; a burst goes once a frame, the latest only', () => {
    const t = manualClock();
    const applied: number[] = [];
    const c = createFrameCoalescer<number>((v) => applied.push(v), t.clock);
    c.push(1);
    expect(applied).toEqual([1]);
    for (let i = 2; i <= 5; i += 1) c.push(i);
    expect(applied).toEqual([1]);
    t.advance(FRAME_MS);
    t.frame();
    expect(applied).toEqual([1, 5]);
    // Right after a frame's update the next one waits for the next frame.
    c.push(6);
    expect(applied).toEqual([1, 5]);
    t.frame();
    expect(applied).toEqual([1, 5, 6]);
    // A quiet frame later, an update goes at once again.
    t.advance(FRAME_MS);
    c.push(7);
    expect(applied).toEqual([1, 5, 6, 7]);
  });

  test('cancel drops what waits', () => {
    const t = manualClock();
    const applied: number[] = [];
    const c = createFrameCoalescer<number>((v) => applied.push(v), t.clock);
    c.push(1);
    c.push(2);
    c.cancel();
    t.frame();
    expect(applied).toEqual([1]);
  });
});
