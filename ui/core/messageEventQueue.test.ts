import { expect, test } from 'vitest';
import {
  BURST_CREATES,
  BURST_PASS_GAP_MS,
  EVENT_PASS_GAP_MS,
  EVENT_SLICE_MS,
  MessageEventQueue,
} from './messageEventQueue';
import type { RoomMessage } from './records';

const news = (id: string): RoomMessage => ({ id, author: 'bob', text: id, channel: 'c' });

/** A queue on a clock the test moves; its passes wait in `passes` with their delays. */
function queue(costMs = 0) {
  let clock = 0;
  const log: string[] = [];
  const passes: { run: () => void; delay: number }[] = [];
  const q = new MessageEventQueue<string>(
    (group, ctx) => {
      clock += costMs;
      log.push(`${ctx}:${group.map((m) => m.id).join(',')}`);
    },
    (run, delay) => passes.push({ run, delay }),
    () => clock,
  );
  const step = () => passes.shift()!.run();
  return { q, log, passes, step };
}

test('news waits for the pass; a change that depends on it breaks its group, the rest do not', () => {
  const { q, log, passes, step } = queue();
  const run = (name: string, aside = false, latest?: string) =>
    q.push({ run: () => log.push(name), aside, latest });
  q.push({ create: news('1'), ctx: 'live' });
  run('notice', true);
  run('reads 1', true, 'reads');
  q.push({ create: news('2'), ctx: 'live' });
  run('reads 2', true, 'reads');
  run('edit of 1');
  q.push({ create: news('3'), ctx: 'replay' });
  expect(log).toEqual([]);
  expect(passes).toHaveLength(1);
  step();
  expect(log).toEqual(['notice', 'reads 2', 'live:1,2', 'edit of 1', 'replay:3']);
});

test('a pass that runs out of time leaves the rest to the next, a frame later', () => {
  const { q, log, passes, step } = queue(EVENT_SLICE_MS);
  q.push({ create: news('1'), ctx: 'a' });
  q.push({ create: news('2'), ctx: 'b' });
  step();
  expect(log).toEqual(['a:1']);
  expect(passes).toEqual([expect.objectContaining({ delay: EVENT_PASS_GAP_MS - EVENT_SLICE_MS })]);
  step();
  expect(log).toEqual(['a:1', 'b:2']);
  expect(passes).toEqual([]);
});

test('after a pass of a screenful of news or more, the next one waits longer', () => {
  const { q, log, passes, step } = queue();
  const burst = (from: number, n: number) => {
    for (let i = from; i < from + n; i += 1) q.push({ create: news(String(i)), ctx: 'a' });
  };
  burst(0, BURST_CREATES - 1);
  step();
  burst(100, 1);
  expect(passes).toEqual([expect.objectContaining({ delay: EVENT_PASS_GAP_MS })]);
  step();
  burst(200, BURST_CREATES);
  step();
  expect(log).toHaveLength(3);
  burst(300, 1);
  expect(passes).toEqual([expect.objectContaining({ delay: BURST_PASS_GAP_MS })]);
  step();
  // The flood is over: a single message after it is drawn a frame after the last.
  burst(400, 1);
  expect(passes).toEqual([expect.objectContaining({ delay: EVENT_PASS_GAP_MS })]);
});

test('what is queued for a user who is gone is dropped', () => {
  const { q, log, step } = queue();
  q.push({ create: news('1'), ctx: 'a' });
  q.close();
  q.push({ create: news('2'), ctx: 'a' });
  step();
  expect(log).toEqual([]);
});
