// Writes animated GIFs for the program tests and benchmarks without an image tool: every frame
// has its own 256-colour table and its indices stored without compression (a clear code often
// enough that codes stay 9 bits wide), so the size is known and noise costs what it would.

const CLEAR = 256;
const END = 257;
// Codes written between two clears: the table then never needs 10-bit codes.
const RUN = 250;

// A small deterministic generator, so that a fixture is the same at every run.
function numbers(seed) {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return state >>> 0;
  };
}

function u16(value) {
  return [value & 255, value >> 8];
}

// The picture data of one frame: LZW with a minimum code size of 8, in sub-blocks.
function pictureData(indices) {
  const codes = indices.length + Math.ceil(indices.length / RUN) + 1;
  const packed = new Uint8Array(Math.ceil((codes * 9) / 8));
  let at = 0;
  let bits = 0;
  let held = 0;
  const put = (code) => {
    held |= code << bits;
    bits += 9;
    while (bits >= 8) {
      packed[at++] = held & 255;
      held >>>= 8;
      bits -= 8;
    }
  };
  for (let i = 0; i < indices.length; i++) {
    if (i % RUN === 0) put(CLEAR);
    put(indices[i]);
  }
  put(END);
  if (bits > 0) packed[at++] = held & 255;
  const out = new Uint8Array(2 + at + Math.ceil(at / 255));
  let o = 0;
  out[o++] = 8;
  for (let i = 0; i < at; i += 255) {
    const size = Math.min(255, at - i);
    out[o++] = size;
    out.set(packed.subarray(i, i + size), o);
    o += size;
  }
  out[o++] = 0;
  return out.subarray(0, o);
}

/**
 * An endlessly looping GIF of `frames` frames, each `width` x `height` of random colours from a
 * random table, shown for `delay` hundredths of a second. `frameAt(i)` may instead give frame i's
 * own { left, top, width, height } within the canvas, and `solid: true` for one colour.
 */
export function noiseGif({ width, height, frames, delay = 4, seed = 1, frameAt }) {
  const next = numbers(seed);
  const parts = [
    Buffer.from('GIF89a'),
    Buffer.from([...u16(width), ...u16(height), 0, 0, 0]),
    Buffer.from([0x21, 0xff, 11, ...Buffer.from('NETSCAPE2.0'), 3, 1, 0, 0, 0]),
  ];
  for (let f = 0; f < frames; f++) {
    const box = frameAt?.(f) ?? { left: 0, top: 0, width, height };
    const table = Array.from({ length: 768 }, () => next() & 255);
    const indices = new Uint8Array(box.width * box.height);
    if (!box.solid) for (let i = 0; i < indices.length; i++) indices[i] = next() & 255;
    parts.push(
      Buffer.from([0x21, 0xf9, 4, 0, ...u16(delay), 0, 0]),
      Buffer.from([
        0x2c,
        ...u16(box.left),
        ...u16(box.top),
        ...u16(box.width),
        ...u16(box.height),
        0x87,
      ]),
      Buffer.from(table),
      pictureData(indices),
    );
  }
  parts.push(Buffer.from([0x3b]));
  return Buffer.concat(parts);
}
