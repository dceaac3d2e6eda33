// Decides which media attachments of the message lists may load now: one not-yet-loaded item at
// a time, nearest to what the user looks at first, images before videos, nothing new while a
// list scrolls, and at most five videos.

export type LoadCallback = (mayLoad: boolean) => void;

/** One attachment showing the file: its outer box and how it hears its answer. */
interface View {
  element: Element;
  callback: LoadCallback;
  isIntersecting: boolean;
}

interface Item {
  fileId: string;
  msgType: string;
  /**
   * Every view of the file, first registered first; each owns its registration, so a second
   * view of the file (a dialog's preview, the same file posted twice) never takes the first's.
   */
  views: View[];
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

  /**
   * Registers a view of the file, told by its callback; the same callback again moves its view
   * to a new box. The file's loaded and priority flags stay with the file.
   */
  register(fileId: string, msgType: string, element: Element, callback: LoadCallback): void {
    let item = this.find(fileId);
    if (!item) {
      item = { fileId, msgType, views: [], thumbnailLoaded: false };
      this.items.push(item);
    }
    item.msgType = msgType;
    const view = item.views.find((v) => v.callback === callback);
    if (view) {
      const old = view.element;
      view.element = element;
      this.unobserve(old);
    } else {
      item.views.push({ element, callback, isIntersecting: false });
    }
    this.observer?.observe(element);
    this.scheduleRecalculate();
  }

  /** Withdraws the view of `callback` (every view without one); the file goes with its last. */
  unregister(fileId: string, callback?: LoadCallback): void {
    const known = this.find(fileId);
    if (!known) return;
    const leaving = known.views.filter((v) => !callback || v.callback === callback);
    if (leaving.length === 0) return;
    known.views = known.views.filter((v) => !leaving.includes(v));
    for (const view of leaving) this.unobserve(view.element);
    if (known.views.length === 0) this.items = this.items.filter((i) => i !== known);
    this.scheduleRecalculate();
  }

  /** Stops watching a box unless another view still uses it. */
  private unobserve(element: Element): void {
    const used = this.items.some((i) => i.views.some((v) => v.element === element));
    if (!used) this.observer?.unobserve(element);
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
      for (const item of this.items) {
        for (const view of item.views) {
          if (view.element === entry.target && view.isIntersecting !== entry.isIntersecting) {
            view.isIntersecting = entry.isIntersecting;
            changed = true;
          }
        }
      }
    }
    if (changed) this.scheduleRecalculate();
  }

  /** The walk: tells every item whether it may load. */
  recalculate(): void {
    if (this.items.length === 0) return;
    // A file stands where its first view is, and is visible when any of its views is.
    const onScreen = this.items
      .map((item) => ({ item, top: this.topOf(item.views[0].element) }))
      .sort((a, b) => a.top - b.top)
      .map((e) => e.item);
    let anchor = onScreen.length - 1;
    for (let i = onScreen.length - 1; i >= 0; i--) {
      if (onScreen[i].views.some((v) => v.isIntersecting)) {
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
    for (const [item, may] of answers) for (const view of [...item.views]) view.callback(may);
  }
}

/** The one scheduler of the page. */
export const mediaScheduler = new MediaLoadScheduler();
