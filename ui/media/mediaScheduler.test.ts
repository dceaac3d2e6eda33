import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MediaLoadScheduler, type VisibilityEntry } from './mediaScheduler';

// Items are boxes stacked 100 px apart in registration order unless a test moves them.
function setup() {
  let report: (entries: VisibilityEntry[]) => void = () => {};
  const tops = new Map<Element, number>();
  const scheduler = new MediaLoadScheduler({
    createObserver: (r) => {
      report = r;
      return { observe: () => {}, unobserve: () => {} };
    },
    topOf: (e) => tops.get(e) ?? 0,
  });
  const answers = new Map<string, boolean>();
  const walks: string[][] = [];
  const elements = new Map<string, Element>();
  const add = (id: string, type = 'image', top = tops.size * 100) => {
    const el = document.createElement('div');
    tops.set(el, top);
    elements.set(id, el);
    scheduler.register(id, type, el, (may) => answers.set(id, may));
  };
  const show = (...ids: string[]) =>
    report(ids.map((id) => ({ target: elements.get(id)!, isIntersecting: true })));
  const granted = () =>
    [...answers]
      .filter(([, may]) => may)
      .map(([id]) => id)
      .sort();
  const walk = (ms = 50) => {
    vi.advanceTimersByTime(ms);
    walks.push(granted());
    return granted();
  };
  return { scheduler, add, show, granted, walk, walks, answers, elements, tops };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('media load scheduler', () => {
  it('grants one unloaded item at a time, nearest the lowest visible one, the upper on a tie', () => {
    const s = setup();
    for (const id of ['a', 'b', 'c', 'd', 'e']) s.add(id);
    s.show('b', 'c');
    expect(s.walk()).toEqual(['c']);
    s.scheduler.markThumbnailLoaded('c');
    expect(s.walk()).toEqual(['b', 'c']);
    s.scheduler.markThumbnailLoaded('b');
    expect(s.walk()).toEqual(['b', 'c', 'd']);
  });

  it('anchors on the last item when none is visible, in screen order not registration order', () => {
    const s = setup();
    s.add('low', 'image', 500);
    s.add('high', 'image', 0);
    expect(s.walk()).toEqual(['low']);
  });

  it('holds unloaded items while any list scrolls and grants the next 200 ms after the last scroll', () => {
    const s = setup();
    const list = document.createElement('div');
    const stop = s.scheduler.observeContainer(list);
    for (const id of ['a', 'b', 'c']) s.add(id);
    s.scheduler.markThumbnailLoaded('c');
    expect(s.walk()).toEqual(['b', 'c']);
    list.dispatchEvent(new Event('scroll'));
    expect(s.granted()).toEqual(['c']);
    vi.advanceTimersByTime(150);
    list.dispatchEvent(new Event('scroll'));
    vi.advanceTimersByTime(199);
    expect(s.granted()).toEqual(['c']);
    vi.advanceTimersByTime(1);
    expect(s.granted()).toEqual(['b', 'c']);
    stop();
  });

  it('cleaning up in the middle of a scroll burst leaves the scheduler not scrolling', () => {
    const s = setup();
    const list = document.createElement('div');
    const stop = s.scheduler.observeContainer(list);
    s.add('a');
    list.dispatchEvent(new Event('scroll'));
    expect(s.granted()).toEqual([]);
    stop();
    s.scheduler.scheduleRecalculate();
    expect(s.walk()).toEqual(['a']);
  });

  it('puts a started video ahead of unloaded images, and counts at most five loaded videos', () => {
    const s = setup();
    s.add('img');
    for (let i = 0; i < 7; i++) s.add(`v${i}`, 'video');
    s.show('img');
    expect(s.walk()).toEqual(['img']);
    s.scheduler.prioritize('v6');
    expect(s.walk()).toEqual(['v6']);
    for (let i = 0; i < 7; i++) s.scheduler.markThumbnailLoaded(`v${i}`);
    s.scheduler.markThumbnailLoaded('img');
    // v6 has priority and is not counted; of the others the five nearest keep permission.
    expect(s.walk()).toEqual(['img', 'v0', 'v1', 'v2', 'v3', 'v4', 'v6']);
  });

  it('a known file id registered with a new box keeps its loaded and priority flags', () => {
    const s = setup();
    s.add('a');
    s.add('b');
    s.scheduler.markThumbnailLoaded('a');
    s.scheduler.prioritize('a');
    s.add('a', 'image', 900);
    expect(s.walk()).toEqual(['a', 'b']);
  });

  it('a second view of a file withdraws only its own registration', () => {
    const s = setup();
    const heard: string[] = [];
    const [list, dialog] = [0, 1].map(() => document.createElement('div'));
    const listView = (may: boolean) => heard.push(`list ${may}`);
    const dialogView = (may: boolean) => heard.push(`dialog ${may}`);
    s.scheduler.register('a', 'image', list, listView);
    s.scheduler.register('a', 'image', dialog, dialogView);
    s.walk();
    expect(heard).toEqual(['list true', 'dialog true']);
    s.scheduler.unregister('a', dialogView);
    heard.length = 0;
    s.walk();
    expect(heard).toEqual(['list true']);
    s.scheduler.unregister('a', listView);
    heard.length = 0;
    s.scheduler.recalculate();
    expect(heard).toEqual([]);
  });

  it('collapses a burst of changes into one walk 50 ms after the last, calling every item', () => {
    const s = setup();
    const calls: boolean[] = [];
    const el = document.createElement('div');
    s.scheduler.register('x', 'image', el, (may) => calls.push(may));
    for (let i = 0; i < 5; i++) {
      vi.advanceTimersByTime(40);
      s.scheduler.scheduleRecalculate();
    }
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(50);
    expect(calls).toEqual([true]);
    s.scheduler.recalculate();
    expect(calls).toEqual([true, true]);
    s.scheduler.unregister('x');
    s.scheduler.markThumbnailLoaded('x');
    vi.advanceTimersByTime(50);
    expect(calls).toEqual([true, true]);
  });
});
