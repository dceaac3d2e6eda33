// The root's history concern on an in-memory connection and cache: channel loads (cancelled by
// newer runs), the sign-in preload, read markers and the first-unread separator.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { GAP_FILL_LIMIT } from './channelLoad';
import { loadedChannels, resumePoints } from './messageRegistries';
import type { LoginSuccess, MessageMeta, RoomMessage } from './records';
import type { ChatSocket } from './socket';
import { PerUserKeys, StorageKeys } from '../resources/storageKeys';
import { createAppStore, type AppStore } from './store';
import { createFakeCache, type FakeCache } from './testing/fakeCache';
import { installFakeHost } from './testing/fakeHost';
import { useHistorySync } from './useHistorySync';

type Ack = (answer?: unknown) => void;

/** A connection whose server side is a table of messages per channel; acks can be held. */
function fakeServer() {
  const channels = new Map<string, RoomMessage[]>();
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  const sent: { event: string; payload: Record<string, unknown> }[] = [];
  const held: (() => void)[] = [];
  let holding = false;
  const answer = (event: string, payload: Record<string, unknown>): unknown => {
    if (event === 'fetch-messages-meta') {
      const list = channels.get(String(payload.channel)) ?? [];
      const before = payload.beforeId === null ? null : BigInt(String(payload.beforeId));
      const meta: MessageMeta[] = list
        .filter((m) => before === null || BigInt(String(m.id)) < before)
        .reverse()
        .slice(0, 20)
        .map((m) => ({ id: String(m.id), status: m.status ?? 1 }));
      return { meta };
    }
    if (event === 'fetch-messages-payload') {
      const all = [...channels.values()].flat();
      return { messages: all.filter((m) => (payload.ids as string[]).includes(String(m.id))) };
    }
    return undefined;
  };
  const socket = {
    connected: true,
    on(event: string, h: (p: unknown) => void) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(h);
      return socket;
    },
    off(event: string, h: (p: unknown) => void) {
      handlers.get(event)?.delete(h);
      return socket;
    },
    emit(event: string, payload: Record<string, unknown>, ack?: Ack) {
      sent.push({ event, payload });
      if (!ack) return socket;
      const reply = () => ack(answer(event, payload));
      if (holding) held.push(reply);
      else queueMicrotask(reply);
      return socket;
    },
  };
  return {
    socket: socket as unknown as ChatSocket,
    channels,
    sent,
    push: (event: string, payload: unknown) => handlers.get(event)?.forEach((h) => h(payload)),
    hold: () => (holding = true),
    release: () => {
      holding = false;
      held.splice(0).forEach((r) => r());
    },
    sentOf: (event: string) => sent.filter((e) => e.event === event).map((e) => e.payload),
  };
}

let id = 1000n;
const nextId = () => String((id += 1n));
const message = (channel: string, author: string, text = 'x'): RoomMessage => ({
  id: nextId(),
  author,
  text,
  channel,
  status: 1,
});

let store: AppStore;
let server: ReturnType<typeof fakeServer>;
let cache: FakeCache;
let host: ReturnType<typeof installFakeHost>;

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  store = createAppStore({ storage: window.localStorage, changeLanguage: () => {} });
  server = fakeServer();
  cache = createFakeCache();
  host = installFakeHost(cache.handlers);
  loadedChannels.clear();
  resumePoints.clear();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function mount() {
  return renderHook(() => useHistorySync({ socket: server.socket, store }));
}

/** Signs in as the session would: the user, then the restored places. */
function signIn(hook: ReturnType<typeof mount>, data: Partial<LoginSuccess> = {}) {
  act(() => {
    const s = store.getState();
    if (data.lastReads) s.setLastReads(data.lastReads);
    if (data.channelLastMessageIds) s.setChannelLastMessageIds(data.channelLastMessageIds);
    s.setUsername('alice');
    hook.result.current.sessionHooks.restorePlaces?.('alice');
  });
}

/** A guild of bob's holding the text channel `channel` arrives in the directory. */
const inGuild = (channel: string) =>
  store.getState().setGuilds({
    g: {
      id: 'g',
      name: 'G',
      owner: 'bob',
      members: ['alice'],
      channels: [{ id: channel, name: 'c', type: 'text' }],
    },
  });

const shown = (channel: string) =>
  store
    .getState()
    .messages.filter((m) => m.channel === channel)
    .map((m) => m.text);

