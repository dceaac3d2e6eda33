import { act, cleanup, configure, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../resources/i18n';
import { imageBlobCache } from '../core/imageBlobCache';
import type { FileData } from '../core/records';
import { setScrambledItem } from '../core/scrambledStorage';
import { appStore } from '../core/store';
import { installFakeHost } from '../core/testing/fakeHost';
import { MediaAttachment } from './MediaAttachment';
import { mediaCacheKey } from './mediaCache';
import { mediaScheduler } from './mediaScheduler';
import { stubMediaElements } from './testing/mediaStubs';

// Loads pass through the scheduler's timers: give them room on a loaded machine.
configure({ asyncUtilTimeout: 10000 });

const LINK = 'https://drive.google.com/uc?export=download&id=IMG1';
const PREVIEW = 'data:image/webp;base64,UklGRg==';
const file = (change: Partial<FileData> = {}): FileData =>
  ({
    name: 'kot.png',
    link: LINK,
    preview: PREVIEW,
    width: 800,
    height: 600,
    ...change,
  }) as FileData;

/** A body that decodes: a GIF signature, padded. */
const gifBytes = (size = 500) => {
  const bytes = new Uint8Array(size);
  bytes.set([...'GIF89a'].map((c) => c.charCodeAt(0)));
  return bytes;
};

/** jsdom decodes nothing: bodies that start as an image would decode, anything else fails. */
async function decodeStandIn(body: Blob): Promise<ImageBitmap> {
  const head = new TextDecoder().decode(await body.slice(0, 4).arrayBuffer());
  if (head !== 'GIF8') throw new DOMException('The source image could not be decoded.');
  return { width: 800, height: 600, close: () => {} } as ImageBitmap;
}

let stored: Map<string, Response>;
/** Cache writes wait for this. */
let cacheWrites: Promise<void>;
let fetched: string[];
let accepted: (string | null)[];
let answer: (url: string) => Response | Promise<Response>;
let toasts: unknown[];
const onToast = (e: Event) => toasts.push((e as CustomEvent).detail);

beforeEach(() => {
  stored = new Map();
  cacheWrites = Promise.resolve();
  const cache = {
    match: async (key: string) => stored.get(key)?.clone(),
    put: async (key: string, response: Response) => {
      await cacheWrites;
      stored.set(key, response);
    },
  };
  vi.stubGlobal('caches', { open: async () => cache });
  fetched = [];
  accepted = [];
  answer = () => new Response(gifBytes(), { headers: { 'Content-Type': 'image/gif' } });
  vi.stubGlobal('createImageBitmap', decodeStandIn);
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init?: RequestInit) => {
      fetched.push(url);
      accepted.push(new Headers(init?.headers).get('Accept'));
      if (init?.signal?.aborted) throw new DOMException('aborted', 'AbortError');
      return answer(url);
    }),
  );
  let n = 0;
  URL.createObjectURL = vi.fn(() => `blob:test/${++n}`);
  imageBlobCache.clear();
  setScrambledItem('google_access_token', 'tok1');
  toasts = [];
  window.addEventListener('show-toast', onToast);
  stubMediaElements();
});

