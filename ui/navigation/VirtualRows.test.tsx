import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { VirtualRows } from './VirtualRows';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const items = Array.from({ length: 1000 }, (_, i) => `row${i}`);

function mount() {
  // A 400-pixel scrolling column whose list starts 100 pixels down.
  let scrollTop = 0;
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (
    this: HTMLElement,
  ) {
    return this.classList.contains('scroller') ? 400 : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (
    this: HTMLElement,
  ) {
    const top = this.classList.contains('virtual-rows') ? 100 - scrollTop : 0;
    return {
      top,
      bottom: top,
      left: 0,
      right: 0,
      width: 0,
      height: 0,
      x: 0,
      y: top,
      toJSON: () => ({}),
    };
  });
  const view = render(
    <div className="scroller" style={{ overflowY: 'auto' }}>
      <VirtualRows
        items={items}
        rowHeight={40}
        getKey={(s) => s}
        render={(s) => <span>{s}</span>}
        overscan={2}
      />
    </div>,
  );
  const shown = () => [...view.container.querySelectorAll('span')].map((s) => s.textContent);
  const scrollTo = (y: number) => {
    scrollTop = y;
    act(() => {
      view.container.querySelector('.scroller')!.dispatchEvent(new Event('scroll'));
    });
  };
  return { shown, scrollTo, view };
}

describe('VirtualRows', () => {
  test('draws the rows in sight and a few beyond, and follows the scroll', () => {
    const { shown, scrollTo, view } = mount();
    expect(shown()).toEqual(items.slice(0, 10));
    expect(view.container.querySelector<HTMLElement>('.virtual-rows')!.style.height).toBe(
      '40000px',
    );
    scrollTo(4100);
    expect(shown()).toEqual(items.slice(98, 112));
  });
});
