// Toasts are the root's: any view asks for one through the window event.
export const SHOW_TOAST_EVENT = 'show-toast';

export function showToast(text: string): void {
  window.dispatchEvent(new CustomEvent(SHOW_TOAST_EVENT, { detail: text }));
}
