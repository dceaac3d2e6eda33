// The server sends the whole directory on every presence change. Applying it keeps every record
// that did not change (the very same object), so readers comparing by identity draw nothing
// again, and a burst of updates faster than the frames is applied once, latest first.

type Json = unknown;
type JsonRecord = Record<string, Json>;

/** Deep equality of plain JSON values (records in any key order). */
function equal(a: Json, b: Json): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (!equal(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  // Walked without making key lists: most records of an update are equal, and cost little.
  const ra = a as JsonRecord;
  const rb = b as JsonRecord;
  let count = 0;
  for (const key in rb) {
    if (!Object.hasOwn(ra, key) || !equal(ra[key], rb[key])) return false;
    count += 1;
  }
  for (const key in ra) if (Object.hasOwn(ra, key)) count -= 1;
  return count === 0;
}

/** `prev` when equal, else `next` sharing what it can with it. */
const share = (prev: Json, next: Json): Json => (equal(prev, next) ? prev : shareEqual(prev, next));

function shareArray(prev: Json[], next: Json[]): Json[] {
  let same = prev.length === next.length;
  let copy: Json[] | undefined;
  for (let i = 0; i < next.length; i += 1) {
    const v = share(i < prev.length ? prev[i] : undefined, next[i]);
    if (v !== prev[i]) same = false;
    if (v !== next[i]) (copy ??= next.slice())[i] = v;
  }
  return same ? prev : (copy ?? next);
}

/** A record of `keys` in that order; a key such as "__proto__" stays a plain key. */
function record(keys: string[], valueOf: (key: string) => Json): JsonRecord {
  const out: JsonRecord = {};
  for (const key of keys) {
    if (key === '__proto__') {
      Object.defineProperty(out, key, {
        value: valueOf(key),
        writable: true,
        enumerable: true,
        configurable: true,
      });
    } else out[key] = valueOf(key);
  }
  return out;
}

function shareRecord(prev: JsonRecord, next: JsonRecord): JsonRecord {
  const prevKeys = Object.keys(prev);
  // Key order is list order (members, guilds): a reordered map is a change.
  let sameOrder = true;
  let count = 0;
  const changed = new Map<string, Json>();
  for (const key in next) {
    if (prevKeys[count] !== key) sameOrder = false;
    count += 1;
    const old = Object.hasOwn(prev, key) ? prev[key] : undefined;
    const v = share(old, next[key]);
    if (v !== old) changed.set(key, v);
  }
  sameOrder &&= count === prevKeys.length;
  if (sameOrder && changed.size === 0) return prev;
  // Most of an update is unchanged: the earlier values with what changed put in.
  const at = (key: string) => (changed.has(key) ? changed.get(key) : prev[key]);
  return record(sameOrder ? prevKeys : Object.keys(next), at);
}

/**
 * `next` with every part that equals the same place in `prev` replaced by `prev`'s object;
 * `prev` itself when all of it is equal. The key order of the outer record counts (it is list
 * order: members, guilds), not that of the records inside. Plain JSON values only; neither
 * argument is changed.
 */
export function shareEqual<T>(prev: Json, next: T): T {
  if (prev === next || typeof next !== 'object' || next === null) return next;
  if (typeof prev !== 'object' || prev === null) return next;
  if (Array.isArray(next)) return (Array.isArray(prev) ? shareArray(prev, next) : next) as T;
  if (Array.isArray(prev)) return next;
  return shareRecord(prev as JsonRecord, next as JsonRecord) as T;
}

export interface FrameCoalescer<T> {
  /** Applies `value` now when nothing was applied this frame, else keeps it for the next one. */
  push(value: T): void;
  /** Drops what is kept. */
  cancel(): void;
}

export interface FrameClock {
  now: () => number;
  /** Calls back before the next frame; answers a cancel. */
  nextFrame: (callback: () => void) => () => void;
}

/** About one frame: updates closer together than this are drawn together. */
export const FRAME_MS = 16;

// A hidden window gets no animation frames; a timer stands in there, so a minimised program
// still follows the directory.
const browserClock: FrameClock = {
  now: () => performance.now(),
  nextFrame: (callback) => {
    let done = false;
    const once = () => {
      if (done) return;
      done = true;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      callback();
    };
    const frame = requestAnimationFrame(once);
    const timer = setTimeout(once, FRAME_MS * 4);
    return () => {
      done = true;
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  },
};

/**
 * Applies the first of a burst at once (a lone update is not delayed) and of the rest only the
 * latest, once a frame.
 */
export function createFrameCoalescer<T>(
  apply: (value: T) => void,
  clock: FrameClock = browserClock,
): FrameCoalescer<T> {
  let last = -Infinity;
  let kept: { value: T } | undefined;
  let cancelFrame: (() => void) | undefined;
  const run = (value: T) => {
    last = clock.now();
    apply(value);
  };
  const flush = () => {
    cancelFrame = undefined;
    const k = kept;
    kept = undefined;
    if (k) run(k.value);
  };
  return {
    push(value) {
      if (!cancelFrame && clock.now() - last >= FRAME_MS) {
        run(value);
        return;
      }
      kept = { value };
      cancelFrame ??= clock.nextFrame(flush);
    },
    cancel() {
      kept = undefined;
      cancelFrame?.();
      cancelFrame = undefined;
    },
  };
}
