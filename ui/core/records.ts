// Records exchanged with the chat server, held in the store and stored in the host's cache.

export const SYSTEM_GUILD_ID = '000000000000000000';
export const SYSTEM_TEXT_CHANNEL_ID = '000000000000000001';
export const SYSTEM_VOICE_CHANNEL_ID = '000000000000000002';
export const DM_GUILD_ID = 'dm';
export const FRIENDS_LIST_ID = 'friends-list';
export const INVITES_LIST_ID = 'invites-list';
/** Sent as the identify room when no channel is stored. */
export const LEGACY_CHANNEL_NAME = 'Ogólny';
/** Author of the placeholder rows that the host cache inserts; compared without case. */
export const SYSTEM_AUTHOR = 'System';
export const SYSTEM_GUILD_OWNER = 'system';
export const SYSTEM_GUILD_ICON = '🛡️';

export type MessageType = 'text' | 'image' | 'video' | 'audio' | 'voice' | 'file' | 'gif';
export type Presence = 'online' | 'dnd' | 'away' | 'offline';

export interface FileData {
  name: string;
  size: number;
  hash: string;
  preview: string;
  link: string;
  compressedLink: string;
  width?: number;
  height?: number;
  cloudOwner: string;
  thumbnailTimestamp?: number;
}

export interface RoomMessage {
  id: string | number;
  tempId?: string | number;
  author: string;
  avatar?: string | null;
  text: string;
  channel: string;
  type?: MessageType | string;
  timestamp?: string;
  replyTo?: string;
  fileData?: FileData;
  status?: number;
  pending?: boolean;
  /** Interface only: the server refused the send (no id acknowledged); never sent. */
  failed?: boolean;
  /**
   * Interface only, beside `failed`: the connection dropped while the send was on its way, so the
   * server may have taken it; what it brings back once the session returns settles that.
   */
  lost?: boolean;
  /** Keys a cache row carries besides the converted ones. */
  account_owner?: string;
  msg_type?: string | null;
  file_data?: string | null;
  reply_to?: string | null;
}

/** One cached message as the host stores and returns it. */
export interface ChatMessage {
  id: string;
  account_owner: string;
  author: string;
  avatar: string | null;
  text: string;
  channel: string;
  msg_type: string | null;
  file_data: string | null;
  timestamp: string | null;
  status: number | null;
  reply_to: string | null;
}

export interface MessageMeta {
  id: string;
  status: number;
}

export interface HistoryBatch {
  messages: RoomMessage[];
  reachedEnd: boolean;
  /** The connection dropped before the server answered: says nothing of the end. */
  interrupted: boolean;
}

export interface CloudShare {
  enabled?: boolean;
  quotaBytes?: number;
  maxFileSizeBytes?: number;
  usedBytes?: number;
}

export interface CloudConfig {
  sharedWith: Record<string, CloudShare>;
  sharedGuilds: Record<string, CloudShare>;
}

export interface DriveQuota {
  usageBytes?: number;
  limitBytes?: number;
  limit?: string;
}

export interface ChatUser {
  username: string;
  nickname?: string;
  avatar?: string;
  status: Presence | string;
  /** The status the user chose; only his own entry may carry it. */
  manualStatus?: Presence | string;
  customText?: string;
  lastSeen?: number;
  registeredAt?: number | string;
  friends?: string[];
  friendRequests?: string[];
  friendsSince?: Record<string, number | string>;
  driveQuota?: DriveQuota;
  cloudConfig?: CloudConfig;
}

export interface GuildChannel {
  id: string;
  name: string;
  type: 'text' | 'voice';
}

export interface Guild {
  id: string;
  name: string;
  icon?: string;
  owner: string;
  members: string[];
  memberMetadata?: Record<string, { firstJoinedAt: number }>;
  channels: GuildChannel[];
  createdAt?: number;
  status?: string;
}

