// The main layout's rules, kept apart from React so they can be read and tested alone.
import {
  DM_GUILD_ID,
  directoryNames,
  SYSTEM_GUILD_ID,
  systemGuild,
  type ChatUser,
  type Guild,
} from '../core/records';
import { shareList } from '../core/directoryMerge';
import { CHANNELS_WIDTH_MAX, CHANNELS_WIDTH_MIN } from '../core/settingsRecords';

export interface PresetFlags {
  guildBar: boolean;
  /** The channel column with the user panel below it. */
  channels: boolean;
  chat: boolean;
  members: boolean;
}

/** What each view preset shows, by preset number. */
export const PRESET_FLAGS: readonly PresetFlags[] = [
  { guildBar: true, channels: true, chat: true, members: true },
  { guildBar: true, channels: true, chat: true, members: false },
  { guildBar: false, channels: true, chat: true, members: false },
  { guildBar: false, channels: true, chat: false, members: false },
  { guildBar: false, channels: false, chat: true, members: false },
];

export function presetFlags(preset: number): PresetFlags {
  return PRESET_FLAGS[preset] ?? PRESET_FLAGS[0];
}

/** The guild bar's share of the left column, and what the resizer subtracts from the pointer. */
export const GUILD_BAR_WIDTH = 64;
// The range is also what a synced width from another device is brought into.
export const MIN_CHANNELS_WIDTH = CHANNELS_WIDTH_MIN;
export const MAX_CHANNELS_WIDTH = CHANNELS_WIDTH_MAX;
export const DEFAULT_CHANNELS_WIDTH = 240;

export function clampChannelsWidth(width: number): number {
  return Math.min(MAX_CHANNELS_WIDTH, Math.max(MIN_CHANNELS_WIDTH, Math.round(width)));
}

/** The column width for a pointer at page x while dragging. */
export function widthFromPointer(x: number): number {
  return clampChannelsWidth(x - GUILD_BAR_WIDTH);
}

/** The stored width, clamped; the default when nothing readable is stored. */
export function readChannelsWidth(text: string | null): number {
  const value = text === null ? NaN : parseInt(text, 10);
  return Number.isFinite(value) ? clampChannelsWidth(value) : DEFAULT_CHANNELS_WIDTH;
}

/** The left column's CSS width: the channel column plus the guild bar, or all when no chat. */
export function leftColumnWidth(channelsWidth: number, flags: PresetFlags): string {
  if (!flags.chat) return '100%';
  return `${channelsWidth + (flags.guildBar ? GUILD_BAR_WIDTH : 0)}px`;
}

export function isCurrentGuildAccessible(
  activeGuildId: string,
  guilds: Record<string, Guild>,
  username: string,
): boolean {
  if (activeGuildId === DM_GUILD_ID || activeGuildId === SYSTEM_GUILD_ID) return true;
  return guilds[activeGuildId]?.members.includes(username) ?? false;
}

/** The directory's record of the active guild; the built-in one for the system guild. */
export function activeGuildRecord(
  activeGuildId: string,
  guilds: Record<string, Guild>,
  allUsers: Record<string, ChatUser>,
): Guild | null {
  const guild = guilds[activeGuildId];
  if (guild) return guild;
  return activeGuildId === SYSTEM_GUILD_ID ? systemGuild(allUsers) : null;
}

export interface OwnPresence {
  username: string;
  status: string;
  customText: string;
}

/** A member as the members column draws it; the own entry carries the local status. */
export type MemberEntry = ChatUser & { manualStatus?: string };

export interface MembersSplit {
  online: MemberEntry[];
  offline: MemberEntry[];
}

/** The last split where a list holds the same people (the same directory records). */
export function shareSplit(prev: MembersSplit, next: MembersSplit): MembersSplit {
  const online = shareList(prev.online, next.online);
  const offline = shareList(prev.offline, next.offline);
  return online === prev.online && offline === prev.offline ? prev : { online, offline };
}

/**
 * The people of the active guild, split by presence: every known user for the system guild,
 * else the members found in the directory. The own entry shows the local status at once,
 * whatever the directory still says.
 */
export function splitMembers(
  activeGuildId: string,
  guild: Guild | null,
  allUsers: Record<string, ChatUser>,
  own: OwnPresence,
): MembersSplit {
  const split: MembersSplit = { online: [], offline: [] };
  if (!guild || activeGuildId === DM_GUILD_ID) return split;
  const names = activeGuildId === SYSTEM_GUILD_ID ? directoryNames(allUsers) : guild.members;
  for (const name of names) {
    const user = allUsers[name];
    if (!user) continue;
    const entry: MemberEntry =
      name === own.username
        ? { ...user, status: own.status, manualStatus: own.status, customText: own.customText }
        : user;
    (entry.status === 'offline' ? split.offline : split.online).push(entry);
  }
  return split;
}
