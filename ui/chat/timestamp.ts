// The timestamp picker's values: local date-time texts, the month grid and the inserted token.
import { formatTimestampToken } from '../core/sharedHelpers';

export const TIMESTAMP_STYLES = ['t', 'T', 'd', 'D', 'f', 'F', 'R'] as const;
export type TimestampStyle = (typeof TIMESTAMP_STYLES)[number];
export const MONTH_KEYS = [
  'january',
  'february',
  'march',
  'april',
  'may',
  'june',
  'july',
  'august',
  'september',
  'october',
  'november',
  'december',
] as const;
export const WEEKDAY_KEYS = [
  'monday',
  'tuesday',
  'wednesday',
  'thursday',
  'friday',
  'saturday',
  'sunday',
] as const;
export const GRID_DAYS = 42;
const MINUTE_MS = 60000;

/** A date as local "YYYY-MM-DDTHH:mm". */
export function toLocalDateTime(date: Date): string {
  return new Date(date.getTime() - date.getTimezoneOffset() * MINUTE_MS).toISOString().slice(0, 16);
}

/** Epoch milliseconds of a local date-time text; NaN when it is not a date. */
export const localDateTimeMs = (value: string): number => new Date(value).getTime();

const pad = (n: number) => String(n).padStart(2, '0');

/** "dd.mm.yyyy hh:mm", or null when the value is not a date. */
export function displayDateTime(value: string): string | null {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return null;
  const day = `${pad(date.getDate())}.${pad(date.getMonth() + 1)}.${date.getFullYear()}`;
  return `${day} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

export interface GridDay {
  year: number;
  month: number;
  day: number;
  inMonth: boolean;
}

/** Six Monday-first weeks covering a month, with the neighbouring months' days around it. */
export function monthGrid(year: number, month: number): GridDay[] {
  const first = new Date(year, month, 1);
  const lead = (first.getDay() + 6) % 7;
  const days: GridDay[] = [];
  for (let i = 0; i < GRID_DAYS; i += 1) {
    const d = new Date(year, month, 1 - lead + i);
    days.push({
      year: d.getFullYear(),
      month: d.getMonth(),
      day: d.getDate(),
      inMonth: d.getMonth() === month,
    });
  }
  return days;
}

/** The same time of day on another date. */
export function withDate(value: string, day: GridDay): string {
  const date = new Date(value);
  const base = Number.isNaN(date.getTime()) ? new Date(day.year, day.month, day.day) : date;
  const next = new Date(day.year, day.month, day.day, base.getHours(), base.getMinutes());
  return toLocalDateTime(next);
}

/** The same date at another hour or minute; values are clamped, a non-number counts as 0. */
export function withTime(value: string, part: 'hours' | 'minutes', typed: string): string {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  const max = part === 'hours' ? 23 : 59;
  const n = Math.min(max, Math.max(0, Number.parseInt(typed, 10) || 0));
  if (part === 'hours') date.setHours(n);
  else date.setMinutes(n);
  return toLocalDateTime(date);
}

/** The part of a label inside its first parentheses, with them; empty when it has none. */
export function parenthesised(label: string): string {
  const match = /\([^)]*\)/.exec(label);
  return match ? match[0] : '';
}

/** A style's label: the chosen time in it, then its description; empty for an invalid value. */
export function styleLabel(value: string, style: string, translatedLabel: string): string {
  const ms = localDateTimeMs(value);
  if (Number.isNaN(ms)) return '';
  const extra = parenthesised(translatedLabel);
  const shown = formatTimestampToken(Math.floor(ms / 1000), style);
  return extra ? `${shown} ${extra}` : shown;
}

/** The token inserted into the text, or null for an invalid value. */
export function timestampToken(value: string, style: string): string | null {
  const seconds = Math.floor(localDateTimeMs(value) / 1000);
  return Number.isNaN(seconds) ? null : `<t:${seconds}:${style}>`;
}
