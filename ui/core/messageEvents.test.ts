import { beforeEach, describe, expect, test, vi } from 'vitest';
import {
  applyChange,
  applyCreate,
  applyCreates,
  applyReads,
  applyGlobalRoomUpdate,
  applyMessageUpdated,
  applyResume,
  CACHE_SLICE,
  cacheWritesWaiting,
  registerGlobalRoomUpdate,
  registerMessageEvents,
  type MessageEventContext,
} from './messageEvents';
import {
  deletedMessageIds,
  hasId,
  ownDeletedMessages,
  purgedMessageIds,
  clearConnectionRegistries,
} from './messageRegistries';
import type { GlobalRoomUpdate, RoomMessage } from './records';
import type { ChatSocket } from './socket';
import { createAppStore, type AppStore } from './store';
import { createFakeCache } from './testing/fakeCache';
import { installFakeHost } from './testing/fakeHost';

const OPEN = '111';
const OTHER = '222';

let store: AppStore;
let emitted: { event: string; payload: unknown }[];
let ctx: MessageEventContext;

beforeEach(async () => {
  // Cache writes of the test before go to its host, not this one's.
  await vi.waitFor(() => expect(cacheWritesWaiting()).toBe(0));
  store = createAppStore({ storage: window.localStorage, changeLanguage: () => {} });
  store.getState().setUsername('alice');
  store.getState().setActiveChannel(OPEN);
  emitted = [];
  const socket = {
    emit: (event: string, payload: unknown) => emitted.push({ event, payload }),
  } as unknown as ChatSocket;
  ctx = { socket, store, username: 'alice' };
  clearConnectionRegistries();
  purgedMessageIds.clear();
});

const msg = (fields: Partial<RoomMessage> & Pick<RoomMessage, 'id'>): RoomMessage => ({
  author: 'bob',
  text: 'hi',
  channel: OPEN,
  status: 1,
  ...fields,
});

const ids = () => store.getState().messages.map((m) => String(m.id));

describe('MESSAGE_CREATE', () => {
  test.each([
    [
      'the own pending copy is replaced by its temporary id',
      [msg({ id: 1000, author: 'alice', pending: true })],
      msg({ id: '900', tempId: 1000, author: 'alice' }),
      ['900'],
    ],
    [
      'the acknowledged copy is merged by id',
      [msg({ id: '900', author: 'alice' })],
      msg({ id: '900', tempId: 1000, author: 'alice' }),
      ['900'],
    ],
    [
      "another user's message never replaces an own pending copy with the same temporary id",
      [msg({ id: 1000, author: 'alice', pending: true })],
      msg({ id: '901', tempId: 1000, author: 'bob' }),
      ['901', '1000'],
    ],
    [
      "an own message's temporary id does not replace someone else's message",
      [msg({ id: 1000, author: 'bob' })],
      msg({ id: '902', tempId: 1000, author: 'alice' }),
      ['902', '1000'],
    ],
  ])('%s', (_, list, d, expected) => {
    store.getState().setMessages(list);
    applyCreate(d, ctx);
    expect(ids()).toEqual(expected);
    const stored = store.getState().messages.find((m) => String(m.id) === String(d.id))!;
    expect(stored.pending).toBe(false);
    // The preview is the channel's newest message in the list's order.
    expect(store.getState().lastMessagesByChannel[OPEN]).toBe(store.getState().messages.at(-1));
  });

  test.each<[string, RoomMessage[], RoomMessage[], string[]]>([
    [
      'news lands where its id puts it, whatever came first',
      [msg({ id: '10' }), msg({ id: '30' })],
      [msg({ id: '20' }), msg({ id: '5' })],
      ['5', '10', '20', '30'],
    ],
    [
      'unsent copies stay below everything the server took',
      [
        msg({ id: 999, author: 'alice', failed: true }),
        msg({ id: 1000, author: 'alice', pending: true }),
      ],
      [msg({ id: '2000' }), msg({ id: '1500' })],
      ['1500', '2000', '999', '1000'],
    ],
    [
      'an own copy taken by the server moves to its id',
      [msg({ id: '10' }), msg({ id: '30' }), msg({ id: 1000, author: 'alice', pending: true })],
      [msg({ id: '20', tempId: 1000, author: 'alice' })],
      ['10', '20', '30'],
    ],
  ])('%s', (_, list, news, expected) => {
    store.getState().setMessages(list);
    applyCreates(news, ctx);
    expect(ids()).toEqual(expected);
  });

  test('a message read already (on another device) counts nothing', () => {
    store.getState().setLastReads({ [OTHER]: '50' });
    applyCreates([msg({ id: '40', channel: OTHER }), msg({ id: '60', channel: OTHER })], ctx);
    expect(store.getState().unreadMessages).toEqual({ [OTHER]: 1 });
  });

  test('a refused mark is cleared when the server broadcasts the message after all', () => {
    store
      .getState()
      .setMessages([msg({ id: 1000, author: 'alice', failed: true, pending: false })]);
    applyCreate(msg({ id: '903', tempId: 1000, author: 'alice' }), ctx);
    expect(store.getState().messages).toEqual([
      expect.not.objectContaining({ failed: expect.anything() }),
    ]);
  });

  test.each([
    ['another user in another channel counts as unread', 'bob', OTHER, { [OTHER]: 1 }, []],
    ['an own message elsewhere counts nothing', 'alice', OTHER, {}, []],
    ['a message in the open channel is marked read', 'bob', OPEN, {}, ['mark-channel-read']],
  ])('%s', (_, author, channel, unread, events) => {
    applyCreate(msg({ id: '910', author, channel }), ctx);
    expect(store.getState().unreadMessages).toEqual(unread);
    expect(emitted.map((e) => e.event)).toEqual(events);
  });

  test('the message is cached under the signed-in account', async () => {
    const cache = createFakeCache();
    installFakeHost(cache.handlers);
    applyCreate(msg({ id: '920', text: 'cached' }), ctx);
    await vi.waitFor(() => expect(cache.rows.get('alice\u0000920')?.text).toBe('cached'));
  });
});

