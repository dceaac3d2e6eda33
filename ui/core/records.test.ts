import { describe, expect, it } from 'vitest';
import { idToTimestamp, isDmChannelId, isIdNewer, compareIds, parseId } from './ids';
import {
  avatarView,
  fromCacheRow,
  normalizeCloudTarget,
  readGlobalRoomUpdate,
  toCacheRow,
  toSaveMessageArgs,
  withSystemGuild,
  isErrorToast,
  type ChatMessage,
  type RoomMessage,
} from './records';

const P57 = 1n << 57n;
const structured = (kind: bigint, ms: bigint, low = 0n) =>
  ((kind << 57n) | (ms << 16n) | low).toString();

describe('ids', () => {
  it.each([
    ['000000000000000001', 1],
    ['', 0],
    ['abc', 0],
    ['-5', 0],
    ['12.5', 0],
    [1767222001000, 1767222001000],
    [(P57 - 1n).toString(), Number(P57 - 1n)],
    [(P57 + (1000n << 16n)).toString(), 1767222001000],
    [structured(5n, 123456n, 0xffffn), 1767222000000 + 123456],
    [structured(63n, (1n << 41n) - 1n), 1767222000000 + 2 ** 41 - 1],
  ])('idToTimestamp(%j) = %d', (id, ms) => expect(idToTimestamp(id)).toBe(ms));

  it.each([
    [(5n * P57).toString(), true],
    [structured(5n, 99n, 7n), true],
    [structured(4n, 99n), false],
    ['12345', false],
    ['letters', false],
    ['', false],
  ])('isDmChannelId(%j) = %s', (id, dm) => expect(isDmChannelId(id)).toBe(dm));

  it('orders ids that differ only beyond the 53rd bit', () => {
    const a = (2n ** 60n + 1n).toString();
    const b = (2n ** 60n + 2n).toString();
    expect(Number(a)).toBe(Number(b)); // the float form cannot tell them apart
    expect(compareIds(a, b)).toBe(-1);
    expect(isIdNewer(b, a)).toBe(true);
    expect(isIdNewer(a, b)).toBe(false);
  });

  it.each([
    ['5', undefined, true],
    ['5', '', true],
    ['', '5', false],
    ['x', '1', false],
    ['2', 'x', false],
    [undefined, undefined, false],
  ])('isIdNewer(%j, %j) = %s', (a, b, want) => expect(isIdNewer(a, b)).toBe(want));

  it('reads only decimal integers', () => {
    expect(parseId(' 42 ')).toBe(42n);
    expect(parseId(1.5)).toBeNull();
    expect(parseId('1e5')).toBeNull();
    expect(parseId(null)).toBeNull();
  });
});

const message: RoomMessage = {
  id: '288230376151711744',
  author: 'Bobby <h1>Tables</h1>',
  avatar: '🙂',
  text: 'hi & &amp;',
  channel: 'c1',
  type: 'image',
  timestamp: '1767222001000',
  replyTo: '7',
  fileData: {
    name: 'a.png',
    size: 10,
    hash: 'abc',
    preview: 'data:,',
    link: 'l',
    compressedLink: '',
    cloudOwner: 'bob',
  },
  status: 2,
};

