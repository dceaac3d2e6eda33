// Puts a recording into the container its name will say. Ogg and MP4 take the recorder's Opus
// packets as they are (a new container, no new encoding); MP3 is encoded from the decoded
// samples in a worker served from the app's own origin, or, where none runs, here in slices that
// leave the page its frames. Loaded only when a voice message is sent.
import type { VoiceFormat } from './fileNames';
import { audioSlices, type Mp3Message } from './mp3Slices';
import Mp3Worker from './mp3Worker.ts?worker';

/** The longest run of encoding on the page's thread between two of its turns. */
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

/**
 * The MP3 in the worker; rejects when the worker cannot run, or at once on a cancel. The samples
 * go over in slices, a turn of the page between two: one copy of the whole recording would hold
 * the page's thread for tens of milliseconds.
 */
async function encodeInWorker(audio: AudioBuffer, signal?: AbortSignal): Promise<Blob> {
  const worker = new Mp3Worker();
  let settled = false;
  const answer = new Promise<Blob>((resolve, reject) => {
    const done = () => {
      settled = true;
      worker.terminate();
      signal?.removeEventListener('abort', cancel);
    };
    const cancel = () => {
      done();
      reject(cancelled());
    };
    signal?.addEventListener('abort', cancel, { once: true });
    worker.onmessage = (e: MessageEvent<{ mp3?: Blob; error?: string }>) => {
      done();
      if (e.data.mp3) resolve(e.data.mp3);
      else reject(new Error(e.data.error ?? 'no answer'));
    };
    worker.onerror = (e) => {
      done();
      reject(new Error(e.message || 'the encoder did not start'));
    };
  });
  // It may fail while slices still go; the caller reads it after the last one.
  answer.catch(() => {});
  const send = (message: Mp3Message, transfer: Transferable[] = []) =>
    worker.postMessage(message, transfer);
  send({
    start: { channelCount: Math.min(audio.numberOfChannels, 2), sampleRate: audio.sampleRate },
  });
  for (const samples of audioSlices(audio)) {
    await yieldToPage();
    if (settled) return answer;
    send(
      { samples },
      samples.map((s) => s.buffer),
    );
  }
  send({ end: true });
  return answer;
}

/** The MP3 on the page's thread, in slices of at most SLICE_MS between turns of the page. */
async function encodeHere(channels: Float32Array[], sampleRate: number, signal?: AbortSignal) {
  const { encodeMp3Samples } = await import('./mp3Encode');
  let sliceStart = performance.now();
  const parts = await encodeMp3Samples(channels, sampleRate, async () => {
    if (performance.now() - sliceStart <= SLICE_MS) return;
    await yieldToPage();
    if (signal?.aborted) throw cancelled();
    sliceStart = performance.now();
  });
  return new Blob(parts, { type: 'audio/mpeg' });
}

async function encodeMp3(data: Blob, signal?: AbortSignal): Promise<Blob> {
  const context = new OfflineAudioContext(1, 1, 44100);
  // The engine decodes on a thread of its own.
  const audio = await context.decodeAudioData(await data.arrayBuffer());
  if (signal?.aborted) throw cancelled();
  try {
    return await encodeInWorker(audio, signal);
  } catch (error) {
    if (signal?.aborted) throw error;
    const channels = Array.from({ length: Math.min(audio.numberOfChannels, 2) }, (_, i) =>
      audio.getChannelData(i),
    );
    return encodeHere(channels, audio.sampleRate, signal);
  }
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
