import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../resources/i18n';
import { installFakeHost } from '../core/testing/fakeHost';
import { Lightbox, lensStyle, zoomAfterWheel, type LightboxImage } from './Lightbox';

const DRIVE_GIF: LightboxImage = {
  url: 'blob:x/1',
  downloadUrl: 'https://drive.google.com/uc?export=download&id=G1',
  preview: 'data:image/webp;base64,AA',
  type: 'image',
  name: 'taniec.gif',
};

function Harness({
  item,
  blob = null,
  loading = false,
  error = false,
}: {
  item: LightboxImage | null;
  blob?: string | null;
  loading?: boolean;
  error?: boolean;
}) {
  const [image, setImage] = useState(item);
  const [failed, setFailed] = useState(error);
  return (
    <>
      <output data-testid="state">{JSON.stringify({ open: Boolean(image), failed })}</output>
      <Lightbox
        lightboxImage={image}
        setLightboxImage={setImage}
        lightboxBlobUrl={blob}
        isLightboxLoading={loading}
        lightboxError={failed}
        setLightboxError={setFailed}
      />
    </>
  );
}

let toasts: unknown[];
const onToast = (e: Event) => toasts.push((e as CustomEvent).detail);
beforeEach(() => {
  toasts = [];
  window.addEventListener('show-toast', onToast);
});
afterEach(() => {
  cleanup();
  window.removeEventListener('show-toast', onToast);
  vi.restoreAllMocks();
});

const state = (c: HTMLElement) =>
  JSON.parse(c.querySelector('[data-testid=state]')!.textContent!) as {
    open: boolean;
    failed: boolean;
  };
const img = (c: HTMLElement) => c.querySelector<HTMLImageElement>('.lightbox-image')!;