export interface GuildPreview {
  id: string;
  name: string;
  icon?: string;
  memberCount: number;
  activeCount: number;
  inactiveCount: number;
  /** The owner's user name, when the server tells it. */
  owner?: string;
}

export interface DmRoom {
  id: string;
  participants: string[];
}

export interface VoiceParticipant {
  username: string;
  nickname?: string;
  avatar?: string;
  mic: boolean;
  deaf: boolean;
  reconnecting?: boolean;
  status?: Presence | string;
  /** Local entry for the user's own join while it is under way. */
  connecting?: boolean;
}

export interface PingSample {
  timestamp: number;
  ping: number;
}

export interface DiagnosticStats {
  ping: number;
  avgPing: number;
  outboundPacketLoss: number;
  inboundPacketLoss: number;
  packetLoss: number;
  history: PingSample[];
  isE2EE: boolean;
  isP2P: boolean;
}

export function initialDiagnosticStats(): DiagnosticStats {
  return {
    ping: 0,
    avgPing: 0,
    outboundPacketLoss: 0,
    inboundPacketLoss: 0,
    packetLoss: 0,
    history: [],
    isE2EE: false,
    isP2P: false,
  };
}

export interface SyncedSettings {
  pinnedDMs?: string[];
  isAutocorrectEnabled?: boolean;
  animateChatGifs?: boolean;
  animateGuildGifs?: boolean;
  channelsWidth?: number;
  autoBuffer?: boolean;
  hiresThumbnails?: boolean;
  playbackVolume?: number;
  targetCloudDM?: string;
  targetCloudGuilds?: Record<string, string>;
}

export interface DeviceAudioSettings {
  micVolume?: number;
  playbackVolume?: number;
  echoCancellation?: boolean;
  noiseSuppression?: boolean;
  autoGainControl?: boolean;
  isAutoSensitivity?: boolean;
  sensitivityThreshold?: number;
}

export interface TargetCloud {
  type: 'personal' | 'guild';
  id: string;
  channelId?: string;
}

export interface LoginSuccess {
  id: string;
  username: string;
  nickname: string;
  registeredAt: number | string;
  avatar: string;
  sessionToken?: string;
  accessToken?: string;
  status?: Presence | string;
  customText?: string;
  settings?: SyncedSettings;
  lastReads?: Record<string, string>;
  channelLastMessageIds?: Record<string, string>;
  cloudConfig?: CloudConfig;
  voiceRoomId?: string;
}

export interface GlobalRoomUpdate {
  rooms?: Record<string, VoiceParticipant[]>;
  users?: Record<string, ChatUser>;
  guilds?: Record<string, Guild>;
  dmRooms?: Record<string, DmRoom>;
}

export type DispatchType = 'MESSAGE_CREATE' | 'MESSAGE_UPDATE' | 'MESSAGE_DELETE';

export interface DispatchEvent {
  s?: number;
  t: DispatchType;
  d: RoomMessage;
}

/** The user menu's request: page coordinates, the user, and whether it opens in a DM header. */
export interface UserContextMenuState {
  x: number;
  y: number;
  username: string;
  isDMContext: boolean;
}

export interface StatusEntry {
  label: string;
  color: string;
}

export type StatusConfig = Record<Presence, StatusEntry>;

export const STATUS_COLORS: Record<Presence, string> = {
  online: '#23a559',
  dnd: '#f23f43',
  away: '#f0b232',
  offline: '#949ba4',
};

/** Builds the status table in the current language from a translator. */
export function buildStatusConfig(t: (key: string) => string): StatusConfig {
  const entries = (Object.keys(STATUS_COLORS) as Presence[]).map(
    (p) => [p, { label: t(`status.${p}`), color: STATUS_COLORS[p] }] as const,
  );
  return Object.fromEntries(entries) as StatusConfig;
}

export type ToastDetail = string | { text?: string; message?: string; type?: string };

const ERROR_PREFIXES = ['❌', '⚠️', '🚨'];

