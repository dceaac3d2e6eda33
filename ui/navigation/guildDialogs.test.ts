// @vitest-environment node
import { describe, expect, test } from 'vitest';
import type { ChatUser, Guild } from '../core/records';
import {
  atGuildLimit,
  friendsSinceText,
  generatedAvatarUrl,
  guildCreatedAt,
  guildJoinedAt,
  inviteCandidates,
  inviteLink,
} from './guildDialogs';

const guild = (owner: string, status?: 'deleted'): Guild => ({
  id: `${owner}-${Math.random()}`,
  name: 'g',
  owner,
  members: [owner],
  channels: [],
  ...(status ? { status } : {}),
});
const map = (...list: Guild[]) => Object.fromEntries(list.map((g) => [g.id, g]));
// A guild id of kind 2 made at 2026-02-01T00:00:00Z.
const idAt = (ms: number) => ((2n << 57n) | (BigInt(ms - 1767222000000) << 16n)).toString();

describe('guild dialogs', () => {
  test.each([
    ['4 owned', map(...Array.from({ length: 4 }, () => guild('alice'))), false],
    ['5 owned', map(...Array.from({ length: 5 }, () => guild('alice'))), true],
    [
      '5 owned, one deleted',
      map(...Array.from({ length: 4 }, () => guild('alice')), guild('alice', 'deleted')),
      false,
    ],
    ['others own them', map(...Array.from({ length: 6 }, () => guild('bob'))), false],
  ])('the owned-guild limit with %s: %s', (_, guilds, want) =>
    expect(atGuildLimit(guilds, 'alice')).toBe(want),
  );

  test('nobody signed in is never at the limit', () =>
    expect(atGuildLimit(map(...Array.from({ length: 5 }, () => guild(''))), '')).toBe(false));

  const feb = Date.UTC(2026, 1, 1);
  test.each<[string, Pick<Guild, 'id' | 'createdAt'>, number]>([
    ['createdAt wins', { id: idAt(feb), createdAt: 42 }, 42],
    ['the older form with a millisecond part', { id: 'g-alice-1712439600000' }, 1712439600000],
    ['the older form with a small part', { id: 'g-alice-12345' }, 0],
    ['the id layout', { id: idAt(feb) }, feb],
    ['an unreadable id', { id: 'zzz' }, 0],
  ])('creation time: %s', (_, g, want) => expect(guildCreatedAt(g)).toBe(want));

  test('the joined time falls back to the time of the own id, not of the user name', () => {
    const g = { ...guild('bob'), memberMetadata: { carol: { firstJoinedAt: 5 } } };
    expect(guildJoinedAt(g, 'carol', idAt(feb))).toBe(5);
    expect(guildJoinedAt(g, 'alice', idAt(feb))).toBe(feb);
  });

  test("friends in either direction, in the user map's order", () => {
    const users: Record<string, ChatUser> = {
      zed: { username: 'zed', status: 'online', friends: ['alice'] },
      alice: { username: 'alice', status: 'online', friends: ['bob'] },
      carl: { username: 'carl', status: 'online' },
      bob: { username: 'bob', status: 'online' },
    };
    expect(inviteCandidates(users, 'alice').map((u) => u.username)).toEqual(['zed', 'bob']);
  });

  test('the invite link is the product site with /invite/', () =>
    expect(inviteLink('123')).toBe('https://kolvane.app/invite/123'));

  test("a nickname cannot add or change the avatar service's query keys", () => {
    const url = new URL(generatedAvatarUrl('Bobby <h1>&background=red&x=1#'));
    expect([...url.searchParams]).toEqual([
      ['name', 'Bobby <h1>&background=red&x=1#'],
      ['background', 'random'],
    ]);
    expect(url.pathname).toBe('/api/');
  });

  test.each([
    [undefined, 'en', null],
    [Date.UTC(2024, 3, 7, 12), 'en', 'April 7, 2024'],
    [Date.UTC(2024, 3, 7, 12), 'pl', '7 kwietnia 2024'],
    ['2024-04-07T12:00:00Z', 'en', 'April 7, 2024'],
    ['not a date', 'en', null],
  ])('friends since %j in %s', (value, language, want) =>
    expect(friendsSinceText(value as number | string | undefined, language)).toBe(want),
  );
});