describe('MESSAGE_UPDATE and MESSAGE_DELETE', () => {
  test("an own deletion keeps the author's text; another's shows only the deleted form", () => {
    store
      .getState()
      .setMessages([
        msg({ id: '1', author: 'alice', text: 'mine' }),
        msg({ id: '2', text: 'theirs' }),
      ]);
    applyChange(msg({ id: '1', author: 'alice', text: '', status: 0 }), ctx);
    applyChange(msg({ id: '2', text: '', status: 0 }), ctx);
    const [mine, theirs] = store.getState().messages;
    expect(mine).toMatchObject({ status: 0, text: 'mine' });
    expect(theirs).toMatchObject({ status: 0, text: '' });
    expect(hasId(deletedMessageIds, '2')).toBe(true);
    expect(ownDeletedMessages.get('1')?.text).toBe('mine');
    expect(store.getState().lastMessagesByChannel[OPEN]).toBeUndefined();
  });

  test('an own deletion whose message left the list brings the kept copy back in order', () => {
    store.getState().setMessages([msg({ id: '5', author: 'alice', text: 'mine' })]);
    applyChange(msg({ id: '5', author: 'alice', text: '', status: 0 }), ctx);
    store.getState().setMessages([msg({ id: '9' })]);
    applyChange(msg({ id: '5', author: 'alice', text: '', status: 0 }), ctx);
    expect(ids()).toEqual(['5', '9']);
    expect(store.getState().messages[0].text).toBe('mine');
  });

  test('events for a hidden message change nothing', () => {
    store.getState().setMessages([]);
    purgedMessageIds.add('7');
    applyChange(msg({ id: 7, text: 'back?' }), ctx);
    applyChange(msg({ id: '7', status: 0 }), ctx);
    expect(ids()).toEqual([]);
    expect(hasId(deletedMessageIds, '7')).toBe(false);
  });

  test('an edit replaces the message and the preview follows the newest shown one', () => {
    store.getState().setMessages([msg({ id: '1' }), msg({ id: '2', text: 'old' })]);
    applyChange(msg({ id: '2', text: 'new', status: 2 }), ctx);
    expect(store.getState().lastMessagesByChannel[OPEN]).toMatchObject({ text: 'new' });
    applyChange(msg({ id: '2', status: 0, text: '' }), ctx);
    expect(store.getState().lastMessagesByChannel[OPEN]).toMatchObject({ id: '1' });
  });

  test.each([
    ['after the dispatched deletion', ['dispatch', 'updated']],
    ['before the dispatched deletion', ['updated', 'dispatch']],
  ])("message-updated %s leaves the author's text", (_, order) => {
    store.getState().setMessages([msg({ id: '1', author: 'alice', text: 'mine' })]);
    const deletion = msg({ id: '1', author: 'alice', text: '', status: 0 });
    for (const step of order) {
      if (step === 'dispatch') applyChange(deletion, ctx);
      else applyMessageUpdated(deletion, ctx);
    }
    expect(store.getState().messages).toEqual([{ ...deletion, text: 'mine' }]);
  });

  test('message-updated replaces a present message and never adds one', () => {
    store.getState().setMessages([msg({ id: '1' })]);
    applyMessageUpdated(msg({ id: '1', text: 'changed' }), ctx);
    applyMessageUpdated(msg({ id: '3' }), ctx);
    expect(store.getState().messages).toEqual([msg({ id: '1', text: 'changed' })]);
  });
});

