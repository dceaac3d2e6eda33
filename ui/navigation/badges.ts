// Unread and mention markers of the guild bar and the channel column. Markers and counters are
// keyed by channel id; the system guild also keeps its four legacy channel names as keys.
import { isDmChannelId, isIdNewer } from '../core/ids';
import { SYSTEM_GUILD_ID, type Guild } from '../core/records';

export const SYSTEM_LEGACY_KEYS = ['Ogólny', 'Gry', 'Muzyka', 'Inne'] as const;
const BADGE_MAX = 99;

export interface UnreadState {
  unreadPings: Record<string, number>;
  unreadMessages: Record<string, number>;
  lastReads: Record<string, string>;
  channelLastMessageIds: Record<string, string>;
}

export interface Badges {
  mentions: number;
  unread: boolean;
  unreadCount: number;
}

/** "99+" above 99. */
export function badgeText(count: number): string {
  return count > BADGE_MAX ? `${BADGE_MAX}+` : String(count);
}

/** A channel is unread when its newest id passes its read marker or its counter is above 0. */
export function isChannelUnread(state: UnreadState, key: string): boolean {
  return (
    isIdNewer(state.channelLastMessageIds[key], state.lastReads[key]) ||
    (state.unreadMessages[key] ?? 0) > 0
  );
}

/** The keys a guild entry counts: its channel ids, and for the system guild its legacy names. */
export function guildChannelKeys(guild: Guild): string[] {
  const ids = (guild.channels ?? []).map((c) => c.id);
  return guild.id === SYSTEM_GUILD_ID ? [...SYSTEM_LEGACY_KEYS, ...ids] : ids;
}

const sum = (map: Record<string, number>, keys: Iterable<string>) => {
  let total = 0;
  for (const k of keys) total += map[k] ?? 0;
  return total;
};

export function badgesFor(state: UnreadState, keys: readonly string[]): Badges {
  const unique = [...new Set(keys)];
  return {
    mentions: sum(state.unreadPings, unique),
    unread: unique.some((k) => isChannelUnread(state, k)),
    unreadCount: sum(state.unreadMessages, unique),
  };
}

/** The home button's markers: every direct-message channel the maps know. */
export function homeBadges(state: UnreadState): Badges {
  const pingKeys = Object.keys(state.unreadPings).filter(isDmChannelId);
  const unreadKeys = [
    ...new Set([...Object.keys(state.unreadMessages), ...Object.keys(state.channelLastMessageIds)]),
  ].filter(isDmChannelId);
  return {
    mentions: sum(state.unreadPings, pingKeys),
    unread: unreadKeys.some((k) => isChannelUnread(state, k)),
    unreadCount: sum(state.unreadMessages, unreadKeys),
  };
}

/** Voice markers of a guild entry that is not the active one. */
export function voiceMarkers(
  guild: Guild,
  activeGuildId: string,
  activeVoiceChannel: string | null,
  selfSpeaking: boolean,
): { isVoiceConnectedGuild: boolean; isSpeakingGuild: boolean } {
  const connected =
    guild.id !== activeGuildId &&
    activeVoiceChannel !== null &&
    (guild.channels ?? []).some((c) => c.id === activeVoiceChannel);
  return {
    isVoiceConnectedGuild: connected,
    isSpeakingGuild: connected && selfSpeaking,
  };
}
