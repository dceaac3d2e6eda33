// @vitest-environment node
import { describe, expect, test } from 'vitest';
import type { Guild } from '../core/records';
import { dmEntryToOpen, placeCorrection, planGuildSwitch, type SwitchState } from './guildSwitch';

const guild = (id: string, members: string[], channels: Guild['channels']): Guild => ({
  id,
  name: id,
  owner: 'alice',
  members,
  channels,
});
const state: SwitchState = {
  activeGuildId: 'g1',
  username: 'alice',
  dmRooms: { r1: { id: 'r1', participants: ['alice', 'bob'] } },
  guilds: {
    g1: guild('g1', ['alice'], [{ id: 'c1', name: 'a', type: 'text' }]),
    g2: guild(
      'g2',
      ['alice'],
      [
        { id: 'v2', name: 'v', type: 'voice' },
        { id: 'c2', name: 't', type: 'text' },
        { id: 'c3', name: 't2', type: 'text' },
      ],
    ),
    voiceOnly: guild('voiceOnly', ['alice'], [{ id: 'v3', name: 'v', type: 'voice' }]),
    foreign: guild('foreign', ['bob'], [{ id: 'c4', name: 't', type: 'text' }]),
  },
};

describe('planGuildSwitch', () => {
  test.each([
    ['the active guild again', 'g1', 'friends-list', { kind: 'none' }],
    ['an unknown id', 'nope', 'friends-list', { kind: 'none' }],
    ['dm with a pseudo entry', 'dm', 'invites-list', { kind: 'dm', entry: 'invites-list' }],
    ['dm with a live room', 'dm', 'r1', { kind: 'dm', entry: 'r1' }],
    ['dm with a vanished room', 'dm', 'gone', { kind: 'dm', entry: 'friends-list' }],
    [
      'the first text channel in list order',
      'g2',
      '',
      { kind: 'guild', guildId: 'g2', channel: 'c2', guarded: false },
    ],
    [
      'a guild without text channels',
      'voiceOnly',
      '',
      { kind: 'guild', guildId: 'voiceOnly', channel: null, guarded: false },
    ],
    [
      'the system guild',
      '000000000000000000',
      '',
      {
        kind: 'guild',
        guildId: '000000000000000000',
        channel: '000000000000000001',
        guarded: false,
      },
    ],
    [
      'a guild without the user',
      'foreign',
      '',
      {
        kind: 'guild',
        guildId: '000000000000000000',
        channel: '000000000000000001',
        guarded: true,
      },
    ],
  ])('%s', (_, id, last, want) => expect(planGuildSwitch(id, state, last)).toEqual(want));

  test('room ids compare as text', () =>
    expect(dmEntryToOpen('7', { x: { id: 7 as unknown as string, participants: ['a'] } })).toBe(
      '7',
    ));
});

describe('placeCorrection', () => {
  const system = { kind: 'guild', guildId: '000000000000000000', channel: '000000000000000001' };
  const deleted = { ...state.guilds.g2, id: 'gone', status: 'deleted' };
  const guilds = { ...state.guilds, gone: deleted };
  test.each([
    ['a channel of a guild of the user', 'g2', 'c3', null],
    ['the system channel', '000000000000000000', '000000000000000001', null],
    ['a guild the server does not know', '434330606465990144', '434330606465990145', system],
    ['a deleted guild', 'gone', 'c2', system],
    ['a guild the user left', 'foreign', 'c4', system],
    [
      'a removed channel: the first text one',
      'g2',
      'c9',
      { kind: 'guild', guildId: 'g2', channel: 'c2' },
    ],
    [
      'a voice channel as the open one',
      'g2',
      'v2',
      { kind: 'guild', guildId: 'g2', channel: 'c2' },
    ],
    ['a guild left without text channels', 'voiceOnly', 'c1', system],
    ['an unknown system channel', '000000000000000000', 'x', system],
    ['a direct-message room', 'dm', 'r1', null],
    ['the friends page', 'dm', 'friends-list', null],
    ['a removed room', 'dm', 'gone', { kind: 'dm', entry: 'friends-list' }],
  ])('%s', (_, activeGuildId, activeChannel, want) =>
    expect(placeCorrection({ ...state, guilds, activeGuildId, activeChannel })).toEqual(want),
  );
});
