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
  relay?: {
    relayUrls?: string[];
    answer?: (
      req: import('node:http').IncomingMessage,
      res: import('node:http').ServerResponse,
    ) => void;
  };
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
  dropConnections(): void;
  close(): Promise<void>;
}

export function startStandIn(options?: StandInOptions): Promise<StandIn>;
