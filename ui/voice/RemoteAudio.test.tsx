import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, test } from 'vitest';
import RemoteAudio from './RemoteAudio';
import { FakeStream, withFakePlatform } from './testing/fakePlatform';

const platform = withFakePlatform();
afterEach(cleanup);

test('plays through a gain: 0 deafened, volume / 100 up to 2, moved over 0.1 s', () => {
  const stream = new FakeStream() as unknown as MediaStream;
  const view = render(<RemoteAudio stream={stream} isDeafened={false} playbackVolume={100} />);
  const [context] = platform().contexts;
  const gain = context.gains[0].gain;
  const element = view.container.querySelector('audio')!;
  expect(element.muted).toBe(true);
  expect(element.srcObject).toBe(stream);
  expect(context.sources.map((s) => s.stream)).toEqual([stream]);

  const cases: [boolean, number, number, number][] = [
    [true, 150, 0, 0],
    [false, 150, 1.5, 1],
    [false, 250, 2, 1],
    [false, 40, 0.4, 0.4],
  ];
  for (const [isDeafened, playbackVolume, expectedGain, expectedVolume] of cases) {
    view.rerender(
      <RemoteAudio stream={stream} isDeafened={isDeafened} playbackVolume={playbackVolume} />,
    );
    expect(gain.targets.at(-1)).toEqual({ value: expectedGain, timeConstant: 0.1 });
    expect(element.volume).toBeCloseTo(expectedVolume);
  }

  // A new stream of the same peer plays through the same gain; unmounting closes the graph.
  const next = new FakeStream() as unknown as MediaStream;
  view.rerender(<RemoteAudio stream={next} isDeafened={false} playbackVolume={40} />);
  expect(context.sources[0].outputs).toEqual([]);
  expect(context.sources[1].outputs).toEqual([context.gains[0]]);
  view.unmount();
  expect(context.state).toBe('closed');
});
