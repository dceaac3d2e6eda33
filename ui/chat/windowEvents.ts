// Page-wide events the root listens to.
import type { ToastDetail } from '../core/records';

export function showToast(detail: ToastDetail): void {
  window.dispatchEvent(new CustomEvent('show-toast', { detail }));
}

export function hideTooltip(): void {
  window.dispatchEvent(new Event('hide-tooltip'));
}

export const FORCE_CLOSE_MENUS = 'forceCloseAllMenus';
