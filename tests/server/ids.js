// Ids of the chat server: 64-bit values written as decimal text. Bits 57-62 hold a kind, bits
// 16-56 the milliseconds since the id epoch, bits 0-15 a counter that keeps ids unique and
// increasing within one millisecond.
export const ID_EPOCH_MS = 1767222000000n;
const TIME_MASK = (1n << 41n) - 1n;
const COUNTER_MASK = 0xffffn;

export const IdKind = Object.freeze({
  message: 1n,
  guild: 2n,
  channel: 3n,
  user: 4n,
  dmChannel: 5n,
});

export const SYSTEM_GUILD_ID = '000000000000000000';
export const SYSTEM_TEXT_CHANNEL_ID = '000000000000000001';
export const SYSTEM_VOICE_CHANNEL_ID = '000000000000000002';

/** Makes an id source; `now` is injectable so tests can pin the clock. */
export function createIdGenerator(now = () => Date.now()) {
  let lastMs = -1n;
  let counter = 0n;
  return function nextId(kind) {
    let ms = BigInt(Math.floor(now())) - ID_EPOCH_MS;
    if (ms < 0n) ms = 0n;
    if (ms <= lastMs) {
      ms = lastMs;
      counter += 1n;
      if (counter > COUNTER_MASK) {
        ms += 1n;
        counter = 0n;
      }
    } else {
      counter = 0n;
    }
    lastMs = ms;
    return ((kind << 57n) | ((ms & TIME_MASK) << 16n) | counter).toString();
  };
}

/** The id as a BigInt, or null when the text is not a decimal integer. */
export function parseId(value) {
  if (typeof value === 'number' && Number.isSafeInteger(value)) return BigInt(value);
  if (typeof value !== 'string' || !/^\d{1,20}$/.test(value)) return null;
  return BigInt(value);
}

export function idKind(id) {
  const v = parseId(id);
  return v === null ? null : (v >> 57n) & 0x3fn;
}

export function idTimeMs(id) {
  const v = parseId(id);
  if (v === null) return 0;
  if (v < 1n << 57n) return Number(v);
  return Number(((v >> 16n) & TIME_MASK) + ID_EPOCH_MS);
}
