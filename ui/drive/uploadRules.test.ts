import { describe, expect, test } from 'vitest';
import type { ChatUser, Guild } from '../core/records';
import { driveQueryString, fileUrl, folderQuery } from './driveFolders';
import { cutUnits, formatClock, seededName, textFileName, voiceBaseName } from './fileNames';
import { containerOf, recordingFile } from './recordingFile';
import { menuItems } from './targetCloud';
import {
  GIB,
  MIB,
  dmPeer,
  effectiveTarget,
  fileGlyph,
  fileLink,
  folderKind,
  messageKind,
  overLimit,
  progressFigures,
  refusalLimit,
  refusalSize,
  serverTarget,
  shouldShrinkGif,
  shrunkName,
  targetLimit,
} from './uploadRules';

const user = (name: string, extra: Partial<ChatUser> = {}): ChatUser => ({
  username: name,
  status: 'online',
  ...extra,
});
const guild = (id: string, owner: string): Guild => ({
  id,
  name: `G${id}`,
  owner,
  members: [owner, 'me'],
  channels: [],
});

test('message kinds: first rule that holds', () => {
  const cases: [string, string, string][] = [
    ['a.PNG', '', 'image'],
    ['a.bin', 'image/svg+xml', 'image'],
    ['a.gif', 'video/mp4', 'image'],
    ['a.mp4', 'audio/mp4', 'audio'],
    ['a.bin', 'video/webm', 'video'],
    ['a.FLAC', '', 'audio'],
    ['a.MOV', '', 'video'],
    ['a.OGG', '', 'audio'],
    ['a.ogg', 'application/ogg', 'audio'],
    ['a.txt', 'text/plain', 'file'],
    ['archive.tar', '', 'file'],
  ];
  for (const [name, type, kind] of cases) expect(messageKind(name, type), name).toBe(kind);
});

describe('targets and limits', () => {
  const allUsers: Record<string, ChatUser> = {
    me: user('me'),
    big: user('big', {
      driveQuota: { limitBytes: 100 * GIB },
      cloudConfig: { sharedWith: {}, sharedGuilds: { g2: { enabled: true, quotaBytes: GIB } } },
    }),
    small: user('small', { driveQuota: { limitBytes: 15 * GIB } }),
    capped: user('capped', {
      cloudConfig: {
        sharedWith: { me: { enabled: true, quotaBytes: GIB, maxFileSizeBytes: 0 } },
        sharedGuilds: { g3: { enabled: true, quotaBytes: GIB, maxFileSizeBytes: 7 * MIB } },
      },
    }),
    friend: user('friend', {
      cloudConfig: { sharedWith: { me: { enabled: true, quotaBytes: GIB } }, sharedGuilds: {} },
    }),
  };
  const guilds = {
    g1: guild('g1', 'small'),
    g2: guild('g2', 'big'),
    g3: guild('g3', 'capped'),
    g4: guild('g4', 'ghost'),
  };
  const d = { username: 'me', allUsers, guilds };

  test('per-file limits by target', () => {
    const cases: [string, number | null][] = [
      ['personal', null],
      ['guild_g1', 25 * MIB],
      ['guild_g2', 50 * MIB],
      ['guild_g3', 7 * MIB],
      ['guild_g4', null],
      ['guild_unknown', null],
      ['user_friend', 5 * GIB],
      ['user_capped', 0],
      ['user_nobody', 5 * GIB],
    ];
    for (const [target, limit] of cases) expect(targetLimit(target, d), target).toBe(limit);
  });

  test('a size equal to the limit passes, one byte more is refused, 0 is no limit', () => {
    expect(overLimit(25 * MIB, 25 * MIB)).toBe(false);
    expect(overLimit(25 * MIB + 1, 25 * MIB)).toBe(true);
    expect(overLimit(10 * GIB, 0)).toBe(false);
    expect(overLimit(10 * GIB, null)).toBe(false);
  });

  test('the target in effect; the own lent-drive name counts as personal', () => {
    const base = {
      username: 'Alice',
      targetCloudDM: 'user_Alice',
      targetCloudGuilds: { g1: 'user_alice', g2: 'guild_g2' },
    };
    expect(effectiveTarget({ ...base, activeGuildId: 'dm' })).toBe('personal');
    expect(effectiveTarget({ ...base, activeGuildId: 'g1' })).toBe('personal');
    expect(effectiveTarget({ ...base, activeGuildId: 'g2' })).toBe('guild_g2');
    expect(effectiveTarget({ ...base, activeGuildId: 'g9' })).toBe('personal');
    expect(effectiveTarget({ ...base, activeGuildId: 'dm', targetCloudDM: 'user_bob' })).toBe(
      'user_bob',
    );
  });

  test('the drive menu lists each open share with its per-file limit', () => {
    const t = (key: string, options?: Record<string, unknown>) => String(options?.maxFile ?? key);
    expect(menuItems({ ...d, activeGuildId: 'g3' }, t)).toEqual([
      { target: 'personal', text: 'chat_area.your_drive_private_limit' },
      { target: 'guild_g3', text: '7 MB' },
      { target: 'user_capped', text: 'settings.drive.unlimited' },
      { target: 'user_friend', text: '5.00 GB' },
    ]);
  });

  test('what the server is told of a target', () => {
    expect(serverTarget('guild_123', 'me')).toEqual({ type: 'guild', id: '123' });
    expect(serverTarget('user_bob', 'me')).toEqual({ type: 'personal', id: 'bob' });
    expect(serverTarget('weird', 'me')).toEqual({ type: 'personal', id: 'me' });
  });
});

