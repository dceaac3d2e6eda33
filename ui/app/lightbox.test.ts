import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setScrambledItem } from '../core/scrambledStorage';
import { fetchMediaBlob, lightboxBlobCache } from './lightbox';
import { useLightbox } from './useLightbox';

const DRIVE = 'https://drive.google.com/uc?export=download&id=';

beforeEach(() => lightboxBlobCache.clear());
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('fetchMediaBlob', () => {
  it('asks the media scheme with the stored token, the id encoded as one value', async () => {
    setScrambledItem('google_access_token', 'tok en');
    const fetch = vi.fn(async () => ({ ok: true, status: 200, blob: async () => new Blob(['x']) }));
    vi.stubGlobal('fetch', fetch);
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:one');
    expect(await fetchMediaBlob('a&token=stolen#x')).toBe('blob:one');
    const url = new URL(String((fetch.mock.calls[0] as unknown[])[0]));
    expect(url.origin + url.pathname).toBe('http://media.localhost/media');
    expect([...url.searchParams]).toEqual([
      ['fileId', 'a&token=stolen#x'],
      ['token', 'tok en'],
    ]);
    // It says it wants an image, so that the host takes no Drive page for one.
    expect((fetch.mock.calls[0] as unknown[])[1]).toEqual({ headers: { Accept: 'image/*' } });
  });

  it.each([
    ['a 404', async () => new Response('', { status: 404 }), 'warn'],
    ['a network failure', async () => Promise.reject(new TypeError('offline')), 'error'],
  ] as const)('%s gives null and a log line', async (_, answer, level) => {
    vi.stubGlobal('fetch', vi.fn(answer));
    const log = vi.spyOn(console, level).mockImplementation(() => {});
    expect(await fetchMediaBlob('f1')).toBeNull();
    expect(log).toHaveBeenCalled();
  });

  it('without a stored token the token is empty', async () => {
    const fetch = vi.fn(async () => new Response('', { status: 500 }));
    vi.stubGlobal('fetch', fetch);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await fetchMediaBlob('f1');
    expect(new URL(String((fetch.mock.calls[0] as unknown[])[0])).searchParams.get('token')).toBe(
      '',
    );
  });
});

describe('opening the lightbox', () => {
  function controlled() {
    const pending = new Map<string, (url: string | null) => void>();
    const fetchBlob = vi.fn(
      (id: string) => new Promise<string | null>((resolve) => pending.set(id, resolve)),
    );
    const { result } = renderHook(() => useLightbox(fetchBlob));
    const open = (id: string | null) =>
      act(() =>
        result.current.handleOpenLightbox(
          id ? `${DRIVE}${id}` : 'https://example.org/a.png',
          id ? `${DRIVE}${id}` : '',
          'data:,',
          'image',
          `${id}.png`,
        ),
      );
    const answer = (id: string, url: string | null) =>
      act(async () => {
        pending.get(id)?.(url);
      });
    return { result, fetchBlob, open, answer };
  }

  it('a fetched blob is shown, cached, and used at once the next time', async () => {
    const { result, fetchBlob, open, answer } = controlled();
    open('A');
    expect(result.current.isLightboxLoading).toBe(true);
    await answer('A', 'blob:A');
    expect(result.current.lightboxBlobUrl).toBe('blob:A');
    expect(result.current.isLightboxLoading).toBe(false);
    act(() => result.current.setLightboxImage(null));
    expect(result.current.lightboxBlobUrl).toBeNull();
    open('A');
    expect(result.current.lightboxBlobUrl).toBe('blob:A');
    expect(result.current.isLightboxLoading).toBe(false);
    expect(fetchBlob).toHaveBeenCalledTimes(1);
  });

  it('a late answer for an item no longer open is cached but not shown', async () => {
    const { result, open, answer } = controlled();
    open('A');
    open('B');
    await answer('A', 'blob:A');
    expect(result.current.lightboxImage?.name).toBe('B.png');
    expect(result.current.lightboxBlobUrl).toBeNull();
    expect(result.current.isLightboxLoading).toBe(true);
    expect(lightboxBlobCache.get('A')).toBe('blob:A');
    await answer('B', 'blob:B');
    expect(result.current.lightboxBlobUrl).toBe('blob:B');
    expect(result.current.isLightboxLoading).toBe(false);
  });

  it('an item without a Drive id shows its own address; a failed fetch leaves the error alone', async () => {
    const { result, fetchBlob, open, answer } = controlled();
    open(null);
    expect(fetchBlob).not.toHaveBeenCalled();
    expect(result.current.isLightboxLoading).toBe(false);
    act(() => result.current.setLightboxError(true));
    open('C');
    expect(result.current.lightboxError).toBe(false);
    await answer('C', null);
    expect(result.current.lightboxBlobUrl).toBeNull();
    expect(result.current.isLightboxLoading).toBe(false);
    expect(lightboxBlobCache.has('C')).toBe(false);
  });
});
