// Shapes the root hands the navigation: menu states, dialog values and state setters.
import type { ChatUser } from '../core/records';

export type SetState<T> = (value: T | ((previous: T) => T)) => void;

export interface GuildContextMenuState {
  x: number;
  y: number;
  guildId: string;
}

export interface UserContextMenuState {
  x: number;
  y: number;
  username: string;
  isDMContext?: boolean;
}

export interface GuildRef {
  id: string;
  name: string;
}

/** A friend to remove: the directory's record, or only the name when the directory lacks it. */
export type FriendRef = ChatUser | { username: string };
