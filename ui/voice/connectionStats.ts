// Connection statistics: the round trip to the chat server every two seconds and, during a call,
// the packet loss and path of the first peer connection.
import type { DiagnosticStats, PingSample } from '../core/records';

export const SAMPLE_MS = 2000;
export const HISTORY_MS = 300_000;
export const AVERAGE_MS = 30_000;

const RED = '#f23f43';
/** The colour of a connection lost. */
export const LOST_COLOR = RED;
const YELLOW = '#f0b232';
const GREEN = '#23a559';

export function pingColor(ms: number): string {
  return ms > 150 ? RED : ms > 80 ? YELLOW : GREEN;
}

export function lossColor(percent: number): string {
  return percent > 5 ? RED : percent > 1 ? YELLOW : GREEN;
}

/** Counters of the previous sample, to turn totals into the change since then. */
export interface LossCounters {
  packetsLost: number;
  packetsReceived: number;
  remoteLost: number;
  packetsSent: number;
}

export const ZERO_COUNTERS: LossCounters = {
  packetsLost: 0,
  packetsReceived: 0,
  remoteLost: 0,
  packetsSent: 0,
};

export interface CallLoss {
  outbound: number;
  inbound: number;
  direct: boolean;
}

type Stat = Record<string, unknown>;

/** The part of a statistics report read here (an RTCStatsReport is one). */
export interface StatsReportLike {
  forEach(callback: (stat: Stat) => void): void;
  get(id: string): Stat | undefined;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const isAudio = (s: Stat) => (s.kind ?? s.mediaType) === 'audio';

/** Losses and path from one report; answers the counters to keep for the next sample. */
export function readCallStats(
  report: StatsReportLike,
  kept: LossCounters,
): CallLoss & { kept: LossCounters } {
  const next = { ...kept };
  let outbound = 0;
  let inbound = 0;
  let direct = false;
  report.forEach((s) => {
    if (s.type === 'inbound-rtp' && isAudio(s)) {
      const lost = num(s.packetsLost) - kept.packetsLost;
      const received = num(s.packetsReceived) - kept.packetsReceived;
      if (lost + received > 0) inbound = Math.max(0, (lost / (lost + received)) * 100);
      next.packetsLost = num(s.packetsLost);
      next.packetsReceived = num(s.packetsReceived);
    } else if (s.type === 'remote-inbound-rtp' && isAudio(s)) {
      const lost = num(s.packetsLost) - kept.remoteLost;
      // New losses reported by the far end win over the estimate from retransmissions.
      if (lost > 0) outbound = Math.min(100, lost);
      next.remoteLost = num(s.packetsLost);
    } else if (s.type === 'outbound-rtp' && isAudio(s)) {
      const sent = num(s.packetsSent) - kept.packetsSent;
      if (sent > 0 && outbound === 0) {
        outbound = Math.min(100, (num(s.retransmittedPacketsSent) / sent) * 100);
      }
      next.packetsSent = num(s.packetsSent);
    } else if (s.type === 'candidate-pair' && s.state === 'succeeded') {
      const local = typeof s.localCandidateId === 'string' ? report.get(s.localCandidateId) : null;
      if (local?.candidateType === 'host' || local?.candidateType === 'srflx') direct = true;
    }
  });
  return { outbound, inbound, direct, kept: next };
}

/** The statistics after one answered ping at `t1`. */
export function nextStats(
  previous: DiagnosticStats,
  t1: number,
  ping: number,
  loss: CallLoss,
): DiagnosticStats {
  const history: PingSample[] = [
    ...previous.history.filter((h) => h.timestamp >= t1 - HISTORY_MS),
    { timestamp: t1, ping },
  ];
  const recent = history.filter((h) => h.timestamp >= t1 - AVERAGE_MS);
  const avgPing = Math.round(recent.reduce((sum, h) => sum + h.ping, 0) / recent.length);
  return {
    ping,
    avgPing,
    outboundPacketLoss: loss.outbound,
    packetLoss: loss.outbound,
    inboundPacketLoss: loss.inbound,
    history,
    isE2EE: false,
    isP2P: loss.direct,
  };
}
