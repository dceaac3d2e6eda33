// The server sends the whole directory on every presence change. Applying it keeps every record
// that did not change (the very same object), so readers comparing by identity draw nothing
// again, and a burst of updates faster than the frames is applied once, latest first.

type Json = unknown;
type JsonRecord = Record<string, Json>;

/** Deep equality of plain JSON values (records in any key order). */
export function equal(a: Json, b: Json): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) {
      if (a[i] !== b[i] && !equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (Array.isArray(b)) return false;
  // Primitives are compared in place, without a call: most records of an update are equal, and
  // must cost little. Parsed records have no inherited keys.
  const ra = a as JsonRecord;
  const rb = b as JsonRecord;
  let count = 0;
  for (const key in rb) {
    const x = ra[key];
    const y = rb[key];
    if (x !== y && (typeof y !== 'object' || !Object.hasOwn(ra, key) || !equal(x, y))) return false;
    count += 1;
  }
  return count === Object.keys(ra).length;
}

/** `prev` when equal, else `next` sharing what it can with it. */
const share = (prev: Json, next: Json): Json => (equal(prev, next) ? prev : shareEqual(prev, next));

// Written as a data property, so that a key such as "__proto__" stays a plain key.
function put(record: JsonRecord, key: string, value: Json): void {
  if (key === '__proto__') {
    Object.defineProperty(record, key, {
      value,
      writable: true,
      enumerable: true,
      configurable: true,
    });
  } else record[key] = value;
}

// A frozen value (a shared list of names, say) gets a copy to put the shared parts in.
const writable = <T extends object>(value: T, copy: () => T): T =>
  Object.isFrozen(value) ? copy() : value;

function shareArray(prev: Json[], next: Json[]): Json[] {
  let same = prev.length === next.length;
  let out = next;
  for (let i = 0; i < next.length; i += 1) {
    const v = share(i < prev.length ? prev[i] : undefined, next[i]);
    if (v !== prev[i]) same = false;
    if (v !== out[i]) {
      if (out === next) out = writable(next, () => next.slice());
      out[i] = v;
    }
  }
  return same ? prev : out;
}

// Fills the shared parts into `next` itself: building a new record of thousands of keys costs
// more than the whole comparison.
function shareRecord(prev: JsonRecord, next: JsonRecord): JsonRecord {
  const prevKeys = Object.keys(prev);
  // Key order is list order (members, guilds): a reordered map is a change.
  let same = true;
  let count = 0;
  let out = next;
  // A list of the keys, not for-in: a map of thousands is a hash table, where for-in would look
  // each key up again.
  for (const key of Object.keys(next)) {
    if (prevKeys[count] !== key) same = false;
    count += 1;
    const old = Object.hasOwn(prev, key) ? prev[key] : undefined;
    const value = next[key];
    const v = share(old, value);
    if (v !== old) same = false;
    if (v !== value) {
      if (out === next) out = writable(next, () => ({ ...next }));
      put(out, key, v);
    }
  }
  return same && count === prevKeys.length ? prev : out;
}

/**
 * `next` with every part that equals the same place in `prev` replaced by `prev`'s object;
 * `prev` itself when all of it is equal. The key order of the outer record counts (it is list
 * order: members, guilds), not that of the records inside. Plain JSON values only; `next` is
 * the caller's fresh value (a parsed message, a list just derived) and gets the shared parts put
 * in place.
 */
export function shareEqual<T>(prev: Json, next: T): T {
  if (prev === next || typeof next !== 'object' || next === null) return next;
  if (typeof prev !== 'object' || prev === null) return next;
  if (Array.isArray(next)) return (Array.isArray(prev) ? shareArray(prev, next) : next) as T;
  if (Array.isArray(prev)) return next;
  return shareRecord(prev as JsonRecord, next as JsonRecord) as T;
}

// Records of the very same values: a record derived from a shared one (a copy with a field
// set) is the same while those values are.
function sameValues(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) || Array.isArray(b)) return false;
  const ra = a as JsonRecord;
  const rb = b as JsonRecord;
  let count = 0;
  for (const key in rb) {
    if (ra[key] !== rb[key] || !Object.hasOwn(ra, key)) return false;
    count += 1;
  }
  return count === Object.keys(ra).length;
}