test.each([
  ['when the page is idle', false],
  ['at once when it is opened', true],
])("the sign-in reads the open guild's cached pages first, another's %s", async (_, open) => {
  vi.useFakeTimers();
  for (const channel of ['near', 'far']) {
    cache.put({ id: nextId(), account_owner: 'alice', channel, author: 'bob', text: channel });
  }
  const hook = mount();
  signIn(hook);
  const read = () =>
    host.calls.filter((c) => c.command === 'get_messages').map((c) => c.args.channel);
  const guild = (id: string, channel: string) => ({
    id,
    name: id,
    owner: 'bob',
    members: ['alice'],
    channels: [{ id: channel, name: channel, type: 'text' as const }],
  });
  act(() => {
    store.getState().setActiveGuildId('g1');
    store.getState().setGuilds({ g1: guild('g1', 'near'), g2: guild('g2', 'far') });
  });
  expect(read()).toEqual(['near']);
  if (open) act(() => store.getState().setActiveGuildId('g2'));
  else await act(async () => vi.advanceTimersByTime(1000));
  expect(read()).toEqual(['near', 'far']);
  await act(async () => vi.advanceTimersByTime(1000));
  expect(read()).toEqual(['near', 'far']);
  await vi.waitFor(() => expect(shown('far')).toEqual(['far']));
});

