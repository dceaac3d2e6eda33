// Shapes the root hands the navigation: its menu states and dialog values, and state setters.
import type { ChatUser, UserContextMenuState } from '../core/records';

export type { UserContextMenuState } from '../core/records';

export interface GuildContextMenuState {
  x: number;
  y: number;
  guildId: string;
}

/** Where a device menu was opened (the user panel's input and output menus). */
export interface DeviceMenuState {
  x: number;
  y: number;
}

export type AudioDeviceSubmenu = 'mic-input' | 'headphones-output' | null;

export interface GuildRef {
  id: string;
  name: string;
}

/** A friend to remove: the directory's record, or only the name when the directory lacks it. */
export type FriendRef = ChatUser | { username: string };

export type SetState<T> = (value: T | ((previous: T) => T)) => void;

/** Opens the user menu (lists only ever open it). */
export type OpenUserMenu = (menu: UserContextMenuState) => void;
