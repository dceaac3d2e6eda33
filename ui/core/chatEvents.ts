// Every event of the chat-server connection, both directions, with its payload and the
// acknowledgement the sender waits for. An acknowledgement callback may be called with nothing:
// the connection settles every pending request that way when it drops.
import type {
  CloudConfig,
  DeviceAudioSettings,
  DispatchEvent,
  FileData,
  GlobalRoomUpdate,
  GuildPreview,
  LoginSuccess,
  MessageMeta,
  MessageType,
  RoomMessage,
  SyncedSettings,
  TargetCloud,
} from './records';

export type Ack<T> = (answer?: T) => void;

export interface SessionDescription {
  type: 'offer' | 'answer';
  sdp: string;
}

/** `chat-message`: the room, then the message fields as sent (never `pending`). */
export interface OutgoingChatMessage {
  roomId: string;
  id: string | number;
  author: string;
  avatar?: string | null;
  text: string;
  channel: string;
  replyTo?: string;
  type?: MessageType | string;
  timestamp?: string;
  fileData?: FileData;
}

export interface UploadUrlAnswer {
  error?: string;
  uploadUrl?: string;
  ownerAccessToken?: string;
  ownerUsername?: string;
}

export interface ClientToServerEvents {
  'session-login': (p: { token: string; roomId: string }) => void;
  'google-login': (p: {
    credential: string;
    roomId: string;
    status?: string;
    customText?: string;
  }) => void;
  'google-code-login': (p: { code: string; roomId: string; redirectUri: string }) => void;
  'explicit-logout': () => void;
  SYNC_CHANNELS: (p: { channels: Record<string, string> }) => void;
  'join-room': (p: { roomId: string; username: string }) => void;
  'leave-room': (p: { roomId: string }) => void;
  'request-room-state': () => void;
  'mark-channel-read': (p: { channelId: string; messageId: string }) => void;
  'fetch-messages-meta': (
    p: { channel: string; beforeId: string | null; limit: number },
    ack: Ack<{ meta?: MessageMeta[] }>,
  ) => void;
  'fetch-messages-payload': (p: { ids: string[] }, ack: Ack<{ messages?: RoomMessage[] }>) => void;
  'chat-message': (p: OutgoingChatMessage, ack: Ack<{ id?: string }>) => void;
  'edit-message': (p: { id: string; channel: string; newText: string }) => void;
  'delete-message': (p: { id: string; channel: string }) => void;
  'get-or-create-dm': (p: { targetUsername: string }, ack: Ack<{ roomId?: string }>) => void;
  'send-friend-request': (p: { targetUsername: string }) => void;
  'accept-friend-request': (p: { targetUsername: string }) => void;
  'remove-friend': (p: { targetUsername: string }) => void;
  'create-guild': (p: { name: string; icon: string }) => void;
  'delete-guild': (p: { guildId: string }) => void;
  'leave-guild': (p: { guildId: string }) => void;
  'join-guild': (p: { guildId: string }) => void;
  'get-guild-preview': (p: { guildId: string }) => void;
  'create-channel': (p: { guildId: string; name: string; type: 'text' | 'voice' }) => void;
  'update-channel': (p: {
    guildId: string;
    channelId: string;
    newName: string;
    /** Absent for a rename. */
    deleteChannel?: boolean;
  }) => void;
  'update-nickname': (p: { nickname: string }) => void;
  'update-status': (p: { status: string; customText: string }) => void;
  'update-afk': (idle: boolean) => void;
  'update-settings': (p: { settings: SyncedSettings }) => void;
  'device-settings:get': (p: { deviceId: string }) => void;
  'device-settings:save': (p: { deviceId: string; settings: DeviceAudioSettings }) => void;
  'update-cloud-config': (
    /** `changed` holds only the entries this change makes; a server may take the whole instead. */
    p: { cloudConfig: CloudConfig; changed?: Partial<CloudConfig> },
    ack: Ack<Record<string, never>>,
  ) => void;
  'refresh-drive-token': () => void;
  'request-drive-quota': () => void;
  'request-upload-url': (
    p: { targetCloud: TargetCloud; fileMetadata: { name: string; size: number; mimeType: string } },
    ack: Ack<UploadUrlAnswer>,
  ) => void;
  'make-file-public': (
    p: { targetCloud: Pick<TargetCloud, 'type' | 'id'>; fileId: string },
    ack: Ack<{ error?: string }>,
  ) => void;
  'personal-upload-done': (p: { sizeBytes: number }) => void;
  'ping-server': (ack: Ack<unknown>) => void;
  speaking: (p: { roomId: string; speaking: boolean }) => void;
  'update-mute-status': (p: { mic: boolean; deaf: boolean }) => void;
  offer: (p: { target: string; caller: string; sdp: SessionDescription }) => void;
  answer: (p: { target: string; caller: string; sdp: SessionDescription }) => void;
  'ice-candidate': (p: { target: string; caller: string; candidate: RTCIceCandidateInit }) => void;
  'register-file-owner': (p: { fileHash: string }) => void;
  'request-file-sources': (p: { fileHash: string }) => void;
}

