// The history sync against the real stand-in chat server, with the host's cache in memory.
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import type { StandIn } from '../../tests/server/server.js';
import { startStandIn } from '../../tests/server/server.js';
import type { ChatMessage } from './records';
import { resetSettingsForTests } from './settings';
import { createFakeCache, type FakeCache } from './testing/fakeCache';
import { installFakeHost } from './testing/fakeHost';

type SyncModule = typeof import('./historySync');
type SocketModule = typeof import('./socket');

let server: StandIn;
let sync: SyncModule;
let sockets: SocketModule;
let alice: InstanceType<SocketModule['ChatSocket']>;

beforeAll(async () => {
  server = await startStandIn();
  window.__KOLVANE_SETTINGS__ = { chatServerUrl: server.url };
  resetSettingsForTests();
  [sync, sockets] = await Promise.all([import('./historySync'), import('./socket')]);
  sockets.socket.close();
  const token = server.directory.issueSessionToken('alice');
  alice = sockets.createChatSocket(server.url, { token, accessToken: '' });
  // Identified again after every drop, as the session does.
  alice.on('connect', () => alice.emit('session-login', { token, roomId: 'Ogólny' }));
  await new Promise((resolve) => alice.once('login-success', resolve));
  // Loading the modules takes a while on a machine busy with other suites.
}, 60000);

afterAll(async () => {
  alice.close();
  await server.close();
});

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

/** A fresh room of alice and bob with `n` of bob's messages, oldest first. */
function roomWith(entries: Parameters<StandIn['seedMessages']>[1]) {
  const room = server.directory.createDmRoom(['alice', 'bob']);
  return { room: room.id, seeded: server.seedMessages(room.id, entries) };
}

const texts = (n: number, prefix = 'm') =>
  Array.from({ length: n }, (_, i) => ({ author: 'bob', text: `${prefix}${i}` }));

const requestsOf = (event: string, channel?: string) =>
  server.received.filter(
    (e) =>
      e.event === event &&
      (channel === undefined || (e.payload as { channel?: string }).channel === channel),
  );

function withCache(): FakeCache {
  const cache = createFakeCache();
  installFakeHost(cache.handlers);
  return cache;
}

function cacheRow(id: string, channel: string, text: string, status = 1): ChatMessage {
  return {
    id,
    account_owner: 'alice',
    author: 'bob',
    text,
    channel,
    avatar: null,
    msg_type: 'text',
    file_data: null,
    timestamp: null,
    status,
    reply_to: null,
  };
}

