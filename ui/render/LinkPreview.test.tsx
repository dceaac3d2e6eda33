import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import { installFakeHost } from '../core/testing/fakeHost';
import '../resources/i18n';
import { ExternalLinkModal } from './ExternalLinkModal';
import { LinkPreview } from './LinkPreview';
import { bringNearScreen } from './testing/nearScreen';

afterEach(cleanup);

/** Answers of fetch_link_metadata that the test releases by address. */
function pendingMetadata() {
  const waiting = new Map<
    string,
    { resolve: (v: unknown) => void; reject: (e: unknown) => void }
  >();
  const host = installFakeHost({
    fetch_link_metadata: ({ url }) =>
      new Promise((resolve, reject) => waiting.set(String(url), { resolve, reject })),
  });
  const asked = () => host.calls.map((c) => c.args.url);
  return { waiting, asked };
}

const page = (title: string | null, more: Record<string, unknown> = {}) => ({
  title,
  description: null,
  image: null,
  site_name: null,
  ...more,
});

test('the card shows the page texts as text, the title linking to the page', async () => {
  installFakeHost({
    fetch_link_metadata: () =>
      page('<b>Title</b>', {
        description: 'Desc &amp;',
        site_name: 'Site',
        image: 'https://i.example/p.png',
      }),
  });
  const onOpenLightbox = vi.fn();
  const { container } = render(
    <LinkPreview url="https://a.example/x" onOpenLightbox={onOpenLightbox} />,
  );
  bringNearScreen();
  const title = await screen.findByText('<b>Title</b>');
  expect(title.getAttribute('href')).toBe('https://a.example/x');
  expect(title.getAttribute('target')).toBe('_blank');
  expect(title.getAttribute('rel')).toBe('noreferrer');
  expect(container.textContent).toBe('Site<b>Title</b>Desc &amp;');
  fireEvent.click(screen.getByAltText('Link preview'));
  expect(onOpenLightbox).toHaveBeenCalledWith(
    'https://i.example/p.png',
    'https://i.example/p.png',
    'https://i.example/p.png',
    'image',
    '',
  );
  fireEvent.error(screen.getByAltText('Link preview'));
  expect(screen.queryByAltText('Link preview')).toBeNull();
});

test('an image-only page gets a card; an image that is no web address is dropped', async () => {
  installFakeHost({
    fetch_link_metadata: ({ url }) =>
      url === 'https://a.example/'
        ? page(null, { image: 'https://i.example/only.png' })
        : page('T', { image: 'javascript:alert(1)' }),
  });
  render(<LinkPreview url="https://a.example/" />);
  render(<LinkPreview url="https://b.example/" />);
  bringNearScreen();
  expect((await screen.findByAltText('Link preview')).getAttribute('src')).toBe(
    'https://i.example/only.png',
  );
  await screen.findByText('T');
  expect(screen.getAllByAltText('Link preview')).toHaveLength(1);
});

test('a new address asks again; the old metadata stays until the new answer, stale answers drop', async () => {
  const { waiting, asked } = pendingMetadata();
  const { rerender } = render(<LinkPreview url="https://one.example/" />);
  bringNearScreen();
  await waitFor(() => expect(asked()).toEqual(['https://one.example/']));
  waiting.get('https://one.example/')!.resolve(page('One'));
  await screen.findByText('One');
  rerender(<LinkPreview url="https://two.example/" />);
  rerender(<LinkPreview url="https://three.example/" />);
  await waitFor(() =>
    expect(asked()).toEqual([
      'https://one.example/',
      'https://two.example/',
      'https://three.example/',
    ]),
  );
  waiting.get('https://three.example/')!.resolve(page('Three'));
  await screen.findByText('Three');
  waiting.get('https://two.example/')!.resolve(page('Two'));
  await new Promise((r) => setTimeout(r, 20));
  expect(screen.queryByText('Two')).toBeNull();
  expect(screen.getByText('Three')).toBeTruthy();
});

