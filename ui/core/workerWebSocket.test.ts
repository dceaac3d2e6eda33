import { afterEach, describe, expect, test, vi } from 'vitest';
import type { ToSocketWorker } from './socketWorkerMessages';
import { WorkerWebSocket } from './workerWebSocket';

function fakeWorker() {
  const posted: ToSocketWorker[] = [];
  const worker = { postMessage: (m: ToSocketWorker) => posted.push(m) } as unknown as Worker;
  return { worker, posted };
}

afterEach(() => vi.unstubAllGlobals());

test('a batch reaches the socket frame by frame: a handler that throws leaves the rest, a close ends it', async () => {
  const reported: unknown[] = [];
  vi.stubGlobal('reportError', (e: unknown) => reported.push(e));
  const { worker, posted } = fakeWorker();
  const ws = new WorkerWebSocket(worker, 'ws://chat/socket.io/', []);
  ws.binaryType = 'arraybuffer';
  await Promise.resolve();
  expect(posted).toEqual([
    {
      op: 'open',
      id: expect.any(Number),
      url: 'ws://chat/socket.io/',
      protocols: [],
      binaryType: 'arraybuffer',
    },
  ]);
  const id = posted[0].id;

  const heard: string[] = [];
  ws.onmessage = ({ data }) => {
    if (data === 'bad') throw new Error('handler failed');
    heard.push(String(data));
    if (data === 'last') ws.close();
  };
  ws.hear({ op: 'frames', id, frames: ['a', 'bad', 'b', 'last', 'after'] });
  expect(heard).toEqual(['a', 'b', 'last']);
  expect(reported).toEqual([new Error('handler failed')]);
  expect(posted.at(-1)).toEqual({ op: 'close', id });

  ws.send('late');
  ws.hear({ op: 'frames', id, frames: ['later'] });
  expect(heard).toEqual(['a', 'b', 'last']);
  expect(posted.at(-1)).toEqual({ op: 'close', id });
});

test('a socket whose worker failed ends as a dropped connection', () => {
  const { worker } = fakeWorker();
  const ws = new WorkerWebSocket(worker, 'ws://chat/', []);
  const events: string[] = [];
  ws.onerror = () => events.push('error');
  ws.onclose = (e) => events.push(`close ${e.code} ${e.wasClean}`);
  ws.fail();
  expect(events).toEqual(['error', 'close 1006 false']);
});

/** A stand-in for the socket worker, which answers as the test says. */
class FakeWorker {
  static made: FakeWorker[] = [];
  static answer: (m: ToSocketWorker, worker: FakeWorker) => void = () => {};
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: { message: string }) => void) | null = null;
  posted: ToSocketWorker[] = [];
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(m: ToSocketWorker) {
    this.posted.push(m);
    FakeWorker.answer(m, this);
  }
}

describe('fetchJson', () => {
  /** The module afresh, with the stand-in as its worker. */
  async function withWorker(answer: typeof FakeWorker.answer) {
    FakeWorker.made = [];
    FakeWorker.answer = answer;
    vi.stubGlobal('Worker', FakeWorker);
    vi.resetModules();
    const module = await import('./workerWebSocket');
    return { ...module, workers: FakeWorker.made };
  }

  test('the worker fetches and the page gets its answer; an abort reaches the worker and rejects', async () => {
    const { fetchJson, workers } = await withWorker((m, worker) => {
      if (m.op === 'fetch' && m.url.endsWith('/ok')) {
        queueMicrotask(() =>
          worker.onmessage?.({
            data: { op: 'fetched', id: m.id, answer: { status: 200, ok: true, body: [1] } },
          }),
        );
      }
    });
    await expect(fetchJson('http://chat/ok')).resolves.toEqual({
      status: 200,
      ok: true,
      body: [1],
    });
    const abort = new AbortController();
    const pending = fetchJson('http://chat/slow', abort.signal);
    abort.abort();
    await expect(pending).rejects.toBeDefined();
    const [worker] = workers;
    const slow = worker.posted.find((m) => m.op === 'fetch' && m.url.endsWith('/slow'));
    expect(worker.posted.at(-1)).toEqual({ op: 'abort', id: slow!.id });
  });

  test('a worker that fails hands its fetches back to the page', async () => {
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      return new Response('["page"]', { status: 200 });
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { fetchJson, workers } = await withWorker(() => {});
    const pending = fetchJson('http://chat/list');
    workers[0].onerror?.({ message: 'no script' });
    await expect(pending).resolves.toEqual({ status: 200, ok: true, body: ['page'] });
    expect(fetched).toEqual(['http://chat/list']);
    vi.restoreAllMocks();
  });
});
