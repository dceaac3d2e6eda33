// The one connection to the chat server, created when the script loads.
//
// Two guarantees beyond the plain Socket.IO client:
// - a request waiting for its acknowledgement settles (with no answer) when the connection
//   drops; the client library would otherwise forget its callback and leave the caller waiting
//   for ever, e.g. a history skeleton that never goes away;
// - while the connection is not identified (after a drop, until the next `login-success`),
//   everything but the identify events is held here instead of in the library's send buffer,
//   which would deliver it before the session is identified again. A refused sign-in drops what
//   was held, so nothing written under one identity is sent under another. The same goes for
//   what the library would keep for the next connection because the heartbeat is overdue. Of a
//   repeated request (the periodic room state, say) only the latest is held: an hour offline
//   must not end in a burst of hundreds of them.
import type { EventNames, EventParams } from '@socket.io/component-emitter';
import { Manager, Socket, type SocketReservedEvents } from 'socket.io-client';
import {
  IDENTIFY_EVENTS,
  LATEST_ONLY_EVENTS,
  type AckAnswer,
  type AckEvents,
  type AckPayload,
  type ClientToServerEvents,
  type ServerToClientEvents,
} from './chatEvents';
import { getScrambledItem } from './scrambledStorage';
import { settings } from './settings';
import { chatTransports, fetchJson } from './workerWebSocket';
import { StorageKeys } from '../resources/storageKeys';

export const RECONNECT_DELAY_MS = 1000;
export const RECONNECT_DELAY_MAX_MS = 5000;
export const RECONNECT_JITTER = 0.5;
export const CONNECT_TIMEOUT_MS = 20000;

export interface HandshakeAuth {
  token: string;
  accessToken: string;
}

interface HeldEmit {
  event: string;
  args: unknown[];
}

type AnyCallback = (...answer: unknown[]) => void;

/**
 * What a request came to: its acknowledgement's first value, or `interrupted` when the connection
 * dropped (or the request was dropped unsent) before the server answered.
 */
export type AckResult<T> = { interrupted: false; answer: T | undefined } | { interrupted: true };

// Callbacks that want to hear of an interruption apart from an empty answer.
const interruptionHandlers = new WeakMap<AnyCallback, () => void>();

/** Tells an acknowledgement callback that it will never be answered. */
function interrupt(callback: AnyCallback): void {
  const handler = interruptionHandlers.get(callback);
  if (handler) handler();
  else callback();
}

/** The handshake values as stored now; empty texts when nothing is stored. */
export function handshakeFromStorage(): HandshakeAuth {
  return {
    token: getScrambledItem(StorageKeys.sessionToken) ?? '',
    accessToken: getScrambledItem(StorageKeys.googleAccessToken) ?? '',
  };
}

export class ChatSocket extends Socket<ServerToClientEvents, ClientToServerEvents> {
  private identified = false;
  private held: HeldEmit[] = [];
  private readonly inflight = new Set<() => void>();

  constructor(manager: Manager, auth: HandshakeAuth) {
    super(manager, '/', { auth: { ...auth } });
    // A catch-all listener runs before the named handlers and survives their removal by name.
    this.prependAny((event: string) => {
      if (event === 'login-success') {
        this.identified = true;
        const held = this.held;
        this.held = [];
        for (const { event: name, args } of held) this.transmit(name, args);
      } else if (event === 'login-error' || event === 'session-login-error') {
        this.dropHeld();
      }
    });
  }

  /** The session is identified on the current connection. */
  get isIdentified(): boolean {
    return this.connected && this.identified;
  }

  /** Replaces the provider access token that later reconnections send. */
  setHandshakeAccessToken(accessToken: string): void {
    const auth = this.auth as HandshakeAuth;
    this.auth = { ...auth, accessToken };
  }

  override emit<Ev extends EventNames<ClientToServerEvents>>(
    ev: Ev,
    ...args: EventParams<ClientToServerEvents, Ev>
  ): this {
    const name = String(ev);
    if (IDENTIFY_EVENTS.has(name)) return super.emit(ev, ...args);
    if (!this.isIdentified) {
      this.hold(name, args);
      return this;
    }
    return this.transmit(name, args);
  }

  private hold(event: string, args: unknown[]): void {
    if (LATEST_ONLY_EVENTS.has(event)) {
      const earlier = this.held.findIndex((h) => h.event === event);
      if (earlier >= 0) this.settleUnsent(this.held.splice(earlier, 1)[0]);
    }
    this.held.push({ event, args: [...args] });
  }

  private settleUnsent({ args }: HeldEmit): void {
    const last = args[args.length - 1];
    if (typeof last === 'function') interrupt(last as AnyCallback);
  }