test('a failed or empty answer draws nothing, and failed stays failed for the card', async () => {
  const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  const { waiting, asked } = pendingMetadata();
  const { container, rerender } = render(<LinkPreview url="https://bad.example/" />);
  bringNearScreen();
  await waitFor(() => expect(asked()).toHaveLength(1));
  waiting.get('https://bad.example/')!.reject('Refused to fetch a page from a non-public address');
  await waitFor(() => expect(errors).toHaveBeenCalled());
  expect(errors.mock.calls[0].slice(0, 2)).toEqual([
    'Failed to fetch link metadata for',
    'https://bad.example/',
  ]);
  rerender(<LinkPreview url="https://good.example/" />);
  await waitFor(() => expect(asked()).toHaveLength(2));
  waiting.get('https://good.example/')!.resolve(page('Good'));
  await new Promise((r) => setTimeout(r, 20));
  expect(container.innerHTML).toBe('');

  render(<LinkPreview url="https://empty.example/" />);
  bringNearScreen();
  await waitFor(() => expect(asked()).toHaveLength(3));
  waiting.get('https://empty.example/')!.resolve(page(null, { description: 'only text' }));
  await new Promise((r) => setTimeout(r, 20));
  expect(screen.queryByText('only text')).toBeNull();
  errors.mockRestore();
});

test('a card asks nothing until it comes near the screen; an address is asked once, a failure again', async () => {
  const { waiting, asked } = pendingMetadata();
  render(<LinkPreview url="https://once.example/" />);
  render(<LinkPreview url="https://once.example/" />);
  render(<LinkPreview url="https://flaky.example/" />);
  expect(asked()).toEqual([]);
  bringNearScreen();
  expect(asked()).toEqual(['https://once.example/', 'https://flaky.example/']);
  waiting.get('https://once.example/')!.resolve(page('Once'));
  await waitFor(() => expect(screen.getAllByText('Once')).toHaveLength(2));

  const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  waiting.get('https://flaky.example/')!.reject('timed out');
  await waitFor(() => expect(errors).toHaveBeenCalled());
  render(<LinkPreview url="https://once.example/" />);
  render(<LinkPreview url="https://flaky.example/" />);
  bringNearScreen();
  await waitFor(() => expect(screen.getAllByText('Once')).toHaveLength(3));
  expect(asked()).toEqual([
    'https://once.example/',
    'https://flaky.example/',
    'https://flaky.example/',
  ]);
  errors.mockRestore();
});

test('the confirmation: overlay and ✕ close without opening, Kontynuuj opens and closes at once', async () => {
  const host = installFakeHost({ 'plugin:opener|open_url': () => new Promise(() => {}) });
  const setLink = vi.fn();
  const url = 'https://x.example/a?b=<c>';
  const { container, rerender } = render(
    <ExternalLinkModal externalLinkToOpen={null} setExternalLinkToOpen={setLink} />,
  );
  expect(container.innerHTML).toBe('');
  rerender(<ExternalLinkModal externalLinkToOpen={url} setExternalLinkToOpen={setLink} />);
  expect(screen.getByText(url)).toBeTruthy();
  fireEvent.click(screen.getByText('Opuszczasz Kolvane'));
  expect(setLink).not.toHaveBeenCalled();
  fireEvent.click(container.querySelector('.settings-overlay')!);
  fireEvent.click(screen.getByText('✕'));
  expect(setLink.mock.calls).toEqual([[null], [null]]);
  fireEvent.click(screen.getByText('Kontynuuj'));
  expect(setLink).toHaveBeenLastCalledWith(null);
  expect(host.calls).toEqual([{ command: 'plugin:opener|open_url', args: { url } }]);
});

test('the confirmation shows escaped letters as letters and opens the address as it is', () => {
  const host = installFakeHost({ 'plugin:opener|open_url': () => null });
  const url = 'https://example.org/%C5%9Bcie%C5%BCka?q=a%20b';
  render(<ExternalLinkModal externalLinkToOpen={url} setExternalLinkToOpen={vi.fn()} />);
  expect(screen.getByText('https://example.org/ścieżka?q=a%20b')).toBeTruthy();
  fireEvent.click(screen.getByText('Kontynuuj'));
  expect(host.calls).toEqual([{ command: 'plugin:opener|open_url', args: { url } }]);
});

test('an opener that fails is written to the console', async () => {
  installFakeHost({
    'plugin:opener|open_url': () => {
      throw new Error('Permission denied');
    },
  });
  const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  render(
    <ExternalLinkModal externalLinkToOpen="https://x.example" setExternalLinkToOpen={() => {}} />,
  );
  fireEvent.click(screen.getByText('Kontynuuj'));
  await waitFor(() => expect(errors).toHaveBeenCalled());
  errors.mockRestore();
});
