// The sound settings' microphone test (the user hears himself, with a meter) and the level monitor
// that measures the input silently for the sensitivity row.
import type { AppStore } from '../core/store';
import i18n from '../resources/i18n';
import {
  MIC_GAIN_TIME_CONSTANT,
  levelAnalyser,
  meterLevel,
  micConstraints,
  peakLevelDb,
  readBins,
  stopTracks,
  type LevelMeter,
} from './audioLevel';
import { micProblem, micProblemKey } from './micProblems';
import type { Cancel, VoicePlatform } from './platform';

/** A restarted test waits this long between stopping and capturing again. */
export const MIC_TEST_RESTART_MS = 150;
/** The level monitor starts this long after its conditions begin to hold. */
export const LEVEL_MONITOR_DELAY_MS = 100;

export interface MicTestState {
  isMicTesting: boolean;
  micTestLevel: number;
}

interface Running {
  stream: MediaStream;
  context: AudioContext;
  gain: GainNode;
  frame: number | undefined;
}

export class MicTest {
  private state: MicTestState = { isMicTesting: false, micTestLevel: 0 };
  private readonly listeners = new Set<() => void>();
  private running: Running | null = null;
  /** Bumped by every start and stop: a start that wakes up after another has been overtaken. */
  private generation = 0;
  private unsubscribeStore: Cancel | undefined;

  constructor(
    private readonly store: AppStore,
    private readonly platform: () => VoicePlatform,
    private readonly level: LevelMeter,
  ) {}

  /** Follows the microphone volume; undone by `dispose`. */
  start(): void {
    this.unsubscribeStore ??= this.store.subscribe((now, before) => {
      if (now.micVolume === before.micVolume || !this.running) return;
      const { gain, context } = this.running;
      gain.gain.setTargetAtTime(now.micVolume / 100, context.currentTime, MIC_GAIN_TIME_CONSTANT);
    });
  }

  getSnapshot = (): MicTestState => this.state;

  subscribe = (listener: () => void): Cancel => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(change: Partial<MicTestState>): void {
    const next = { ...this.state, ...change };
    if (
      next.isMicTesting === this.state.isMicTesting &&
      next.micTestLevel === this.state.micTestLevel
    )
      return;
    this.state = next;
    for (const l of this.listeners) l();
  }

  startMicTest = async (restart = false): Promise<void> => {
    if (this.running && !restart) {
      this.stopMicTest();
      return;
    }
    const generation = ++this.generation;
    const overtaken = () => generation !== this.generation;
    if (restart) {
      this.release();
      await new Promise<void>((resume) =>
        this.platform().setTimeout(() => resume(), MIC_TEST_RESTART_MS),
      );
      if (overtaken()) return;
    }
    let stream: MediaStream | undefined;
    let context: AudioContext | undefined;
    try {
      stream = await this.platform().getUserMedia(micConstraints(this.store.getState()));
      if (overtaken()) {
        stopTracks(stream);
        return;
      }
      context = this.platform().createAudioContext();
      const source = context.createMediaStreamSource(stream);
      const gain = context.createGain();
      gain.gain.value = this.store.getState().micVolume / 100;
      source.connect(gain);
      gain.connect(context.destination);
      const analyser = levelAnalyser(source);
      const running: Running = { stream, context, gain, frame: undefined };
      this.running = running;
      this.set({ isMicTesting: true });
      const bins = new Uint8Array(analyser.frequencyBinCount);
      const onFrame = () => {
        if (this.running !== running) return;
        readBins(analyser, bins);
        this.level.publish(peakLevelDb(bins));
        this.set({ micTestLevel: meterLevel(bins) });
        running.frame = this.platform().requestFrame(onFrame);
      };
      onFrame();
    } catch (error) {
      console.error('[VOICE] Test mikrofonu nie wystartował:', error);
      stopTracks(stream);
      context?.close().catch(() => {});
      if (overtaken()) return;
      this.set({ isMicTesting: false, micTestLevel: 0 });
      // The cause when it is known (no microphone, refused, in use), as the recorder says it.
      const problem = micProblem(error);
      this.platform().alert(
        i18n.t(problem === 'other' ? 'settings.audio.mic_test_fail_alert' : micProblemKey(problem)),
      );
    }
  };

  stopMicTest = (): void => {
    this.generation += 1;
    this.release();
    this.set({ isMicTesting: false, micTestLevel: 0 });
  };

  private release(): void {
    const running = this.running;
    if (!running) return;
    this.running = null;
    if (running.frame !== undefined) this.platform().cancelFrame(running.frame);
    stopTracks(running.stream);
    running.context
      .close()
      .catch((error) => console.error('[VOICE] Nie udało się zamknąć testu mikrofonu:', error));
  }

  dispose(): void {
    this.stopMicTest();
    this.unsubscribeStore?.();
    this.unsubscribeStore = undefined;
  }
}

/**
 * Measures the input silently and publishes its peak level on every frame, starting after a short
 * wait; answers the function that stops it (no capture at all when stopped during the wait).
 */
export function startLevelMonitor(
  store: AppStore,
  platform: VoicePlatform,
  level: LevelMeter,
): Cancel {
  let stopped = false;
  let stream: MediaStream | undefined;
  let context: AudioContext | undefined;
  let frame: number | undefined;
  const timer = platform.setTimeout(async () => {
    try {
      const captured = await platform.getUserMedia(micConstraints(store.getState()));
      if (stopped) {
        stopTracks(captured);
        return;
      }
      stream = captured;
      context = platform.createAudioContext();
      const analyser = levelAnalyser(context.createMediaStreamSource(captured));
      const bins = new Uint8Array(analyser.frequencyBinCount);
      const onFrame = () => {
        if (stopped) return;
        level.publish(peakLevelDb(readBins(analyser, bins)));
        frame = platform.requestFrame(onFrame);
      };
      onFrame();
    } catch (error) {
      console.warn('[VOICE] Monitor poziomu mikrofonu nie wystartował:', error);
    }
  }, LEVEL_MONITOR_DELAY_MS);
  return () => {
    stopped = true;
    platform.clearTimeout(timer);
    if (frame !== undefined) platform.cancelFrame(frame);
    stopTracks(stream);
    context?.close().catch(() => {});
  };
}
