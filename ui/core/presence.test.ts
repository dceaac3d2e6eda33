import { describe, expect, test } from 'vitest';
import {
  createIdleTracker,
  cutCustomStatus,
  IDLE_AFTER_MS,
  IDLE_CHECK_MS,
  presenceInForce,
} from './presence';

describe('custom status', () => {
  test.each([
    ['x'.repeat(40), 'x'.repeat(32)],
    [`${'a'.repeat(31)}👩‍👩‍👧‍👦b`, `${'a'.repeat(31)}👩‍👩‍👧‍👦`],
    ['', ''],
    ['<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
  ])('%j keeps %j', (text, kept) => {
    expect(cutCustomStatus(text)).toBe(kept);
  });
});

describe('idleness', () => {
  function tracker(status: string) {
    let now = 0;
    const reports: boolean[] = [];
    const t = createIdleTracker({
      now: () => now,
      reportIdle: (idle) => reports.push(idle),
      mayIdle: () => status === 'online',
    });
    /** Runs the periodic check over `ms` of time. */
    const pass = (ms: number) => {
      for (let end = now + ms; now < end;) {
        now = Math.min(end, now + IDLE_CHECK_MS);
        t.check();
      }
    };
    return { t, reports, pass };
  }

  test('an online user goes idle within 10 s after 600 s without input, and back once at the first input', () => {
    const { t, reports, pass } = tracker('online');
    pass(IDLE_AFTER_MS);
    expect(reports).toEqual([]);
    pass(IDLE_CHECK_MS);
    expect(reports).toEqual([true]);
    pass(IDLE_AFTER_MS);
    t.activity();
    t.activity();
    expect(reports).toEqual([true, false]);
    expect(t.idle).toBe(false);
  });

  test('input keeps a user active, and a dnd user never goes idle', () => {
    const active = tracker('online');
    for (let i = 0; i < 10; i++) {
      active.pass(IDLE_AFTER_MS - IDLE_CHECK_MS);
      active.t.activity();
    }
    const dnd = tracker('dnd');
    dnd.pass(10 * IDLE_AFTER_MS);
    expect([active.reports, dnd.reports]).toEqual([[], []]);
  });
});

describe('the status in force, from the own directory entry', () => {
  const own = { username: 'alice', customText: 'W pracy' };
  test.each([
    [
      'the chosen status, over what others see',
      { status: 'away', manualStatus: 'online' },
      false,
      'online',
    ],
    ['what others see when no choice is named', { status: 'dnd' }, false, 'dnd'],
    ['an away this idle device may have caused: nothing', { status: 'away' }, true, undefined],
    ['an away while active here', { status: 'away' }, false, 'away'],
    ['an unknown status: nothing', { status: 'busy', manualStatus: 7 }, false, undefined],
  ])('%s', (_, entry, idleHere, status) => {
    expect(presenceInForce({ ...own, ...entry } as never, idleHere)).toEqual({
      status,
      customText: 'W pracy',
    });
  });
});