export interface ServerToClientEvents {
  'login-success': (p: LoginSuccess) => void;
  'login-error': (p: { error: string }) => void;
  'session-login-error': () => void;
  'global-room-update': (p: GlobalRoomUpdate) => void;
  DISPATCH: (p: DispatchEvent) => void;
  DISPATCH_RESUME: (p: DispatchEvent[]) => void;
  'message-updated': (p: RoomMessage) => void;
  'reads-update': (p: Record<string, string>) => void;
  'channel-last-messages-update': (p: Record<string, string>) => void;
  'notifications-init': (p: {
    unreadMessages: Record<string, number>;
    unreadPings: Record<string, number>;
  }) => void;
  'notification:change': (p: { author: string; channelId: string }) => void;
  /** `username` names whose record it is. */
  'settings-updated': (p: SyncedSettings & { username?: string }) => void;
  'device-settings:update': (p: DeviceAudioSettings) => void;
  'drive-token-update': (p: { accessToken: string }) => void;
  'drive-token-error': (p: { error: string }) => void;
  'user-speaking': (p: { username: string; speaking: boolean }) => void;
  'user-connected': (socketId: string) => void;
  /** The account's call moved to another of its devices; this one is no longer in it. */
  'voice-moved': (p: { roomId: string }) => void;
  offer: (p: { caller: string; sdp: SessionDescription }) => void;
  answer: (p: { caller: string; sdp: SessionDescription }) => void;
  'ice-candidate': (p: { caller: string; candidate: RTCIceCandidateInit }) => void;
  'file-sources': (p: { sources: string[]; fileHash: string }) => void;
  'guild-preview': (p: GuildPreview) => void;
  'guild-preview-error': (p: { guildId: string; error: string }) => void;
}

/** Events that identify the connection; they go out even before it is identified. */
export const IDENTIFY_EVENTS: ReadonlySet<string> = new Set([
  'session-login',
  'google-login',
  'google-code-login',
  'explicit-logout',
]);

/**
 * Requests sent again and again (the room state, idleness, the Drive token refresh) whose latest
 * alone still means something once the connection is back; only that one is held meanwhile.
 */
export const LATEST_ONLY_EVENTS: ReadonlySet<string> = new Set([
  'request-room-state',
  'update-afk',
  'refresh-drive-token',
]);

/** Requests whose acknowledgement carries the first value back. */
export type AckEvents = {
  [E in keyof ClientToServerEvents]: Parameters<ClientToServerEvents[E]> extends [
    unknown,
    Ack<never>,
  ]
    ? E
    : never;
}[keyof ClientToServerEvents];

export type AckPayload<E extends AckEvents> = Parameters<ClientToServerEvents[E]>[0];
export type AckAnswer<E extends AckEvents> =
  Parameters<ClientToServerEvents[E]>[1] extends Ack<infer T> ? T : never;