describe('channel load', () => {
  test('the restored channel loads, joins its room and ends the blackout', async () => {
    server.channels.set('c1', [message('c1', 'bob', 'a'), message('c1', 'bob', 'b')]);
    window.localStorage.setItem(PerUserKeys.lastActiveChannel('alice'), 'c1');
    const hook = mount();
    expect(hook.result.current.isChatBlackout).toBe(true);
    signIn(hook);
    await vi.waitFor(() => expect(shown('c1')).toEqual(['a', 'b']));
    expect(hook.result.current.isChatBlackout).toBe(false);
    expect(server.sentOf('join-room')).toContainEqual({ roomId: 'c1', username: 'alice' });
    expect(cache.rows.size).toBe(2);
  });

  test('a newer run cancels the older one: its late batch changes nothing', async () => {
    server.channels.set('slow', [message('slow', 'bob', 'late')]);
    server.channels.set('fast', [message('fast', 'bob', 'now')]);
    const hook = mount();
    signIn(hook);
    server.hold();
    act(() => hook.result.current.handleTextChannelSwitch('slow'));
    await vi.waitFor(() =>
      expect(server.sentOf('fetch-messages-meta').at(-1)?.channel).toBe('slow'),
    );
    act(() => hook.result.current.handleTextChannelSwitch('fast'));
    server.release();
    await vi.waitFor(() => expect(shown('fast')).toEqual(['now']));
    // The slow run hands its rows to the cache last; after that it may only see that it was
    // cancelled.
    const saved = (c: (typeof host.calls)[number]) =>
      c.command === 'save_messages_batch' &&
      (c.args.messages as { channel: string }[]).some((m) => m.channel === 'slow');
    await vi.waitFor(() => expect(host.calls.some(saved)).toBe(true));
    await act(() => Promise.resolve());
    expect(shown('slow')).toEqual([]);
  });

  test('a channel opened again is synced without new objects for what did not change', async () => {
    server.channels.set('c6', [message('c6', 'bob', 'same'), message('c6', 'bob', 'to edit')]);
    const hook = mount();
    signIn(hook);
    act(() => hook.result.current.handleTextChannelSwitch('c6'));
    await vi.waitFor(() => expect(shown('c6')).toEqual(['same', 'to edit']));
    const before = store.getState().messages.filter((m) => m.channel === 'c6');
    const edited = { ...server.channels.get('c6')![1], text: 'edited', status: 2 };
    server.channels.set('c6', [server.channels.get('c6')![0], edited]);
    act(() => hook.result.current.handleTextChannelSwitch('c7'));
    act(() => hook.result.current.handleTextChannelSwitch('c6'));
    await vi.waitFor(() => expect(shown('c6')).toEqual(['same', 'edited']));
    const after = store.getState().messages.filter((m) => m.channel === 'c6');
    expect(after[0]).toBe(before[0]);
    expect(after[1]).not.toBe(before[1]);
  });

  test('a batch of 25 prefetches the 25 before its oldest message in the background', async () => {
    const list = Array.from({ length: 60 }, (_, i) => message('big', 'bob', `m${i}`));
    server.channels.set('big', list);
    const hook = mount();
    signIn(hook);
    act(() => hook.result.current.handleTextChannelSwitch('big'));
    await vi.waitFor(() => expect(shown('big')).toHaveLength(50));
    expect(shown('big')[0]).toBe('m10');
  });

  test("the first load drops the sign-in preload's copies the server no longer lists", async () => {
    const gone = message('c2', 'bob', 'deleted on the server');
    const kept = message('c2', 'bob', 'kept');
    for (const m of [gone, kept]) {
      cache.put({
        id: String(m.id),
        account_owner: 'alice',
        channel: 'c2',
        author: 'bob',
        text: m.text,
      });
    }
    server.channels.set('c2', [kept]);
    const hook = mount();
    signIn(hook);
    act(() => inGuild('c2'));
    await vi.waitFor(() => expect(shown('c2')).toEqual(['deleted on the server', 'kept']));
    const live = message('c2', 'bob', 'arrived meanwhile');
    act(() => server.push('DISPATCH', { t: 'MESSAGE_CREATE', d: live }));
    act(() => hook.result.current.handleTextChannelSwitch('c2'));
    await vi.waitFor(() => expect(shown('c2')).toEqual(['kept', 'arrived meanwhile']));
  });

  test.each([
    ['its cached page is drawn at once, before the server answers', 'cached', {}, false],
    ['with messages unread there it waits for the server', 'cached', { c3: 2 }, true],
    ['without a cached page it waits for the server', 'empty', {}, true],
  ] as const)('opening a channel: %s', async (_, cached, unread, blackout) => {
    if (cached === 'cached') {
      cache.put({ id: nextId(), account_owner: 'alice', channel: 'c3', author: 'bob', text: 'c' });
    }
    const fresh = message('c3', 'bob', 'from the server');
    server.channels.set('c3', [fresh]);
    const hook = mount();
    signIn(hook);
    act(() => {
      store.getState().setUnreadMessages({ ...unread });
      inGuild('c3');
    });
    await vi.waitFor(() => expect(host.calls.some((c) => c.command === 'get_messages')).toBe(true));
    await act(() => Promise.resolve());
    server.hold();
    act(() => hook.result.current.handleTextChannelSwitch('c3'));
    expect(hook.result.current.isChatBlackout).toBe(blackout);
    await vi.waitFor(() => expect(server.sentOf('fetch-messages-meta').at(-1)?.channel).toBe('c3'));
    expect(hook.result.current.isChatBlackout).toBe(blackout);
    server.release();
    await vi.waitFor(() => expect(shown('c3')).toEqual(['from the server']));
    expect(hook.result.current.isChatBlackout).toBe(false);
  });

  // The cache holds `cached` of the channel's messages; the server meanwhile edited one, deleted
  // one and took a new one. Reconciling and reading the cache never answer, as behind a long
  // write: what the opening shows must not wait for them.
  test.each([
    ['the sign-in read it whole', 1, false],
    ["the sign-in read the cache's newest page of it", 30, false],
    ['it was loaded before', 1, true],
  ] as const)('a channel opens without waiting for the host when %s', async (_, cached, again) => {
    const rows = Array.from({ length: cached + 2 }, (_, i) => message('c4', 'bob', `m${i}`));
    for (const m of rows) cache.put({ ...m, id: String(m.id), account_owner: 'alice' });
    server.channels.set('c4', [...rows]);
    const [toEdit, toDelete] = rows.slice(-2);
    host = installFakeHost({
      ...cache.handlers,
      sync_messages_sqlite: (args) => {
        void cache.handlers.sync_messages_sqlite(args);
        return again ? new Promise(() => {}) : cache.handlers.sync_messages_sqlite(args);
      },
      get_messages_by_ids: () => new Promise(() => {}),
    });
    const hook = mount();
    signIn(hook);
    act(() => inGuild('c4'));
    await vi.waitFor(() => expect(shown('c4')).toHaveLength(Math.min(cached + 2, 25)));
    if (again) {
      act(() => hook.result.current.handleTextChannelSwitch('c4'));
      await vi.waitFor(() => expect(loadedChannels.has('c4')).toBe(true));
      act(() => hook.result.current.handleTextChannelSwitch('c5'));
    }
    if (!again) {
      host = installFakeHost({
        ...cache.handlers,
        sync_messages_sqlite: () => new Promise(() => {}),
        get_messages_by_ids: () => new Promise(() => {}),
      });
    }
    const fresh = message('c4', 'bob', 'new');
    server.channels.set('c4', [
      ...rows.slice(0, -2),
      { ...toEdit, text: 'edited', status: 2 },
      { ...toDelete, status: 0 },
      fresh,
    ]);
    const told = host.calls.length;
    act(() => hook.result.current.handleTextChannelSwitch('c4'));
    await vi.waitFor(() => expect(shown('c4')).toContain('new'));
    expect(shown('c4')).toContain('edited');
    expect(shown('c4')).not.toContain(toEdit.text);
    // Only the changed and the new were fetched; the host is told of the changed once (an older
    // page of a cache not read whole is read from it behind).
    expect(server.sentOf('fetch-messages-payload').at(-1)?.ids).toEqual([fresh.id, toEdit.id]);
    await vi.waitFor(() => expect(cache.rows.get(`alice\u0000${fresh.id}`)?.text).toBe('new'));
    const reconciled = host.calls
      .slice(told)
      .filter((c) => c.command === 'sync_messages_sqlite')
      .map((c) => (c.args.meta as MessageMeta[]).map((m) => m.id));
    expect(reconciled[0]).toEqual([toDelete.id, toEdit.id]);
  });
});

