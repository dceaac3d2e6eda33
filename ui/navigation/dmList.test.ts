import { describe, expect, test } from 'vitest';
import { buildStatusConfig, type ChatUser, type DmRoom, type RoomMessage } from '../core/records';
import i18n from '../resources/i18n';
import { dmEntries, dmPreview, dmRoomIndex, presenceLine } from './dmList';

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
    const shown = (list: { name: string; notes: boolean }[]) =>
      list.map((e) => e.name + (e.notes ? '*' : ''));
    const got = dmEntries('alice', pinned, friends);
    expect({ pinned: shown(got.pinned), messages: shown(got.messages) }).toEqual(want);
  });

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
