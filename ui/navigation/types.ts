// Shapes the root hands the navigation: its menu states and dialog values, and state setters.
export type { FriendRef, GuildContextMenuState, GuildRef, UserContextMenuState } from '../app';

import type { UserContextMenuState } from '../app';

export type SetState<T> = (value: T | ((previous: T) => T)) => void;

/** Opens the user menu (lists only ever open it). */
export type OpenUserMenu = (menu: UserContextMenuState) => void;
