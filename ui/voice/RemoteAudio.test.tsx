import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import RemoteAudio from './RemoteAudio';
import { FakeAudioContext, FakeStream, withFakePlatform } from './testing/fakePlatform';

const platform = withFakePlatform();
afterEach(cleanup);

const asContext = (c: FakeAudioContext) => c as unknown as AudioContext;

test('plays through a gain: 0 deafened, volume / 100 up to 2, moved over 0.1 s', () => {
  const context = platform().createAudioContext() as unknown as FakeAudioContext;
  const stream = new FakeStream() as unknown as MediaStream;
  const view = render(
    <RemoteAudio
      stream={stream}
      context={asContext(context)}
      isDeafened={false}
      playbackVolume={100}
    />,
  );
  const gain = context.gains[0].gain;
  const element = document.querySelector('audio')!;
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
      <RemoteAudio
        stream={stream}
        context={asContext(context)}
        isDeafened={isDeafened}
        playbackVolume={playbackVolume}
      />,
    );
    expect(gain.targets.at(-1)).toEqual({ value: expectedGain, timeConstant: 0.1 });
    expect(element.volume).toBeCloseTo(expectedVolume);
  }

  // A new stream of the same peer plays through the same gain; unmounting lets go of the graph
  // and leaves the call's context to the call.
  const next = new FakeStream() as unknown as MediaStream;
  view.rerender(
    <RemoteAudio
      stream={next}
      context={asContext(context)}
      isDeafened={false}
      playbackVolume={40}
    />,
  );
  expect(context.sources[0].outputs).toEqual([]);
  expect(context.sources[1].outputs).toEqual([context.gains[0]]);
  view.unmount();
  expect(context.gains[0].outputs).toEqual([]);
  expect(context.state).toBe('running');
  expect([element.isConnected, element.srcObject]).toEqual([false, null]);
});

test('the player’s media events, several a second while it plays, never reach React', () => {
  const context = platform().createAudioContext() as unknown as FakeAudioContext;
  const heard = vi.fn();
  render(
    <div onTimeUpdateCapture={heard} onTimeUpdate={heard}>
      <RemoteAudio
        stream={new FakeStream() as unknown as MediaStream}
        context={asContext(context)}
        isDeafened={false}
        playbackVolume={100}
      />
    </div>,
  );
  const element = document.querySelector('audio')!;
  element.dispatchEvent(new Event('timeupdate'));
  expect(heard).not.toHaveBeenCalled();
});

test('every peer plays in the call’s one context; a new call’s context takes over at the level', () => {
  const call = platform().createAudioContext() as unknown as FakeAudioContext;
  const streams = [new FakeStream(), new FakeStream()] as unknown as MediaStream[];
  const peers = (context: FakeAudioContext) =>
    streams.map((stream, i) => (
      <RemoteAudio
        key={i}
        stream={stream}
        context={asContext(context)}
        isDeafened={false}
        playbackVolume={150}
      />
    ));
  const view = render(<>{peers(call)}</>);
  expect(platform().contexts).toEqual([call]);
  expect(call.gains.map((g) => g.outputs)).toEqual([[call.destination], [call.destination]]);

  const next = platform().createAudioContext() as unknown as FakeAudioContext;
  view.rerender(<>{peers(next)}</>);
  expect(call.gains.map((g) => g.outputs)).toEqual([[], []]);
  expect(next.sources.map((s) => s.stream)).toEqual(streams);
  expect(next.gains.map((g) => g.gain.targets.at(-1)?.value)).toEqual([1.5, 1.5]);
});
