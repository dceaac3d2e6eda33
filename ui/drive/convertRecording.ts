// Puts a recording into the container its name will say. Ogg and MP4 take the recorder's Opus
// packets as they are (a new container, no new encoding); MP3 is encoded from the decoded
// samples, in slices that leave the page its frames. Loaded only when a voice message is sent.
import type { VoiceFormat } from './fileNames';

const MP3_KBPS = 128;
const SAMPLES_PER_CALL = 1152;
/** The longest run of encoding between two turns of the page's event loop. */
export const SLICE_MS = 8;

const cancelled = () => new DOMException('conversion cancelled', 'AbortError');

/**
 * Gives the page a turn (a frame, input) before the next slice. A message, not a timer: timers of
 * a hidden window are slowed to one a second.
 */
function yieldToPage(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

async function remux(data: Blob, format: 'ogg' | 'm4a', type: string): Promise<Blob> {
  const {
    ALL_FORMATS,
    BlobSource,
    BufferTarget,
    Conversion,
    Input,
    Mp4OutputFormat,
    OggOutputFormat,
    Output,
  } = await import('mediabunny');
  const input = new Input({ source: new BlobSource(data), formats: ALL_FORMATS });
  const target = new BufferTarget();
  const output = new Output({
    format: format === 'ogg' ? new OggOutputFormat() : new Mp4OutputFormat(),
    target,
  });
  const conversion = await Conversion.init({ input, output });
  if (!conversion.isValid) throw new Error('recording cannot go into this container');
  await conversion.execute();
  if (!target.buffer) throw new Error('nothing written');
  return new Blob([target.buffer], { type });
}

/** Float samples (-1..1) as 16-bit integers. */
function toInt16(samples: Float32Array): Int16Array {
  const out = new Int16Array(samples.length);
  for (let i = 0; i < samples.length; i++) {
    const s = Math.max(-1, Math.min(1, samples[i]));
    out[i] = s < 0 ? s * 0x8000 : s * 0x7fff;
  }
  return out;
}

async function encodeMp3(data: Blob, signal?: AbortSignal): Promise<Blob> {
  const { Mp3Encoder } = await import('@breezystack/lamejs');
  const context = new OfflineAudioContext(1, 1, 44100);
  // The engine decodes on a thread of its own.
  const audio = await context.decodeAudioData(await data.arrayBuffer());
  if (signal?.aborted) throw cancelled();
  const stereo = audio.numberOfChannels > 1;
  const left = audio.getChannelData(0);
  const right = stereo ? audio.getChannelData(1) : undefined;
  const encoder = new Mp3Encoder(stereo ? 2 : 1, audio.sampleRate, MP3_KBPS);
  const parts: BlobPart[] = [];
  let sliceStart = performance.now();
  for (let i = 0; i < left.length; i += SAMPLES_PER_CALL) {
    if (performance.now() - sliceStart > SLICE_MS) {
      await yieldToPage();
      if (signal?.aborted) throw cancelled();
      sliceStart = performance.now();
    }
    const l = toInt16(left.subarray(i, i + SAMPLES_PER_CALL));
    const chunk = right
      ? encoder.encodeBuffer(l, toInt16(right.subarray(i, i + SAMPLES_PER_CALL)))
      : encoder.encodeBuffer(l);
    if (chunk.length) parts.push(new Uint8Array(chunk));
  }
  const end = encoder.flush();
  if (end.length) parts.push(new Uint8Array(end));
  return new Blob(parts, { type: 'audio/mpeg' });
}

/** The recording in the chosen container; throws when it cannot be made or was cancelled. */
export function convertRecording(
  data: Blob,
  format: VoiceFormat,
  type: string,
  signal?: AbortSignal,
): Promise<Blob> {
  return format === 'mp3' ? encodeMp3(data, signal) : remux(data, format, type);
}