/** A connection whose handlers a test calls itself; the queue's passes wait in `passes`. */
function queuedConnection() {
  const handlers = new Map<string, (payload: unknown) => void>();
  const socket = {
    on: (event: string, handler: (payload: unknown) => void) => handlers.set(event, handler),
    off: (event: string) => handlers.delete(event),
    emit: (event: string, payload: unknown) => emitted.push({ event, payload }),
  } as unknown as ChatSocket;
  const passes: (() => void)[] = [];
  const remove = registerMessageEvents({
    socket,
    store,
    username: 'alice',
    schedule: (pass) => passes.push(pass),
  });
  const send = (event: string, payload: unknown) => handlers.get(event)?.(payload);
  const run = () => {
    while (passes.length > 0) passes.shift()!();
  };
  return { send, run, remove };
}

describe('news of a message reported by both DISPATCH and notification:change', () => {
  type Step = (send: (event: string, payload: unknown) => void) => void;
  const m1 = msg({ id: '41', channel: OTHER });
  const m2 = msg({ id: '42', channel: OTHER });
  const m3 = msg({ id: '43', channel: OTHER, author: 'karolina' });
  const dispatch =
    (d: RoomMessage): Step =>
    (send) =>
      send('DISPATCH', { s: 1, t: 'MESSAGE_CREATE', d });
  const notice =
    (d: RoomMessage): Step =>
    (send) =>
      send('notification:change', { author: d.author, channelId: d.channel });
  const open =
    (channel: string): Step =>
    () =>
      store.getState().setActiveChannel(channel);
  const drop: Step = (send) => send('disconnect', 'transport close');

  test.each<[string, Step[], Record<string, number>]>([
    ['dispatch, then notice', [dispatch(m1), notice(m1)], { [OTHER]: 1 }],
    ['notice, then dispatch', [notice(m1), dispatch(m1)], { [OTHER]: 1 }],
    [
      'two messages interleaved',
      [dispatch(m1), dispatch(m2), notice(m1), notice(m2)],
      { [OTHER]: 2 },
    ],
    ['two authors', [notice(m3), dispatch(m1), notice(m1), dispatch(m3)], { [OTHER]: 2 }],
    [
      'read while open, reported again after leaving',
      [open(OTHER), dispatch(m1), open(OPEN), notice(m1)],
      {},
    ],
    [
      'a half lost to a dropped connection pairs with nothing',
      [dispatch(m1), drop, notice(m2)],
      { [OTHER]: 2 },
    ],
  ])('%s', (_, steps, unread) => {
    const { send, run, remove } = queuedConnection();
    for (const step of steps) {
      step(send);
      run();
    }
    remove();
    expect(store.getState().unreadMessages).toEqual(unread);
  });
});

test('a burst is one change of the list and a few cache writes, applied in the order it came', async () => {
  const cache = createFakeCache();
  const host = installFakeHost(cache.handlers);
  const { send, run, remove } = queuedConnection();
  let changes = 0;
  store.subscribe((s, p) => {
    if (s.messages !== p.messages) changes += 1;
  });
  const burst = Array.from({ length: 1000 }, (_, i) =>
    msg({ id: String(5000 + i), channel: OTHER, text: `n${i}` }),
  );
  for (const d of burst) {
    send('DISPATCH', { s: 1, t: 'MESSAGE_CREATE', d });
    send('notification:change', { author: d.author, channelId: d.channel });
    send('channel-last-messages-update', { [OTHER]: String(d.id) });
  }
  send('DISPATCH', { s: 2, t: 'MESSAGE_UPDATE', d: { ...burst[0], text: 'edited', status: 2 } });
  expect(changes).toBe(0);
  run();
  remove();
  expect(changes).toBe(2);
  expect(ids()).toEqual(burst.map((m) => m.id));
  expect(store.getState().messages[0].text).toBe('edited');
  expect(store.getState().unreadMessages).toEqual({ [OTHER]: 1000 });
  expect(store.getState().channelLastMessageIds).toEqual({ [OTHER]: '5999' });
  await vi.waitFor(() => expect(cache.rows.size).toBe(1000));
  await vi.waitFor(() => expect(cache.rows.get('alice\u00005000')?.text).toBe('edited'));
  const writes = host.calls.filter((c) => c.command.startsWith('save_message'));
  expect(writes.length).toBe(Math.ceil(1001 / CACHE_SLICE));
});

