// An in-memory stand-in of the chat connection for component tests: records what is sent,
// answers acknowledgements from a table and delivers server events to registered handlers.
type Handler = (payload: never) => void;

export interface FakeSocket {
  sent: { event: string; payload: unknown }[];
  /** Acknowledgement answers by event name. */
  answers: Record<string, (payload: Record<string, unknown>) => unknown>;
  on(event: string, handler: Handler): FakeSocket;
  off(event: string, handler?: Handler): FakeSocket;
  listeners(event: string): Handler[];
  emit(event: string, payload?: unknown, ack?: (answer?: unknown) => void): FakeSocket;
  /** Delivers a server event. */
  serverEmit(event: string, payload: unknown): void;
  reset(): void;
}

export function createFakeSocket(): FakeSocket {
  const handlers = new Map<string, Handler[]>();
  const socket: FakeSocket = {
    sent: [],
    answers: {},
    on(event, handler) {
      handlers.set(event, [...(handlers.get(event) ?? []), handler]);
      return socket;
    },
    off(event, handler) {
      const list = handlers.get(event) ?? [];
      handlers.set(event, handler ? list.filter((h) => h !== handler) : []);
      return socket;
    },
    listeners: (event) => [...(handlers.get(event) ?? [])],
    emit(event, payload, ack) {
      socket.sent.push({ event, payload });
      if (typeof ack === 'function') {
        const answer = socket.answers[event]?.(payload as Record<string, unknown>);
        queueMicrotask(() => ack(answer));
      }
      return socket;
    },
    serverEmit(event, payload) {
      for (const handler of handlers.get(event) ?? []) (handler as (p: unknown) => void)(payload);
    },
    reset() {
      socket.sent.length = 0;
      socket.answers = {};
      handlers.clear();
    },
  };
  return socket;
}

/** The module `vi.mock('../core/socket')` answers with, around one fake socket. */
export function fakeSocketModule(socket: FakeSocket) {
  return {
    socket,
    emitWithAck: (event: string, payload: unknown) =>
      new Promise((resolve) => socket.emit(event, payload, resolve)),
  };
}
