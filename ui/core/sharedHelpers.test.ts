import { afterEach, describe, expect, it, vi } from 'vitest';
import i18n from '../resources/i18n';
import type { DmRoom, RoomMessage } from './records';
import {
  compareMessages,
  copyToClipboard,
  driveFileId,
  driveThumbnailUrl,
  findDmRoom,
  formatCallDuration,
  formatTimestampToken,
  truncateName,
} from './sharedHelpers';
import { installFakeHost } from './testing/fakeHost';

describe('drive links', () => {
  it.each([
    ['', null],
    [null, null],
    ['https://drive.google.com/file/d/AbC_12-x/view?id=other', 'AbC_12-x'],
    ['https://drive.google.com/uc?export=download&id=Q-w_e', 'Q-w_e'],
    ['https://example.com/picture.png', null],
  ])('driveFileId(%j) = %j', (link, id) => expect(driveFileId(link)).toBe(id));

  it.each([
    ['', {}, ''],
    ['https://drive.google.com/file/d/F1/view', {}, 'https://lh3.googleusercontent.com/d/F1=s1024'],
    [
      'https://drive.google.com/file/d/F1/view',
      { size: 's128' },
      'https://lh3.googleusercontent.com/d/F1=s128',
    ],
    [
      'https://drive.google.com/uc?id=G1',
      { isGif: true, size: 's128' },
      'https://lh3.googleusercontent.com/d/G1=s0',
    ],
    ['https://example.com/d/X1', {}, 'https://example.com/d/X1'],
    ['https://drive.google.com/drive/my-drive', {}, 'https://drive.google.com/drive/my-drive'],
  ])('driveThumbnailUrl(%j, %j)', (link, opts, want) =>
    expect(driveThumbnailUrl(link, opts)).toBe(want),
  );
});

describe('truncateName', () => {
  const emoji24 = 'a'.repeat(21) + '👨‍👩‍👧🙂🙂';
  it.each([
    ['', ''],
    ['x'.repeat(24), 'x'.repeat(24)],
    ['x'.repeat(25), 'x'.repeat(22) + '...'],
    [emoji24, emoji24],
    ['a'.repeat(21) + '🙂🙂🙂🙂', 'a'.repeat(21) + '🙂...'],
  ])('truncateName(%j)', (name, want) => expect(truncateName(name)).toBe(want));
});

describe('formatTimestampToken', () => {
  afterEach(() => i18n.changeLanguage('pl'));
  const now = Date.UTC(2026, 5, 10, 12, 0, 0);
  const s = (ms: number) => ms / 1000;

  it.each([
    ['pl', -90, '1 minutę temu'],
    ['en', -90, '1 minute ago'],
    ['en', 2 * 86400, 'in 2 days'],
    ['en', -86400, 'yesterday'],
    ['en', -30, '30 seconds ago'],
    ['en', -40 * 86400, 'last month'],
    ['en', -800 * 86400, '2 years ago'],
  ])('R in %s, %d s from now', async (lang, offset, want) => {
    await i18n.changeLanguage(lang);
    expect(formatTimestampToken(s(now) + offset, 'R', now)).toBe(want);
  });

  it('formats the fixed styles in the current language', async () => {
    const t = s(Date.UTC(2021, 3, 20, 16, 20, 30));
    await i18n.changeLanguage('pl');
    expect(formatTimestampToken(t, 'D')).toBe('20 kwietnia 2021');
    expect(formatTimestampToken(t, 'x')).toBe(formatTimestampToken(t, 'f'));
    await i18n.changeLanguage('en');
    expect(formatTimestampToken(t, 'F')).toMatch(/^Tuesday, April 20, 2021/);
    expect(formatTimestampToken(t, 'T')).toMatch(/\d\d:\d\d:\d\d/);
  });

  it.each([[1e20], [Number.NaN], [Infinity], [-1e16]])('guards the out-of-range time %d', (t) => {
    expect(() => formatTimestampToken(t, 'F')).not.toThrow();
    expect(formatTimestampToken(t, 'R', now)).toBe(i18n.t('chat_area.invalid_date'));
  });
});