describe('fetchMessagesBatch', () => {
  test('a newest page of deleted messages asks for older pages until the batch is full', async () => {
    const { room, seeded } = roomWith([
      ...texts(30),
      ...Array.from({ length: 20 }, () => ({ author: 'bob', text: 'x', deleted: true })),
    ]);
    withCache();
    const batch = await sync.fetchMessagesBatch(room, 'alice', null, 25, alice);
    expect(batch.messages.map((m) => m.text)).toEqual(
      seeded
        .slice(5, 30)
        .map((m) => m.text)
        .reverse(),
    );
    expect(batch.reachedEnd).toBe(false);
    expect(requestsOf('fetch-messages-meta', room)).toHaveLength(3);
  });

  test('only the ids the cache lacks are fetched; the rest come from the cache', async () => {
    const { room, seeded } = roomWith(texts(6));
    const cache = withCache();
    for (const m of seeded.slice(0, 4)) cache.put(cacheRow(m.id, room, `cached ${m.text}`));
    const before = requestsOf('fetch-messages-payload').length;
    const batch = await sync.fetchMessagesBatch(room, 'alice', null, 25, alice);
    const asked = requestsOf('fetch-messages-payload').slice(before);
    expect(asked.map((e) => (e.payload as { ids: string[] }).ids)).toEqual([
      [seeded[5].id, seeded[4].id],
    ]);
    expect(batch.messages.map((m) => m.text)).toEqual([
      'm5',
      'm4',
      'cached m3',
      'cached m2',
      'cached m1',
      'cached m0',
    ]);
    expect(batch.reachedEnd).toBe(true);
    expect(cache.rows.size).toBe(6);
  });

  test('the batch waits for no cache write and reads back only what it did not fetch', async () => {
    const { room, seeded } = roomWith(texts(4));
    const cache = createFakeCache();
    cache.put(cacheRow(seeded[0].id, room, 'cached m0'));
    const reads: unknown[] = [];
    installFakeHost({
      ...cache.handlers,
      save_messages_batch: () => new Promise(() => {}),
      get_messages_by_ids: (args) => {
        reads.push(args.ids);
        return cache.handlers.get_messages_by_ids(args);
      },
    });
    const batch = await sync.fetchMessagesBatch(room, 'alice', null, 25, alice);
    expect(batch.messages.map((m) => m.text)).toEqual(['m3', 'm2', 'm1', 'cached m0']);
    expect(reads.at(-1)).toEqual([seeded[0].id]);
  });

  test('each page asks the host once; what was cached is read back once at the end', async () => {
    const { room, seeded } = roomWith(texts(30));
    const cache = createFakeCache();
    for (const m of seeded.slice(0, 10)) cache.put(cacheRow(m.id, room, m.text));
    const host = installFakeHost(cache.handlers);
    await sync.fetchMessagesBatch(room, 'alice', null, 25, alice);
    const asked = host.calls.map((c) => c.command);
    expect(asked.filter((c) => c === 'sync_messages_sqlite')).toHaveLength(2);
    expect(asked.filter((c) => c === 'get_messages_by_ids')).toHaveLength(1);
  });

  test('only what the batch shows is fetched and cached; the next batch lists the rest', async () => {
    const { room, seeded } = roomWith(texts(50));
    const cache = withCache();
    const before = requestsOf('fetch-messages-payload').length;
    const batch = await sync.fetchMessagesBatch(room, 'alice', null, 25, alice);
    const asked = requestsOf('fetch-messages-payload')
      .slice(before)
      .flatMap((e) => (e.payload as { ids: string[] }).ids);
    const newest = seeded
      .slice(-25)
      .map((m) => m.id)
      .reverse();
    expect(asked).toEqual(newest);
    expect(batch.messages.map((m) => m.id)).toEqual(newest);
    await vi.waitFor(() => expect(cache.rows.size).toBe(25));
  });

  test('a message edited while away is fetched again, not shown with its old text', async () => {
    const { room, seeded } = roomWith(texts(2));
    const cache = withCache();
    for (const m of seeded) cache.put(cacheRow(m.id, room, m.text));
    server.chat.editMessage(server.directory.messageById.get(seeded[1].id)!, 'new text');
    const batch = await sync.fetchMessagesBatch(room, 'alice', null, 25, alice);
    expect(batch.messages[0]).toMatchObject({ id: seeded[1].id, text: 'new text', status: 2 });
    expect(batch.messages[1]).toMatchObject({ text: 'm0', status: 1 });
  });

  test('a message deleted while away is neither fetched nor shown, and its row is gone', async () => {
    const { room, seeded } = roomWith(texts(3));
    const cache = withCache();
    for (const m of seeded) cache.put(cacheRow(m.id, room, m.text));
    server.chat.deleteMessage(server.directory.messageById.get(seeded[1].id)!);
    const batch = await sync.fetchMessagesBatch(room, 'alice', null, 25, alice);
    expect(batch.messages.map((m) => m.text)).toEqual(['m2', 'm0']);
    expect(cache.rows.get(`alice\u0000${seeded[1].id}`)?.status).toBe(0);
  });

  test.each([
    ['without a host (a plain browser)', () => {}],
    [
      'with every cache command failing',
      () =>
        installFakeHost(
          Object.fromEntries(
            ['sync_messages_sqlite', 'save_messages_batch', 'get_messages_by_ids'].map((c) => [
              c,
              () => {
                throw new Error('database is locked');
              },
            ]),
          ),
        ),
    ],
  ])('%s every live message is fetched and shown', async (_, install) => {
    const { room, seeded } = roomWith([...texts(3), { author: 'bob', deleted: true }]);
    install();
    const batch = await sync.fetchMessagesBatch(room, 'alice', null, 25, alice);
    expect(batch.messages.map((m) => m.id)).toEqual(
      seeded
        .slice(0, 3)
        .map((m) => m.id)
        .reverse(),
    );
    expect(batch.messages[0]).toMatchObject({ author: 'bob', type: 'text', pending: false });
  });

  test('paging continues below the given id and reports the end', async () => {
    const { room, seeded } = roomWith(texts(30));
    withCache();
    const batch = await sync.fetchMessagesBatch(room, 'alice', seeded[10].id, 25, alice);
    expect(batch.messages.map((m) => m.text)).toEqual(
      seeded
        .slice(0, 10)
        .map((m) => m.text)
        .reverse(),
    );
    expect(batch.reachedEnd).toBe(true);
  });

  test('a channel the user may not read ends at once with nothing', async () => {
    const room = server.directory.createDmRoom(['bob', 'karolina']).id;
    server.seedMessages(room, texts(3));
    withCache();
    expect(await sync.fetchMessagesBatch(room, 'alice', null, 25, alice)).toEqual({
      messages: [],
      reachedEnd: true,
      interrupted: false,
    });
  });

  test('the log names counts and ids of what was fetched, saved and read, never a text', async () => {
    const { room, seeded } = roomWith(texts(30, 'secret words '));
    const cache = withCache();
    for (const m of seeded.slice(0, 20)) cache.put(cacheRow(m.id, room, m.text));
    const log = vi.mocked(console.log);
    log.mockClear();
    await sync.fetchMessagesBatch(room, 'alice', null, 25, alice);
    const lines = log.mock.calls.map((args) =>
      args.map((a) => (typeof a === 'string' ? a : JSON.stringify(a))).join(' '),
    );
    expect(lines.filter((l) => l.includes('secret words'))).toEqual([]);
    const newest = seeded[29].id;
    for (const [line, count] of [
      ['fetch-messages-payload returned:', 10],
      ['Saving messages to SQLite batch:', 10],
      ['get_messages_by_ids returned history:', 15],
    ] as const) {
      const found = lines.find((l) => l.includes(line));
      expect(found, line).toMatch(new RegExp(`${line} ${count} \\[\\d`));
      if (line !== 'get_messages_by_ids returned history:') expect(found).toContain(newest);
    }
  });

  test.each([
    ['the meta request', 'fetch-messages-meta', []],
    ['the payload request', 'fetch-messages-payload', ['cached m1', 'cached m0']],
  ])('%s cut by a dropped connection is no end of the history', async (_, event, shown) => {
    const { room, seeded } = roomWith(texts(4));
    const cache = withCache();
    for (const m of seeded.slice(0, 2)) cache.put(cacheRow(m.id, room, `cached ${m.text}`));
    const metaBefore = requestsOf('fetch-messages-meta', room).length;
    server.cutOnRequest(event, 'alice');
    const batch = await sync.fetchMessagesBatch(room, 'alice', null, 25, alice);
    expect(batch).toMatchObject({ reachedEnd: false, interrupted: true });
    expect(batch.messages.map((m) => m.text)).toEqual(shown);
    // Nothing more is asked of a connection that is gone.
    expect(requestsOf('fetch-messages-meta', room).length - metaBefore).toBe(1);
    await vi.waitFor(() => expect(alice.isIdentified).toBe(true), { timeout: 15000 });
  });
});
