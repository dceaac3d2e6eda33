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
    this.videoDOMPool.set(fileId, { element, lastAccessed: this.now() });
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
