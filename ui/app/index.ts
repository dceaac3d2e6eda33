// What other areas use of the root: toasts, the tooltip, the media blobs of the lightbox, and
// the types of the root's state they receive. The root component itself is imported by main.tsx.
export { showToast, SHOW_TOAST_EVENT } from './toasts';
export { hideTooltip, HIDE_TOOLTIP_EVENT } from './tooltip';
export { fetchMediaBlob, lightboxBlobCache, type LightboxImage } from './lightbox';
export { FORCE_CLOSE_MENUS_EVENT } from './menus';
export type {
  DeviceMenuState,
  GuildContextMenuState,
  SelectionMenuState,
  UserContextMenuState,
  AudioDeviceSubmenu,
} from './menus';
export type { RootContext } from './rootContext';
export type { UpdateStatus } from './updates';
export type { FriendRef, GuildRef } from './useDialogs';
export type { MemberEntry } from './layoutRules';
