// The page's video elements for inline video attachments, one per Drive file: a player that
// mounts again (the list re-renders, a channel is left and re-entered) gets back the same element
// with its source, buffer and position. It also remembers positions and caps what plays at once.

export interface SavedVideoState {
  /** Seconds. */
  currentTime: number;
  /** Wall-clock milliseconds of the save. */
  timestamp: number;
}

export const POOL_LIMIT = 10;
export const STATE_LIMIT = 50;
export const PLAYING_LIMIT = 3;

interface PooledVideo {
  element: HTMLVideoElement;
  lastAccessed: number;
  /** The boxes of the players showing the file, in mount order; the element sits in the last. */
  holders: Element[];
}

interface PlayingVideo {
  fileId: string;
  element: HTMLVideoElement;
}

/** The entry with the smallest value; the earliest inserted wins a tie. */
function oldest<T>(entries: Iterable<[string, T]>, value: (entry: T) => number): string | null {
  let found: string | null = null;
  let least = Infinity;
  for (const [key, entry] of entries) {
    const v = value(entry);
    if (found === null || v < least) {
      found = key;
      least = v;
    }
  }
  return found;
}

export class VideoElementPool {
  private readonly videoDOMPool = new Map<string, PooledVideo>();
  private readonly videoStateCache = new Map<string, SavedVideoState>();
  private playing: PlayingVideo[] = [];

  constructor(private readonly now: () => number = Date.now) {}

  getVideoElement(fileId: string, create: () => HTMLVideoElement): HTMLVideoElement {
    const pooled = this.videoDOMPool.get(fileId);
    if (pooled) {
      pooled.lastAccessed = this.now();
      return pooled.element;
    }
    const element = create();
    this.videoDOMPool.set(fileId, { element, lastAccessed: this.now(), holders: [] });
    if (this.videoDOMPool.size > POOL_LIMIT) this.evictOne();
    return element;
  }

  // The least recently handed-out element that is not playing: evicting the one being watched
  // (often the oldest hand-out) would stop it as soon as older video messages load.
  private evictOne(): void {
    const candidates = [...this.videoDOMPool].filter(([id]) => !this.isPlaying(id));
    const victim = oldest(candidates, (e) => e.lastAccessed);
    if (victim === null) return;
    const { element } = this.videoDOMPool.get(victim)!;
    // Removing the source (rather than an empty one, which reports a load error to a player
    // still showing the element) stops its network activity once it reloads.
    element.removeAttribute('src');
    element.load();
    this.videoDOMPool.delete(victim);
  }

  /** Whether `element` is still the pool's element for the file (it has not been evicted). */
  holds(fileId: string, element: HTMLVideoElement): boolean {
    return this.videoDOMPool.get(fileId)?.element === element;
  }

  /** Puts the file's element first in a player's box; the box shows it until `detach`. */
  attach(fileId: string, element: HTMLVideoElement, box: Element): void {
    const pooled = this.videoDOMPool.get(fileId);
    if (pooled?.element === element) pooled.holders.push(box);
    box.insertBefore(element, box.firstChild);
  }

  /**
   * Takes the element out of a player's box that no longer shows it. When another player of
   * the file is still on screen (the one it was taken from), the element goes back into its box.
   */
  detach(fileId: string, element: HTMLVideoElement, box: Element): void {
    const pooled = this.videoDOMPool.get(fileId);
    const holders = pooled?.element === element ? pooled.holders : [];
    const at = holders.lastIndexOf(box);
    if (at >= 0) holders.splice(at, 1);
    if (element.parentNode !== box) return;
    box.removeChild(element);
    const previous = holders[holders.length - 1];
    if (previous) previous.insertBefore(element, previous.firstChild);
  }

  saveState(fileId: string, currentTime: number): void {
    this.videoStateCache.set(fileId, { currentTime, timestamp: this.now() });
    if (this.videoStateCache.size > STATE_LIMIT) {
      const victim = oldest(this.videoStateCache, (s) => s.timestamp);
      if (victim !== null) this.videoStateCache.delete(victim);
    }
  }

  getState(fileId: string): SavedVideoState | undefined {
    return this.videoStateCache.get(fileId);
  }

  registerPlay(fileId: string, element: HTMLVideoElement): void {
    this.playing = this.playing.filter((p) => p.fileId !== fileId);
    this.playing.push({ fileId, element });
    if (this.playing.length > PLAYING_LIMIT) {
      const first = this.playing.shift()!;
      first.element.pause();
    }
  }

  registerPause(fileId: string): void {
    this.playing = this.playing.filter((p) => p.fileId !== fileId);
  }

  isPlaying(fileId: string): boolean {
    return this.playing.some((p) => p.fileId === fileId);
  }
}

/** The one pool of the page. */
export const videoPool = new VideoElementPool();
