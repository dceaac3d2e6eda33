// The chat connection's WebSocket transport with the socket itself in a worker
// (socketWorker.ts): the page gets a burst's frames a batch per task instead of one task per
// frame, which is what kept it from drawing while thousands of messages came. Where workers are
// missing or their script cannot load, the page's own WebSocket serves as before.
import { WebSocket as WebSocketTransport, XHR } from 'engine.io-client';
import {
  jsonAnswer,
  type FromSocketWorker,
  type JsonAnswer,
  type ToSocketWorker,
} from './socketWorkerMessages';

type Frame = string | ArrayBuffer;

let worker: Worker | null = null;
let failed = typeof Worker === 'undefined';
let nextId = 1;
const open = new Map<number, WorkerWebSocket>();
const fetching = new Map<number, (m: FromSocketWorker | null) => void>();

function socketWorker(): Worker | null {
  if (failed) return null;
  if (worker) return worker;
  try {
    worker = new Worker(new URL('./socketWorker.ts', import.meta.url));
  } catch (error) {
    console.error('[SOCKET] Wątek połączenia niedostępny', error);
    failed = true;
    return null;
  }
  worker.onmessage = ({ data: m }: MessageEvent<FromSocketWorker>) => {
    if (m.op === 'fetched' || m.op === 'fetch-failed') fetching.get(m.id)?.(m);
    else open.get(m.id)?.hear(m);
  };
  worker.onerror = (e) => {
    // Its script did not load: the sockets it was to open end, the next ones are the page's.
    console.error('[SOCKET] Wątek połączenia niedostępny', e.message);
    failed = true;
    worker = null;
    for (const socket of [...open.values()]) socket.fail();
    for (const settle of [...fetching.values()]) settle(null);
  };
  return worker;
}

function report(error: unknown): void {
  if (typeof reportError === 'function') reportError(error);
  else
    setTimeout(() => {
      throw error;
    });
}

/** The face of a WebSocket that the transport uses, over a socket in the worker. */
export class WorkerWebSocket {
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: Frame }) => void) | null = null;
  onerror: ((e: { message: string }) => void) | null = null;
  onclose: ((e: { code: number; reason: string; wasClean: boolean }) => void) | null = null;
  /** The transport sets it after construction; the socket opens once it has been set. */
  binaryType: BinaryType = 'blob';
  private readonly id = nextId++;
  private closed = false;

  constructor(
    private readonly via: Worker,
    url: string,
    protocols: string[],
  ) {
    open.set(this.id, this);
    queueMicrotask(() => {
      if (!this.closed) {
        this.post({ op: 'open', id: this.id, url, protocols, binaryType: this.binaryType });
      }
    });
  }

  send(data: Frame): void {
    if (!this.closed) this.post({ op: 'send', id: this.id, data });
  }

  close(): void {
    if (this.closed) return;
    this.post({ op: 'close', id: this.id });
    this.end();
  }

  hear(m: FromSocketWorker): void {
    if (m.op === 'open') this.onopen?.();
    else if (m.op === 'error') this.onerror?.({ message: m.message });
    else if (m.op === 'close') {
      this.end();
      this.onclose?.(m);
    } else if (m.op === 'frames') {
      for (const data of m.frames) {
        // Each frame apart, as the page's own socket delivers them: one that a handler fails
        // on, or that closes the connection, leaves the others as they would be.
        if (this.closed) return;
        try {
          this.onmessage?.({ data });
        } catch (error) {
          report(error);
        }
      }
    }
  }

  /** The worker is gone: the socket ends as a dropped connection does. */
  fail(): void {
    this.end();
    this.onerror?.({ message: 'socket worker failed' });
    this.onclose?.({ code: 1006, reason: '', wasClean: false });
  }

  private end(): void {
    this.closed = true;
    open.delete(this.id);
  }

  private post(m: ToSocketWorker): void {
    this.via.postMessage(m);
  }
}

async function fetchOnPage(url: string, signal?: AbortSignal): Promise<JsonAnswer> {
  return jsonAnswer(await fetch(url, { signal }));
}

/**
 * Fetches `url` and reads it as JSON in the socket worker, where the answer is not held behind
 * the page's own work; it rejects as `fetch` does (an abort included). Without the worker the
 * page fetches it itself.
 */
export function fetchJson(url: string, signal?: AbortSignal): Promise<JsonAnswer> {
  const via = socketWorker();
  if (!via) return fetchOnPage(url, signal);
  if (signal?.aborted) return Promise.reject(signal.reason);
  const id = nextId++;
  return new Promise<JsonAnswer>((resolve, reject) => {
    const onAbort = () => {
      via.postMessage({ op: 'abort', id } satisfies ToSocketWorker);
      fetching.delete(id);
      reject(signal!.reason);
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    fetching.set(id, (m) => {
      fetching.delete(id);
      signal?.removeEventListener('abort', onAbort);
      if (m === null) resolve(fetchOnPage(url, signal));
      else if (m.op === 'fetched') resolve(m.answer);
      else if (m.op === 'fetch-failed') reject(new TypeError(m.message));
    });
    via.postMessage({ op: 'fetch', id, url } satisfies ToSocketWorker);
  });
}

/** The WebSocket transport over the worker's socket, or the page's own when there is none. */
class WorkerWebSocketTransport extends WebSocketTransport {
  override createSocket(uri: string, protocols: string | string[] | undefined): unknown {
    const via = socketWorker();
    if (!via) return super.createSocket(uri, protocols, {});
    const list = protocols === undefined ? [] : Array.isArray(protocols) ? protocols : [protocols];
    return new WorkerWebSocket(via, uri, list);
  }
}

/** The transports of the chat connection: long polling first, then the upgrade. */
export function chatTransports():
  ['polling', 'websocket'] | [typeof XHR, typeof WebSocketTransport] {
  return typeof Worker === 'undefined' ? ['polling', 'websocket'] : [XHR, WorkerWebSocketTransport];
}