describe('a sign-in on a new connection', () => {
  /** The connection drops, as the session tells the history. */
  function drop(hook: ReturnType<typeof mount>) {
    act(() => {
      server.push('disconnect', 'transport close');
      hook.result.current.sessionHooks.onDisconnect?.();
    });
  }
  const signInAgain = () => act(() => server.push('login-success', {}));

  /** Signed in with c1 open, once its messages (the server's, given) show. */
  async function openedOn(messages: RoomMessage[]) {
    server.channels.set('c1', [...messages]);
    window.localStorage.setItem(PerUserKeys.lastActiveChannel('alice'), 'c1');
    const hook = mount();
    signIn(hook);
    await vi.waitFor(() => expect(shown('c1')).toEqual(messages.map((m) => m.text)));
    return hook;
  }

  test('loads the open channel again: a send the drop cut, taken by the server, shows once', async () => {
    const hook = await openedOn([message('c1', 'bob', 'before')]);
    const sentAt = 1797000000000;
    const cut: RoomMessage = {
      id: sentAt,
      author: 'alice',
      text: 'mine',
      channel: 'c1',
      type: 'text',
      timestamp: String(sentAt),
      failed: true,
      lost: true,
    };
    act(() => store.getState().setMessages((list) => [...list, cut]));
    // The server took it all the same, and bob wrote after it: neither dispatch arrived.
    server.channels
      .get('c1')!
      .push(
        { ...message('c1', 'alice', 'mine'), timestamp: String(sentAt) },
        message('c1', 'bob', 'after'),
      );
    drop(hook);
    signInAgain();
    await vi.waitFor(() => expect(shown('c1')).toEqual(['before', 'mine', 'after']));
    expect(store.getState().messages.filter((m) => m.failed)).toEqual([]);
  });

  /** 30 messages loaded in c1, the connection dropped, and `count` more taken meanwhile. */
  async function missedWhileAway(count: number) {
    const early = Array.from({ length: 30 }, (_, i) => message('c1', 'bob', `e${i}`));
    drop(await openedOn(early));
    const missed = Array.from({ length: count }, (_, i) => message('c1', 'bob', `m${i}`));
    server.channels.get('c1')!.push(...missed);
    signInAgain();
    return [...early, ...missed].map((m) => m.text);
  }

  test('fetches every page down to where the messages stopped at the drop', async () => {
    const all = await missedWhileAway(180);
    await vi.waitFor(() => expect(shown('c1')).toEqual(all));
    expect(resumePoints.size).toBe(0);
  });

  // Some fifty pages through the fake server, on a machine that may be loaded.
  test('a gap too long to fetch is given up: what lay beyond it leaves the list', async () => {
    const all = await missedWhileAway(GAP_FILL_LIMIT + 200);
    await vi.waitFor(() => expect(resumePoints.size).toBe(0), { timeout: 60000 });
    const texts = shown('c1');
    // Contiguous from the newest down: paging goes on from its oldest message.
    expect(texts).toEqual(all.slice(-texts.length));
    expect(texts.length).toBeGreaterThanOrEqual(GAP_FILL_LIMIT);
    expect(texts.length).toBeLessThan(all.length - 30);
  }, 60000);

  test('counters it brings for the open channel, read already, are cleared', async () => {
    await openedOn([message('c1', 'bob', 'seen')]);
    act(() =>
      server.push('notifications-init', {
        unreadMessages: { c1: 2, other: 1 },
        unreadPings: { c1: 1 },
      }),
    );
    await vi.waitFor(() => expect(store.getState().unreadMessages).toEqual({ other: 1 }));
    expect(store.getState().unreadPings).toEqual({});
  });
});

