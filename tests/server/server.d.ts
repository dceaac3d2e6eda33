// Types of the stand-in's handle, for the interface's TypeScript tests.
import type { Server } from 'socket.io';

export interface ReceivedEvent {
  socketId: string;
  event: string;
  payload: unknown;
  /** The socket's signed-in user when the event arrived. */
  username: string | undefined;
}

export interface Account {
  sub: string;
  email: string;
  name: string;
  username: string;
}

export interface StandInOptions {
  port?: number;
  accounts?: Account[];
  clientId?: string;
  deepLinkScheme?: string;
  redirectUris?: string[];
  voice?: { graceMs?: number };
  /** Socket.IO's heartbeat, so that a test sees a stalled server sooner. */
  heartbeat?: { pingInterval?: number; pingTimeout?: number };
  relay?: {
    relayUrls?: string[];
    answer?: (
      req: import('node:http').IncomingMessage,
      res: import('node:http').ServerResponse,
    ) => void;
  };
}

export interface StoredMessage {
  id: string;
  author: string;
  avatar: string | null;
  text: string;
  channel: string;
  type: string;
  timestamp: string;
  status: number;
  replyTo?: string;
  fileData?: Record<string, unknown>;
}

export interface SeedEntry {
  author: string;
  text?: string;
  type?: string;
  replyTo?: string;
  fileData?: Record<string, unknown>;
  /** Times edited. */
  edits?: number;
  deleted?: boolean;
}

export interface DriveFile {
  id: string;
  owner: string;
  name: string;
  mimeType: string;
  bytes: Buffer;
  readableByLink: boolean;
  createdTime: string;
  parents: string[];
}

export interface DriveRequest {
  kind:
    | 'api'
    | 'key'
    | 'image'
    | 'uc'
    | 'media'
    | 'search'
    | 'create'
    | 'session'
    | 'transfer'
    | 'permission';
  id: string | null;
  range: string | null;
  user: string | null;
  status: number;
  at: number;
}

export interface DriveStandIn {
  files: Map<string, DriveFile>;
  requests: DriveRequest[];
  offline: boolean;
  slow: { chunkBytes?: number; delayMs?: number } | null;
  addFile(file: {
    owner: string;
    name: string;
    mimeType?: string;
    bytes: Uint8Array | string;
    readableByLink?: boolean;
    id?: string;
  }): DriveFile;
  linkFor(id: string): string;
  expireToken(username: string): string;
  requestsFor(id: string, kind?: DriveRequest['kind']): DriveRequest[];
}

export interface DriveUploads {
  /** Path kind ('search', 'create', 'session', 'transfer', 'permission', 'about') -> status. */
  failures: Map<string, number>;
  /** Path kinds left unanswered while listed; `held` are their open answers. */
  stalled: Set<string>;
  held: unknown[];
  throttle: { delayMs: number } | null;
  refuseMakePublic: string | null;
  authorizedTransfers: number;
  setLimit(username: string, bytes: number): void;
  setCloudConfig(username: string, config: unknown): void;
  releaseStalled(): void;
  usageOf(username: string): number;
  filesOf(username: string): DriveFile[];
}

export interface SeededUser {
  username: string;
  nickname?: string;
  avatar?: string;
  status?: 'online' | 'dnd' | 'away' | 'offline';
  customText?: string;
  lastSeen?: number;
}

export interface SeededGuild {
  id?: string;
  name: string;
  owner: string;
  icon?: string;
  members?: string[];
  channels?: { id?: string; name: string; type: 'text' | 'voice' }[];
  createdAt?: number;
  status?: 'deleted';
  memberMetadata?: Record<string, { firstJoinedAt: number }>;
}

export interface Seed {
  /** A count (names "user0001"...) or names or records. */
  users?: number | (string | SeededUser)[];
  guilds?: SeededGuild[];
  /** [a, b, friendsSince ms?] */
  friends?: [string, string, number?][];
  /** [from, to]: `from` asked `to`. */
  requests?: [string, string][];
  lastSeen?: Record<string, number>;
  dmRooms?: [string, string][];
}

export interface StandIn {
  url: string;
  port: number;
  io: Server;
  directory: {
    accounts: Map<string, Account>;
    sessions: Map<string, string>;
    /** Directory entries by username (a test may set `driveQuota`). */
    users: Map<string, { username: string; driveQuota?: unknown } & Record<string, unknown>>;
    /** Provider access tokens issued, with their user. */
    accessTokens: Map<string, string>;
    accountByUsername(username: string): Account | null;
    issueSessionToken(username: string): string;
    issueAccessToken(username: string): string;
    guilds: Map<string, { id: string; members: string[]; status?: string }>;
    messageById: Map<string, StoredMessage>;
    lastReads: Map<string, Record<string, string>>;
    dmRooms: Map<string, { id: string; participants: string[] }>;
    createDmRoom(participants: string[]): { id: string; participants: string[] };
    markRead(username: string, channelId: string, messageId: string): void;
  };
  drive: DriveStandIn;
  driveUploads: DriveUploads;
  chat: {
    editMessage(message: StoredMessage, newText: string): void;
    deleteMessage(message: StoredMessage): void;
  };
  messages: {
    broadcastBeforeAck: boolean;
    refuseChatMessages: boolean;
    dropUser(username: string): void;
  };
  seedMessages(channel: string, entries: SeedEntry[]): StoredMessage[];
  google: {
    clientId: string;
    issueIdToken(account: Account, origin: string): string;
  };
  guilds: {
    seed(seed: Seed): {
      users: string[];
      guilds: (Required<Omit<SeededGuild, 'status'>> & { status?: 'deleted' })[];
      dmRooms: string[];
    };
  };
  /** Queries the generated-avatar service stand-in (`/api/`) received, in order. */
  avatarRequests: { search: string; query: [string, string][] }[];
  presence: {
    /** Synced settings by username. */
    settings: Map<string, Record<string, unknown>>;
    /** Audio settings by username, then device id. */
    devices: Map<string, Map<string, Record<string, unknown>>>;
    /** A text makes `refresh-drive-token` answer `drive-token-error` with it; null answers a token. */
    driveTokenError: string | null;
  };
  voice: {
    registerHolder(socketIdOrUsername: string, fileHash: string): string;
    emitTo(socketId: string, event: string, payload: unknown): void;
    participants(roomId: string): {
      username: string;
      socketId: string;
      mic: boolean;
      deaf: boolean;
      reconnecting: boolean;
    }[];
  };
  received: ReceivedEvent[];
  handshakes: { socketId: string; auth: Record<string, unknown> }[];
  stall(event: string): void;
  unstall(event: string): void;
  /** Cuts the connection that next sends `event` as `username`, leaving it unanswered (once). */
  cutOnRequest(event: string, username: string): void;
  dropConnections(): void;
  /** Holds every connection unanswered, as a stopped server process would, until resumed. */
  stallServer(): void;
  resumeServer(): void;
  /** Forgets every session and voice room and cuts every connection, as a restart would. */
  restart(): void;
  /** Turns new connections away (clients keep retrying) until `acceptConnections()`. */
  refuseConnections(): void;
  acceptConnections(): void;
  close(): Promise<void>;
}

export function startStandIn(options?: StandInOptions): Promise<StandIn>;