describe('lightbox', () => {
  it('renders nothing while closed', () => {
    const r = render(<Harness item={null} />);
    expect(r.container.querySelector('.lightbox-overlay')).toBeNull();
  });

  it('shows the media address of the drive file, and closes on a press on the backdrop only', () => {
    const r = render(<Harness item={DRIVE_GIF} error />);
    expect(img(r.container).getAttribute('src')).toBe(
      'http://media.localhost/media?fileId=G1&token=',
    );
    fireEvent.mouseDown(img(r.container));
    expect(state(r.container).open).toBe(true);
    fireEvent.mouseDown(r.container.querySelector('.lightbox-overlay')!, { button: 2 });
    expect(state(r.container)).toEqual({ open: false, failed: false });
  });

  const NOT_FOUND = 'Plik nie został znaleziony w chmurze właściciela';
  const CANNOT_SHOW = 'Nie można wyświetlić tego obrazu, choć plik jest w chmurze';
  it.each([
    [true, false, false, true, null],
    [true, true, false, false, null],
    // Until the file's fetch answers, a failure cannot tell a missing file from a broken image.
    [true, false, true, true, null],
    [false, false, true, false, NOT_FOUND],
    // The bytes are there and still do not show: an image too large or broken to decode.
    [false, true, true, false, CANNOT_SHOW],
    [false, false, false, false, null],
  ])(
    'loading %s, blob %s, error %s: spinner %s, banner %j',
    (loading, blob, error, spinner, banner) => {
      const r = render(
        <Harness item={DRIVE_GIF} loading={loading} blob={blob ? 'blob:b' : null} error={error} />,
      );
      expect(Boolean(r.container.querySelector('.lightbox-spinner'))).toBe(spinner);
      expect(r.container.querySelector('.lightbox-error-banner')?.textContent ?? null).toBe(banner);
    },
  );

  it('an image whose bytes came but do not decode says it cannot be shown, not that it is missing', () => {
    const r = render(<Harness item={DRIVE_GIF} loading />);
    fireEvent.error(img(r.container));
    expect(r.container.querySelector('.lightbox-error-banner')).toBeNull();
    r.rerender(<Harness item={DRIVE_GIF} blob="blob:b" />);
    fireEvent.error(img(r.container));
    expect(state(r.container).failed).toBe(true);
    expect(r.container.querySelector('.lightbox-error-banner')?.textContent).toBe(CANNOT_SHOW);
  });

  it('dims the loading image over its preview, quoting the address in CSS', () => {
    const hostile = { ...DRIVE_GIF, preview: 'data:x") no-repeat; background:url(http://evil/' };
    const r = render(<Harness item={hostile} loading />);
    const style = img(r.container).style;
    expect(img(r.container).classList.contains('loading')).toBe(true);
    expect(style.opacity).toBe('0.3');
    // One quoted address: nothing after the quote in it becomes a declaration of its own.
    expect(style.backgroundImage).toBe('url("data:x\\") no-repeat; background:url(http://evil/")');
  });

  it.each([
    [2, -200, 3],
    [3, -600, 5],
    [2, 600, 1],
    [2, 0, 2],
  ])('zoom %s after a wheel delta of %s is %s', (zoom, delta, expected) => {
    expect(zoomAfterWheel(zoom, delta)).toBe(expected);
  });

  it('draws a lens twice its size round the pointer, the point under it at the centre', () => {
    const lens = { x: 500, y: 400, offsetX: 100, offsetY: 50, width: 800, height: 600 };
    expect(lensStyle(lens, 350, 1, 'blob:b')).toMatchObject({
      left: 150,
      top: 50,
      width: 700,
      height: 700,
      backgroundSize: '800px 600px',
      backgroundPosition: '250px 300px',
    });
    expect(lensStyle(lens, 200, 2, 'blob:b').backgroundPosition).toBe('0px 100px');
  });

  it('words a drive GIF as an image, a .gif address as a GIF, and opens low menus upwards', () => {
    const r = render(<Harness item={DRIVE_GIF} />);
    fireEvent.contextMenu(img(r.container), { clientX: 10, clientY: window.innerHeight - 100 });
    const menu = r.container.querySelector<HTMLElement>('.lightbox-menu')!;
    expect(menu.querySelector('.status-menu-item')!.textContent).toBe(' Kopiuj adres obrazu');
    expect([menu.style.bottom, menu.style.left]).toEqual(['100px', '10px']);
    cleanup();
    const gif = { ...DRIVE_GIF, downloadUrl: 'https://media.example/cat.GIF' };
    const again = render(<Harness item={gif} />);
    fireEvent.contextMenu(img(again.container), { clientX: 10, clientY: 10 });
    expect(again.container.querySelector('.lightbox-menu .status-menu-item')!.textContent).toBe(
      ' Kopiuj adres GIF-a',
    );
  });

  it('downloads under the name, else "plik.jpg", and toasts the result', async () => {
    const host = installFakeHost({
      'plugin:dialog|save': () => '/tmp/x',
      download_file_to_path: () => null,
    });
    const r = render(<Harness item={{ ...DRIVE_GIF, name: '' }} />);
    fireEvent.contextMenu(img(r.container), { clientX: 10, clientY: 10 });
    const items = r.container.querySelectorAll('.lightbox-menu .status-menu-item');
    await act(async () => {
      fireEvent.click(items[1]);
    });
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([
      ['plugin:dialog|save', { options: { defaultPath: 'plik.jpg', title: 'Pobierz plik' } }],
      [
        'download_file_to_path',
        { url: 'https://drive.google.com/uc?export=download&id=G1&confirm=t', path: '/tmp/x' },
      ],
    ]);
    expect(toasts).toEqual(['Pobieranie rozpoczęte...', 'Pobieranie zakończone!']);
    expect(r.container.querySelector('.lightbox-menu')).toBeNull();
  });

  it('keeps the lens size and zoom for the next opening; the wheel does nothing with a menu open', () => {
    const r = render(<Harness item={DRIVE_GIF} />);
    const overlay = r.container.querySelector('.lightbox-overlay')!;
    fireEvent.wheel(overlay, { deltaY: -200 });
    fireEvent.contextMenu(img(r.container), { clientX: 10, clientY: 10 });
    const sliders = () => r.container.querySelectorAll<HTMLInputElement>('.lightbox-menu input');
    expect(sliders()[1].value).toBe('3');
    fireEvent.change(sliders()[0], { target: { value: '300' } });
    fireEvent.wheel(overlay, { deltaY: -200 });
    expect(sliders()[1].value).toBe('3');
    cleanup();
    const again = render(<Harness item={DRIVE_GIF} />);
    fireEvent.contextMenu(img(again.container), { clientX: 10, clientY: 10 });
    const next = again.container.querySelectorAll<HTMLInputElement>('.lightbox-menu input');
    expect([next[0].value, next[1].value]).toEqual(['300', '3']);
    fireEvent.wheel(again.container.querySelector('.lightbox-overlay')!, { deltaY: 0 });
  });

  it('a video that cannot play shows the banner', () => {
    const r = render(<Harness item={{ ...DRIVE_GIF, type: 'video' }} />);
    fireEvent.error(r.container.querySelector('video')!);
    expect(state(r.container).failed).toBe(true);
  });
});