export function toastText(detail: ToastDetail): string {
  return typeof detail === 'string' ? detail : (detail.text ?? detail.message ?? '');
}

export function isErrorToast(detail: ToastDetail): boolean {
  if (typeof detail !== 'string' && detail.type === 'error') return true;
  const text = toastText(detail);
  return ERROR_PREFIXES.some((p) => text.startsWith(p));
}

/** A global-room-update with every absent map read as empty. */
export function readGlobalRoomUpdate(update: GlobalRoomUpdate): Required<GlobalRoomUpdate> {
  return {
    rooms: update.rooms ?? {},
    users: update.users ?? {},
    guilds: update.guilds ?? {},
    dmRooms: update.dmRooms ?? {},
  };
}

const namesOf = new WeakMap<Record<string, ChatUser>, string[]>();

/**
 * The user names of the directory: without the extra keys under which an entry is also kept
 * (the own entry under the own id), so that lists show every user once. Worked out once per
 * directory (several readers ask after each update) and shared, so it is frozen.
 */
export function directoryNames(users: Record<string, ChatUser>): string[] {
  let names = namesOf.get(users);
  if (!names) {
    names = Object.freeze(
      Object.keys(users).filter((key) => (users[key].username ?? key) === key),
    ) as string[];
    namesOf.set(users, names);
  }
  return names;
}

/** Every other user of the directory once, in its order, as [name, entry]. */
export function otherUsers(
  users: Record<string, ChatUser>,
  username: string,
): [string, ChatUser][] {
  return directoryNames(users)
    .filter((name) => name !== username)
    .map((name) => [name, users[name]]);
}

/** The built-in guild every user belongs to. */
export function systemGuild(users: Record<string, ChatUser>): Guild {
  return {
    id: SYSTEM_GUILD_ID,
    name: 'Kolvane',
    owner: SYSTEM_GUILD_OWNER,
    members: directoryNames(users),
    channels: [
      { id: SYSTEM_TEXT_CHANNEL_ID, name: 'Ogólny', type: 'text' },
      { id: SYSTEM_VOICE_CHANNEL_ID, name: 'Lobby', type: 'voice' },
    ],
  };
}

/** The guild map with the system guild supplied when the server sent none. */
export function withSystemGuild(
  guilds: Record<string, Guild>,
  users: Record<string, ChatUser>,
): Record<string, Guild> {
  if (guilds[SYSTEM_GUILD_ID]) return guilds;
  return { [SYSTEM_GUILD_ID]: systemGuild(users), ...guilds };
}

export function isSystemAuthor(author: string | undefined | null): boolean {
  return (author ?? '').toLowerCase() === SYSTEM_AUTHOR.toLowerCase();
}

export function displayName(user: Pick<ChatUser, 'username' | 'nickname'>): string {
  return user.nickname || user.username;
}

// Status rule: 0 deleted, 1 normal, n > 1 edited n - 1 times; absent reads as 1.
export function messageStatus(m: Pick<RoomMessage, 'status'>): number {
  return m.status ?? 1;
}
export const isDeleted = (m: Pick<RoomMessage, 'status'>): boolean => messageStatus(m) === 0;
export const isEdited = (m: Pick<RoomMessage, 'status'>): boolean => messageStatus(m) > 1;

// One segmenter for the page: building one costs more than segmenting a name.
let segmenter: Intl.Segmenter | undefined;

// Printable Latin text has one character per code unit; most names are such and skip the
// segmenter, whose iteration is slow in long lists.
const SIMPLE_TEXT = /^[\x20-\u024f]*$/;

function graphemes(text: string): string[] {
  if (SIMPLE_TEXT.test(text)) return text.split('');
  if (typeof Intl !== 'undefined' && 'Segmenter' in Intl) {
    segmenter ??= new Intl.Segmenter(undefined, { granularity: 'grapheme' });
    return Array.from(segmenter.segment(text), (s) => s.segment);
  }
  return Array.from(text);
}

