// The chat connection's WebSocket, run beside the page. Every frame a socket receives is a task
// of the thread that owns it; a burst of news is thousands of frames a second, which on the
// page's thread would leave no time to draw. Here they are gathered and handed to the page a
// batch at a time. The socket carries only what the page gives it: this script adds nothing.
// It also reads small JSON answers of the chat server for the page (the call's relay list): a
// fetch here is not held behind the page's drawing at a join.
import { jsonAnswer, type FromSocketWorker, type ToSocketWorker } from './socketWorkerMessages';

/** The shortest time between two batches; a frame alone after a quiet spell goes at once. */
const BATCH_GAP_MS = 4;
/**
 * Frames in one batch at most: the page handles a batch in one task, and in a flood this thread's
 * timer may come late, so a batch also goes once it is this long.
 */
const BATCH_FRAMES = 200;

interface Open {
  ws: WebSocket;
  frames: (string | ArrayBuffer)[];
  planned: boolean;
  lastPost: number;
}

const scope = self as unknown as {
  postMessage(message: FromSocketWorker, transfer?: Transferable[]): void;
  onmessage: ((e: MessageEvent<ToSocketWorker>) => void) | null;
};
const sockets = new Map<number, Open>();
const fetches = new Map<number, AbortController>();

async function fetchJson(id: number, url: string): Promise<void> {
  const abort = new AbortController();
  fetches.set(id, abort);
  try {
    const answer = await jsonAnswer(await fetch(url, { signal: abort.signal }));
    scope.postMessage({ op: 'fetched', id, answer });
  } catch (error) {
    scope.postMessage({ op: 'fetch-failed', id, message: String(error) });
  } finally {
    fetches.delete(id);
  }
}

function flush(id: number, open: Open): void {
  open.planned = false;
  if (open.frames.length === 0) return;
  const frames = open.frames;
  open.frames = [];
  open.lastPost = performance.now();
  const transfer = frames.filter((f): f is ArrayBuffer => f instanceof ArrayBuffer);
  scope.postMessage({ op: 'frames', id, frames }, transfer);
}

function received(id: number, open: Open, data: string | ArrayBuffer): void {
  open.frames.push(data);
  if (open.frames.length >= BATCH_FRAMES) return flush(id, open);
  if (open.planned) return;
  const wait = open.lastPost + BATCH_GAP_MS - performance.now();
  if (wait <= 0) return flush(id, open);
  open.planned = true;
  setTimeout(() => flush(id, open), wait);
}

function connect(id: number, url: string, protocols: string[], binaryType: BinaryType): void {
  let ws: WebSocket;
  try {
    ws = protocols.length ? new WebSocket(url, protocols) : new WebSocket(url);
  } catch (error) {
    scope.postMessage({ op: 'error', id, message: String(error) });
    scope.postMessage({ op: 'close', id, code: 1006, reason: '', wasClean: false });
    return;
  }
  ws.binaryType = binaryType;
  const open: Open = { ws, frames: [], planned: false, lastPost: -Infinity };
  sockets.set(id, open);
  ws.onopen = () => scope.postMessage({ op: 'open', id });
  ws.onmessage = (e: MessageEvent<string | ArrayBuffer>) => received(id, open, e.data);
  ws.onerror = () => scope.postMessage({ op: 'error', id, message: 'websocket error' });
  ws.onclose = (e) => {
    // What came before the close reaches the page before it.
    flush(id, open);
    sockets.delete(id);
    scope.postMessage({ op: 'close', id, code: e.code, reason: e.reason, wasClean: e.wasClean });
  };
}

scope.onmessage = ({ data: m }) => {
  if (m.op === 'open') return connect(m.id, m.url, m.protocols, m.binaryType);
  if (m.op === 'fetch') return void fetchJson(m.id, m.url);
  if (m.op === 'abort') return fetches.get(m.id)?.abort();
  const open = sockets.get(m.id);
  if (!open) return;
  if (m.op === 'send') {
    // A socket closing under the send throws, as on the page; its close is on its way.
    try {
      open.ws.send(m.data);
    } catch {
      // nothing to add: the close follows
    }
  } else {
    // The page closed it: it hears nothing more of this socket.
    sockets.delete(m.id);
    open.ws.onmessage = open.ws.onclose = open.ws.onerror = null;
    open.ws.close();
  }
};
