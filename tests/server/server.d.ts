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

export interface StandIn {
  url: string;
  port: number;
  io: Server;
  directory: {
    accounts: Map<string, Account>;
    sessions: Map<string, string>;
    accountByUsername(username: string): Account | null;
    issueSessionToken(username: string): string;
    messageById: Map<string, StoredMessage>;
    lastReads: Map<string, Record<string, string>>;
    dmRooms: Map<string, { id: string; participants: string[] }>;
    createDmRoom(participants: string[]): { id: string; participants: string[] };
    markRead(username: string, channelId: string, messageId: string): void;
  };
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
  received: ReceivedEvent[];
  handshakes: { socketId: string; auth: Record<string, unknown> }[];
  stall(event: string): void;
  unstall(event: string): void;
  dropConnections(): void;
  close(): Promise<void>;
}

export function startStandIn(options?: StandInOptions): Promise<StandIn>;
