// Page-wide events the root listens to: any part of the interface asks for a toast (the root
// shows one at a time), hides the tooltip, closes every open menu or opens a guild through them.
import type { ToastDetail } from './records';

export const SHOW_TOAST_EVENT = 'show-toast';
export const HIDE_TOOLTIP_EVENT = 'hide-tooltip';
export const FORCE_CLOSE_MENUS_EVENT = 'forceCloseAllMenus';

/** Shows a toast: a text, or {text or message, type}. */
export function showToast(detail: ToastDetail): void {
  window.dispatchEvent(new CustomEvent(SHOW_TOAST_EVENT, { detail }));
}

export function hideTooltip(): void {
  window.dispatchEvent(new Event(HIDE_TOOLTIP_EVENT));
}

export const OPEN_GUILD_EVENT = 'open-guild';

/**
 * Asks the root to open a guild at its first text channel. A guild just joined opens once the
 * server's directory lists the user among its members.
 */
export function requestGuildOpen(guildId: string): void {
  window.dispatchEvent(new CustomEvent(OPEN_GUILD_EVENT, { detail: guildId }));
}

export const PLACE_GONE_EVENT = 'place-gone';

/** The open channel `from` went while open and the reader was moved to `to`. */
export interface PlaceGone {
  from: string;
  to: string;
}

/** Tells the composer that the reader was moved on from a channel that went: its draft follows. */
export function announcePlaceGone(detail: PlaceGone): void {
  window.dispatchEvent(new CustomEvent(PLACE_GONE_EVENT, { detail }));
}
