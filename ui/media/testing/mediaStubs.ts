// jsdom's media elements cannot play: these stand-ins report play and pause as a browser does,
// and let a test set what the element would learn from its file.
import { vi } from 'vitest';

export interface MediaCalls {
  play: HTMLMediaElement[];
  pause: HTMLMediaElement[];
}

export function setMediaState(element: HTMLMediaElement, state: Record<string, unknown>): void {
  for (const [key, value] of Object.entries(state)) {
    Object.defineProperty(element, key, { value, configurable: true, writable: true });
  }
}

/** Stubs play, pause and load on every media element; answers the calls made. */
export function stubMediaElements(): MediaCalls {
  const calls: MediaCalls = { play: [], pause: [] };
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (
    this: HTMLMediaElement,
  ) {
    calls.play.push(this);
    if (this.paused) {
      setMediaState(this, { paused: false });
      this.dispatchEvent(new Event('play'));
    }
    return Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(function (
    this: HTMLMediaElement,
  ) {
    calls.pause.push(this);
    if (!this.paused) {
      setMediaState(this, { paused: true });
      this.dispatchEvent(new Event('pause'));
    }
  });
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
  return calls;
}
