import { useRef, useState } from 'react';

/** A slider's track: `fill` up to `fraction` of its length, `rest` after it. */
export function rangeFill(fraction: number, rest: string, fill = 'var(--accent-color)'): string {
  const percent = Math.max(0, Math.min(1, Number.isFinite(fraction) ? fraction : 0)) * 100;
  return `linear-gradient(to right, ${fill} ${percent}%, ${rest} ${percent}%)`;
}

/**
 * Volume with mute: muting remembers the volume, unmuting gives it back (full volume when it was
 * 0); the slider never changes what unmuting restores. `apply` moves the element along.
 */
export function useVolume(initial: number, apply: (volume: number, muted: boolean) => void) {
  const [volume, setVolume] = useState(initial);
  const [muted, setMuted] = useState(initial === 0);
  const previous = useRef(1);

  const set = (next: number, nextMuted: boolean) => {
    setVolume(next);
    setMuted(nextMuted);
    apply(next, nextMuted);
  };
  const slide = (next: number) => set(next, !(next > 0));
  const toggleMute = () => {
    if (muted) {
      set(previous.current > 0 ? previous.current : 1, false);
    } else {
      previous.current = volume;
      set(0, true);
    }
  };
  return { volume, muted, slide, toggleMute };
}
