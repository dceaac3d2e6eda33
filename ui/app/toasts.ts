// Passing messages: any part of the interface asks for a toast through one window event; the
// root shows one toast at a time.
import { isErrorToast, toastText, type ToastDetail } from '../core/records';

export const SHOW_TOAST_EVENT = 'show-toast';
/** How long a toast stands before it starts to leave, and how long leaving takes. */
export const TOAST_VISIBLE_MS = 3000;
export const TOAST_EXIT_MS = 300;

export interface ToastView {
  text: string;
  isError: boolean;
  /** Percent of a "N%" text, drawn as a real progress bar. */
  progress: number | null;
}

/** Shows a toast: a text, or {text or message, type}. */
export function showToast(detail: ToastDetail): void {
  window.dispatchEvent(new CustomEvent(SHOW_TOAST_EVENT, { detail }));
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
