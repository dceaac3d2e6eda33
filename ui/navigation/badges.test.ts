// @vitest-environment node
import { describe, expect, test } from 'vitest';
import { SYSTEM_GUILD_ID, systemGuild, type Guild } from '../core/records';
import {
  badgeText,
  badgesFor,
  guildChannelKeys,
  homeBadges,
  voiceMarkers,
  type UnreadState,
} from './badges';

// A kind-5 (direct-message) id and a kind-3 (channel) id of the same moment.
const dm = ((5n << 57n) | (1000n << 16n)).toString();
const channel = ((3n << 57n) | (1000n << 16n)).toString();
const older = ((3n << 57n) | (999n << 16n)).toString();
const guild: Guild = {
  id: 'g1',
  name: 'G',
  owner: 'alice',
  members: ['alice'],
  channels: [
    { id: channel, name: 'a', type: 'text' },
    { id: 'v1', name: 'b', type: 'voice' },
  ],
};
const empty: UnreadState = {
  unreadPings: {},
  unreadMessages: {},
  lastReads: {},
  channelLastMessageIds: {},
};

describe('badges', () => {
  test.each([
    [0, '0'],
    [99, '99'],
    [100, '99+'],
    [150, '99+'],
  ])('badgeText(%i) = %s', (n, text) => expect(badgeText(n)).toBe(text));

  test.each<
    [string, Partial<UnreadState>, { mentions: number; unread: boolean; unreadCount: number }]
  >([
    ['nothing', {}, { mentions: 0, unread: false, unreadCount: 0 }],
    [
      'a newer last id without a counter: the dot, no count',
      { channelLastMessageIds: { [channel]: channel }, lastReads: { [channel]: older } },
      { mentions: 0, unread: true, unreadCount: 0 },
    ],
    [
      'a counter of 3',
      { unreadMessages: { [channel]: 3 } },
      { mentions: 0, unread: true, unreadCount: 3 },
    ],
    [
      'mentions over every channel',
      { unreadPings: { [channel]: 100, v1: 50 } },
      { mentions: 150, unread: false, unreadCount: 0 },
    ],
    [
      'an unreadable marker is not newer',
      { channelLastMessageIds: { [channel]: 'x' }, lastReads: { [channel]: older } },
      { mentions: 0, unread: false, unreadCount: 0 },
    ],
    [
      'a channel of another guild',
      { unreadMessages: { other: 4 } },
      { mentions: 0, unread: false, unreadCount: 0 },
    ],
  ])('guild: %s', (_, change, want) =>
    expect(badgesFor({ ...empty, ...change }, guildChannelKeys(guild))).toEqual(want),
  );

  test('the system guild counts its legacy names and its own channel ids', () => {
    const keys = guildChannelKeys(systemGuild({}));
    const state = {
      ...empty,
      unreadMessages: { Gry: 2, '000000000000000001': 5 },
      unreadPings: { Inne: 1 },
    };
    expect(badgesFor(state, keys)).toEqual({ mentions: 1, unread: true, unreadCount: 7 });
  });

  test('the home button counts direct-message ids only', () => {
    const state = {
      ...empty,
      unreadPings: { [dm]: 2, [channel]: 9 },
      unreadMessages: { [channel]: 4 },
      channelLastMessageIds: { [dm]: dm },
    };
    expect(homeBadges(state)).toEqual({ mentions: 2, unread: true, unreadCount: 0 });
  });

  test.each([
    [
      'connected elsewhere',
      'other',
      'v1',
      false,
      { isVoiceConnectedGuild: true, isSpeakingGuild: false },
    ],
    [
      'speaking elsewhere',
      'other',
      'v1',
      true,
      { isVoiceConnectedGuild: true, isSpeakingGuild: true },
    ],
    [
      'the active guild shows none',
      'g1',
      'v1',
      true,
      { isVoiceConnectedGuild: false, isSpeakingGuild: false },
    ],
    ['no call', 'other', null, true, { isVoiceConnectedGuild: false, isSpeakingGuild: false }],
  ])('voice markers: %s', (_, active, voice, speaking, want) =>
    expect(voiceMarkers(guild, active, voice, speaking)).toEqual(want),
  );

  test('system guild keys name it', () =>
    expect(guildChannelKeys(systemGuild({}))[0]).toBe('Ogólny'));
  test('system id', () => expect(systemGuild({}).id).toBe(SYSTEM_GUILD_ID));
});
