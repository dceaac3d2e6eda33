import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { FLOOD_WINDOW_MS, FloodLog } from './floodLog';

let lines: unknown[][];
beforeEach(() => {
  vi.useFakeTimers();
  lines = [];
  vi.spyOn(console, 'error').mockImplementation((...args) => void lines.push(args));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

test('a flood is written once, then counted once a window while it lasts', () => {
  const log = new FloodLog('[X] Błąd:');
  for (let i = 0; i < 2000; i++) log.error(`e${i}`);
  expect(lines).toEqual([['[X] Błąd:', 'e0']]);
  vi.advanceTimersByTime(FLOOD_WINDOW_MS);
  expect(lines.at(-1)).toEqual(['[X] Błąd:', 'powtórzeń w ciągu 10 s: 1999']);
  log.error('later');
  vi.advanceTimersByTime(FLOOD_WINDOW_MS);
  expect(lines.at(-1)).toEqual(['[X] Błąd:', 'powtórzeń w ciągu 10 s: 1']);
  // A quiet window closes it: the next error is written at once.
  vi.advanceTimersByTime(FLOOD_WINDOW_MS);
  log.error('after a quiet window');
  expect(lines).toHaveLength(4);
  expect(lines.at(-1)).toEqual(['[X] Błąd:', 'after a quiet window']);
});