test('the starting channel leaves the stored place alone; a switch stores it', () => {
  window.localStorage.setItem(StorageKeys.lastActiveChannel, 'c9');
  const hook = mount();
  expect(window.localStorage.getItem(StorageKeys.lastActiveChannel)).toBe('c9');
  signIn(hook);
  act(() => hook.result.current.handleTextChannelSwitch('c5'));
  expect(window.localStorage.getItem(StorageKeys.lastActiveChannel)).toBe('c5');
  expect(window.localStorage.getItem(PerUserKeys.lastActiveChannel('alice'))).toBe('c5');
});

describe('read markers', () => {
  test('an empty channel is marked read after 1 s with the newest id the server knows', async () => {
    vi.useFakeTimers();
    const hook = mount();
    signIn(hook, { channelLastMessageIds: { empty: '777' } });
    act(() => hook.result.current.handleTextChannelSwitch('quiet'));
    act(() => hook.result.current.handleTextChannelSwitch('empty'));
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect(server.sentOf('mark-channel-read')).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(server.sentOf('mark-channel-read')).toEqual([{ channelId: 'empty', messageId: '777' }]);
    expect(store.getState().lastReads.empty).toBe('777');
  });

  test('no separator in the restored channel; in the next one above the first unread of others', async () => {
    const readUpTo = message('c4', 'bob', 'read');
    const own = message('c4', 'alice', 'mine');
    const firstUnread = message('c4', 'bob', 'new');
    server.channels.set('c3', [message('c3', 'bob', 'one')]);
    server.channels.set('c4', [readUpTo, own, firstUnread, message('c4', 'bob', 'newer')]);
    window.localStorage.setItem(PerUserKeys.lastActiveChannel('alice'), 'c3');
    const hook = mount();
    signIn(hook, { lastReads: { c3: '1', c4: String(readUpTo.id) } });
    await vi.waitFor(() => expect(shown('c3')).toEqual(['one']));
    expect(hook.result.current.firstUnreadMessageId).toBeNull();
    act(() => hook.result.current.handleTextChannelSwitch('c4'));
    await vi.waitFor(() => expect(hook.result.current.firstUnreadMessageId).toBe(firstUnread.id));
    const last = server.channels.get('c4')!.at(-1)!;
    expect(server.sentOf('mark-channel-read')).toContainEqual({
      channelId: 'c4',
      messageId: String(last.id),
    });
    const later = message('c4', 'bob', 'later');
    act(() => server.push('DISPATCH', { t: 'MESSAGE_CREATE', d: later }));
    await vi.waitFor(() =>
      expect(server.sentOf('mark-channel-read').at(-1)).toEqual({
        channelId: 'c4',
        messageId: String(later.id),
      }),
    );
    expect(store.getState().lastReads.c4).toBe(String(later.id));
  });

  test('the message events are in place when the user is set, before any render', async () => {
    mount();
    act(() => {
      store.getState().setUsername('alice');
      server.push('notifications-init', { unreadMessages: { x: 3 }, unreadPings: { x: 1 } });
      server.push('notification:change', { author: 'bob', channelId: 'x' });
      server.push('notification:change', { author: 'alice', channelId: 'x' });
      server.push('notification:change', {
        author: 'bob',
        channelId: store.getState().activeChannel,
      });
    });
    await vi.waitFor(() => expect(store.getState().unreadMessages).toEqual({ x: 4 }));
    expect(store.getState().unreadPings).toEqual({ x: 1 });
  });
});
