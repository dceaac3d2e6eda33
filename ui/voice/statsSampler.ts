// Takes a statistics sample every two seconds for as long as it runs, and tells when the server
// has stopped answering.
import { initialDiagnosticStats, type DiagnosticStats } from '../core/records';
import type { ChatSocket } from '../core/socket';
import {
  SAMPLE_MS,
  ZERO_COUNTERS,
  nextStats,
  readCallStats,
  type CallLoss,
  type LossCounters,
  type StatsReportLike,
} from './connectionStats';
import type { Cancel, VoicePlatform } from './platform';

/** A ping unanswered this long means the server answers nothing. */
export const PING_LOST_MS = 5000;

/** What the sampler reads of the call, and tells it. */
export interface SampledCall {
  readonly isMicActive: boolean;
  firstPeerConnection(): RTCPeerConnection | undefined;
  setServerStalled(stalled: boolean): void;
}

/** The statistics, and whether the server has stopped answering (the last ping then is stale). */
export interface CallStats extends DiagnosticStats {
  serverLost: boolean;
}

export class StatsSampler {
  private stats: CallStats = { ...initialDiagnosticStats(), serverLost: false };
  private readonly listeners = new Set<() => void>();
  private kept: LossCounters = ZERO_COUNTERS;
  /** The connection the kept counters belong to; a new one counts from 0. */
  private countedPeer: RTCPeerConnection | undefined;
  private timer: number | undefined;
  /** When the oldest ping still unanswered on this connection was sent. */
  private unanswered: { since: number; connection: string | undefined } | undefined;

  constructor(
    private readonly socket: ChatSocket,
    private readonly call: SampledCall,
    private readonly platform: () => VoicePlatform,
  ) {}

  getSnapshot = (): CallStats => this.stats;

  subscribe = (listener: () => void): Cancel => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** (Re)starts the two-second timer. */
  start(): void {
    this.stop();
    this.timer = this.platform().setInterval(() => this.sample(), SAMPLE_MS);
  }

  stop(): void {
    if (this.timer !== undefined) this.platform().clearInterval(this.timer);
    this.timer = undefined;
  }

  sample(): void {
    const { socket } = this;
    // A ping held during an outage would measure the outage.
    if (!socket.isIdentified) return;
    const connection = socket.id;
    const t0 = this.platform().now();
    const pending = this.unanswered;
    if (pending && pending.connection === connection) {
      if (t0 - pending.since >= PING_LOST_MS) this.setServerLost(true);
    } else {
      this.unanswered = { since: t0, connection };
    }
    socket.emit('ping-server', () => {
      // The connection settles a pending ping with no answer when it drops.
      if (!socket.connected || socket.id !== connection) return;
      this.unanswered = undefined;
      const t1 = this.platform().now();
      void this.finish(t1, t1 - t0);
    });
  }

  private setServerLost(lost: boolean): void {
    this.call.setServerStalled(lost);
    if (lost === this.stats.serverLost) return;
    this.stats = { ...this.stats, serverLost: lost };
    for (const l of this.listeners) l();
  }

  private async finish(t1: number, ping: number): Promise<void> {
    let loss: CallLoss = { outbound: 0, inbound: 0, direct: false };
    const pc = this.call.isMicActive ? this.call.firstPeerConnection() : undefined;
    if (pc) {
      if (pc !== this.countedPeer) {
        this.countedPeer = pc;
        this.kept = ZERO_COUNTERS;
      }
      try {
        const report = (await pc.getStats()) as unknown as StatsReportLike;
        const read = readCallStats(report, this.kept);
        if (pc === this.countedPeer) this.kept = read.kept;
        loss = read;
      } catch (error) {
        console.error('Błąd statystyk WebRTC', error);
      }
    }
    this.stats = { ...nextStats(this.stats, t1, ping, loss), serverLost: false };
    this.call.setServerStalled(false);
    for (const l of this.listeners) l();
  }
}
