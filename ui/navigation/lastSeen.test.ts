// @vitest-environment node
import { afterAll, describe, expect, test } from 'vitest';
import i18n from '../resources/i18n';
import { formatLastSeen } from './lastSeen';

// A pinned zone with a daylight-saving change (29 March 2026, 02:00 -> 03:00 in Warsaw); set
// before any date below is read.
const zone = process.env.TZ;
process.env.TZ = 'Europe/Warsaw';
afterAll(() => {
  process.env.TZ = zone;
});

const texts = { en: i18n.getFixedT('en'), pl: i18n.getFixedT('pl') };
const t = (key: string, o?: Record<string, unknown>) => texts.en(key, o);
const at = (text: string) => new Date(text).getTime();
const now = at('2026-04-20T12:00:00');
const daysAgo = (n: number, time = '12:00:00') => {
  const d = new Date(now);
  d.setDate(d.getDate() - n);
  return at(`${d.toISOString().slice(0, 10)}T${time}`);
};

describe('formatLastSeen', () => {
  test.each([
    ['no time', 0, 'en', 'No data'],
    ['earlier today', at('2026-04-20T08:05:00'), 'en', '08:05 AM'],
    ['later today', at('2026-04-20T23:10:00'), 'pl', '23:10'],
    ['in the future', at('2026-05-01T09:00:00'), 'pl', '09:00'],
    ['yesterday', at('2026-04-19T22:30:00'), 'en', 'Yesterday at 10:30 PM'],
    ['3 days', daysAgo(3), 'en', '3 days ago'],
    ['6 days stays in days', daysAgo(6), 'en', '6 days ago'],
    ['7 days is 1 week, never "last week"', daysAgo(7), 'en', '1 week ago'],
    ['10 days', daysAgo(10), 'en', '1 week ago'],
    ['59 days', daysAgo(59), 'en', '1 month ago'],
    ['400 days', daysAgo(400), 'en', '1 year ago'],
    ['Polish numbers', daysAgo(3), 'pl', '3 dni temu'],
  ])('%s', (_, ms, locale, want) =>
    expect(formatLastSeen(ms, texts[locale as 'en' | 'pl'], locale, now)).toBe(want),
  );

  test('days are counted between local midnights across a daylight-saving change', () => {
    const afterShift = at('2026-03-30T00:30:00');
    expect(formatLastSeen(at('2026-03-28T23:45:00'), t, 'en', afterShift)).toBe('2 days ago');
    expect(formatLastSeen(at('2026-03-29T00:15:00'), t, 'en', afterShift)).toMatch(/^Yesterday/);
  });

  test('without a table entry the no-data text is the Polish one', () =>
    expect(formatLastSeen(undefined, (k) => k, 'pl', now)).toBe('Brak danych'));
});
