import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../core/testing/fakeHost';
import { downloadToPath } from './downloadToPath';

function host(dialogAnswer: string | null, fail?: string) {
  const toasts: unknown[] = [];
  const onToast = (e: Event) => toasts.push((e as CustomEvent).detail);
  window.addEventListener('show-toast', onToast);
  const fake = installFakeHost({
    'plugin:dialog|save': () => dialogAnswer,
    save_bytes_to_path: () => {
      if (fail) throw new Error(fail);
      return null;
    },
    download_file_to_path: () => {
      if (fail) throw new Error(fail);
      return null;
    },
  });
  const commands = () => fake.calls.map((c) => c.command);
  return { fake, toasts, commands, done: () => window.removeEventListener('show-toast', onToast) };
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('downloadToPath in the host', () => {
  it('asks with the fixed title and name; cancelling gives false with no toast or command', async () => {
    const h = host(null);
    expect(await downloadToPath('https://x/y.png')).toBe(false);
    expect(h.fake.calls).toEqual([
      {
        command: 'plugin:dialog|save',
        args: { options: { defaultPath: 'media_file', title: 'Pobierz plik' } },
      },
    ]);
    expect(h.toasts).toEqual([]);
    h.done();
  });

  it('downloads a drive link from its direct address, with the started toast', async () => {
    const h = host('/tmp/a.png');
    expect(
      await downloadToPath('https://drive.google.com/uc?id=ABC&export=download', 'a.png'),
    ).toBe(true);
    expect(h.fake.calls[1]).toEqual({
      command: 'download_file_to_path',
      args: {
        url: 'https://drive.google.com/uc?export=download&id=ABC&confirm=t',
        path: '/tmp/a.png',
      },
    });
    expect(h.toasts).toEqual(['Pobieranie rozpoczęte...']);
    h.done();
  });

  it('hands the bytes of blob and data addresses to the host as they are', async () => {
    const h = host('/tmp/a.bin');
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response(new Uint8Array([0, 1, 255]))),
    );
    expect(await downloadToPath('data:application/octet-stream;base64,AAH/')).toBe(true);
    expect(h.fake.calls[1]).toEqual({
      command: 'save_bytes_to_path',
      args: { bytes: new Uint8Array([0, 1, 255]), path: '/tmp/a.bin' },
    });
    h.done();
  });

  it.each([
    ['a blob answering an error status', 'blob:x/1', undefined, ['plugin:dialog|save']],
    [
      'a host command error',
      'https://x/y',
      'Server returned error: 404 Not Found',
      ['plugin:dialog|save', 'download_file_to_path'],
    ],
  ])('%s gives false and logs it', async (_, url, fail, commands) => {
    const h = host('/tmp/x', fail);
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('', { status: 404 })),
    );
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await downloadToPath(url)).toBe(false);
    expect(h.commands()).toEqual(commands);
    expect(logged.mock.calls[0][0]).toBe('Error downloading file:');
    h.done();
  });
});

describe('downloadToPath outside the host', () => {
  it.each([
    ['https://x/a.png', true],
    ['blob:http://x/1', true],
    ['JaVaScRiPt:alert(1)', false],
    [' javascript:alert(1)', false],
    ['data:text/html,<script>alert(1)</script>', false],
    ['file:///etc/passwd', false],
  ])('%s opens: %s', async (url, opens) => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    expect(await downloadToPath(url)).toBe(opens);
    expect(open.mock.calls).toEqual(opens ? [[url, '_blank', 'noopener']] : []);
  });
});
