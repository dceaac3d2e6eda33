import type { ToastDetail } from '../core/records';

/** Asks the root to show a toast (the page-wide `show-toast` event). */
export function showToast(detail: ToastDetail): void {
  window.dispatchEvent(new CustomEvent('show-toast', { detail }));
}
