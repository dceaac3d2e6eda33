// The target drive line's rules: how many drives may be chosen, the texts, the menu's items and
// the usage figure that session bytes are measured against.
import { DM_GUILD_ID, directoryNames, type ChatUser, type Guild } from '../core/records';
import { cleanName } from '../core/userText';
import {
  GIB,
  GUILD_PREFIX,
  MIB,
  PERSONAL,
  USER_PREFIX,
  isShareOpen,
  refusalLimit,
  shareOf,
  targetLimit,
} from './uploadRules';

export interface LineState {
  username: string;
  activeGuildId: string;
  allUsers: Record<string, ChatUser>;
  guilds: Record<string, Guild>;
}

type T = (key: string, options?: Record<string, unknown>) => string;

/** The guild whose lent drive may be chosen here, when the view is a guild known to the store. */
function activeGuild(s: LineState): Guild | undefined {
  return s.activeGuildId === DM_GUILD_ID ? undefined : s.guilds[s.activeGuildId];
}

// The line asks on every directory update, for a directory of thousands: once per directory, and
// per user only when his entry changed (an update keeps the objects of unchanged users).
const lendersOf = new WeakMap<Record<string, ChatUser>, { username: string; list: ChatUser[] }>();
const lendsTo = new WeakMap<ChatUser, { username: string; open: boolean }>();

function lends(user: ChatUser, username: string): boolean {
  const known = lendsTo.get(user);
  if (known?.username === username) return known.open;
  const open = isShareOpen(user.cloudConfig?.sharedWith?.[username]);
  lendsTo.set(user, { username, open });
  return open;
}

/** Users, in the directory's order, who lend this user an open share. */
export function lenders(s: Pick<LineState, 'username' | 'allUsers'>): ChatUser[] {
  const known = lendersOf.get(s.allUsers);
  if (known?.username === s.username) return known.list;
  const list: ChatUser[] = [];
  for (const name of directoryNames(s.allUsers)) {
    const u = s.allUsers[name];
    if (name !== s.username && lends(u, s.username))
      list.push({ ...u, username: u.username ?? name });
  }
  lendersOf.set(s.allUsers, { username: s.username, list });
  return list;
}

export function guildShareOpen(s: LineState): boolean {
  const guild = activeGuild(s);
  if (!guild?.owner) return false;
  return isShareOpen(s.allUsers[guild.owner]?.cloudConfig?.sharedGuilds?.[guild.id]);
}

export function choiceCount(s: LineState): number {
  return 1 + lenders(s).length + (guildShareOpen(s) ? 1 : 0);
}

export function targetName(target: string, s: LineState, t: T): string {
  if (target === PERSONAL) return t('chat_area.your_drive');
  if (target.startsWith(GUILD_PREFIX)) {
    const name = s.guilds[target.slice(GUILD_PREFIX.length)]?.name;
    return name
      ? t('chat_area.guild_cloud_prefix', { name: cleanName(name) })
      : t('chat_area.guild_cloud_fallback');
  }
  if (target.startsWith(USER_PREFIX)) {
    const name = target.slice(USER_PREFIX.length);
    return t('chat_area.user_cloud_prefix', {
      name: cleanName(s.allUsers[name]?.nickname || name),
    });
  }
  return t('chat_area.unknown_cloud');
}

/** The own drive's limit as text: whole GiB from `limitBytes`, else the text `limit`. */
export function ownLimitText(s: LineState): string | null {
  const quota = s.allUsers[s.username]?.driveQuota;
  if (quota?.limitBytes) return `${Math.round(quota.limitBytes / GIB)} GB`;
  return quota?.limit ?? null;
}

const gb = (bytes: number) => `${(bytes / GIB).toFixed(2)} GB`;

/** The usage text after the target's name; `added` = session bytes + bytes sent while uploading. */
export function usageText(
  target: string,
  s: LineState,
  added: number,
  uploading: boolean,
  bytesSent: number,
  t: T,
): string {
  if (target === PERSONAL) {
    const limit = ownLimitText(s);
    if (limit === null) return t('settings.drive.refreshing');
    const usage = s.allUsers[s.username]?.driveQuota?.usageBytes;
    if (usage !== undefined)
      return t('chat_area.occupied_with_limit', { used: gb(usage + added), limit });
    const text = t('chat_area.occupied_with_limit', { used: '0.00 GB', limit });
    return uploading ? `${text} (+ ${(bytesSent / MIB).toFixed(2)} MB)` : text;
  }
  const found = shareOf(target, s);
  if (found?.share) {
    return t('chat_area.occupied_with_limit', {
      used: gb((found.share.usedBytes ?? 0) + added),
      limit: `${((found.share.quotaBytes ?? 0) / GIB).toFixed(0)} GB`,
    });
  }
  return t('chat_area.limit_determined_by_owner');
}

/** A limit in a menu item as in the refusal text; 0 = unlimited. */
export function menuFileLimit(bytes: number | null, t: T): string {
  return bytes === 0 ? t('settings.drive.unlimited') : refusalLimit(bytes ?? 0);
}

export interface MenuItem {
  target: string;
  text: string;
}

export function menuItems(s: LineState, t: T): MenuItem[] {
  const items: MenuItem[] = [
    {
      target: PERSONAL,
      text: t('chat_area.your_drive_private_limit', { limit: ownLimitText(s) ?? '...' }),
    },
  ];
  const guild = activeGuild(s);
  if (guild && guildShareOpen(s)) {
    const target = `${GUILD_PREFIX}${s.activeGuildId}`;
    const share = s.allUsers[guild.owner].cloudConfig?.sharedGuilds?.[guild.id];
    items.push({
      target,
      text: t('chat_area.guild_drive_limit', {
        name: cleanName(guild.name),
        limit: `${((share?.quotaBytes ?? 0) / GIB).toFixed(0)} GB`,
        maxFile: menuFileLimit(targetLimit(target, s), t),
      }),
    });
  }
  for (const lender of lenders(s)) {
    const target = `${USER_PREFIX}${lender.username}`;
    const share = lender.cloudConfig?.sharedWith?.[s.username];
    items.push({
      target,
      text: t('chat_area.friend_drive_limit', {
        name: cleanName(lender.nickname || lender.username),
        limit: `${((share?.quotaBytes ?? 0) / GIB).toFixed(0)} GB`,
        maxFile: menuFileLimit(targetLimit(target, s), t),
      }),
    });
  }
  return items;
}

/** The server's usage figure of a target, against which session bytes are measured. */
export function usageFigure(target: string, s: LineState): number {
  if (target === PERSONAL) return s.allUsers[s.username]?.driveQuota?.usageBytes ?? 0;
  return shareOf(target, s)?.share?.usedBytes ?? 0;
}
