import { describe, expect, test } from 'vitest';
import { mergeBatch, mergeKeepingLoaded } from '../core/messageMerge';
import { addId, clearConnectionRegistries, deletedMessageIds } from '../core/messageRegistries';
import type { RoomMessage } from '../core/records';
import { composerMenuPlacement } from './ComposerContextMenu';
import { kilobytes, replySnippet, safeWebUrl } from './format';
import { menuPlacement } from './MessageContextMenu';
import { messageItemPropsEqual, type MessageItemProps } from './MessageItem';
import { beginningKey, channelMessages } from './MessageList';
import { monthGrid, parenthesised, timestampToken, withTime } from './timestamp';

const m = (id: string | number, fields: Partial<RoomMessage> = {}): RoomMessage => ({
  id,
  author: 'bob',
  text: String(id),
  channel: 'c',
  ...fields,
});

describe('merging into the store', () => {
  test('older pages: what is loaded wins, and the list is in display order', () => {
    const loaded = m('20', { text: 'loaded' });
    const merged = mergeKeepingLoaded(
      [loaded, m(1700000000000, { pending: true })],
      [m('20', { text: 'fetched' }), m('5'), m('5', { text: 'second copy' })],
    );
    expect(merged.map((x) => x.text)).toEqual(['5', 'loaded', '1700000000000']);
    expect(merged[1]).toBe(loaded);
  });

  test('a channel batch: the batch wins; others stay unless rejected', () => {
    const merged = mergeBatch(
      [m('1'), m('2', { text: 'old' }), m('3', { channel: 'd' })],
      [m('2', { text: 'new' })],
      (x) => x.id === '1',
    );
    expect(merged.map((x) => x.text)).toEqual(['new', '3']);
  });

  test('ids beyond 2^53 keep their order', () => {
    const big = '18446744073709551615';
    const below = '18446744073709551614';
    expect(mergeKeepingLoaded([m(big)], [m(below)]).map((x) => x.id)).toEqual([below, big]);
  });
});

test('the channel list keeps deleted messages only while their deletion is known', () => {
  clearConnectionRegistries();
  addId(deletedMessageIds, 2);
  const list = [m('1'), m('2', { status: 0 }), m('3', { status: 0 }), m('4', { channel: 'x' })];
  expect(channelMessages(list, 'c').map((x) => x.id)).toEqual(['1', '2']);
});

test.each([
  [0, '', 'chat_area.beginning_empty'],
  [49, '_dm', 'chat_area.beginning_few_dm'],
  [50, '_notepad', 'chat_area.beginning_many_notepad'],
] as const)('the beginning text of %i messages (%s)', (count, kind, key) => {
  expect(beginningKey(count, kind)).toBe(key);
});

describe('menu placement', () => {
  test.each([
    ['left and above the middle', 100, 100, { left: 100, top: 100 }],
    ['right and below the middle', 900, 700, { right: 100, bottom: 100 }],
  ])('message menu, %s', (_, x, y, expected) => {
    expect(menuPlacement(x, y, 1000, 800)).toEqual(expected);
  });

  test.each([
    ['above the pointer', 100, 400, { top: 400 - 100 - 24, left: 100 }],
    ['under the pointer near the top', 100, 50, { top: 50, left: 100 }],
    ['left of the pointer beyond the middle', 700, 400, { top: 276, left: 500 }],
    ['kept 10 px inside the bottom-right corner', 995, 795, { top: 671, left: 795 }],
    ['kept 10 px inside the left edge', 3, 400, { top: 276, left: 10 }],
  ])('composer menu, %s', (_, x, y, expected) => {
    expect(composerMenuPlacement(x, y, 200, 100, 1000, 800)).toEqual(expected);
  });
});