describe('reads-update', () => {
  test.each<[string, Record<string, string>, Record<string, number>]>([
    ['read up to the newest message known: nothing unread', { [OTHER]: '30' }, {}],
    ['read to an older message: still unread', { [OTHER]: '20' }, { [OTHER]: 2 }],
    ['another channel read: this one stays', { '333': '99' }, { [OTHER]: 2 }],
  ])('%s', (_, reads, unread) => {
    const s = store.getState();
    s.setMessages([msg({ id: '20', channel: OTHER }), msg({ id: '25', channel: OTHER })]);
    s.setChannelLastMessageIds({ [OTHER]: '30' });
    s.setUnreadMessages({ [OTHER]: 2 });
    s.setUnreadPings({ [OTHER]: 1 });
    applyReads(reads, store);
    expect(store.getState().lastReads).toEqual(reads);
    expect(store.getState().unreadMessages).toEqual(unread);
    expect(store.getState().unreadPings).toEqual(OTHER in unread ? { [OTHER]: 1 } : {});
  });

  test('a message the list holds beyond the newest known id keeps its channel unread', () => {
    const s = store.getState();
    s.setMessages([msg({ id: '40', channel: OTHER })]);
    s.setChannelLastMessageIds({ [OTHER]: '30' });
    s.setUnreadMessages({ [OTHER]: 1 });
    applyReads({ [OTHER]: '30' }, store);
    expect(store.getState().unreadMessages).toEqual({ [OTHER]: 1 });
  });
});

test('a resume applies each missed event once, counting unread per message of others', () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  applyResume(
    [
      { s: 1, t: 'MESSAGE_CREATE', d: msg({ id: '31', channel: OTHER }) },
      { s: 2, t: 'MESSAGE_CREATE', d: msg({ id: '32', channel: OTHER }) },
      { s: 3, t: 'MESSAGE_CREATE', d: msg({ id: '33', channel: OTHER, author: 'alice' }) },
      { s: 4, t: 'MESSAGE_UPDATE', d: msg({ id: '31', channel: OTHER, text: 'x', status: 2 }) },
    ],
    ctx,
  );
  expect(console.log).toHaveBeenCalledWith('[GATEWAY] Resumed 4 missed events');
  expect(store.getState().unreadMessages).toEqual({ [OTHER]: 2 });
  expect(ids()).toEqual(['31', '32', '33']);
  expect(store.getState().messages[0].text).toBe('x');
});

