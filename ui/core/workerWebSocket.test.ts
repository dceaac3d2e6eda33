import { afterEach, expect, test, vi } from 'vitest';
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