/** Splits text into user-perceived characters, so an emoji is never cut in half. */
export function characters(text: string): string[] {
  return graphemes(text);
}

export type AvatarView =
  | { kind: 'emoji'; text: string }
  | { kind: 'image'; src: string }
  | { kind: 'letter'; text: string };

const EMOJI_MAX_CHARS = 4;
const EMOJI_MAX_UNITS = 64;

/** Avatar and guild icon rule: short text is an emoji, longer text an image, none a letter. */
export function avatarView(value: string | null | undefined, name: string | undefined): AvatarView {
  if (value) {
    // No four characters take this many code units; an image address (up to megabytes for a
    // data: URL) is never segmented.
    if (value.length > EMOJI_MAX_UNITS) return { kind: 'image', src: value };
    if (value.length <= EMOJI_MAX_CHARS) return { kind: 'emoji', text: value };
    if (characters(value).length <= EMOJI_MAX_CHARS) return { kind: 'emoji', text: value };
    return { kind: 'image', src: value };
  }
  const first = name ? characters(name)[0] : undefined;
  return { kind: 'letter', text: first ? first.toUpperCase() : '?' };
}

// Cloud target texts: `personal`, `user_<name>`, `guild_<id>`.
export const PERSONAL_TARGET = 'personal';

/** A target naming the signed-in user himself is his own drive. */
export function normalizeCloudTarget(target: string, username: string): string {
  if (!target.startsWith('user_') || !username) return target;
  const name = target.slice('user_'.length);
  return name === username || name === username.toLowerCase() ? PERSONAL_TARGET : target;
}

/** Message to cache row, for `save_messages_batch`. */
export function toCacheRow(m: RoomMessage, accountOwner: string, loadingChannel = ''): ChatMessage {
  return {
    id: String(m.id),
    account_owner: accountOwner,
    author: m.author ?? '',
    avatar: m.avatar ?? null,
    text: m.text ?? '',
    channel: m.channel || loadingChannel,
    msg_type: m.type ?? 'text',
    file_data: m.fileData ? JSON.stringify(m.fileData) : null,
    timestamp: m.timestamp ?? null,
    status: m.status ?? 1,
    reply_to: m.replyTo ?? m.reply_to ?? null,
  };
}

/** Arguments of `save_message` for one message; a deletion drops text and attachment. */
export function toSaveMessageArgs(m: RoomMessage, accountOwner: string): Record<string, unknown> {
  const row = toCacheRow(m, accountOwner);
  const deleted = row.status === 0;
  return {
    id: row.id,
    accountOwner,
    author: row.author,
    avatar: row.avatar,
    text: deleted ? '' : row.text,
    channel: row.channel,
    msgType: deleted ? 'text' : row.msg_type,
    fileData: deleted ? null : row.file_data,
    timestamp: row.timestamp,
    status: row.status,
    replyTo: row.reply_to,
  };
}

function parseFileData(text: string | null | undefined): FileData | undefined {
  if (!text) return undefined;
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' ? (value as FileData) : undefined;
  } catch {
    return undefined;
  }
}

/** Cache row to message: the row's own keys are kept beside the converted ones. */
export function fromCacheRow(row: ChatMessage & { replyTo?: string | null }): RoomMessage {
  const message: RoomMessage = {
    ...row,
    timestamp: row.timestamp ?? undefined,
    replyTo: undefined,
    author: row.author ?? '',
    text: row.text ?? '',
    channel: row.channel ?? '',
    type: row.msg_type || 'text',
    status: row.status ?? 1,
    pending: false,
  };
  const fileData = parseFileData(row.file_data);
  if (fileData) message.fileData = fileData;
  else delete message.fileData;
  const replyTo = row.replyTo ?? row.reply_to;
  if (replyTo) message.replyTo = replyTo;
  else delete message.replyTo;
  return message;
}