describe('global-room-update', () => {
  test('absent maps empty the directory; the own entry also goes under the user id', () => {
    const s = store.getState();
    s.setMyId('u-1');
    s.setDmRooms({ r: { id: 'r', participants: ['alice'] } });
    s.setActiveVoiceChannel('v');
    s.setIsVoiceConnecting(true);
    applyGlobalRoomUpdate(
      {
        users: { alice: { username: 'alice', nickname: 'Ala', status: 'online' } },
        rooms: { v: [{ username: 'alice', mic: false, deaf: false }] },
      },
      { store },
    );
    const now = store.getState();
    expect(now.dmRooms).toEqual({});
    expect(now.guilds).toEqual({});
    expect(now.allUsers['u-1']).toBe(now.allUsers.alice);
    expect(now.nickname).toBe('Ala');
    expect(now.isVoiceConnecting).toBe(false);
  });

  test('the first update after a sign-in, and one changing who is in a voice channel, apply at once; one changing the own entry right after the next frame; any other waits for a frame', () => {
    const handlers = new Map<string, (update?: GlobalRoomUpdate) => void>();
    const socket = {
      on: (event: string, h: (update?: GlobalRoomUpdate) => void) => handlers.set(event, h),
      off: () => {},
    } as unknown as ChatSocket;
    const send = (update: GlobalRoomUpdate) => handlers.get('global-room-update')!(update);
    const frames: (() => void)[] = [];
    const afterFrames: (() => void)[] = [];
    const clock = {
      now: () => 0,
      frameAfter: (_: number, frame: () => void) => (frames.push(frame), () => {}),
      afterFrame: (task: () => void) => (afterFrames.push(task), () => {}),
    };
    registerGlobalRoomUpdate(socket, { store }, clock);
    const status = () => store.getState().allUsers.bob?.status;
    const bob = (s: string) => ({ username: 'bob', status: s });
    const alice = (s: string) => ({ username: 'alice', status: s });
    const inLobby = { v: [{ username: 'bob', mic: false, deaf: false }] };

    // alice is the signed-in user: bob's status waits for the frame.
    send({ users: { bob: bob('dnd') } });
    expect(status()).toBeUndefined();
    for (const frame of frames.splice(0)) frame();
    expect(status()).toBe('dnd');

    send({ users: { bob: bob('away') }, rooms: inLobby });
    expect(store.getState().roomUsersMap).toEqual(inLobby);
    send({ users: { bob: bob('away'), alice: alice('away') }, rooms: inLobby });
    expect(store.getState().allUsers.alice?.status).toBeUndefined();
    expect(frames).toEqual([]);
    for (const task of afterFrames.splice(0)) task();
    expect(store.getState().allUsers.alice?.status).toBe('away');
    handlers.get('login-success')!();
    send({ users: { bob: bob('online'), alice: alice('away') }, rooms: inLobby });
    expect(status()).toBe('online');
  });

  test.each([
    ['a room added', { r3: ['alice', 'dawid'] }, []],
    ['a room removed', {}, ['r2']],
    ['a room whose participants changed', { r2: ['alice', 'ewa'] }, []],
  ])('conversations, %s: the store takes that room only', (_, changed, removed) => {
    const rooms = (extra: Record<string, string[]>, without: string[]) => {
      const all: Record<string, string[]> = {
        r1: ['alice', 'bob'],
        r2: ['alice', 'karolina'],
        ...extra,
      };
      for (const id of without) delete all[id];
      return Object.fromEntries(
        Object.entries(all).map(([id, participants]) => [id, { id, participants }]),
      );
    };
    const users = { alice: { username: 'alice', status: 'online' } };
    applyGlobalRoomUpdate({ users, dmRooms: rooms({}, []) }, { store });
    const before = store.getState();
    const notified = vi.fn();
    store.subscribe(notified);

    const next = rooms(changed, removed);
    applyGlobalRoomUpdate(structuredClone({ users, dmRooms: next }), { store });
    const after = store.getState();
    expect(notified).toHaveBeenCalledTimes(1);
    expect(after.dmRooms).toEqual(next);
    for (const id of Object.keys(next)) {
      const same = id in before.dmRooms && !(id in changed);
      expect(after.dmRooms[id] === before.dmRooms[id]).toBe(same);
    }
    expect(after.allUsers).toBe(before.allUsers);
    expect(after.guilds).toBe(before.guilds);
  });

  test('what did not change keeps its object; an equal update tells nobody', () => {
    const directory = (bobStatus: string) => ({
      users: {
        alice: { username: 'alice', nickname: 'Ala', status: 'online', friends: ['bob'] },
        bob: { username: 'bob', status: bobStatus, friends: ['alice'] },
        karolina: { username: 'karolina', status: 'offline', friends: [] },
      },
      guilds: {
        g: { id: 'g', name: 'G', owner: 'alice', members: ['alice', 'bob'], channels: [] },
      },
      dmRooms: { r: { id: 'r', participants: ['alice', 'bob'] } },
      rooms: { v: [{ username: 'bob', mic: false, deaf: false }] },
    });
    store.getState().setMyId('u-1');
    applyGlobalRoomUpdate(directory('online'), { store });
    const before = store.getState();
    const notified = vi.fn();
    store.subscribe(notified);

    applyGlobalRoomUpdate(JSON.parse(JSON.stringify(directory('online'))), { store });
    expect(notified).not.toHaveBeenCalled();

    applyGlobalRoomUpdate(JSON.parse(JSON.stringify(directory('dnd'))), { store });
    expect(notified).toHaveBeenCalledTimes(1);
    const after = store.getState();
    expect(after.allUsers.bob.status).toBe('dnd');
    expect(after.allUsers.bob.friends).toBe(before.allUsers.bob.friends);
    expect(after.allUsers.alice).toBe(before.allUsers.alice);
    expect(after.allUsers['u-1']).toBe(before.allUsers.alice);
    expect(after.allUsers.karolina).toBe(before.allUsers.karolina);
    expect(after.guilds).toBe(before.guilds);
    expect(after.dmRooms).toBe(before.dmRooms);
    expect(after.roomUsersMap).toBe(before.roomUsersMap);
  });
});
