// The guild menu's items by role.
import { SYSTEM_GUILD_ID, systemGuild, type Guild } from '../core/records';

export type GuildMenuAction = 'invite' | 'info' | 'settings' | 'delete' | 'leave';

/** The guild of a menu: the map's entry, or the built-in record for the system guild. */
export function guildForMenu(guildId: string, guilds: Record<string, Guild>): Guild | null {
  return guilds[guildId] ?? (guildId === SYSTEM_GUILD_ID ? systemGuild({}) : null);
}

/** The items in order; `delete` and `leave` come after a separator. */
export function guildMenuItems(guild: Guild, username: string): GuildMenuAction[] {
  const system = guild.id === SYSTEM_GUILD_ID;
  const owner = guild.owner === username;
  const items: GuildMenuAction[] = [];
  if (!system) items.push('invite');
  items.push('info');
  if (owner) items.push('settings');
  if (!system) items.push(owner ? 'delete' : 'leave');
  return items;
}

/** Top at y; right edge at x in the window's right half, else left edge at x. No clamping. */
export function placeGuildMenu(at: { x: number; y: number }, viewWidth: number) {
  return at.x > viewWidth / 2 ? { top: at.y, right: viewWidth - at.x } : { top: at.y, left: at.x };
}
