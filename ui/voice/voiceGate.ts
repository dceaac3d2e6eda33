// The voice activity gate: measures the raw microphone and decides when the user speaks. It runs
// on animation frames while the window shows and on the audio graph's ticks while it is hidden
// (tray, minimised), where frames stop and timers fire once a second.
import { levelAnalyser, peakLevelDb, readBins, type LevelMeter } from './audioLevel';
import type { Cancel, VoicePlatform } from './platform';

export interface GateOptions {
  platform: VoicePlatform;
  /** The raw microphone stream this gate measures. */
  stream: MediaStream;
  /** Whether `stream` is still the call's raw stream; the gate ends itself once it is not. */
  isCurrent: () => boolean;
  threshold: () => number;
  level: LevelMeter;
  /** A change of the speaking state (announced while muted too). */
  announce: (speaking: boolean) => void;
}

export class VoiceGate {
  private readonly context: AudioContext;
  private readonly analyser: AnalyserNode;
  private readonly bins: Uint8Array<ArrayBuffer>;
  private frame: number | undefined;
  private stopTicker: Cancel | undefined;
  private cancelRelease: Cancel | undefined;
  private speaking = false;
  private ended = false;

  constructor(private readonly o: GateOptions) {
    this.context = o.platform.createAudioContext();
    this.analyser = levelAnalyser(this.context.createMediaStreamSource(o.stream));
    this.bins = new Uint8Array(this.analyser.frequencyBinCount);
    this.stopTicker = o.platform.audioTicker(this.context, () => {
      if (o.platform.isHidden()) this.step();
    });
    this.onFrame();
  }

  get isSpeaking(): boolean {
    return this.speaking;
  }

  private onFrame = () => {
    this.frame = undefined;
    this.step();
    if (!this.ended) this.frame = this.o.platform.requestFrame(this.onFrame);
  };

  private step(): void {
    if (this.ended) return;
    if (!this.o.isCurrent()) {
      this.end();
      return;
    }
    const db = peakLevelDb(readBins(this.analyser, this.bins));
    this.o.level.publish(db);
    if (db > this.o.threshold()) {
      this.cancelRelease?.();
      this.cancelRelease = undefined;
      if (!this.speaking) {
        this.speaking = true;
        this.o.announce(true);
      }
    } else if (this.speaking && !this.cancelRelease) {
      this.cancelRelease = this.o.platform.defer(() => {
        this.cancelRelease = undefined;
        if (this.ended || !this.speaking) return;
        this.speaking = false;
        this.o.announce(false);
      });
    }
  }

  /** Stops measuring and releases the gate's own audio context; a speaking user falls silent. */
  end(): void {
    if (this.ended) return;
    this.ended = true;
    this.cancelRelease?.();
    this.cancelRelease = undefined;
    if (this.speaking) {
      this.speaking = false;
      this.o.announce(false);
    }
    if (this.frame !== undefined) this.o.platform.cancelFrame(this.frame);
    this.stopTicker?.();
    this.context.close().catch(() => {});
  }
}
