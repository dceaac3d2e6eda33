// Puts a recording into the container its name will say. Ogg and MP4 take the recorder's Opus
// packets as they are (a new container, no new encoding); MP3 is encoded from the decoded
// samples. Loaded only when a voice message is sent.
import type { VoiceFormat } from './fileNames';

const MP3_KBPS = 128;
const SAMPLES_PER_CALL = 1152;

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

async function encodeMp3(data: Blob): Promise<Blob> {
  const { Mp3Encoder } = await import('@breezystack/lamejs');
  const context = new OfflineAudioContext(1, 1, 44100);
  const audio = await context.decodeAudioData(await data.arrayBuffer());
  const stereo = audio.numberOfChannels > 1;
  const left = toInt16(audio.getChannelData(0));
  const right = stereo ? toInt16(audio.getChannelData(1)) : undefined;
  const encoder = new Mp3Encoder(stereo ? 2 : 1, audio.sampleRate, MP3_KBPS);
  const parts: BlobPart[] = [];
  for (let i = 0; i < left.length; i += SAMPLES_PER_CALL) {
    const l = left.subarray(i, i + SAMPLES_PER_CALL);
    const chunk = right
      ? encoder.encodeBuffer(l, right.subarray(i, i + SAMPLES_PER_CALL))
      : encoder.encodeBuffer(l);
    if (chunk.length) parts.push(new Uint8Array(chunk));
  }
  const end = encoder.flush();
  if (end.length) parts.push(new Uint8Array(end));
  return new Blob(parts, { type: 'audio/mpeg' });
}

/** The recording in the chosen container; throws when it cannot be made. */
export function convertRecording(data: Blob, format: VoiceFormat, type: string): Promise<Blob> {
  return format === 'mp3' ? encodeMp3(data) : remux(data, format, type);
}
