// "Last seen" texts: counted in local calendar days, so a daylight-saving shift changes nothing.
import { dateFormatter } from '../core/sharedHelpers';

export type Translate = (key: string, options?: Record<string, unknown>) => string;

const DAY_MS = 86_400_000;
const NO_DATA = 'Brak danych';

// Formatters are costly to build and the members column asks for one per offline row.
const relatives = new Map<string, Intl.RelativeTimeFormat>();

function relativeFormat(locale: string): Intl.RelativeTimeFormat {
  let f = relatives.get(locale);
  if (!f) {
    f = new Intl.RelativeTimeFormat(locale, { numeric: 'always' });
    relatives.set(locale, f);
  }
  return f;
}

function localMidnight(ms: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** The short relative text of a last-seen time in `locale` ("pl" or "en"). */
export function formatLastSeen(
  ms: number | null | undefined,
  t: Translate,
  locale: string,
  now: number = Date.now(),
): string {
  if (!ms) {
    const text = t('common.no_data');
    return text && text !== 'common.no_data' ? text : NO_DATA;
  }
  const days = Math.round((localMidnight(now) - localMidnight(ms)) / DAY_MS);
  const clock = dateFormatter(locale, 't').format(new Date(ms));
  if (days <= 0) return clock;
  if (days === 1) return t('friends.yesterday', { time: clock });
  // Numeric style: "1 week ago", never "last week".
  const rtf = relativeFormat(locale);
  if (days < 7) return rtf.format(-days, 'day');
  if (days < 30) return rtf.format(-Math.floor(days / 7), 'week');
  if (days < 365) return rtf.format(-Math.floor(days / 30), 'month');
  return rtf.format(-Math.floor(days / 365), 'year');
}