describe('cache rows', () => {
  it('converts a message to a row and back', () => {
    const row = toCacheRow(message, 'alice');
    expect(row).toEqual({
      id: '288230376151711744',
      account_owner: 'alice',
      author: 'Bobby <h1>Tables</h1>',
      avatar: '🙂',
      text: 'hi & &amp;',
      channel: 'c1',
      msg_type: 'image',
      file_data: JSON.stringify(message.fileData),
      timestamp: '1767222001000',
      status: 2,
      reply_to: '7',
    });
    const back = fromCacheRow(row);
    expect(back).toMatchObject({ ...message, pending: false });
    expect(back.account_owner).toBe('alice');
  });

  it('fills defaults for a sparse message', () => {
    const sparse = { id: 1700000000000, author: undefined, text: undefined, channel: '' };
    expect(toCacheRow(sparse as unknown as RoomMessage, 'me', 'loading')).toEqual({
      id: '1700000000000',
      account_owner: 'me',
      author: '',
      avatar: null,
      text: '',
      channel: 'loading',
      msg_type: 'text',
      file_data: null,
      timestamp: null,
      status: 1,
      reply_to: null,
    });
  });

  const row: ChatMessage = {
    id: '9',
    account_owner: 'me',
    author: 'System',
    avatar: null,
    text: '',
    channel: 'c',
    msg_type: null,
    file_data: null,
    timestamp: null,
    status: null,
    reply_to: null,
  };
  it.each([
    ['null type and status', {}, { type: 'text', status: 1, fileData: undefined }],
    ['deleted row keeps status 0', { status: 0 }, { status: 0 }],
    [
      'broken file data',
      { file_data: '{oops', msg_type: 'file' },
      { type: 'file', fileData: undefined },
    ],
    ['reply id from the row', { reply_to: '5' }, { replyTo: '5' }],
    ['file data parsed', { file_data: '{"name":"x"}' }, { fileData: { name: 'x' } }],
  ])('fromCacheRow: %s', (_, patch, want) => {
    const got = fromCacheRow({ ...row, ...patch });
    for (const [k, v] of Object.entries(want)) expect(got[k as keyof RoomMessage]).toEqual(v);
    expect(got.pending).toBe(false);
  });

  it('saves a deletion without text or attachment', () => {
    const args = toSaveMessageArgs({ ...message, status: 0 }, 'alice');
    expect(args).toMatchObject({
      text: '',
      msgType: 'text',
      fileData: null,
      status: 0,
      accountOwner: 'alice',
    });
    expect(toSaveMessageArgs(message, 'alice')).toMatchObject({ msgType: 'image', replyTo: '7' });
  });
});

describe('directory records', () => {
  it('reads absent maps of a room update as empty', () => {
    expect(readGlobalRoomUpdate({ users: {} })).toEqual({
      rooms: {},
      users: {},
      guilds: {},
      dmRooms: {},
    });
  });

  it('supplies the system guild with every user as member', () => {
    const guilds = withSystemGuild({}, { a: { username: 'a', status: 'online' } });
    expect(guilds['000000000000000000']).toMatchObject({
      name: 'Kolvane',
      owner: 'system',
      members: ['a'],
    });
    const own = {
      '000000000000000000': {
        id: '000000000000000000',
        name: 'X',
        owner: 's',
        members: [],
        channels: [],
      },
    };
    expect(withSystemGuild(own, {})).toBe(own);
  });

  it.each([
    ['🛡️', 'x', { kind: 'emoji', text: '🛡️' }],
    ['👨‍👩‍👧‍👦', 'x', { kind: 'emoji', text: '👨‍👩‍👧‍👦' }],
    ['abcd', 'x', { kind: 'emoji', text: 'abcd' }],
    ['https://a/b.png', 'x', { kind: 'image', src: 'https://a/b.png' }],
    ['', 'żaba', { kind: 'letter', text: 'Ż' }],
    [null, '', { kind: 'letter', text: '?' }],
  ])('avatarView(%j, %j)', (value, name, want) => expect(avatarView(value, name)).toEqual(want));

  it.each([
    ['user_Alice', 'Alice', 'personal'],
    ['user_alice', 'Alice', 'personal'],
    ['user_ALICE', 'Alice', 'user_ALICE'],
    ['user_bob', 'Alice', 'user_bob'],
    ['guild_1', 'Alice', 'guild_1'],
    ['user_', '', 'user_'],
  ])('normalizeCloudTarget(%j, %j) = %j', (t, u, want) =>
    expect(normalizeCloudTarget(t, u)).toBe(want),
  );

  it.each([
    ['plain', false],
    ['❌ nope', true],
    ['⚠️ careful', true],
    [{ text: 'x', type: 'error' }, true],
    [{ message: '🚨 x' }, true],
    [{ text: 'ok', type: 'info' }, false],
  ])('isErrorToast(%j) = %s', (d, want) => expect(isErrorToast(d)).toBe(want));
});
