// What calls need of the web view: capture, devices, peer connections, audio graphs, frames,
// timers and the alert box. Everything in ui/voice reaches them through here, so tests can put a
// fake in their place.
// Never inlined: the pages' content security policy takes worklets from our own origin only.
import tickerUrl from './gateTicker.worklet.js?url&no-inline';
import { alertDialog } from '../core/messageBoxes';

export type Cancel = () => void;

export interface VoicePlatform {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  enumerateDevices(): Promise<MediaDeviceInfo[]>;
  onDeviceChange(handler: () => void): Cancel;
  createPeerConnection(config: RTCConfiguration): RTCPeerConnection;
  createAudioContext(): AudioContext;
  /** Calls `tick` from the audio graph of `context` (a hidden page gets no frames). */
  audioTicker(context: AudioContext, tick: () => void): Cancel;
  requestFrame(callback: () => void): number;
  cancelFrame(id: number): void;
  setTimeout(callback: () => void, ms: number): number;
  clearTimeout(id: number): void;
  setInterval(callback: () => void, ms: number): number;
  clearInterval(id: number): void;
  /** Runs `callback` after the current task, also in a hidden page (no timer clamping). */
  defer(callback: () => void): Cancel;
  isHidden(): boolean;
  alert(text: string): void;
  now(): number;
}

/** How often the audio-graph ticker calls back, about as often as frames come. */
export const AUDIO_TICK_MS = 20;

const loadedTicker = new WeakMap<BaseAudioContext, Promise<void>>();

/**
 * Ticks only while the page is hidden, the one time frames stop: a visible page needs no audio
 * thread of its own, nor the worklet's loading while a call comes up.
 */
function audioTicker(context: AudioContext, tick: () => void): Cancel {
  let node: AudioWorkletNode | undefined;
  let stopped = false;
  const halt = () => {
    if (!node) return;
    node.port.onmessage = null;
    node.disconnect();
    node = undefined;
  };
  const run = () => {
    let loaded = loadedTicker.get(context);
    if (!loaded) {
      loaded = context.audioWorklet.addModule(tickerUrl);
      loadedTicker.set(context, loaded);
    }
    loaded
      .then(() => {
        if (stopped || node || !document.hidden || context.state === 'closed') return;
        node = new AudioWorkletNode(context, 'kolvane-ticker', {
          numberOfInputs: 0,
          numberOfOutputs: 1,
          processorOptions: { everyMs: AUDIO_TICK_MS },
        });
        node.port.onmessage = () => tick();
        // Only nodes that reach the destination are processed; the ticker writes silence.
        node.connect(context.destination);
      })
      .catch((error) => console.error('[VOICE] Ticker audio nie wystartował', error));
  };
  const follow = () => (document.hidden ? run() : halt());
  document.addEventListener('visibilitychange', follow);
  if (document.hidden) run();
  return () => {
    stopped = true;
    document.removeEventListener('visibilitychange', follow);
    halt();
  };
}

function defer(callback: () => void): Cancel {
  // A message is a task of its own that hidden pages do not throttle, unlike timers.
  const channel = new MessageChannel();
  let cancelled = false;
  channel.port1.onmessage = () => {
    channel.port1.close();
    if (!cancelled) callback();
  };
  channel.port2.postMessage(null);
  return () => {
    cancelled = true;
    channel.port1.close();
  };
}

/** The page's media devices; absent outside secure pages. */
function mediaDevices(): MediaDevices {
  if (!navigator.mediaDevices) throw new Error('Brak dostępu do urządzeń multimedialnych');
  return navigator.mediaDevices;
}

export function browserPlatform(): VoicePlatform {
  return {
    getUserMedia: async (constraints) => mediaDevices().getUserMedia(constraints),
    enumerateDevices: async () => mediaDevices().enumerateDevices(),
    onDeviceChange: (handler) => {
      const devices = navigator.mediaDevices;
      devices?.addEventListener('devicechange', handler);
      return () => devices?.removeEventListener('devicechange', handler);
    },
    createPeerConnection: (config) => new RTCPeerConnection(config),
    createAudioContext: () => new AudioContext(),
    audioTicker,
    requestFrame: (callback) => window.requestAnimationFrame(callback),
    cancelFrame: (id) => window.cancelAnimationFrame(id),
    setTimeout: (callback, ms) => window.setTimeout(callback, ms),
    clearTimeout: (id) => window.clearTimeout(id),
    setInterval: (callback, ms) => window.setInterval(callback, ms),
    clearInterval: (id) => window.clearInterval(id),
    defer,
    isHidden: () => document.hidden,
    alert: (text) => void alertDialog(text),
    now: () => Date.now(),
  };
}

let current: VoicePlatform | undefined;

/** The platform calls use: the browser's, unless a test put a fake in place. */
export function voicePlatform(): VoicePlatform {
  current ??= browserPlatform();
  return current;
}

/** Puts a fake platform in place (undefined restores the browser's). */
export function setVoicePlatform(platform: VoicePlatform | undefined): void {
  current = platform;
}
