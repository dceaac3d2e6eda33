// MP3 from decoded samples, shared by the recorder's worker and the page's own fallback.
import { Mp3Encoder } from '@breezystack/lamejs';

const MP3_KBPS = 128;
const SAMPLES_PER_CALL = 1152;

/** Float samples (-1..1) as 16-bit integers. */
function toInt16(samples: Float32Array): Int16Array {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i]));
    out[i] = s < 0 ? s * 0x8000 : s * 0x7fff;
  }
  return out;
}

/** An encoder fed piece by piece, of any lengths: it keeps what does not fill a frame yet. */
export class Mp3Stream {
  private readonly encoder: Mp3Encoder;
  private readonly parts: BlobPart[] = [];

  constructor(channelCount: number, sampleRate: number) {
    this.encoder = new Mp3Encoder(channelCount > 1 ? 2 : 1, sampleRate, MP3_KBPS);
  }

  push([left, right]: Float32Array[]) {
    for (let i = 0; i < left.length; i += SAMPLES_PER_CALL) {
      const l = toInt16(left.subarray(i, i + SAMPLES_PER_CALL));
      const chunk = right
        ? this.encoder.encodeBuffer(l, toInt16(right.subarray(i, i + SAMPLES_PER_CALL)))
        : this.encoder.encodeBuffer(l);
      if (chunk.length) this.parts.push(new Uint8Array(chunk));
    }
  }

  end(): BlobPart[] {
    const last = this.encoder.flush();
    if (last.length) this.parts.push(new Uint8Array(last));
    return this.parts;
  }
}

/**
 * Encodes one or two channels; `pause`, when given, is awaited between calls so that a caller on
 * the page's thread can give the page its turns (and stop by throwing).
 */
export async function encodeMp3Samples(
  channels: Float32Array[],
  sampleRate: number,
  pause?: () => Promise<void> | void,
): Promise<BlobPart[]> {
  const stream = new Mp3Stream(channels.length, sampleRate);
  for (let i = 0; i < channels[0].length; i += SAMPLES_PER_CALL) {
    await pause?.();
    stream.push(channels.map((c) => c.subarray(i, i + SAMPLES_PER_CALL)));
  }
  return stream.end();
}
