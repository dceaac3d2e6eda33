import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => {
  // Pure-logic files run without a page (`@vitest-environment node`), which sets up faster.
  if (typeof window === 'undefined') return;
  cleanup();
  window.localStorage.clear();
  window.sessionStorage.clear();
  delete window.__KOLVANE__;
});

// jsdom has no layout, so nothing ever intersects; tests that need a report call the observer's
// callback themselves through `observers`.
class StubIntersectionObserver {
  static observers: StubIntersectionObserver[] = [];
  readonly root = null;
  readonly rootMargin = '';
  readonly thresholds = [];
  readonly observed: Element[] = [];
  constructor(readonly callback: IntersectionObserverCallback) {
    StubIntersectionObserver.observers.push(this);
  }
  observe(element: Element): void {
    this.observed.push(element);
  }
  unobserve(): void {}
  disconnect(): void {
    StubIntersectionObserver.observers = StubIntersectionObserver.observers.filter(
      (o) => o !== this,
    );
  }
  takeRecords(): IntersectionObserverEntry[] {
    return [];
  }
}
if (!('IntersectionObserver' in globalThis)) {
  Object.assign(globalThis, { IntersectionObserver: StubIntersectionObserver });
}
