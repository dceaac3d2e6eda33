import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { setScrambledItem } from '../core/scrambledStorage';
import { StorageKeys } from '../resources/storageKeys';
import '../resources/i18n';
import {
  CARD_LINES,
  initialFormat,
  isLongText,
  PREVIEW_BYTES,
  PREVIEW_LINES,
  splitFileName,
} from './textFile';
import { TextFilePreview } from './TextFilePreview';
import { bringNearScreen } from './testing/nearScreen';

const downloads = vi.hoisted(() => ({ result: true, calls: [] as unknown[][] }));
vi.mock('../media', async (original) => ({
  ...(await original<typeof import('../media')>()),
  downloadToPath: async (...args: unknown[]) => {
    downloads.calls.push(args);
    return downloads.result;
  },
}));

const DRIVE_LINK = 'https://drive.google.com/uc?export=download&id=1AbC_d-E';
/** Bodies by address; an address missing here answers 404, a pending one waits. */
let bodies: Map<string, string | Promise<string> | (() => Response)>;
let fetched: string[];
/** The Range header of each request, or null. */
let ranges: (string | null)[];

beforeEach(() => {
  bodies = new Map();
  fetched = [];
  ranges = [];
  downloads.calls = [];
  vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
    fetched.push(url);
    ranges.push(new Headers(init?.headers).get('Range'));
    const body = await bodies.get(url);
    if (typeof body === 'function') return body();
    return body === undefined ? new Response('', { status: 404 }) : new Response(body);
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('names and sizes', () => {
  test.each([
    ['notes.txt', 'notes', '.txt', 'text'],
    ['README.MD', 'README', '.MD', 'md'],
    ['README', 'README', '', 'text'],
    ['app.min.JS', 'app.min', '.JS', 'js'],
    ['.md', '.md', '', 'md'],
    ['trailing.', 'trailing.', '', 'text'],
    ['photo.png', 'photo', '.png', 'text'],
    ['x.constructor', 'x', '.constructor', 'text'],
  ])('%s: base %j, extension %j, format %j', (name, base, extension, format) => {
    expect(splitFileName(name)).toEqual({ base, extension });
    expect(initialFormat(name)).toBe(format);
  });

  test.each([
    ['ten lines', Array(10).fill('x').join('\n'), false],
    ['eleven lines', Array(11).fill('x').join('\n'), true],
    ['1000 characters', 'x'.repeat(1000), false],
    ['1001 characters', 'x'.repeat(1001), true],
  ])('%s long: %s', (_, text, long) => expect(isLongText(text)).toBe(long));
});

test('a Drive file comes through the media address with the token; the card shows it', async () => {
  setScrambledItem(StorageKeys.googleAccessToken, 'tok/en+1');
  const media = 'http://media.localhost/media?fileId=1AbC_d-E&token=tok%2Fen%2B1';
  let release!: (body: string) => void;
  bodies.set(media, new Promise((r) => (release = r)));
  render(<TextFilePreview fileData={{ name: 'notes.txt', link: DRIVE_LINK, hash: '1AbC_d-E' }} />);
  expect(screen.getByText('Ładowanie pliku \u2068notes.txt\u2069...')).toBeTruthy();
  release('line <b>1</b>\nline 2');
  await screen.findByText('line <b>1</b>');
  expect(fetched).toEqual([media]);
  expect(screen.queryByText('Rozwiń')).toBeNull();
});

test('no web link fails at once, and "Pobierz" asks the peers for the hash', () => {
  const onRequestDownload = vi.fn();
  for (const link of [undefined, 'javascript:alert(1)', 'file:///etc/passwd', 42]) {
    const { unmount } = render(
      <TextFilePreview
        fileData={{ name: 'a.txt', link, hash: 'h1' } as never}
        onRequestDownload={onRequestDownload}
      />,
    );
    expect(screen.getByText('Błąd pobierania')).toBeTruthy();
    fireEvent.click(screen.getByText('Pobierz'));
    unmount();
  }
  expect(fetched).toEqual([]);
  expect(onRequestDownload.mock.calls).toEqual([['h1'], ['h1'], ['h1'], ['h1']]);
});

test('a failed fetch shows the failed line with a link to the file', async () => {
  const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  render(<TextFilePreview fileData={{ name: 'gone.md', link: 'https://files.example/gone.md' }} />);
  const download = await screen.findByText('Pobierz');
  expect(download.getAttribute('href')).toBe('https://files.example/gone.md');
  expect(download.getAttribute('rel')).toBe('noreferrer');
  expect(errors.mock.calls[0][0]).toBe('Text fetch error:');
});

test('the answer for a link that is no longer the attachment’s is dropped', async () => {
  let releaseOld!: (body: string) => void;
  bodies.set('https://f.example/old.txt', new Promise((r) => (releaseOld = r)));
  bodies.set('https://f.example/new.txt', 'new content');
  const { rerender } = render(
    <TextFilePreview fileData={{ name: 'a.txt', link: 'https://f.example/old.txt' }} />,
  );
  rerender(<TextFilePreview fileData={{ name: 'a.txt', link: 'https://f.example/new.txt' }} />);
  await screen.findByText('new content');
  releaseOld('old content');
  await new Promise((r) => setTimeout(r, 20));
  expect(screen.queryByText('old content')).toBeNull();
});

test('markdown files use the dialect without handlers; long ones fold and unfold', async () => {
  const text = `# Title\n[site](https://x.example) @bob #chan\n${Array(12).fill('line').join('\n')}`;
  bodies.set('https://f.example/r.md', text);
  const { container } = render(
    <TextFilePreview fileData={{ name: 'r.md', link: 'https://f.example/r.md' }} />,
  );
  expect((await screen.findByText('Title')).tagName).toBe('H1');
  const anchor = screen.getByText('site');
  expect(anchor.getAttribute('target')).toBe('_blank');
  expect(fireEvent.click(anchor)).toBe(true); // no confirmation: it follows its own target
  expect(container.querySelector('.mention')).toBeNull();
  fireEvent.click(screen.getByText('Rozwiń'));
  fireEvent.click(screen.getByText('Zwiń'));
  expect(screen.getByText('Rozwiń')).toBeTruthy();
});

test('the viewer’s format is the card’s: choosing js highlights both', async () => {
  bodies.set('https://f.example/code.txt', 'const a = 1;');
  const { container } = render(
    <TextFilePreview fileData={{ name: 'code.txt', link: 'https://f.example/code.txt' }} />,
  );
  await screen.findByText('const a = 1;');
  fireEvent.click(screen.getByText('Otwórz'));
  const picker = screen.getByText('txt');
  fireEvent.click(picker);
  expect(screen.getByText('WYBIERZ FORMAT')).toBeTruthy();
  fireEvent.click(document.querySelector('[data-format="js"]')!);
  expect(screen.queryByText('WYBIERZ FORMAT')).toBeNull();
  const keywords = () =>
    [...document.querySelectorAll('span')].filter(
      (s) => s.textContent === 'const' && s.style.color === 'rgb(86, 156, 214)',
    );
  // Highlighting waits for the text to come near the screen and for the grammar to load.
  bringNearScreen();
  await waitFor(() => expect(keywords()).toHaveLength(2)); // in the card and in the viewer
  expect(container.contains(keywords()[0])).toBe(true);
  fireEvent.click(screen.getByText('✕'));
  expect(screen.queryByText('WYBIERZ FORMAT')).toBeNull();
  expect(document.querySelector('.settings-overlay')).toBeNull();
});

test('download hands the attachment’s own link and name to downloadToPath and toasts the result', async () => {
  const toasts: unknown[] = [];
  const onToast = (e: Event) => toasts.push((e as CustomEvent).detail);
  window.addEventListener('show-toast', onToast);
  bodies.set('http://media.localhost/media?fileId=1AbC_d-E&token=', 'text');
  render(<TextFilePreview fileData={{ name: 'n.txt', link: DRIVE_LINK }} />);
  await screen.findByText('text');
  fireEvent.click(screen.getByText('Pobierz'));
  await waitFor(() => expect(toasts).toEqual(['Pobieranie zakończone!']));
  downloads.result = false;
  fireEvent.click(screen.getByText('Pobierz'));
  await waitFor(() => expect(toasts).toHaveLength(2));
  expect(toasts[1]).toBe('Błąd pobierania / Anulowano');
  expect(downloads.calls).toEqual([
    [DRIVE_LINK, 'n.txt'],
    [DRIVE_LINK, 'n.txt'],
  ]);
  window.removeEventListener('show-toast', onToast);
  downloads.result = true;
});

describe('a large file: only its start is read and drawn, and the card says so', () => {
  const MEDIA = 'http://media.localhost/media?fileId=1AbC_d-E&token=';
  /** A body of `line` repeated up to `total` bytes; `pulled` counts the bytes the reader took. */
  function streamed(line: string, total: number) {
    const chunk = new TextEncoder().encode(line.repeat(Math.ceil(65536 / line.length)));
    const stream = {
      pulled: 0,
      response: () =>
        new Response(
          new ReadableStream({
            pull(controller) {
              if (stream.pulled >= total) return controller.close();
              stream.pulled += chunk.length;
              controller.enqueue(chunk);
            },
          }),
        ),
    };
    return stream;
  }
  const note = () => document.querySelector('.text-file-cut')?.textContent;

  test.each([
    [
      'a Drive file asks the media scheme for a range; its given size is said',
      DRIVE_LINK,
      100 * 1024 * 1024,
      `bytes=0-${PREVIEW_BYTES}`,
      'Podgląd pokazuje tylko początek pliku o rozmiarze 100.0 MB. Pobierz go, aby zobaczyć całość.',
    ],
    [
      'another host is asked plainly and read no further; a false small size is not said',
      'https://files.example/big.txt',
      10,
      null,
      'Podgląd pokazuje tylko początek pliku. Pobierz go, aby zobaczyć całość.',
    ],
  ])('%s', async (_, link, size, range, said) => {
    const body = streamed(`${'0123456789abcdef'.repeat(20)}\n`, 4 * PREVIEW_BYTES);
    bodies.set(link === DRIVE_LINK ? MEDIA : link, body.response);
    render(<TextFilePreview fileData={{ name: 'big.txt', link, size }} />);
    await waitFor(() => expect(note()).toBe(said));
    expect(ranges).toEqual([range]);
    // What was read stops one chunk past the shown part; the rest is never pulled.
    expect(body.pulled).toBeLessThan(PREVIEW_BYTES + 3 * 65536);
    const shown = document.querySelector('.custom-green-scrollbar')!.textContent!;
    expect(shown.length).toBeLessThanOrEqual(PREVIEW_BYTES + 2 * 7 * PREVIEW_LINES);
  });

  test('short lines: folded, the card draws a few; unfolded, at most the line limit', async () => {
    bodies.set(MEDIA, streamed('x\n', 8 * PREVIEW_LINES).response);
    render(<TextFilePreview fileData={{ name: 'lines.txt', link: DRIVE_LINK }} />);
    await waitFor(() => expect(note()).toBeTruthy());
    expect(screen.getByText(String(CARD_LINES))).toBeTruthy();
    expect(screen.queryByText(String(CARD_LINES + 1))).toBeNull();
    fireEvent.click(screen.getByText('Rozwiń'));
    expect(screen.getByText(String(PREVIEW_LINES))).toBeTruthy();
    expect(screen.queryByText(String(PREVIEW_LINES + 1))).toBeNull();
  });

  test.each([
    ['an empty file (no range to give)', () => new Response(null, { status: 416 }), '', null],
    ['a small file whole', () => new Response('ą\nb', { status: 206 }), 'ą', null],
    [
      'stacks of marks, a few kept',
      () => new Response(`a${'\u0301'.repeat(5000)}`),
      `a${'\u0301'.repeat(8)}`,
      null,
    ],
    [
      'a character split by the cut is left out, not replaced',
      () => new Response(new Uint8Array([...Array(PREVIEW_BYTES - 1).fill(97), 0xc4, 0x85, 98])),
      'a'.repeat(PREVIEW_BYTES - 1),
      'Podgląd pokazuje tylko początek pliku. Pobierz go, aby zobaczyć całość.',
    ],
  ])('%s', async (_, answer, text, said) => {
    bodies.set(MEDIA, answer);
    const { container } = render(
      <TextFilePreview fileData={{ name: 'f.txt', link: DRIVE_LINK }} />,
    );
    await waitFor(() => expect(screen.queryByText(/Ładowanie/)).toBeNull());
    expect(screen.queryByText('Błąd pobierania')).toBeNull();
    const lines = [...container.querySelectorAll('.custom-green-scrollbar > div')];
    expect(lines[0]?.lastElementChild?.textContent ?? '').toBe(text);
    expect(note() ?? null).toBe(said);
  });
});
