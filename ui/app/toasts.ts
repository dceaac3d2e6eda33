// What the root's toast shows for a request (core/windowEvents' showToast), and for how long.
import { isErrorToast, toastText, type ToastDetail } from '../core/records';

/** How long a toast stands before it starts to leave, and how long leaving takes. */
export const TOAST_VISIBLE_MS = 3000;
export const TOAST_EXIT_MS = 300;

export interface ToastView {
  text: string;
  isError: boolean;
  /** Percent of a "N%" text, drawn as a real progress bar. */
  progress: number | null;
}

const PERCENT = /(\d+(?:\.\d+)?)%/;

export function progressOf(text: string): number | null {
  const match = PERCENT.exec(text);
  return match ? Math.min(100, Number(match[1])) : null;
}

/** What a toast shows for an event's detail; nothing for a detail that carries no toast. */
export function toastView(detail: unknown): ToastView | null {
  if (detail === null || detail === undefined) return null;
  if (typeof detail !== 'string' && typeof detail !== 'object') return null;
  const toast = detail as ToastDetail;
  const text = String(toastText(toast));
  return { text, isError: isErrorToast(toast), progress: progressOf(text) };
}
