// The one operation that changes the active guild, as a plan the root hook carries out.
import {
  DM_GUILD_ID,
  FRIENDS_LIST_ID,
  INVITES_LIST_ID,
  SYSTEM_GUILD_ID,
  SYSTEM_TEXT_CHANNEL_ID,
  systemGuild,
  type DmRoom,
  type Guild,
} from '../core/records';

export const GUARD_WARNING = '[GUARD] Próba wejścia do gildii bez uprawnień!';

export interface SwitchState {
  activeGuildId: string;
  guilds: Record<string, Guild>;
  dmRooms: Record<string, DmRoom>;
  username: string;
}

export type GuildSwitchPlan =
  | { kind: 'none' }
  | { kind: 'dm'; entry: string }
  | { kind: 'guild'; guildId: string; channel: string | null; guarded: boolean };

/** The direct-message entry to reopen: a pseudo page, a room that still exists, else friends. */
export function dmEntryToOpen(lastDmEntry: string, dmRooms: Record<string, DmRoom>): string {
  if (lastDmEntry === FRIENDS_LIST_ID || lastDmEntry === INVITES_LIST_ID) return lastDmEntry;
  const exists = Object.values(dmRooms).some((room) => String(room.id) === lastDmEntry);
  return exists ? lastDmEntry : FRIENDS_LIST_ID;
}

export function firstTextChannel(guild: Guild): string | null {
  if (guild.id === SYSTEM_GUILD_ID) return SYSTEM_TEXT_CHANNEL_ID;
  return (guild.channels ?? []).find((c) => c.type === 'text')?.id ?? null;
}

export function planGuildSwitch(
  guildId: string,
  state: SwitchState,
  lastDmEntry: string,
): GuildSwitchPlan {
  if (guildId === state.activeGuildId) return { kind: 'none' };
  if (guildId === DM_GUILD_ID)
    return { kind: 'dm', entry: dmEntryToOpen(lastDmEntry, state.dmRooms) };
  const guild = state.guilds[guildId];
  if (guildId !== SYSTEM_GUILD_ID && !guild) return { kind: 'none' };
  if (guildId !== SYSTEM_GUILD_ID && !guild.members?.includes(state.username)) {
    // Entering a guild one does not belong to lands in the system guild instead.
    return {
      kind: 'guild',
      guildId: SYSTEM_GUILD_ID,
      channel: SYSTEM_TEXT_CHANNEL_ID,
      guarded: true,
    };
  }
  const channel = guild ? firstTextChannel(guild) : SYSTEM_TEXT_CHANNEL_ID;
  return { kind: 'guild', guildId, channel, guarded: false };
}

export interface PlaceState extends SwitchState {
  activeChannel: string;
}

export type PlaceCorrection =
  { kind: 'dm'; entry: string } | { kind: 'guild'; guildId: string; channel: string };

const isTextChannelOf = (guild: Guild, channel: string) =>
  (guild.channels ?? []).some((c) => c.id === channel && c.type === 'text');

/**
 * Where to go instead when the open place no longer exists (a guild deleted or left, a channel or
 * room removed while the program was closed): the guild's first text channel, else the first
 * place of the guild bar, the system guild; in the direct-message view the entry to reopen. Null
 * while the place exists.
 */
export function placeCorrection(state: PlaceState): PlaceCorrection | null {
  const { activeGuildId, activeChannel, guilds, dmRooms, username } = state;
  if (activeGuildId === DM_GUILD_ID) {
    const entry = dmEntryToOpen(activeChannel, dmRooms);
    return entry === activeChannel ? null : { kind: 'dm', entry };
  }
  const system = {
    kind: 'guild',
    guildId: SYSTEM_GUILD_ID,
    channel: SYSTEM_TEXT_CHANNEL_ID,
  } as const;
  const guild =
    activeGuildId === SYSTEM_GUILD_ID
      ? (guilds[SYSTEM_GUILD_ID] ?? systemGuild({}))
      : guilds[activeGuildId];
  const listed =
    activeGuildId === SYSTEM_GUILD_ID ||
    (guild !== undefined && guild.status !== 'deleted' && !!guild.members?.includes(username));
  if (!guild || !listed) return system;
  if (isTextChannelOf(guild, activeChannel)) return null;
  const channel = firstTextChannel(guild);
  return channel === null ? system : { kind: 'guild', guildId: activeGuildId, channel };
}
