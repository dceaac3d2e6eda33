import { describe, expect, it } from 'vitest';
import {
  aspectRatio,
  cssUrl,
  directDownloadUrl,
  downloadName,
  formatMediaTime,
  mediaKind,
  menuPlacement,
  readMediaFile,
  shareableAddress,
} from './mediaFile';

describe('reading an attachment from another user', () => {
  it.each([
    ['not an object', 'evil', {}],
    ['null', null, {}],
    ['an array', [1, 2], {}],
    [
      'fields of the wrong type',
      { name: { toString: 1 }, link: 42, preview: ['x'], width: '640', height: true },
      {},
    ],
    [
      'sizes that are not positive and finite',
      { name: 'a.png', width: -5, height: Infinity },
      { name: 'a.png' },
    ],
    ['NaN and zero', { width: NaN, height: 0 }, {}],
    [
      'a good one',
      {
        name: 'a.gif',
        link: 'https://x/y',
        preview: 'data:image/webp;base64,AA',
        width: 4,
        height: 3,
      },
      {
        name: 'a.gif',
        link: 'https://x/y',
        preview: 'data:image/webp;base64,AA',
        width: 4,
        height: 3,
      },
    ],
  ])('%s', (_, raw, expected) => {
    const read = readMediaFile(raw);
    expect(Object.fromEntries(Object.entries(read).filter(([, v]) => v !== undefined))).toEqual(
      expected,
    );
    expect(() => aspectRatio(read)).not.toThrow();
  });

  it('gives the aspect ratio of valid dimensions, else 480 / 360', () => {
    expect(aspectRatio({ width: 1600, height: 900 })).toBe('1600 / 900');
    expect(aspectRatio({ width: 1600 })).toBe('480 / 360');
  });
});

describe('drive addresses', () => {
  it.each([
    [
      'https://drive.google.com/uc?export=download&id=ABC',
      'https://drive.google.com/file/d/ABC/view',
      'https://drive.google.com/uc?export=download&id=ABC&confirm=t',
    ],
    [
      'https://drive.google.com/uc?id=ABC&export=download',
      'https://drive.google.com/file/d/ABC/view',
      'https://drive.google.com/uc?export=download&id=ABC&confirm=t',
    ],
    // The host is parsed: the drive's name elsewhere in an address does not count.
    [
      'https://evil.example/drive.google.com/uc?id=ABC',
      'https://evil.example/drive.google.com/uc?id=ABC',
      'https://evil.example/drive.google.com/uc?id=ABC',
    ],
    [
      'https://drive.google.com.evil.example/uc?id=ABC',
      'https://drive.google.com.evil.example/uc?id=ABC',
      'https://drive.google.com.evil.example/uc?id=ABC',
    ],
    ['https://example.com/cat.png', 'https://example.com/cat.png', 'https://example.com/cat.png'],
    ['blob:http://x/1', 'blob:http://x/1', 'blob:http://x/1'],
    ['not a url', 'not a url', 'not a url'],
  ])('%s', (link, page, direct) => {
    expect(shareableAddress(link)).toBe(page);
    expect(directDownloadUrl(link)).toBe(direct);
  });
});

describe('menus and names', () => {
  it('words the menu by kind and names a nameless download "plik"', () => {
    expect(mediaKind(true, true)).toBe('_video');
    expect(mediaKind(false, true)).toBe('_gif');
    expect(mediaKind(false, false)).toBe('_image');
    expect(downloadName(undefined, '_gif')).toBe('plik.gif');
    expect(downloadName(undefined, '_video')).toBe('plik.mp4');
    expect(downloadName(undefined, '_image')).toBe('plik.jpg');
    expect(downloadName('kot.png', '_image')).toBe('kot.png');
  });

  it.each([
    [100, 100, 100, { top: 100, left: 100 }],
    [100, 750, 100, { bottom: 50, left: 100 }],
    [700, 100, 100, { top: 100, right: 300 }],
    [100, 550, 300, { bottom: 250, left: 100 }],
    [100, 500, 300, { top: 500, left: 100 }],
  ])('a menu at %i,%i with %i px below', (x, y, room, expected) => {
    expect(menuPlacement(x, y, room, 1000, 800)).toEqual(expected);
  });

  it('quotes and escapes outside addresses in CSS', () => {
    expect(cssUrl('https://x/a.png')).toBe('url("https://x/a.png")');
    expect(cssUrl('x") ; background:url(http://evil/\n')).toBe(
      'url("x\\22 ) ; background:url(http://evil/\\a ")',
    );
    expect(cssUrl('a\\b')).toBe('url("a\\5c b")');
  });

  it.each([
    [75.9, '1:15'],
    [200, '3:20'],
    [5400, '90:00'],
    [Infinity, '0:00'],
    [NaN, '0:00'],
    [0, '0:00'],
  ])('%s s reads %s', (s, shown) => expect(formatMediaTime(s)).toBe(shown));
});
