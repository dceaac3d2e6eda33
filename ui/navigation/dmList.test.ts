import { describe, expect, test } from 'vitest';
import { buildStatusConfig, type ChatUser, type DmRoom, type RoomMessage } from '../core/records';
import i18n from '../resources/i18n';
import {
  dmEntries,
  dmPreview,
  dmRoomIndex,
  presenceLine,
  unreadConversations,
  withOpenConversation,
} from './dmList';

const t = i18n.getFixedT('en');
const statusConfig = buildStatusConfig(t);
const message = (text: string, more: Partial<RoomMessage> = {}): RoomMessage => ({
  id: '1',
  author: 'bob',
  text,
  channel: 'r',
  ...more,
});

describe('direct-message list', () => {
  test.each<[string, string[], string[], { pinned: string[]; messages: string[] }]>([
    [
      'notes first, then friends in order',
      [],
      ['bob', 'carol'],
      { pinned: [], messages: ['alice*', 'bob', 'carol'] },
    ],
    [
      'pinned friends are not listed twice',
      ['carol'],
      ['bob', 'carol'],
      { pinned: ['carol'], messages: ['alice*', 'bob'] },
    ],
    [
      'pinning oneself moves the notes room up',
      ['alice', 'bob'],
      ['bob'],
      { pinned: ['alice*', 'bob'], messages: [] },
    ],
    [
      'oneself among friends is skipped',
      [],
      ['alice', 'bob'],
      { pinned: [], messages: ['alice*', 'bob'] },
    ],
  ])('%s', (_, pinned, friends, want) => {
    // The user's own name is the notes room.
    const shown = (list: readonly string[]) => list.map((n) => n + (n === 'alice' ? '*' : ''));
    const got = dmEntries('alice', pinned, friends);
    expect({ pinned: shown(got.pinned), messages: shown(got.messages) }).toEqual(want);
  });

  test('the other conversations come after the friends', () => {
    expect(dmEntries('alice', ['dave'], ['bob'], ['erin', 'carol']).messages).toEqual([
      'alice',
      'bob',
      'erin',
      'carol',
    ]);
  });

  // Rooms 1 to 5 with bob, carol, dave, erin, fred; ids as the server writes them.
  const room = (n: number) => ((5n << 57n) | BigInt(n)).toString();
  const people = ['bob', 'carol', 'dave', 'erin', 'fred'];
  const index = new Map(
    people.map((name, i) => [name, { id: room(i + 1), participants: ['alice', name] }]),
  );
  test.each<
    [
      string,
      { counts?: number[]; newest?: number[]; read?: number[]; open?: number; shown?: string[] },
      string[],
    ]
  >([
    ['nothing unread: none', {}, []],
    [
      'unread counts, newest message first',
      { counts: [1, 0, 3], newest: [10, 0, 30] },
      ['dave', 'bob'],
    ],
    [
      'a newer message than the read marker counts without a counter',
      { newest: [10, 20], read: [10, 5] },
      ['carol'],
    ],
    ['the open one shows though read', { open: 4 }, ['erin']],
    [
      'the open one read takes its place by its newest message',
      { counts: [1, 0, 1], newest: [10, 20, 30], open: 2 },
      ['dave', 'carol', 'bob'],
    ],
    ['the open one unread is listed once', { counts: [1], open: 1 }, ['bob']],
    ['an open friend is listed among the friends', { open: 1, shown: ['bob'] }, []],
    [
      'friends, pinned and oneself are listed elsewhere',
      { counts: [1, 1, 1], shown: ['bob', 'dave'] },
      ['carol'],
    ],
    ['without a newest id, the newer room first', { counts: [1, 1] }, ['carol', 'bob']],
  ])(
    'waiting conversations: %s',
    (_, { counts = [], newest = [], read = [], open, shown = [] }, want) => {
      const byRoom = (values: number[], as: (v: number) => unknown) =>
        Object.fromEntries(values.flatMap((v, i) => (v ? [[room(i + 1), as(v)]] : [])));
      const unread = {
        unreadPings: {},
        unreadMessages: byRoom(counts, (v) => v) as Record<string, number>,
        channelLastMessageIds: byRoom(newest, (v) => room(100 + v)) as Record<string, string>,
        lastReads: byRoom(read, (v) => room(100 + v)) as Record<string, string>,
      };
      const visible = new Set(['alice', ...shown]);
      const list = unreadConversations(index, unread, visible);
      const active = open === undefined ? undefined : index.get(people[open - 1]);
      expect(withOpenConversation(list, active, 'alice', unread, visible)).toEqual(want);
    },
  );

  test('rooms are indexed once by the other participant, the notes room under oneself', () => {
    const rooms: Record<string, DmRoom> = {
      a: { id: 'a', participants: ['alice', 'bob'] },
      b: { id: 'b', participants: ['alice'] },
      c: { id: 'c', participants: ['bob', 'carol'] },
      d: { id: 'd', participants: ['carol', 'alice', 'bob'] },
    };
    const index = dmRoomIndex(rooms, 'alice');
    expect([...index.entries()].map(([k, r]) => [k, r.id])).toEqual([
      ['bob', 'a'],
      ['alice', 'b'],
    ]);
    expect(dmRoomIndex(rooms, 'alice')).toBe(index);
    expect(dmRoomIndex({ ...rooms }, 'alice')).not.toBe(index);
  });

  const thirty = 'x'.repeat(30);
  test.each<[string, RoomMessage | undefined, string | null]>([
    ['none', undefined, null],
    ['deleted', message('gone', { status: 0 }), null],
    ['exactly 30 characters whole', message(thirty), thirty],
    [
      '40 characters with the prefix cut to 27 and "..."',
      message('y'.repeat(35), { author: 'alice' }),
      `You: ${'y'.repeat(22)}...`,
    ],
    ['an image', message('', { type: 'image', author: 'alice' }), 'You: 📷 Image'],
    ['a file', message('', { type: 'file' }), '📁 File'],
    ['cut by characters, not UTF-16 units', message('😀'.repeat(31)), `${'😀'.repeat(27)}...`],
    ['a spoiler stays hidden', message('to ||tajne hasło|| tu'), 'to ▒▒▒▒▒ tu'],
  ])('preview: %s', (_, m, want) => expect(dmPreview(m, 'alice', t)).toBe(want));

  test.each<[string, ChatUser | undefined, string]>([
    [
      'offline with a last-seen time',
      { username: 'b', status: 'offline', lastSeen: Date.now() - 3 * 86400000 },
      'Last seen: 3 days ago',
    ],
    ['offline with last seen 0', { username: 'b', status: 'offline', lastSeen: 0 }, 'Offline'],
    ['idle', { username: 'b', status: 'away' }, 'Idle'],
    ['no status reads online', { username: 'b' } as ChatUser, 'Online'],
    ['missing from the users', undefined, 'Offline'],
  ])('presence line: %s', (_, user, want) =>
    expect(presenceLine(user, statusConfig, t, 'en')).toBe(want),
  );
});
