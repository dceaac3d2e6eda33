// Media made by the tests themselves with Debian's ImageMagick and ffmpeg, once per process. Each
// maker answers a promise of the bytes, so a suite can make what it needs side by side.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const cache = new Map();

function once(key, make) {
  if (!cache.has(key)) cache.set(key, make());
  return cache.get(key);
}

const run = async (tool, args) =>
  (await promisify(execFile)(tool, args, { encoding: 'buffer', maxBuffer: 256 * 1024 * 1024 }))
    .stdout;

/** A PNG of `width` x `height`: a colour gradient, or random noise (which does not compress). */
export function png(width, height, { noise = false, from = 'navy', to = 'orange' } = {}) {
  return once(`png ${width} ${height} ${noise} ${from} ${to}`, () =>
    run('convert', [
      '-size',
      `${width}x${height}`,
      noise ? 'xc:gray' : `gradient:${from}-${to}`,
      ...(noise ? ['+noise', 'Random'] : []),
      'png:-',
    ]),
  );
}

/** A small animated GIF of two frames. */
export function gif() {
  return once('gif', () =>
    run('convert', ['-size', '96x64', '-delay', '20', 'xc:red', 'xc:blue', '-loop', '0', 'gif:-']),
  );
}

const FAST_VP8 = ['-deadline', 'realtime', '-cpu-used', '8'];

// Written to a file, not a pipe: only a seekable output gets its duration in the header.
async function ffmpeg(args) {
  const dir = await mkdtemp(join(tmpdir(), 'kolvane-fixture-'));
  try {
    const out = join(dir, 'out.webm');
    await run('ffmpeg', ['-loglevel', 'error', ...args, out]);
    return await readFile(out);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

/** A VP8 WebM clip of `seconds` (pass a tiny size and a low rate for long ones). */
export function webm(seconds, { size = '96x72', rate = 5 } = {}) {
  return once(`webm ${seconds} ${size} ${rate}`, () =>
    ffmpeg([
      '-f',
      'lavfi',
      '-i',
      `testsrc=size=${size}:rate=${rate}:duration=${seconds}`,
      '-c:v',
      'libvpx',
      '-b:v',
      '40k',
      '-g',
      String(rate * 4),
      ...FAST_VP8,
    ]),
  );
}

/** A clip black for its first second, then bright. */
export function darkStartWebm() {
  return once('dark', () =>
    ffmpeg([
      '-f',
      'lavfi',
      '-i',
      'color=c=black:size=160x120:rate=10:duration=1',
      '-f',
      'lavfi',
      '-i',
      'testsrc=size=160x120:rate=10:duration=2',
      '-filter_complex',
      '[0:v][1:v]concat=n=2:v=1[v]',
      '-map',
      '[v]',
      '-c:v',
      'libvpx',
      '-b:v',
      '200k',
      '-g',
      '1',
      ...FAST_VP8,
    ]),
  );
}

/** An Opus sound in WebM of `seconds`. */
export function opus(seconds = 3) {
  return once(`opus ${seconds}`, () =>
    ffmpeg([
      '-f',
      'lavfi',
      '-i',
      `sine=frequency=440:duration=${seconds}`,
      '-c:a',
      'libopus',
      '-b:a',
      '24k',
    ]),
  );
}
