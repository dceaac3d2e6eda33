// Input levels as the voice gate, the microphone test and the level monitor measure them, and the
// capture constraints all three use.
import type { AppStoreState } from '../core/store';

/** The level reported when nothing measures or the input is silent. */
export const SILENT_DB = -100;
/** The gate's threshold while the sensitivity is automatic. */
export const AUTO_THRESHOLD_DB = -50;
/** 128 frequency bins. */
const ANALYSER_FFT_SIZE = 256;
const BYTE_MAX = 255;
const TEST_LEVEL_SCALE = 1.5;
const TEST_LEVEL_MAX = 100;
/** Gains move to a new microphone volume over this time constant, seconds. */
export const MIC_GAIN_TIME_CONSTANT = 0.05;

/** Peak of the byte frequency bins in dB (0 dB = 255); silence is -100. */
export function peakLevelDb(bins: Uint8Array): number {
  let peak = 0;
  for (const v of bins) if (v > peak) peak = v;
  return peak === 0 ? SILENT_DB : 20 * Math.log10(peak / BYTE_MAX);
}

/** The microphone test's meter: mean of the bins times 1.5, rounded, at most 100. */
export function meterLevel(bins: Uint8Array): number {
  if (bins.length === 0) return 0;
  let sum = 0;
  for (const v of bins) sum += v;
  return Math.min(TEST_LEVEL_MAX, Math.round((sum / bins.length) * TEST_LEVEL_SCALE));
}

export function gateThreshold(
  state: Pick<AppStoreState, 'isAutoSensitivity' | 'sensitivityThreshold'>,
): number {
  return state.isAutoSensitivity ? AUTO_THRESHOLD_DB : state.sensitivityThreshold;
}

export type CaptureSettings = Pick<
  AppStoreState,
  'selectedInputId' | 'echoCancellation' | 'noiseSuppression' | 'autoGainControl'
>;

/** Every capture asks for exactly the chosen device, or none in particular for "default". */
export function micConstraints(s: CaptureSettings): MediaStreamConstraints {
  return {
    audio: {
      deviceId: s.selectedInputId === 'default' ? undefined : { exact: s.selectedInputId },
      echoCancellation: s.echoCancellation,
      noiseSuppression: s.noiseSuppression,
      autoGainControl: s.autoGainControl,
    },
  };
}

/** Whether two settings would capture differently. */
export function sameCapture(a: CaptureSettings, b: CaptureSettings): boolean {
  return (
    a.selectedInputId === b.selectedInputId &&
    a.echoCancellation === b.echoCancellation &&
    a.noiseSuppression === b.noiseSuppression &&
    a.autoGainControl === b.autoGainControl
  );
}

/** An analyser of the input level fed by `source`. */
export function levelAnalyser(source: AudioNode): AnalyserNode {
  const analyser = source.context.createAnalyser();
  analyser.fftSize = ANALYSER_FFT_SIZE;
  source.connect(analyser);
  return analyser;
}

/** Reads the analyser's bins into a buffer of its own. */
export function readBins(
  analyser: AnalyserNode,
  into?: Uint8Array<ArrayBuffer>,
): Uint8Array<ArrayBuffer> {
  const bins = into ?? new Uint8Array(analyser.frequencyBinCount);
  analyser.getByteFrequencyData(bins);
  return bins;
}

export function stopTracks(stream: MediaStream | null | undefined): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

/** A small observable number: the last measured input level in dB. */
export class LevelMeter {
  private value = SILENT_DB;
  private readonly listeners = new Set<() => void>();

  get db(): number {
    return this.value;
  }

  publish(db: number): void {
    const rounded = Math.round(db);
    if (rounded === this.value) return;
    this.value = rounded;
    for (const l of this.listeners) l();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}
