import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';

export interface VirtualRowsProps<T> {
  items: readonly T[];
  /** Every row's height in pixels; rows are placed at multiples of it. */
  rowHeight: number;
  getKey: (item: T) => string;
  render: (item: T) => ReactNode;
  /** Rows drawn beyond each edge of the visible part. */
  overscan?: number;
}

/** Rows drawn before the list has been measured: a window's height of them, and the overscan. */
const firstRows = (rowHeight: number, overscan: number) =>
  Math.ceil(window.innerHeight / rowHeight) + overscan;

function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return p;
  }
  return null;
}

/**
 * A long list of equal rows that draws only those near the visible part of its scrolling
 * ancestor: a column of a thousand people costs as much as the twenty one can see.
 */
export function VirtualRows<T>({
  items,
  rowHeight,
  getKey,
  render,
  overscan = 10,
}: VirtualRowsProps<T>) {
  const ref = useRef<HTMLDivElement>(null);
  const [range, setRange] = useState<[number, number]>(() => [0, firstRows(rowHeight, overscan)]);
  const count = items.length;

  useLayoutEffect(() => {
    const el = ref.current;
    const scroller = el && scrollParent(el);
    if (!el || !scroller) return;
    const measure = () => {
      const view = scroller.clientHeight;
      // Not laid out (a hidden column): draw everything rather than guess.
      if (view === 0) return setRange((r) => (r[0] === 0 && r[1] === count ? r : [0, count]));
      const top = el.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
      const first = Math.max(0, Math.floor(-top / rowHeight) - overscan);
      const last = Math.min(count, Math.ceil((view - top) / rowHeight) + overscan);
      setRange((r) => (r[0] === first && r[1] === last ? r : [first, last]));
    };
    measure();
    scroller.addEventListener('scroll', measure, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(scroller);
    return () => {
      scroller.removeEventListener('scroll', measure);
      observer?.disconnect();
    };
  }, [count, rowHeight, overscan]);

  const [first, last] = range;
  return (
    <div
      ref={ref}
      className="virtual-rows"
      style={{ position: 'relative', height: count * rowHeight }}
    >
      {items.slice(first, Math.min(last, count)).map((item, i) => (
        <div
          key={getKey(item)}
          style={{
            position: 'absolute',
            top: (first + i) * rowHeight,
            left: 0,
            right: 0,
            height: rowHeight,
          }}
        >
          {render(item)}
        </div>
      ))}
    </div>
  );
}