  protected override emitReserved<Ev extends EventNames<SocketReservedEvents>>(
    ev: Ev,
    ...args: EventParams<SocketReservedEvents, Ev>
  ): this {
    if (ev === 'disconnect') {
      this.identified = false;
      for (const settle of [...this.inflight]) settle();
    }
    return super.emitReserved(ev, ...args);
  }

  private transmit(event: string, args: unknown[]): this {
    const last = args[args.length - 1];
    let outgoing = args;
    let settleCut: (() => void) | undefined;
    if (typeof last === 'function') {
      const callback = last as AnyCallback;
      let settled = false;
      const cut = () => {
        if (settled) return;
        settled = true;
        this.inflight.delete(cut);
        interrupt(callback);
      };
      const answer: AnyCallback = (...values) => {
        if (settled) return;
        settled = true;
        this.inflight.delete(cut);
        callback(...values);
      };
      settleCut = cut;
      this.inflight.add(cut);
      outgoing = [...args.slice(0, -1), answer];
    }
    const send = super.emit as (ev: string, ...rest: unknown[]) => this;
    const buffered = this.sendBuffer.length;
    send.call(this, event, ...outgoing);
    if (this.sendBuffer.length > buffered) {
      // The library found the heartbeat overdue (after a sleep, say) and kept the packet for the
      // next connection, where it would go before the session is identified and be refused.
      const acks = (this as unknown as { acks: Record<string, unknown> }).acks;
      for (const packet of this.sendBuffer.splice(buffered)) {
        if (packet.id !== undefined) delete acks[String(packet.id)];
      }
      if (settleCut) this.inflight.delete(settleCut);
      this.identified = false;
      this.hold(event, args);
    }
    return this;
  }

  private dropHeld(): void {
    const held = this.held;
    this.held = [];
    for (const h of held) this.settleUnsent(h);
  }
}

/** A connection with the chat server's options; it starts connecting at once. */
export function createChatSocket(url: string, auth: HandshakeAuth): ChatSocket {
  const manager = new Manager(url, {
    path: '/socket.io/',
    transports: chatTransports(),
    upgrade: true,
    reconnection: true,
    reconnectionAttempts: Infinity,
    reconnectionDelay: RECONNECT_DELAY_MS,
    reconnectionDelayMax: RECONNECT_DELAY_MAX_MS,
    randomizationFactor: RECONNECT_JITTER,
    timeout: CONNECT_TIMEOUT_MS,
  });
  return new ChatSocket(manager, auth);
}

export const socket: ChatSocket = createChatSocket(
  settings().chatServerUrl,
  handshakeFromStorage(),
);

/**
 * Sends a request and resolves with what came of it: the acknowledgement's first value, or that
 * the connection cut it. It never rejects and has no time limit.
 */
export function requestWithAck<E extends AckEvents>(
  event: E,
  payload: AckPayload<E>,
  via: ChatSocket = socket,
): Promise<AckResult<AckAnswer<E>>> {
  return new Promise((resolve) => {
    const callback = (answer?: AckAnswer<E>) => resolve({ interrupted: false, answer });
    interruptionHandlers.set(callback as AnyCallback, () => resolve({ interrupted: true }));
    const send = via.emit as (ev: string, ...args: unknown[]) => ChatSocket;
    send.call(via, event, payload, callback);
  });
}

/**
 * Sends a request and resolves with the first value of its acknowledgement. It never rejects;
 * it resolves with nothing when the connection drops first or the request is dropped unsent.
 */
export async function emitWithAck<E extends AckEvents>(
  event: E,
  payload: AckPayload<E>,
  via: ChatSocket = socket,
): Promise<AckAnswer<E> | undefined> {
  const result = await requestWithAck(event, payload, via);
  return result.interrupted ? undefined : result.answer;
}

export interface IceServer {
  urls: string | string[];
  username?: string;
  credential?: string;
}

/** The two public STUN servers of the settings, used until relay credentials arrive. */
export function defaultIceServers(): IceServer[] {
  return settings().stunServers.map((urls) => ({ urls }));
}

/**
 * Relay credentials from the chat server; any failure, or an empty or non-list answer, keeps
 * `fallback`.
 */
export async function fetchIceServers(
  fallback: IceServer[] = defaultIceServers(),
  signal?: AbortSignal,
): Promise<IceServer[]> {
  try {
    const url = new URL('/api/turn-credentials', settings().chatServerUrl);
    const { ok, status, body: list } = await fetchJson(url.href, signal);
    if (!ok) throw new Error(`HTTP ${status}`);
    return Array.isArray(list) && list.length > 0 ? (list as IceServer[]) : fallback;
  } catch (error) {
    // A fetch given up by its caller has been reported there.
    if (!signal?.aborted) console.error('[TURN] Błąd pobierania TURN credentials', error);
    return fallback;
  }
}