afterEach(() => {
  cleanup();
  window.removeEventListener('show-toast', onToast);
  appStore.getState().setHiresThumbnails(true);
  appStore.getState().setAutoBuffer(true);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const image = (c: HTMLElement) => c.querySelector<HTMLImageElement>('.media-preview-image');
const settle = () => act(() => new Promise((r) => setTimeout(r, 120)));

describe('media attachment: hostile attachments', () => {
  const hostile: [string, unknown][] = [
    ['a text', 'x'],
    ['null', null],
    ['numbers for texts', { name: 5, link: 6, preview: 7, width: 'a', height: {} }],
    ['objects for texts', { name: { length: 1 }, link: ['https://x'], preview: { a: 1 } }],
    ['a hostile preview', { preview: 'data:x") ;background:url(http://evil/', width: -1 }],
    ['a javascript link', { link: 'javascript:alert(1)', name: 'a.gif' }],
  ];
  it.each(hostile)('%s renders its fallback without throwing', async (_, raw) => {
    for (const msgType of ['image', 'video']) {
      const r = render(<MediaAttachment fileData={raw as FileData} msgType={msgType} />);
      await settle();
      expect(r.container.querySelector('.media-preview-container')).not.toBeNull();
      r.unmount();
    }
    expect(fetched).toEqual([]);
  });
});

describe('media attachment: loading images', () => {
  it('a blob already in memory is shown at once, fetching nothing and never queueing', async () => {
    imageBlobCache.set('IMG1', 'blob:held');
    const register = vi.spyOn(mediaScheduler, 'register');
    const r = render(<MediaAttachment fileData={file()} msgType="image" />);
    expect(image(r.container)?.getAttribute('src')).toBe('blob:held');
    await settle();
    expect(register).not.toHaveBeenCalled();
    expect(fetched).toEqual([]);
    act(() => appStore.getState().setHiresThumbnails(false));
    expect(image(r.container)?.getAttribute('src')).toBe(PREVIEW);
  });

  it('with high-resolution thumbnails off, shows the preview and fetches nothing', async () => {
    appStore.getState().setHiresThumbnails(false);
    const r = render(<MediaAttachment fileData={file()} msgType="image" />);
    await settle();
    expect(image(r.container)?.getAttribute('src')).toBe(PREVIEW);
    expect(fetched).toEqual([]);
  });

  it('fetches with the token, stores under the address without it, and reads it back', async () => {
    const r = render(<MediaAttachment fileData={file({ name: 'a.gif' })} msgType="gif" />);
    await waitFor(() => expect(image(r.container)?.getAttribute('src')).toMatch(/^blob:test/));
    expect(fetched).toEqual(['http://media.localhost/media?fileId=IMG1&token=tok1']);
    expect(accepted).toEqual(['image/*']);
    expect([...stored.keys()]).toEqual([mediaCacheKey('IMG1')]);
    expect(mediaCacheKey('IMG1')).toBe('http://media.localhost/media?fileId=IMG1');
    r.unmount();
    imageBlobCache.clear();
    const again = render(<MediaAttachment fileData={file({ name: 'a.gif' })} msgType="gif" />);
    await waitFor(() => expect(image(again.container)?.getAttribute('src')).toMatch(/^blob:/));
    expect(fetched.length).toBe(1);
  });

  // Each body is tried once more only, never stored, and the preview stays.
  it.each([
    ['a body under 100 bytes', 'gif', () => new Response(new Uint8Array(99)), 'Blob too small'],
    ...['image', 'gif'].map((msgType) => [
      `a ${msgType} answered with a text that is no image`,
      msgType,
      () =>
        new Response(`<html><body>${'Quota exceeded. '.repeat(20)}</body></html>`, {
          headers: { 'Content-Type': 'image/jpeg' },
        }),
      '',
    ]),
  ] as [string, string, () => Response, string][])(
    '%s fails and is not stored',
    async (_, msgType, body, detail) => {
      answer = body;
      const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
      const r = render(<MediaAttachment fileData={file()} msgType={msgType} />);
      await waitFor(() => expect(fetched.length).toBe(2));
      await settle();
      await settle();
      expect(fetched.length).toBe(2);
      expect(stored.size).toBe(0);
      expect(image(r.container)?.getAttribute('src')).toBe(PREVIEW);
      expect(logged.mock.calls.map((c) => c[0])).toContain('[CACHE] Media fetch error:');
      expect(String(logged.mock.calls[0][1])).toContain(detail);
    },
  );

  it('a stored copy that cannot display is fetched anew once, then the preview stays', async () => {
    stored.set(mediaCacheKey('IMG1'), new Response(new Uint8Array(300)));
    const r = render(<MediaAttachment fileData={file()} msgType="gif" />);
    await waitFor(() => expect(image(r.container)?.getAttribute('src')).toBe('blob:test/1'));
    expect(fetched).toEqual([]);
    fireEvent.error(image(r.container)!);
    await waitFor(() => expect(image(r.container)?.getAttribute('src')).toBe('blob:test/2'));
    expect(fetched.length).toBe(1);
    fireEvent.error(image(r.container)!);
    await settle();
    await settle();
    expect(image(r.container)?.getAttribute('src')).toBe(PREVIEW);
    expect(fetched.length).toBe(1);
  });

  it('a load withdrawn while its received file is being stored takes it up again, fetching once', async () => {
    let finishPut: () => void = () => {};
    cacheWrites = new Promise<void>((resolve) => (finishPut = resolve));
    const list = document.createElement('div');
    const stopObserving = mediaScheduler.observeContainer(list);
    try {
      const r = render(<MediaAttachment fileData={file()} msgType="gif" />);
      await waitFor(() => expect(fetched.length).toBe(1));
      await settle();
      // A scroll withdraws the permission while the body waits for its cache write.
      act(() => void list.dispatchEvent(new Event('scroll')));
      await settle();
      await settle();
      finishPut();
      // One body, one blob URL, shown by the load that took it up.
      await waitFor(() => expect(image(r.container)?.getAttribute('src')).toBe('blob:test/1'));
      expect(fetched.length).toBe(1);
    } finally {
      stopObserving();
    }
  });

  it('a refreshed token restarts a running load with the new token', async () => {
    let release: () => void = () => {};
    answer = (url) =>
      url.endsWith('tok1')
        ? new Promise<Response>((resolve) => {
            release = () => resolve(new Response(gifBytes()));
          })
        : new Response(gifBytes());
    const r = render(<MediaAttachment fileData={file()} msgType="gif" />);
    await waitFor(() => expect(fetched.length).toBe(1));
    act(() => {
      window.dispatchEvent(new CustomEvent('drive-token-update', { detail: 'tok2' }));
    });
    await waitFor(() => expect(fetched.length).toBe(2));
    expect(fetched[1]).toBe('http://media.localhost/media?fileId=IMG1&token=tok2');
    release();
    await waitFor(() => expect(image(r.container)?.getAttribute('src')).toMatch(/^blob:/));
  });
});

describe('media attachment: GIF animation', () => {
  it('animates a still GIF only under the pointer once its layer has loaded', async () => {
    appStore.getState().setHiresThumbnails(false);
    const r = render(
      <MediaAttachment
        fileData={file({ name: 'a.GIF' })}
        msgType="image"
        animateChatGifs={false}
      />,
    );
    const layer = () => r.container.querySelector<HTMLImageElement>('.media-gif-layer');
    expect(layer()).toBeNull();
    const box = r.container.querySelector('.media-preview-container > div')!;
    fireEvent.mouseEnter(box);
    expect(layer()?.getAttribute('src')).toBe(
      'http://media.localhost/media?fileId=IMG1&token=tok1',
    );
    fireEvent.load(layer()!);
    expect(layer()!.style.opacity).toBe('1');
    expect(image(r.container)!.style.opacity).toBe('0');
    fireEvent.mouseLeave(box);
    expect(layer()!.style.opacity).toBe('0');
    expect(image(r.container)!.style.opacity).toBe('1');
  });

  it('never animates with auto buffer off', () => {
    appStore.getState().setAutoBuffer(false);
    const r = render(<MediaAttachment fileData={file({ name: 'a.gif' })} msgType="image" />);
    fireEvent.mouseEnter(r.container.querySelector('.media-preview-container > div')!);
    expect(r.container.querySelector('.media-gif-layer')).toBeNull();
  });
});

describe('media attachment: menu and lightbox', () => {
  const rightClick = async (target: Element, clientX = 100, clientY = 100) => {
    fireEvent.contextMenu(target, { clientX, clientY });
    await act(() => new Promise((r) => setTimeout(r, 20)));
  };

  it('copies the drive file page and downloads under the name or "plik"', async () => {
    const copied: string[] = [];
    document.execCommand = vi.fn(() => {
      copied.push((document.activeElement as HTMLTextAreaElement).value);
      return true;
    });
    const host = installFakeHost({ 'plugin:dialog|save': () => null });
    const r = render(<MediaAttachment fileData={file({ name: undefined })} msgType="video" />);
    await rightClick(r.container.querySelector('.media-preview-container')!);
    const items = () => [...document.querySelectorAll('.media-context-menu .status-menu-item')];
    expect(items().map((i) => i.textContent)).toEqual(['🔗 Kopiuj adres filmu', '📥 Pobierz film']);
    fireEvent.click(items()[0]);
    expect(copied).toEqual(['https://drive.google.com/file/d/IMG1/view']);
    expect(toasts).toEqual(['Skopiowano adres filmu!']);
    await rightClick(r.container.querySelector('.media-preview-container')!);
    fireEvent.click(items()[1]);
    await waitFor(() => expect(toasts).toContain('Błąd pobierania / Anulowano'));
    expect(host.calls[0].args).toEqual({
      options: { defaultPath: 'plik.mp4', title: 'Pobierz plik' },
    });
  });

  it('without a link the download item is disabled; low and right pointers open it up and left', async () => {
    const r = render(<MediaAttachment fileData={file({ link: undefined })} msgType="image" />);
    await rightClick(
      r.container.querySelector('.media-preview-container')!,
      window.innerWidth - 10,
      window.innerHeight - 50,
    );
    const menu = document.querySelector<HTMLElement>('.media-context-menu')!;
    expect(menu.querySelector('.status-menu-item.muted')?.textContent).toBe(
      '📥 Brak linku do pobrania',
    );
    expect([menu.style.bottom, menu.style.right, menu.style.top, menu.style.left]).toEqual([
      '50px',
      '10px',
      'auto',
      'auto',
    ]);
    fireEvent.click(document.body);
    expect(document.querySelector('.media-context-menu')).toBeNull();
  });

  it('opens the lightbox with the shown blob, the link, the preview, the type and the name', async () => {
    imageBlobCache.set('IMG1', 'blob:held');
    const open = vi.fn();
    const r = render(<MediaAttachment fileData={file()} msgType="image" onOpenLightbox={open} />);
    fireEvent.click(image(r.container)!);
    expect(open).toHaveBeenCalledWith('blob:held', LINK, PREVIEW, 'image', 'kot.png');
  });
});
