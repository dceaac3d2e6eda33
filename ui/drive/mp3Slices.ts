// How the page hands decoded samples to the MP3 worker. Kept apart from the encoder so that the
// page loads the encoder only when it has to encode itself.

/** Samples per channel the page hands the worker at a time: about two seconds. */
export const SLICE_SAMPLES = 90000;

/** The decoded audio's first two channels in slices of fresh arrays, each one to transfer. */
export function* audioSlices(
  audio: Pick<AudioBuffer, 'length' | 'numberOfChannels' | 'copyFromChannel'>,
): Generator<Float32Array[]> {
  const count = Math.min(audio.numberOfChannels, 2);
  for (let start = 0; start < audio.length; start += SLICE_SAMPLES) {
    const length = Math.min(SLICE_SAMPLES, audio.length - start);
    yield Array.from({ length: count }, (_, channel) => {
      const samples = new Float32Array(length);
      audio.copyFromChannel(samples, channel, start);
      return samples;
    });
  }
}

/** What the page hands the worker: the format, then the slices in order, then the end. */
export type Mp3Message =
  | { start: { channelCount: number; sampleRate: number } }
  | { samples: Float32Array[] }
  | { end: true };
