import { describe, expect, it } from 'vitest';
import { isMostlyDark } from './previews';
import { fitWithin } from './shrinkRules';

/** A canvas whose pixels are all `rgb`; `pixels` of them. */
function canvasOf(rgb: [number, number, number] | 'throws' | 'none', pixels = 100) {
  return {
    width: pixels,
    height: 1,
    getContext: () =>
      rgb === 'none'
        ? null
        : {
            getImageData: () => {
              if (rgb === 'throws') throw new DOMException('tainted', 'SecurityError');
              const data = new Uint8ClampedArray(pixels * 4);
              for (let i = 0; i < data.length; i += 4) data.set([...rgb, 255], i);
              return { data };
            },
          },
  } as unknown as HTMLCanvasElement;
}

describe('preview helpers', () => {
  it.each([
    [[0, 0, 0], true],
    [[14, 14, 14], true],
    [[15, 15, 15], false],
    [[255, 0, 0], false],
    ['throws', true],
    ['none', true],
  ] as const)('a canvas of %s is dark: %s', (rgb, dark) => {
    expect(isMostlyDark(canvasOf(rgb as never))).toBe(dark);
  });

  it('an empty canvas counts as dark without dividing by zero', () => {
    expect(isMostlyDark(canvasOf([255, 255, 255], 0))).toBe(true);
  });

  it.each([
    [1600, 900, { width: 1200, height: 675 }],
    [900, 1600, { width: 675, height: 1200 }],
    [1200, 1200, null],
    [4000, 3000, { width: 1200, height: 900 }],
    [1201, 7, { width: 1200, height: 6 }],
  ])('%s x %s is stored as %j', (w, h, fit) => {
    expect(fitWithin(w, h)).toEqual(fit);
  });
});
