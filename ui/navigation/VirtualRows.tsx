import { useDeferredValue, useLayoutEffect, useRef, useState, type ReactNode } from 'react';

export interface VirtualRowsProps<T> {
  items: readonly T[];
  /** Every row's height in pixels; rows are placed at multiples of it. */
  rowHeight: number;
  getKey: (item: T) => string;
  render: (item: T) => ReactNode;
  /** Rows drawn beyond each edge of the visible part. */
  overscan?: number;
}

const NO_ROWS: readonly never[] = [];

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
  // The rows come in a render React can spread over several tasks: opening a list of thousands
  // shows its frame at once and its rows a frame later, instead of holding the click's frame.
  const drawn = useDeferredValue(items, NO_ROWS);

  useLayoutEffect(() => {
    const el = ref.current;
    const scroller = el && scrollParent(el);
    if (!el || !scroller) return;
    // The range is not cut to the count (the drawing does that): a list that grows needs no new
    // measure, so its commit reads no layout.
    const measure = () => {
      const view = scroller.clientHeight;
      // Not laid out (a hidden column): draw everything rather than guess.
      if (view === 0) return setRange((r) => (r[0] === 0 && r[1] === Infinity ? r : [0, Infinity]));
      const top = el.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
      const first = Math.max(0, Math.floor(-top / rowHeight) - overscan);
      const last = Math.max(first, Math.ceil((view - top) / rowHeight) + overscan);
      setRange((r) => (r[0] === first && r[1] === last ? r : [first, last]));
    };
    scroller.addEventListener('scroll', measure, { passive: true });
    // The observer's first report comes once the list is laid out, before it is painted: a
    // measure here would lay the window out in the middle of the commit, and again for the frame.
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    if (observer) observer.observe(scroller);
    else measure();
    return () => {
      scroller.removeEventListener('scroll', measure);
      observer?.disconnect();
    };
  }, [rowHeight, overscan]);

  const [first, last] = range;
  return (
    <div
      ref={ref}
      className="virtual-rows"
      style={{ position: 'relative', height: count * rowHeight }}
    >
      {drawn.slice(first, Math.min(last, drawn.length)).map((item, i) => (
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
