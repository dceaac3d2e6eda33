// Decides which media attachments of the message lists may load now: one not-yet-loaded item at
// a time, nearest to what the user looks at first, images before videos, nothing new while a
// list scrolls, and at most five videos.

export type LoadCallback = (mayLoad: boolean) => void;

interface Item {
  fileId: string;
  msgType: string;
  element: Element;
  callback: LoadCallback;
  isIntersecting: boolean;
  thumbnailLoaded: boolean;
  priority?: boolean;
}

export interface VisibilityEntry {
  target: Element;
  isIntersecting: boolean;
}

export interface ObserverLike {
  observe(element: Element): void;
  unobserve(element: Element): void;
}

export interface SchedulerDeps {
  /** The viewport observer; none where the page has no IntersectionObserver. */
  createObserver?: (report: (entries: VisibilityEntry[]) => void) => ObserverLike | null;
  /** An element's top edge on screen. */
  topOf?: (element: Element) => number;
}

export const DEBOUNCE_MS = 50;
export const SCROLL_END_MS = 200;
export const VIDEO_LIMIT = 5;

function viewportObserver(report: (entries: VisibilityEntry[]) => void): ObserverLike | null {
  if (typeof IntersectionObserver === 'undefined') return null;
  return new IntersectionObserver(report, { root: null, rootMargin: '0px' });
}

const isVideo = (item: Item) => item.msgType === 'video';

export class MediaLoadScheduler {
  private items: Item[] = [];
  private isScrolling = false;
  private scrollTimeout: ReturnType<typeof setTimeout> | null = null;
  private debounceTimeout: ReturnType<typeof setTimeout> | null = null;
  private readonly observer: ObserverLike | null;
  private readonly topOf: (element: Element) => number;

  constructor({
    createObserver = viewportObserver,
    topOf = (e) => e.getBoundingClientRect().top,
  }: SchedulerDeps = {}) {
    this.observer = createObserver((entries) => this.onVisibility(entries));
    this.topOf = topOf;
  }

  private find(fileId: string): Item | undefined {
    return this.items.find((i) => i.fileId === fileId);
  }

  register(fileId: string, msgType: string, element: Element, callback: LoadCallback): void {
    const known = this.find(fileId);
    if (known) {
      this.observer?.unobserve(known.element);
      Object.assign(known, { msgType, element, callback });
    } else {
      this.items.push({
        fileId,
        msgType,
        element,
        callback,
        isIntersecting: false,
        thumbnailLoaded: false,
      });
    }
    this.observer?.observe(element);
    this.scheduleRecalculate();
  }

  unregister(fileId: string): void {
    const known = this.find(fileId);
    if (!known) return;
    this.observer?.unobserve(known.element);
    this.items = this.items.filter((i) => i !== known);
    this.scheduleRecalculate();
  }

  markThumbnailLoaded(fileId: string): void {
    const known = this.find(fileId);
    if (!known) return;
    known.thumbnailLoaded = true;
    this.scheduleRecalculate();
  }

  prioritize(fileId: string): void {
    const known = this.find(fileId);
    if (!known) return;
    known.priority = true;
    this.scheduleRecalculate();
  }

  /** Follows a message list's scrolling; every list shares the one scrolling state. */
  observeContainer(container: Element): () => void {
    const onScroll = () => {
      this.cancelDebounce();
      if (!this.isScrolling) {
        this.isScrolling = true;
        this.recalculate();
      }
      if (this.scrollTimeout !== null) clearTimeout(this.scrollTimeout);
      this.scrollTimeout = setTimeout(() => {
        this.scrollTimeout = null;
        this.isScrolling = false;
        this.recalculate();
      }, SCROLL_END_MS);
    };
    container.addEventListener('scroll', onScroll, { passive: true });
    this.scheduleRecalculate();
    return () => {
      container.removeEventListener('scroll', onScroll);
      if (this.scrollTimeout !== null) clearTimeout(this.scrollTimeout);
      this.scrollTimeout = null;
      this.cancelDebounce();
      this.isScrolling = false;
    };
  }

  scheduleRecalculate(): void {
    this.cancelDebounce();
    this.debounceTimeout = setTimeout(() => {
      this.debounceTimeout = null;
      this.recalculate();
    }, DEBOUNCE_MS);
  }

  private cancelDebounce(): void {
    if (this.debounceTimeout !== null) clearTimeout(this.debounceTimeout);
    this.debounceTimeout = null;
  }

  private onVisibility(entries: VisibilityEntry[]): void {
    let changed = false;
    for (const entry of entries) {
      const item = this.items.find((i) => i.element === entry.target);
      if (item && item.isIntersecting !== entry.isIntersecting) {
        item.isIntersecting = entry.isIntersecting;
        changed = true;
      }
    }
    if (changed) this.scheduleRecalculate();
  }

  /** The walk: tells every item whether it may load. */
  recalculate(): void {
    if (this.items.length === 0) return;
    const onScreen = this.items
      .map((item) => ({ item, top: this.topOf(item.element) }))
      .sort((a, b) => a.top - b.top)
      .map((e) => e.item);
    let anchor = onScreen.length - 1;
    for (let i = onScreen.length - 1; i >= 0; i--) {
      if (onScreen[i].isIntersecting) {
        anchor = i;
        break;
      }
    }
    // The sort is stable, so items equal on every key keep their on-screen order.
    const ranked = onScreen
      .map((item, position) => ({ item, distance: Math.abs(position - anchor) }))
      .sort(
        (a, b) =>
          Number(Boolean(b.item.priority)) - Number(Boolean(a.item.priority)) ||
          Number(isVideo(a.item)) - Number(isVideo(b.item)) ||
          a.distance - b.distance,
      );
    let started = false;
    let videos = 0;
    const countVideo = () => {
      if (videos >= VIDEO_LIMIT) return false;
      videos += 1;
      return true;
    };
    const answers: [Item, boolean][] = [];
    for (const { item } of ranked) {
      let may: boolean;
      if (item.thumbnailLoaded) {
        may = !isVideo(item) || Boolean(item.priority) || countVideo();
      } else if (this.isScrolling || started) {
        may = false;
      } else if (isVideo(item)) {
        may = countVideo();
        started = may;
      } else {
        may = true;
        started = true;
      }
      answers.push([item, may]);
    }
    for (const [item, may] of answers) item.callback(may);
  }
}

/** The one scheduler of the page. */
export const mediaScheduler = new MediaLoadScheduler();
