import { describe, expect, test, vi } from 'vitest';
import { installFakeHost } from '../core/testing/fakeHost';
import {
  GIF_COMPRESS_THRESHOLD,
  GIF_MAX_BYTES,
  gifIcon,
  iconSize,
  isGifFile,
  TOO_LARGE_ERROR,
} from './guildIcon';

describe('guild icons', () => {
  test.each([
    [1000, 500, 256, 128],
    [500, 1000, 128, 256],
    [200, 100, 200, 100],
    [256, 256, 256, 256],
    [300, 300, 256, 256],
    [1000, 3, 256, 1],
  ])('%ix%i is drawn at %ix%i', (w, h, width, height) =>
    expect(iconSize(w, h)).toEqual({ width, height }),
  );

  test.each([
    ['image/gif', 'a.png', true],
    ['', 'A.GIF', true],
    ['image/png', 'a.png', false],
  ])('type %j name %j is a GIF: %s', (type, name, want) =>
    expect(isGifFile({ type, name })).toBe(want),
  );

  const gif = (size: number) => new Blob([new Uint8Array(size).fill(0x47)], { type: 'image/gif' });
  const decoded = (url: string) =>
    Buffer.from(url.slice('data:image/gif;base64,'.length), 'base64');

  test.each([
    [
      'at the threshold it is kept as it is',
      GIF_COMPRESS_THRESHOLD,
      [9, 9],
      false,
      GIF_COMPRESS_THRESHOLD,
    ],
    [
      'one byte over goes to compress_gif',
      GIF_COMPRESS_THRESHOLD + 1,
      new Uint8Array([1, 2, 3]),
      true,
      3,
    ],
    [
      'an empty answer keeps the file',
      GIF_COMPRESS_THRESHOLD + 1,
      new Uint8Array(0),
      true,
      GIF_COMPRESS_THRESHOLD + 1,
    ],
  ])('%s', async (_, size, answer, asked, length) => {
    const host = installFakeHost({ compress_gif: () => answer });
    const url = await gifIcon(gif(size));
    expect(url.startsWith('data:image/gif;base64,')).toBe(true);
    expect(decoded(url).length).toBe(length);
    expect(host.calls.map((c) => c.command)).toEqual(asked ? ['compress_gif'] : []);
    if (asked) expect((host.calls[0].args.bytes as Uint8Array).length).toBe(size);
  });

  test('a GIF over the host limit is refused before it is read', async () => {
    const host = installFakeHost({ compress_gif: () => new Uint8Array([1]) });
    const read = vi.fn(() => {
      throw new Error('read');
    });
    // Only its size is there: any reading fails.
    const huge = { size: GIF_MAX_BYTES + 1, type: 'image/gif', arrayBuffer: read, slice: read };
    await expect(gifIcon(huge as unknown as Blob)).rejects.toThrow(TOO_LARGE_ERROR);
    expect(read).not.toHaveBeenCalled();
    expect(host.calls).toEqual([]);
  });

  test('a failing compress_gif gives its own error text', async () => {
    installFakeHost({
      compress_gif: () => {
        throw new Error('Brak klatek w GIFie');
      },
    });
    await expect(gifIcon(gif(GIF_COMPRESS_THRESHOLD + 1))).rejects.toBe('Brak klatek w GIFie');
  });
});