describe('message item', () => {
  const base = {
    msg: m('1', { author: 'bob' }),
    username: 'alice',
    allUsers: { bob: { username: 'bob', nickname: 'Bob', status: 'online' } },
    replyMessage: undefined,
    setMessageContextMenu: () => {},
    isBeingRepliedTo: false,
    isActiveContext: false,
    triggerEditId: null,
    animateChatGifs: true,
    guildOwner: 'x',
  } as unknown as MessageItemProps;

  test.each([
    ['the same props', {}, true],
    ['only the GIF setting', { animateChatGifs: false }, true],
    ['only the guild owner', { guildOwner: 'bob' }, true],
    ["another user's directory entry", { allUsers: { ...base.allUsers, eve: {} } }, true],
    [
      "another user taking the author's name (his user name shows beside it)",
      { allUsers: { ...base.allUsers, eve: { username: 'eve', nickname: 'bob' } } },
      false,
    ],
    ['an equal but new message object', { msg: { ...base.msg } }, false],
    ['the author’s nickname', { allUsers: { bob: { username: 'bob', nickname: 'B' } } }, false],
    ['the reply state', { isBeingRepliedTo: true }, false],
    ['the menu state', { isActiveContext: true }, false],
    ['the edit trigger', { triggerEditId: '1' }, false],
    ['the menu callback', { setMessageContextMenu: () => {} }, false],
  ])('%s', (_, change, equal) => {
    expect(messageItemPropsEqual(base, { ...base, ...change } as MessageItemProps)).toBe(equal);
  });

  test.each([
    [1536, 2],
    [500, 0],
  ])('%i bytes are labelled %i KB', (bytes, kb) => {
    expect(kilobytes(bytes)).toBe(kb);
  });

  test.each([
    ['https://drive.example/uc?id=1', 'https://drive.example/uc?id=1'],
    ['javascript:alert(1)', null],
    ['JaVaScRiPt:alert(1)', null],
    ['data:text/html,x', null],
    ['file:///etc/passwd', null],
    ['not a url', null],
  ])('a file link %j opens as %j', (link, expected) => {
    expect(safeWebUrl(link)).toBe(expected);
  });
});

describe('timestamp picker', () => {
  test('a month grid starts on Monday and holds 42 days', () => {
    const grid = monthGrid(2026, 1);
    expect(grid).toHaveLength(42);
    expect(grid[0]).toEqual({ year: 2026, month: 0, day: 26, inMonth: false });
    expect(grid.filter((d) => d.inMonth)).toHaveLength(28);
    expect(new Date(grid[7].year, grid[7].month, grid[7].day).getDay()).toBe(1);
  });

  test('typed hours are clamped and a non-number counts as 0', () => {
    expect(withTime('2026-02-01T10:30', 'hours', '99')).toBe('2026-02-01T23:30');
    expect(withTime('2026-02-01T10:30', 'minutes', 'x')).toBe('2026-02-01T10:00');
  });

  test('the token and the label extras', () => {
    const value = '2026-02-01T10:30';
    expect(timestampToken(value, 'R')).toBe(
      `<t:${Math.floor(new Date(value).getTime() / 1000)}:R>`,
    );
    expect(timestampToken('nonsense', 'f')).toBeNull();
    expect(parenthesised('16:20 (Krótki czas)')).toBe('(Krótki czas)');
    expect(parenthesised('none')).toBe('');
  });
});

describe('what a reply shows of its target', () => {
  test.each<[string, Partial<RoomMessage>, { kind: string; text: string }]>([
    ['text', { text: 'zwykły tekst' }, { kind: 'text', text: 'zwykły tekst' }],
    [
      'a spoiler hidden',
      { text: 'to ||tajne|| i ||https://x.org||' },
      { kind: 'text', text: 'to ▒▒▒▒▒ i ▒▒▒▒▒' },
    ],
    ['single bars kept', { text: 'a | b || c' }, { kind: 'text', text: 'a | b || c' }],
    [
      'a file by its name',
      { type: 'file', text: '', fileData: { name: 'a.txt' } as RoomMessage['fileData'] },
      { kind: 'file', text: 'a.txt' },
    ],
  ])('%s', (_, fields, want) => expect(replySnippet(m('1', fields))).toEqual(want));
});
