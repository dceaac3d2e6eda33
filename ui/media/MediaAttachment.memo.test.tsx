import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FileData } from '../core/records';
import { MediaAttachment } from './MediaAttachment';
import { useImageLoad } from './useImageLoad';

// Every render of an attachment runs its image hook once: counting its calls counts renders.
vi.mock('./useImageLoad', async (original) => {
  const real = await original<typeof import('./useImageLoad')>();
  return { ...real, useImageLoad: vi.fn(real.useImageLoad) };
});

afterEach(cleanup);

const files: FileData[] = Array.from(
  { length: 100 },
  (_, i) =>
    ({
      name: `${i}.png`,
      link: `https://drive.google.com/uc?export=download&id=F${i}`,
      preview: '',
    }) as FileData,
);
const open = () => {};

function List({ tick }: { tick: number }) {
  return (
    <div data-tick={tick}>
      {files.map((f, i) => (
        <MediaAttachment key={i} fileData={f} msgType="image" onOpenLightbox={open} />
      ))}
    </div>
  );
}

describe('media attachment memo', () => {
  // A hundred attachments in jsdom take seconds on a loaded machine.
  it('a list re-rendered with equal props re-renders no attachment', () => {
    const r = render(<List tick={0} />);
    const renders = vi.mocked(useImageLoad).mock.calls.length;
    expect(renders).toBeGreaterThanOrEqual(100);
    r.rerender(<List tick={1} />);
    expect(vi.mocked(useImageLoad).mock.calls.length).toBe(renders);
  }, 30000);
});
