// jsdom lays nothing out, so its stand-in observer never reports: tests bring elements near the
// screen themselves.
import { act } from '@testing-library/react';

interface StubObserver {
  callback: IntersectionObserverCallback;
}

/** Reports every element under `root` as near the screen to the observers that watch it. */
export function bringNearScreen(root: ParentNode = document.body): void {
  const { observers } = IntersectionObserver as unknown as { observers: StubObserver[] };
  const entries = [...root.querySelectorAll('*')].map(
    (target) => ({ isIntersecting: true, target }) as unknown as IntersectionObserverEntry,
  );
  act(() => {
    for (const o of observers) o.callback(entries, o as unknown as IntersectionObserver);
  });
}
