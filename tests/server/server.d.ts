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

export interface DriveFile {
  id: string;
  owner: string;
  name: string;
  mimeType: string;
  bytes: Buffer;
  readableByLink: boolean;
  createdTime: string;
}

export interface DriveRequest {
  kind: 'api' | 'key' | 'image' | 'uc' | 'media';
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

export interface StandIn {
  url: string;
  port: number;
  io: Server;
  directory: {
    accounts: Map<string, Account>;
    sessions: Map<string, string>;
    accountByUsername(username: string): Account | null;
    issueSessionToken(username: string): string;
    issueAccessToken(username: string): string;
  };
  drive: DriveStandIn;
  google: {
    clientId: string;
    issueIdToken(account: Account, origin: string): string;
  };
  presence: {
    /** Synced settings by username. */
    settings: Map<string, Record<string, unknown>>;
    /** Audio settings by username, then device id. */
    devices: Map<string, Map<string, Record<string, unknown>>>;
    /** A text makes `refresh-drive-token` answer `drive-token-error` with it; null answers a token. */
    driveTokenError: string | null;
  };
  received: ReceivedEvent[];
  handshakes: { socketId: string; auth: Record<string, unknown> }[];
  stall(event: string): void;
  unstall(event: string): void;
  dropConnections(): void;
  close(): Promise<void>;
}

export function startStandIn(options?: StandInOptions): Promise<StandIn>;
