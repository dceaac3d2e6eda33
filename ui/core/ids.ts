// 64-bit ids travel as decimal text and exceed 2^53: they are only ever compared as BigInt.

export const ID_EPOCH_MS = 1767222000000n;
/** Values below this are plain Unix-millisecond timestamps, not structured ids. */
export const STRUCTURED_ID_MIN = 1n << 57n;
const TIME_MASK = 0x1ffffffffffn;
const KIND_MASK = 0x3fn;
export const DM_CHANNEL_KIND = 5n;

const DECIMAL = /^\d+$/;

/** The id as a BigInt, or null when it is not a decimal integer. */
export function parseId(id: unknown): bigint | null {
  if (typeof id === 'bigint') return id >= 0n ? id : null;
  if (typeof id === 'number') return Number.isSafeInteger(id) && id >= 0 ? BigInt(id) : null;
  if (typeof id !== 'string') return null;
  const text = id.trim();
  return DECIMAL.test(text) ? BigInt(text) : null;
}

/** Unix milliseconds of an id; 0 for anything that is not an integer. */
export function idToTimestamp(id: unknown): number {
  const value = parseId(id);
  if (value === null) return 0;
  if (value < STRUCTURED_ID_MIN) return Number(value);
  return Number(((value >> 16n) & TIME_MASK) + ID_EPOCH_MS);
}

/** The kind bits (57 to 62) of a structured id, or null. */
export function idKind(id: unknown): bigint | null {
  const value = parseId(id);
  if (value === null || value < STRUCTURED_ID_MIN) return null;
  return (value >> 57n) & KIND_MASK;
}

export function isDmChannelId(id: unknown): boolean {
  return idKind(id) === DM_CHANNEL_KIND;
}

/** -1, 0 or 1 when both are ids; null when either is not an integer. */
export function compareIds(a: unknown, b: unknown): number | null {
  const x = parseId(a);
  const y = parseId(b);
  if (x === null || y === null) return null;
  return x < y ? -1 : x > y ? 1 : 0;
}

/** True when `a` is a larger id than `b`; absent or empty counts as 0, unreadable gives false. */
export function isIdNewer(a: unknown, b: unknown): boolean {
  const x = a === undefined || a === null || a === '' ? 0n : parseId(a);
  const y = b === undefined || b === null || b === '' ? 0n : parseId(b);
  if (x === null || y === null) return false;
  return x > y;
}
