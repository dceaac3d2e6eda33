// The rules of an upload that need no page: targets, limits, kinds, names, links and texts.
import {
  DM_GUILD_ID,
  PERSONAL_TARGET,
  normalizeCloudTarget,
  SYSTEM_GUILD_ID,
  type ChatUser,
  type CloudShare,
  type Guild,
} from '../core/records';
import type { TargetCloud } from '../core/records';

export const MIB = 1024 * 1024;
export const GIB = 1024 * MIB;
export const PERSONAL = PERSONAL_TARGET;
export const GUILD_PREFIX = 'guild_';
export const USER_PREFIX = 'user_';
export const FRIEND_FILE_LIMIT = 5 * GIB;
export const GUILD_FILE_LIMIT_LARGE = 50 * MIB;
export const GUILD_FILE_LIMIT_SMALL = 25 * MIB;
export const LARGE_DRIVE_BYTES = 100 * GIB;
export const GIF_SHRINK_ABOVE = MIB;
export const GIF_TYPE = 'image/gif';

/** The target in effect for the open chat; the own user's lent-drive name counts as personal. */
export function effectiveTarget(state: {
  activeGuildId: string;
  targetCloudDM: string;
  targetCloudGuilds: Record<string, string>;
  username: string;
}): string {
  const raw =
    state.activeGuildId === DM_GUILD_ID
      ? state.targetCloudDM
      : (state.targetCloudGuilds[state.activeGuildId] ?? PERSONAL);
  return raw ? normalizeCloudTarget(raw, state.username) : PERSONAL;
}

/** What `request-upload-url` is told of a lent target. */
export function serverTarget(target: string, username: string): Pick<TargetCloud, 'type' | 'id'> {
  if (target.startsWith(GUILD_PREFIX))
    return { type: 'guild', id: target.slice(GUILD_PREFIX.length) };
  if (target.startsWith(USER_PREFIX))
    return { type: 'personal', id: target.slice(USER_PREFIX.length) };
  return { type: 'personal', id: username };
}

/** Default per-file limit of a guild share: by the size of the owner's own drive. */
export function guildDefaultLimit(ownerLimitBytes: number): number {
  return ownerLimitBytes >= LARGE_DRIVE_BYTES ? GUILD_FILE_LIMIT_LARGE : GUILD_FILE_LIMIT_SMALL;
}

export interface Directory {
  username: string;
  allUsers: Record<string, ChatUser>;
  guilds: Record<string, Guild>;
}

/** The share behind a lent target, and its lender; undefined when the target names none. */
export function shareOf(
  target: string,
  d: Directory,
): { lender: ChatUser | undefined; share: CloudShare | undefined; guild?: Guild } | undefined {
  if (target.startsWith(GUILD_PREFIX)) {
    const id = target.slice(GUILD_PREFIX.length);
    const guild = d.guilds[id];
    const lender = guild?.owner ? d.allUsers[guild.owner] : undefined;
    return { lender, share: lender?.cloudConfig?.sharedGuilds?.[id], guild };
  }
  if (target.startsWith(USER_PREFIX)) {
    const lender = d.allUsers[target.slice(USER_PREFIX.length)];
    return { lender, share: lender?.cloudConfig?.sharedWith?.[d.username] };
  }
  return undefined;
}

/** The per-file limit of a target in bytes (0 = none); null when there is nothing to check. */
export function targetLimit(target: string, d: Directory): number | null {
  const found = shareOf(target, d);
  if (!found) return null;
  if (target.startsWith(GUILD_PREFIX)) {
    if (!found.lender) return null;
    return (
      found.share?.maxFileSizeBytes ?? guildDefaultLimit(found.lender.driveQuota?.limitBytes ?? 0)
    );
  }
  return found.share?.maxFileSizeBytes ?? FRIEND_FILE_LIMIT;
}

/** Whether a file of `size` bytes is refused by `limit` (null or 0 = no limit; equal passes). */
export const overLimit = (size: number, limit: number | null) =>
  limit !== null && limit > 0 && size > limit;