test('GIF shrinking: only exactly image/gif above 1 MiB; only an exact-case .gif is renamed', () => {
  expect(shouldShrinkGif('image/gif', MIB)).toBe(false);
  expect(shouldShrinkGif('image/gif', MIB + 1)).toBe(true);
  expect(shouldShrinkGif('image/GIF', MIB + 1)).toBe(false);
  expect(shouldShrinkGif('image/png', 5 * MIB)).toBe(false);
  expect(shrunkName('cat.gif')).toBe('cat-compressed.gif');
  expect(shrunkName('a.gif.gif')).toBe('a-compressed.gif.gif');
  expect(shrunkName('CAT.GIF')).toBe('CAT.GIF');
});

test('folders: the peer of a direct message, the chain kind, and quoted query strings', () => {
  expect(dmPeer('dm-alice-bob', 'alice')).toBe('bob');
  expect(dmPeer('dm-bob-alice', 'alice')).toBe('bob');
  expect(dmPeer('1234567890', 'alice')).toBeUndefined();
  expect(folderKind('dm')).toBe('dm');
  expect(folderKind('000000000000000000')).toBe('personal');
  expect(folderKind('42')).toBe('guild');
  expect(driveQueryString("x' or name = 'myStorage")).toBe("'x\\' or name = \\'myStorage'");
  expect(driveQueryString('a\\b')).toBe("'a\\\\b'");
  expect(folderQuery('n', 'p')).toBe(
    "name = 'n' and 'p' in parents and mimeType = 'application/vnd.google-apps.folder' and trashed = false",
  );
});

test('a server-given file id cannot leave its own permissions address', () => {
  const url = fileUrl('1abc/../../other?x=1#y', '/permissions');
  expect(url.pathname).toBe('/drive/v3/files/1abc%2F..%2F..%2Fother%3Fx%3D1%23y/permissions');
  expect(url.search + url.hash).toBe('');
});

test('links: the transfer link, else the download page with the id encoded', () => {
  expect(fileLink({ id: 'x', webContentLink: 'https://w/uc?id=x' }, 'https://d')).toBe(
    'https://w/uc?id=x',
  );
  expect(fileLink({ id: 'a&b=c' }, 'https://drive.example')).toBe(
    'https://drive.example/uc?export=download&id=a%26b%3Dc',
  );
});

test('refusal and progress figures', () => {
  expect(refusalSize(26 * MIB + MIB / 2)).toBe('26.50 MB');
  expect(refusalSize(GIB + GIB / 4)).toBe('1.25 GB');
  expect(refusalLimit(25 * MIB)).toBe('25 MB');
  expect(refusalLimit(5 * GIB)).toBe('5.00 GB');
  expect(progressFigures(4 * MIB, 10 * MIB)).toEqual({
    progress: '4.00',
    total: '10.00',
    percent: '40',
    width: 40,
  });
  expect(progressFigures(0, 0)).toMatchObject({ percent: '0', width: 0 });
  expect(['x.zip', 'y.PDF', 'z.msi', 'w.ogg', 'noext', 'a.txt'].map(fileGlyph)).toEqual([
    '📦',
    '📕',
    '⚙️',
    '🎵',
    '📄',
    '📄',
  ]);
});

test('names of created and recorded files', () => {
  expect(seededName('one two three\nsecond line')).toBe('one_two_three');
  expect(seededName('\nstarts with a break')).toBe('');
  expect(seededName('x'.repeat(70))).toHaveLength(60);
  // A surrogate pair straddling the 60th unit is not split.
  expect(seededName(`${'a'.repeat(59)}😀b`)).toBe('a'.repeat(59));
  expect(cutUnits('abc', 60)).toBe('abc');
  expect(textFileName('  notes  ', 'md', 5)).toBe('notes.md');
  expect(textFileName('   ', 'cpp', 5)).toBe('message_5.cpp');
  expect(voiceBaseName('  ', 7)).toBe('voice-message-7');
  expect(voiceBaseName(' my  memo ', 7)).toBe('my  memo');
  expect([59.6, 61, 0, NaN, Infinity].map(formatClock)).toEqual([
    '1:00',
    '1:01',
    '0:00',
    '0:00',
    '0:00',
  ]);
});

test('a recording goes in the container its name and type say', async () => {
  const webm = new Blob(['w'], { type: 'audio/webm;codecs=opus' });
  const ogg = new Blob(['o'], { type: 'audio/ogg' });
  const asMp3 = await recordingFile(webm, 'memo', 'mp3');
  expect([asMp3.name, asMp3.type]).toEqual(['memo.webm', 'audio/webm']);
  const asOgg = await recordingFile(ogg, 'memo', 'ogg');
  expect([asOgg.name, asOgg.type]).toEqual(['memo.ogg', 'audio/ogg']);
  expect(containerOf('').extension).toBe('.webm');
  expect(messageKind(asMp3.name, asMp3.type)).toBe('audio');
});