const msg = (id: RoomMessage['id'], extra: Partial<RoomMessage> = {}): RoomMessage => ({
  id,
  author: 'a',
  text: '',
  channel: 'c',
  ...extra,
});

describe('compareMessages', () => {
  it('sorts pending and not sent after sent, big ids exactly, then time, then text', () => {
    const big = 10n ** 20n;
    const list = [
      msg(1767222000001, { pending: true }),
      msg(big.toString()),
      msg(1767222000000, { failed: true }),
      msg((big - 1n).toString()),
      msg('5'),
    ];
    expect(list.sort(compareMessages).map((m) => String(m.id))).toEqual([
      '5',
      (big - 1n).toString(),
      big.toString(),
      '1767222000000',
      '1767222000001',
    ]);
  });

  it.each([
    [msg('b', { timestamp: '1767222000002' }), msg('a', { timestamp: '1767222000001' }), 1],
    [
      msg('a', { timestamp: '2026-01-02T00:00:00Z' }),
      msg('b', { timestamp: '2026-01-01T00:00:00Z' }),
      1,
    ],
    [msg('a'), msg('b'), -1],
    [msg('x', { timestamp: 'bad' }), msg('y', { timestamp: '1' }), -1],
  ])('falls back when an id is not a number (%#)', (a, b, sign) => {
    expect(Math.sign(compareMessages(a, b))).toBe(sign);
  });
});

describe('findDmRoom', () => {
  const rooms: Record<string, DmRoom> = {
    r1: { id: 'r1', participants: ['ann', 'bob'] },
    r2: { id: 'r2', participants: ['ann'] },
    r3: { id: 'r3', participants: ['ann', 'ann'] },
    r4: { id: 'r4', participants: ['bob', 'cid', 'ann'] },
  };
  it.each([
    ['ann', 'bob', 'r1'],
    ['bob', 'ann', 'r1'],
    ['ann', 'ann', 'r2'],
    ['bob', 'bob', undefined],
    ['bob', 'cid', undefined],
  ])('findDmRoom(%s, %s) = %s', (a, b, id) => expect(findDmRoom(rooms, a, b)?.id).toBe(id));
});

describe('formatCallDuration', () => {
  it.each([
    [0, '00:00'],
    [59, '00:59'],
    [3599, '59:59'],
    [3600, '01:00:00'],
    [36000, '10:00:00'],
    [360000, '100:00:00'],
  ])('%d s = %s', (sec, want) => expect(formatCallDuration(sec)).toBe(want));
});

describe('copyToClipboard', () => {
  it("uses the page's copy command first and leaves no text area behind", async () => {
    const host = installFakeHost({});
    const copied: string[] = [];
    document.execCommand = ((command: string) => {
      copied.push(`${command}:${(document.activeElement as HTMLTextAreaElement).value}`);
      return true;
    }) as typeof document.execCommand;
    try {
      expect(await copyToClipboard('Bobby <h1>Tables</h1>')).toBe(true);
    } finally {
      delete (document as { execCommand?: unknown }).execCommand;
    }
    expect(copied).toEqual(['copy:Bobby <h1>Tables</h1>']);
    expect(document.querySelector('textarea')).toBeNull();
    expect(host.calls).toEqual([]);
  });

  it('falls back to the shell, then to the web clipboard', async () => {
    // jsdom has no copy command, so the page's way always fails here.
    const host = installFakeHost({ 'plugin:clipboard-manager|write_text': () => null });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await copyToClipboard('hi')).toBe(true);
    expect(host.calls).toEqual([
      { command: 'plugin:clipboard-manager|write_text', args: { label: null, text: 'hi' } },
    ]);
    host.uninstall();

    const writeText = vi.fn().mockRejectedValue(new Error('denied'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await copyToClipboard('hi')).toBe(false);
    writeText.mockResolvedValue(undefined);
    expect(await copyToClipboard('hi')).toBe(true);
  });
});