/**
 * `prev` when `next` holds the same items in the same order (the very same objects, or records
 * of the very same values), else `next`. For lists of records already shared with the last
 * directory, where looking inside each record again would cost as much as the update itself.
 */
export function shareList<T>(prev: readonly T[], next: T[]): T[] {
  if (prev.length !== next.length) return next;
  for (let i = 0; i < next.length; i += 1) {
    if (prev[i] !== next[i] && !sameValues(prev[i], next[i])) return next;
  }
  return prev as T[];
}

export interface FrameCoalescer<T> {
  /** Keeps `value` to be applied at a coming frame, in place of any kept before. */
  push(value: T): void;
  /** Keeps `value` to be applied in a task of its own right after the next frame. */
  pushSoon(value: T): void;
  /** Drops what is kept. */
  cancel(): void;
}

export interface FrameClock {
  now: () => number;
  /** Calls back at the first frame after `afterMs` (at the next one when not positive). */
  frameAfter: (afterMs: number, callback: () => void) => () => void;
  /** Calls back in a task of its own once the next frame has been drawn. */
  afterFrame: (callback: () => void) => () => void;
}

/** A frame's length: the longest a kept update waits where no frames come. */
const FRAME_MS = 16;
/**
 * The least time between two applied updates. A directory of thousands arrives in pieces that
 * the page reads between its frames; drawing each update would leave no time to read the next.
 */
export const MIN_APPLY_INTERVAL_MS = 100;

// A hidden window gets no animation frames; a timer stands in there, so a minimised program
// still follows the directory.
const browserClock: FrameClock = {
  now: () => performance.now(),
  frameAfter: (afterMs, callback) => {
    let done = false;
    let frame = 0;
    let fallback: ReturnType<typeof setTimeout> | undefined;
    const once = () => {
      if (done) return;
      done = true;
      cancelAnimationFrame(frame);
      clearTimeout(fallback);
      callback();
    };
    const waitForFrame = () => {
      frame = requestAnimationFrame(once);
      fallback = setTimeout(once, FRAME_MS * 4);
    };
    const delay = afterMs > 0 ? setTimeout(waitForFrame, afterMs) : (waitForFrame(), undefined);
    return () => {
      done = true;
      clearTimeout(delay);
      cancelAnimationFrame(frame);
      clearTimeout(fallback);
    };
  },
  afterFrame: (callback) => {
    let task: ReturnType<typeof setTimeout> | undefined;
    const cancel = browserClock.frameAfter(0, () => (task = setTimeout(callback, 0)));
    return () => {
      cancel();
      clearTimeout(task);
    };
  },
};

/**
 * Applies the latest value right before a frame is drawn (an update shows in the frame it would
 * have shown in at once) and at most once in MIN_APPLY_INTERVAL_MS: of updates coming faster,
 * only the last costs anything beyond its parse.
 */
export function createFrameCoalescer<T>(
  apply: (value: T) => void,
  clock: FrameClock = browserClock,
): FrameCoalescer<T> {
  let kept: { value: T } | undefined;
  let cancelFrame: (() => void) | undefined;
  let last = -Infinity;
  const flush = () => {
    cancelFrame = undefined;
    const k = kept;
    kept = undefined;
    if (!k) return;
    last = clock.now();
    apply(k.value);
  };
  return {
    push(value) {
      kept = { value };
      cancelFrame ??= clock.frameAfter(last + MIN_APPLY_INTERVAL_MS - clock.now(), flush);
    },
    pushSoon(value) {
      kept = { value };
      cancelFrame?.();
      cancelFrame = clock.afterFrame(flush);
    },
    cancel() {
      kept = undefined;
      cancelFrame?.();
      cancelFrame = undefined;
    },
  };
}
