import { describe, expect, it } from 'vitest';
import type { ChatUser, Guild } from '../core/records';
import {
  activeGuildRecord,
  isCurrentGuildAccessible,
  leftColumnWidth,
  presetFlags,
  readChannelsWidth,
  splitMembers,
  widthFromPointer,
} from './layoutRules';

describe('view presets', () => {
  it.each([
    // preset, guild bar, channels, chat, members, left column at width 200
    [0, true, true, true, true, '264px'],
    [1, true, true, true, false, '264px'],
    [2, false, true, true, false, '200px'],
    [3, false, true, false, false, '100%'],
    [4, false, false, true, false, '200px'],
    [9, true, true, true, true, '264px'],
  ])('preset %i', (preset, guildBar, channels, chat, members, width) => {
    const flags = presetFlags(preset);
    expect(flags).toEqual({ guildBar, channels, chat, members });
    expect(leftColumnWidth(200, flags)).toBe(width);
  });
});

describe('channel column width', () => {
  it.each([
    [100, 150],
    [500, 400],
    [64 + 300, 300],
    [64 + 150, 150],
  ])('a pointer at x %i gives %i', (x, width) => expect(widthFromPointer(x)).toBe(width));

  it.each([
    [null, 240],
    ['', 240],
    ['wide', 240],
    ['300', 300],
    ['90', 150],
    ['9000', 400],
  ])('stored %j reads as %i', (stored, width) => expect(readChannelsWidth(stored)).toBe(width));
});

const user = (username: string, status = 'online'): ChatUser => ({ username, status });
const guild = (id: string, members: string[]): Guild => ({
  id,
  name: `G ${id}`,
  owner: members[0] ?? 'x',
  members,
  channels: [],
});

describe('guild rules', () => {
  const guilds = { '7': guild('7', ['alice', 'ghost', 'bob']) };
  const users = {
    alice: user('alice', 'offline'),
    bob: user('bob', 'dnd'),
    carol: user('carol', 'offline'),
  };

  it.each([
    ['dm', 'carol', true],
    ['000000000000000000', 'carol', true],
    ['7', 'bob', true],
    ['7', 'carol', false],
    ['8', 'bob', false],
  ])('guild %s is accessible to %s: %s', (id, name, accessible) =>
    expect(isCurrentGuildAccessible(id, guilds, name)).toBe(accessible),
  );

  it('the system guild has a built-in record; an unknown guild none', () => {
    expect(activeGuildRecord('000000000000000000', guilds, users)?.members).toEqual([
      'alice',
      'bob',
      'carol',
    ]);
    expect(activeGuildRecord('7', guilds, users)).toBe(guilds['7']);
    expect(activeGuildRecord('8', guilds, users)).toBeNull();
  });

  it('members are split by presence with the own entry at the local status', () => {
    const own = { username: 'alice', status: 'away', customText: 'lunch' };
    const split = splitMembers('7', guilds['7'], users, own);
    // The directory still says alice is offline; the local status wins. "ghost" is unknown.
    expect(split.online.map((u) => [u.username, u.status])).toEqual([
      ['alice', 'away'],
      ['bob', 'dnd'],
    ]);
    expect(split.online[0]).toMatchObject({ manualStatus: 'away', customText: 'lunch' });
    expect(split.offline).toEqual([]);

    const system = activeGuildRecord('000000000000000000', guilds, users);
    const all = splitMembers('000000000000000000', system, users, own);
    expect(all.offline.map((u) => u.username)).toEqual(['carol']);
    expect(splitMembers('dm', null, users, own)).toEqual({ online: [], offline: [] });
  });

  it('the own entry also kept under the own id is listed once', () => {
    const own = { username: 'alice', status: 'online', customText: '' };
    const withId = { ...users, '100000000000000000001': users.alice };
    const system = activeGuildRecord('000000000000000000', guilds, withId);
    expect(system?.members).toEqual(['alice', 'bob', 'carol']);
    const split = splitMembers('000000000000000000', system, withId, own);
    expect(split.online.map((u) => u.username)).toEqual(['alice', 'bob']);
  });
});
