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

/**
 * Encodes one or two channels; `pause`, when given, is awaited between calls so that a caller on
 * the page's thread can give the page its turns (and stop by throwing).
 */
export async function encodeMp3Samples(
  channels: Float32Array[],
  sampleRate: number,
  pause?: () => Promise<void> | void,
): Promise<BlobPart[]> {
  const [left, right] = channels;
  const encoder = new Mp3Encoder(right ? 2 : 1, sampleRate, MP3_KBPS);
  const parts: BlobPart[] = [];
  for (let i = 0; i < left.length; i += SAMPLES_PER_CALL) {
    await pause?.();
    const l = toInt16(left.subarray(i, i + SAMPLES_PER_CALL));
    const chunk = right
      ? encoder.encodeBuffer(l, toInt16(right.subarray(i, i + SAMPLES_PER_CALL)))
      : encoder.encodeBuffer(l);
    if (chunk.length) parts.push(new Uint8Array(chunk));
  }
  const end = encoder.flush();
  if (end.length) parts.push(new Uint8Array(end));
  return parts;
}

/** What the page hands the worker: the decoded channels and their rate. */
export interface Mp3Request {
  channels: Float32Array[];
  sampleRate: number;
}
