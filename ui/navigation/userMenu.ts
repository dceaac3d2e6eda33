// The user menu's items by relation, and its placement inside the window.
import { DM_GUILD_ID, SYSTEM_GUILD_OWNER, type ChatUser, type Guild } from '../core/records';

export type UserMenuAction =
  | 'profile'
  | 'pin'
  | 'unpin'
  | 'send_message'
  | 'remove_friend'
  | 'accept_invite'
  | 'cancel_invite'
  | 'add_friend'
  | 'kick';

export interface UserMenuInput {
  target: string;
  username: string;
  isDMContext: boolean;
  pinnedDMs: readonly string[];
  allUsers: Record<string, ChatUser>;
  activeGuildId: string;
  activeGuild: Guild | null;
}

/** No menu for nobody or for "system" in any letter case. */
export function hasUserMenu(target: string | null | undefined): boolean {
  return Boolean(target) && target!.toLowerCase() !== SYSTEM_GUILD_OWNER;
}

/** Exactly one friendship item for another user, chosen by the relation. */
export function friendshipAction(
  target: string,
  username: string,
  allUsers: Record<string, ChatUser>,
): UserMenuAction {
  const me = allUsers[username];
  if (me?.friends?.includes(target)) return 'remove_friend';
  if (me?.friendRequests?.includes(target)) return 'accept_invite';
  if (allUsers[target]?.friendRequests?.includes(username)) return 'cancel_invite';
  return 'add_friend';
}

/** The items in order; `kick` comes after a separator. */
export function userMenuItems(input: UserMenuInput): UserMenuAction[] {
  const { target, username, isDMContext, pinnedDMs, allUsers, activeGuildId, activeGuild } = input;
  const items: UserMenuAction[] = ['profile'];
  if (isDMContext) items.push(pinnedDMs.includes(target) ? 'unpin' : 'pin');
  if (target === username) return items;
  items.push('send_message', friendshipAction(target, username, allUsers));
  if (activeGuildId !== DM_GUILD_ID && activeGuild?.owner === username) items.push('kick');
  return items;
}

export const MENU_MARGIN = 12;

export interface MenuBox {
  left: number;
  top: number;
}

/**
 * Where the menu goes: top at y; right edge at x when x is in the window's right half, else
 * left edge at x; then kept 12 pixels inside the window once its size is known.
 */
export function placeUserMenu(
  at: { x: number; y: number },
  size: { width: number; height: number },
  view: { width: number; height: number },
): MenuBox {
  const rightAnchored = at.x > view.width / 2;
  let left = rightAnchored ? at.x - size.width : at.x;
  let top = at.y;
  if (top + size.height > view.height - MENU_MARGIN) top = view.height - MENU_MARGIN - size.height;
  if (top < MENU_MARGIN) top = MENU_MARGIN;
  if (rightAnchored && left < MENU_MARGIN) left = MENU_MARGIN;
  if (!rightAnchored && left + size.width > view.width - MENU_MARGIN) {
    left = view.width - MENU_MARGIN - size.width;
  }
  return { left, top };
}
