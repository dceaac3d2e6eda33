import { useEffect, useRef } from 'react';

/** Playback gain moves to a new value over this time constant, seconds. */
export const PLAYBACK_TIME_CONSTANT = 0.1;
/** Playback may be amplified up to 200 %. */
export const MAX_PLAYBACK_GAIN = 2;

export interface RemoteAudioProps {
  stream: MediaStream;
  /** The call's audio context, which plays every peer (null outside a call). */
  context: AudioContext | null;
  isDeafened: boolean;
  playbackVolume: number;
}

export function playbackGain(isDeafened: boolean, playbackVolume: number): number {
  if (isDeafened) return 0;
  return Math.min(MAX_PLAYBACK_GAIN, Math.max(0, playbackVolume / 100));
}

interface Graph {
  context: AudioContext;
  gain: GainNode;
}

const PLAYERS_ID = 'call-players';

/**
 * Where the players' elements live: outside the interface's root, whose capturing listeners
 * would otherwise take every media event (a playing element reports its time several times a
 * second) through React's dispatch while the call's work waits.
 */
function playersHolder(): HTMLElement {
  let holder = document.getElementById(PLAYERS_ID);
  if (!holder) {
    holder = document.createElement('div');
    holder.id = PLAYERS_ID;
    holder.hidden = true;
    document.body.append(holder);
  }
  return holder;
}

/**
 * Plays one peer's voice. The muted element only makes the web view deliver the remote samples;
 * the sound goes through a gain of its own, which can amplify above 100 %, in the call's audio
 * context: a context of its own for each peer would open an output stream for each, all at once
 * as a call comes up. The element is made here rather than drawn, out of React's way
 * (`playersHolder`).
 */
export default function RemoteAudio({
  stream,
  context,
  isDeafened,
  playbackVolume,
}: RemoteAudioProps) {
  const element = useRef<HTMLAudioElement | null>(null);
  const graph = useRef<Graph | null>(null);
  const level = playbackGain(isDeafened, playbackVolume);

  useEffect(() => {
    const audio = document.createElement('audio');
    audio.autoplay = true;
    audio.muted = true;
    playersHolder().append(audio);
    element.current = audio;
    return () => {
      element.current = null;
      audio.srcObject = null;
      audio.remove();
    };
  }, []);

  useEffect(() => {
    if (!context || context.state === 'closed') return;
    const gain = context.createGain();
    // Silent until the level effect below moves it to the wanted level.
    gain.gain.value = 0;
    gain.connect(context.destination);
    graph.current = { context, gain };
    return () => {
      graph.current = null;
      gain.disconnect();
    };
  }, [context]);

  useEffect(() => {
    if (element.current) element.current.srcObject = stream;
    const g = graph.current;
    if (!g) return;
    const source = g.context.createMediaStreamSource(stream);
    source.connect(g.gain);
    return () => source.disconnect();
  }, [stream, context]);

  useEffect(() => {
    const g = graph.current;
    if (g) g.gain.gain.setTargetAtTime(level, g.context.currentTime, PLAYBACK_TIME_CONSTANT);
    if (element.current) element.current.volume = Math.min(1, level);
  }, [level, context]);

  return null;
}
