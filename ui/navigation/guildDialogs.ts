// Rules of the guild dialogs that need no screen: creation times, the owned-guild limit, invite
// links and candidates, the generated avatar's address and the friendship start date.
import { idToTimestamp } from '../core/ids';
import { otherUsers, type ChatUser, type Guild } from '../core/records';
import { settings } from '../core/settings';

export const MAX_OWNED_GUILDS = 5;
const LEGACY_TIME_MIN = 1e12;

/** Active guilds the user owns. */
export function ownedGuildCount(guilds: Record<string, Guild>, username: string): number {
  return Object.values(guilds).filter((g) => g.owner === username && g.status !== 'deleted').length;
}

export function atGuildLimit(guilds: Record<string, Guild>, username: string): boolean {
  return Boolean(username) && ownedGuildCount(guilds, username) >= MAX_OWNED_GUILDS;
}

/** `createdAt`; else an older id's trailing millisecond part; else the id's own time; else 0. */
export function guildCreatedAt(guild: Pick<Guild, 'id' | 'createdAt'>): number {
  if (guild.createdAt) return guild.createdAt;
  const id = String(guild.id);
  if (id.includes('-')) {
    const last = Number.parseInt(id.slice(id.lastIndexOf('-') + 1), 10);
    return Number.isFinite(last) && last > LEGACY_TIME_MIN ? last : 0;
  }
  return idToTimestamp(id);
}

/**
 * When the user joined: his `firstJoinedAt`, else the registration time carried by his own id
 * (a user name carries no time).
 */
export function guildJoinedAt(guild: Guild, username: string, myId: string): number {
  return guild.memberMetadata?.[username]?.firstJoinedAt || idToTimestamp(myId);
}

export function inviteLink(guildId: string): string {
  return `${settings().productWebsiteUrl}/invite/${guildId}`;
}

/** Friends in either direction, in the user map's order. */
export function inviteCandidates(allUsers: Record<string, ChatUser>, username: string): ChatUser[] {
  const mine = new Set(allUsers[username]?.friends ?? []);
  return otherUsers(allUsers, username)
    .filter(([name, u]) => mine.has(name) || u.friends?.includes(username))
    .map(([name, u]) => ({ ...u, username: u.username ?? name }));
}

/** The generated-avatar service's picture of a name; the name cannot add or change query keys. */
export function generatedAvatarUrl(name: string): string {
  const query = new URLSearchParams({ name, background: 'random' });
  return `${settings().avatarServiceUrl}/api/?${query.toString()}`;
}

/** A friendship's start as a long local date, or null without one. */
export function friendsSinceText(
  value: number | string | undefined,
  language: string,
): string | null {
  if (value === undefined || value === null || value === '') return null;
  const date = new Date(typeof value === 'string' && /^\d+$/.test(value) ? Number(value) : value);
  if (Number.isNaN(date.getTime())) return null;
  return date.toLocaleDateString(language.startsWith('pl') ? 'pl-PL' : 'en-US', {
    day: 'numeric',
    month: 'long',
    year: 'numeric',
  });
}
