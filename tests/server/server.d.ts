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
    accountByUsername(username: string): Account | null;
    issueSessionToken(username: string): string;
  };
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
  received: ReceivedEvent[];
  handshakes: { socketId: string; auth: Record<string, unknown> }[];
  stall(event: string): void;
  unstall(event: string): void;
  dropConnections(): void;
  close(): Promise<void>;
}

export function startStandIn(options?: StandInOptions): Promise<StandIn>;
