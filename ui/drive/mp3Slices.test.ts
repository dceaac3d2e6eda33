import { expect, test } from 'vitest';
import { Mp3Stream, encodeMp3Samples } from './mp3Encode';
import { SLICE_SAMPLES, audioSlices } from './mp3Slices';

/** Decoded audio as the engine hands it over: a tone a little different in each channel. */
function decoded(length: number, channelCount: number) {
  const channels = Array.from({ length: channelCount }, (_, c) =>
    Float32Array.from(
      { length },
      (_, i) => 0.6 * Math.sin((i * (c + 1)) / 17) + ((i * 7) % 13) / 100,
    ),
  );
  return {
    channels,
    audio: {
      length,
      numberOfChannels: channelCount,
      copyFromChannel: (into: Float32Array, channel: number, start: number) =>
        into.set(channels[channel].subarray(start, start + into.length)),
    },
  };
}

const bytes = async (parts: BlobPart[]) => new Uint8Array(await new Blob(parts).arrayBuffer());

test.each([
  ['shorter than a slice', SLICE_SAMPLES - 5, 1],
  ['two whole slices', SLICE_SAMPLES * 2, 2],
  ['two slices and a remainder', SLICE_SAMPLES * 2 + 777, 2],
  ['three channels, of which two go', SLICE_SAMPLES + 1, 3],
])(
  'handed over in slices, %s, the MP3 is the one encoded from one piece',
  async (_, length, count) => {
    const { audio, channels } = decoded(length, count);
    const stream = new Mp3Stream(Math.min(count, 2), 44100);
    let handed = 0;
    for (const slice of audioSlices(audio)) {
      expect(slice).toHaveLength(Math.min(count, 2));
      handed += slice[0].length;
      stream.push(slice);
    }
    expect(handed).toBe(length);
    const whole = await bytes(await encodeMp3Samples(channels.slice(0, 2), 44100));
    expect(whole.length).toBeGreaterThan(1000);
    expect(await bytes(stream.end())).toEqual(whole);
  },
);
