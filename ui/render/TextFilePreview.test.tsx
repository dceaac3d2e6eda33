import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { setScrambledItem } from '../core/scrambledStorage';
import { StorageKeys } from '../resources/storageKeys';
import '../resources/i18n';
import { initialFormat, isLongText, splitFileName } from './textFile';
import { TextFilePreview } from './TextFilePreview';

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
let bodies: Map<string, string | Promise<string>>;
let fetched: string[];

beforeEach(() => {
  bodies = new Map();
  fetched = [];
  downloads.calls = [];
  vi.stubGlobal('fetch', async (url: string) => {
    fetched.push(url);
    const body = await bodies.get(url);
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
  expect(screen.getByText('Ładowanie pliku notes.txt...')).toBeTruthy();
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
  const keywords = [...document.querySelectorAll('span')].filter(
    (s) => s.textContent === 'const' && s.style.color === 'rgb(86, 156, 214)',
  );
  expect(keywords).toHaveLength(2); // in the card and in the viewer
  expect(container.contains(keywords[0])).toBe(true);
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