/** A share one may upload to: it exists, is not switched off and has room configured. */
export const isShareOpen = (share: CloudShare | undefined) =>
  !!share && share.enabled !== false && (share.quotaBytes ?? 0) > 0;

const IMAGE_NAME = /\.(jpe?g|png|gif|webp|bmp)$/i;
const AUDIO_NAME = /\.(mp3|wav|m4a|flac|aac)$/i;
const VIDEO_NAME = /\.(mp4|webm|mov)$/i;

export type MessageKind = 'image' | 'audio' | 'video' | 'file';

/** The message kind of a file: first rule that holds. */
export function messageKind(name: string, type: string): MessageKind {
  if (type.startsWith('image/') || IMAGE_NAME.test(name)) return 'image';
  if (type.startsWith('audio/')) return 'audio';
  if (type.startsWith('video/')) return 'video';
  if (AUDIO_NAME.test(name)) return 'audio';
  if (VIDEO_NAME.test(name)) return 'video';
  if (name.toLowerCase().endsWith('.ogg')) return 'audio';
  return 'file';
}

/** Only exactly "image/gif" above 1 MiB goes through the host's shrinking. */
export const shouldShrinkGif = (type: string, size: number) =>
  type === GIF_TYPE && size > GIF_SHRINK_ABOVE;

/** The shrunk copy's name: the first exact-case ".gif" becomes "-compressed.gif". */
export const shrunkName = (name: string) => name.replace('.gif', '-compressed.gif');

/** The other participant of a direct-message channel id ("dm-a-b"); none without "-". */
export function dmPeer(channel: string, username: string): string | undefined {
  if (!channel.includes('-')) return undefined;
  const parts = channel.split('-');
  return parts[1] === username ? parts[2] : parts[1];
}

export type FolderKind = 'personal' | 'dm' | 'guild';

/** Which folder chain an own-drive upload takes in the open view. */
export function folderKind(activeGuildId: string): FolderKind {
  if (activeGuildId === DM_GUILD_ID) return 'dm';
  if (activeGuildId === SYSTEM_GUILD_ID) return 'personal';
  return 'guild';
}

/** The link a message carries: the transfer's own link, else the download page of the id. */
export function fileLink(answer: { id: string; webContentLink?: unknown }, driveWebUrl: string) {
  if (typeof answer.webContentLink === 'string' && answer.webContentLink) {
    return answer.webContentLink;
  }
  const url = new URL('/uc', driveWebUrl);
  url.search = new URLSearchParams({ export: 'download', id: answer.id }).toString();
  return url.toString();
}

/** "12.34 MB" below 1 GiB, else "1.23 GB": a file's size in the refusal text. */
export function refusalSize(bytes: number): string {
  return bytes < GIB ? `${(bytes / MIB).toFixed(2)} MB` : `${(bytes / GIB).toFixed(2)} GB`;
}

/** "25 MB" below 1 GiB, else "5.00 GB": a limit in the refusal text. */
export function refusalLimit(bytes: number): string {
  return bytes < GIB ? `${(bytes / MIB).toFixed(0)} MB` : `${(bytes / GIB).toFixed(2)} GB`;
}

/** The glyph of a file's icon preview, by its extension. */
export function fileGlyph(name: string): string {
  const dot = name.lastIndexOf('.');
  const ext = (dot === -1 ? name : name.slice(dot + 1)).toLowerCase();
  if (['zip', 'rar', '7z', 'tar'].includes(ext)) return '📦';
  if (ext === 'pdf') return '📕';
  if (['exe', 'msi'].includes(ext)) return '⚙️';
  if (['mp3', 'wav', 'ogg'].includes(ext)) return '🎵';
  return '📄';
}

/** The strip's figures: MiB with two decimals and a whole percentage (0 while the total is 0). */
export function progressFigures(sent: number, total: number) {
  const percent = total > 0 ? (sent / total) * 100 : 0;
  return {
    progress: (sent / MIB).toFixed(2),
    total: (total / MIB).toFixed(2),
    percent: percent.toFixed(0),
    width: percent,
  };
}
