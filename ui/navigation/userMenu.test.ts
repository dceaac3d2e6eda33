// @vitest-environment node
import { describe, expect, test } from 'vitest';
import type { ChatUser, Guild } from '../core/records';
import {
  friendshipAction,
  hasUserMenu,
  placeUserMenu,
  userMenuItems,
  type UserMenuInput,
} from './userMenu';

const users: Record<string, ChatUser> = {
  alice: {
    username: 'alice',
    status: 'online',
    friends: ['bob'],
    friendRequests: ['carol', 'dave'],
  },
  bob: { username: 'bob', status: 'online', friends: ['alice'] },
  carol: { username: 'carol', status: 'online', friendRequests: [] },
  dave: { username: 'dave', status: 'online', friendRequests: ['alice'] },
  erin: { username: 'erin', status: 'online', friendRequests: ['alice'] },
  frank: { username: 'frank', status: 'online' },
};
const owned: Guild = { id: 'g', name: 'g', owner: 'alice', members: ['alice'], channels: [] };
const base: UserMenuInput = {
  target: 'bob',
  username: 'alice',
  isDMContext: false,
  pinnedDMs: ['bob'],
  allUsers: users,
  activeGuildId: 'g',
  activeGuild: owned,
};

describe('user menu', () => {
  test.each([
    ['bob', 'remove_friend'],
    ['carol', 'accept_invite'],
    ['dave', 'accept_invite'], // asked both ways: accept wins
    ['erin', 'cancel_invite'],
    ['frank', 'add_friend'],
    ['nobody', 'add_friend'],
  ])('friendship item for %s: %s', (target, want) =>
    expect(friendshipAction(target, 'alice', users)).toBe(want),
  );

  test.each<[string, Partial<UserMenuInput>, string[]]>([
    ['a friend in an owned guild', {}, ['profile', 'send_message', 'remove_friend', 'kick']],
    [
      'from a conversation, pinned',
      { isDMContext: true },
      ['profile', 'unpin', 'send_message', 'remove_friend', 'kick'],
    ],
    [
      'from a conversation, not pinned',
      { isDMContext: true, pinnedDMs: [] },
      ['profile', 'pin', 'send_message', 'remove_friend', 'kick'],
    ],
    ['oneself', { target: 'alice', isDMContext: true }, ['profile', 'pin']],
    [
      'oneself, pinned',
      { target: 'alice', isDMContext: true, pinnedDMs: ['alice'] },
      ['profile', 'unpin'],
    ],
    ['oneself outside a conversation', { target: 'alice' }, ['profile']],
    [
      'a guild owned by another',
      { activeGuild: { ...owned, owner: 'bob' } },
      ['profile', 'send_message', 'remove_friend'],
    ],
    [
      'the direct-message view',
      { activeGuildId: 'dm' },
      ['profile', 'send_message', 'remove_friend'],
    ],
  ])('%s', (_, change, want) => expect(userMenuItems({ ...base, ...change })).toEqual(want));

  test.each([
    ['system', false],
    ['SyStEm', false],
    ['', false],
    ['bob', true],
  ])('menu for %j: %s', (name, want) => expect(hasUserMenu(name)).toBe(want));

  const view = { width: 1000, height: 800 };
  const size = { width: 200, height: 300 };
  test.each([
    ['left half: left edge at x', { x: 100, y: 100 }, { left: 100, top: 100 }],
    ['right half: right edge at x', { x: 900, y: 100 }, { left: 700, top: 100 }],
    [
      '5 px above the bottom moves up to end 12 px above it',
      { x: 100, y: 795 },
      { left: 100, top: 488 },
    ],
    ['never above 12', { x: 100, y: -40 }, { left: 100, top: 12 }],
    ['right-anchored near the left edge starts at 12', { x: 510, y: 100 }, { left: 310, top: 100 }],
    [
      'left-anchored past the right edge ends 12 px before it',
      { x: 499, y: 100 },
      { left: 499, top: 100 },
    ],
  ])('%s', (_, at, want) => expect(placeUserMenu(at, size, view)).toEqual(want));

  test('wide menus stay inside on both sides', () => {
    expect(placeUserMenu({ x: 600, y: 0 }, { width: 700, height: 10 }, view)).toEqual({
      left: 12,
      top: 12,
    });
    expect(placeUserMenu({ x: 400, y: 0 }, { width: 700, height: 10 }, view)).toEqual({
      left: 288,
      top: 12,
    });
  });
});
