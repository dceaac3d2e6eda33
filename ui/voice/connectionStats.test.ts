import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import type { StandIn } from '../../tests/server/server.js';
import { initialDiagnosticStats } from '../core/records';
import {
  ZERO_COUNTERS,
  lossColor,
  nextStats,
  pingColor,
  readCallStats,
  type LossCounters,
} from './connectionStats';
import { chartModel, hoverBoxAt, nearestPoint, topValue } from './statsChart';
import { PING_LOST_MS, StatsSampler } from './statsSampler';
import {
  callClient,
  callPair,
  closeClients,
  eventually,
  startCallStandIn,
} from './testing/callClients';
import { FakePeerConnection } from './testing/fakePlatform';

type Stat = Record<string, unknown>;
const report = (...stats: Stat[]) => new Map(stats.map((s, i) => [String(s.id ?? i), s]));
const inbound = (packetsLost: number, packetsReceived: number): Stat => ({
  type: 'inbound-rtp',
  kind: 'audio',
  packetsLost,
  packetsReceived,
});
const remote = (packetsLost: number): Stat => ({
  type: 'remote-inbound-rtp',
  kind: 'audio',
  packetsLost,
});
const outbound = (packetsSent: number, retransmittedPacketsSent?: number): Stat => ({
  type: 'outbound-rtp',
  kind: 'audio',
  packetsSent,
  retransmittedPacketsSent,
});
const pair = (candidateType: string, state = 'succeeded'): Stat[] => [
  { id: 'local', type: 'local-candidate', candidateType },
  { id: 'pair', type: 'candidate-pair', state, localCandidateId: 'local' },
];
const kept = (k: Partial<LossCounters>): LossCounters => ({ ...ZERO_COUNTERS, ...k });

describe('readCallStats', () => {
  test.each([
    ['received audio losses in percent', [inbound(5, 95)], {}, { inbound: 5 }],
    [
      'losses since the last sample',
      [inbound(15, 185)],
      kept({ packetsLost: 5, packetsReceived: 95 }),
      { inbound: 10 },
    ],
    [
      'no new packets, no loss',
      [inbound(5, 95)],
      kept({ packetsLost: 5, packetsReceived: 95 }),
      { inbound: 0 },
    ],
    ['250 new far-end losses are 100 %', [remote(250)], {}, { outbound: 100 }],
    [
      'retransmissions estimate the outbound loss',
      [outbound(200, 4)],
      kept({ packetsSent: 100 }),
      { outbound: 4 },
    ],
    ['far-end losses win, reported first', [remote(3), outbound(200, 50)], {}, { outbound: 3 }],
    ['far-end losses win, reported last', [outbound(200, 50), remote(3)], {}, { outbound: 3 }],
    [
      'missing counters read as 0',
      [{ type: 'inbound-rtp', kind: 'audio' }, outbound(10)],
      {},
      { inbound: 0, outbound: 0 },
    ],
    [
      'video reports are not the call’s',
      [{ ...inbound(50, 50), kind: 'video' }],
      {},
      { inbound: 0 },
    ],
    ['a host candidate is direct', pair('host'), {}, { direct: true }],
    ['a reflexive candidate is direct', pair('srflx'), {}, { direct: true }],
    ['a relay is not', pair('relay'), {}, { direct: false }],
    ['a pair still checking is not', pair('host', 'in-progress'), {}, { direct: false }],
  ])('%s', (_, stats, counters, expected) => {
    const result = readCallStats(report(...stats), kept(counters as Partial<LossCounters>));
    expect(result).toMatchObject({ inbound: 0, outbound: 0, direct: false, ...expected });
  });

  test('keeps the counters for the next sample', () => {
    const result = readCallStats(report(inbound(5, 95), remote(7), outbound(300)), ZERO_COUNTERS);
    expect(result.kept).toEqual({
      packetsLost: 5,
      packetsReceived: 95,
      remoteLost: 7,
      packetsSent: 300,
    });
  });
});

describe('nextStats', () => {
  test('history of 300 s, average of the last 30 s, losses and path from the sample', () => {
    const t = 10_000_000;
    const previous = {
      ...initialDiagnosticStats(),
      history: [
        { timestamp: t - 300_001, ping: 999 },
        { timestamp: t - 300_000, ping: 500 },
        { timestamp: t - 30_001, ping: 400 },
        { timestamp: t - 30_000, ping: 10 },
      ],
    };
    const next = nextStats(previous, t, 21, { outbound: 2.5, inbound: 1, direct: true });
    expect(next.history.map((h) => h.ping)).toEqual([500, 400, 10, 21]);
    expect(next).toMatchObject({
      ping: 21,
      avgPing: 16,
      outboundPacketLoss: 2.5,
      packetLoss: 2.5,
      inboundPacketLoss: 1,
      isE2EE: false,
      isP2P: true,
    });
  });
});

test.each([
  [pingColor, 80, '#23a559'],
  [pingColor, 81, '#f0b232'],
  [pingColor, 150, '#f0b232'],
  [pingColor, 151, '#f23f43'],
  [lossColor, 1.0, '#23a559'],
  [lossColor, 1.1, '#f0b232'],
  [lossColor, 5.0, '#f0b232'],
  [lossColor, 5.1, '#f23f43'],
])('%o(%s) is %s', (color, value, expected) => {
  expect(color(value)).toBe(expected);
});

describe('step chart', () => {
  test('an empty history draws 30 flat points at the current ping', () => {
    const m = chartModel([], 40, 1_000_000);
    expect(m.points).toHaveLength(30);
    expect(new Set(m.points.map((p) => p.y))).toEqual(new Set([10]));
    expect(m.points[0].timestamp).toBe(1_000_000 - 300_000);
    expect(m.top).toBe(40);
  });

  test('one point sits at x 0; the path steps and the area closes at the bottom', () => {
    expect(chartModel([{ timestamp: 5, ping: 10 }], 10, 0).line).toBe('M0.0,50.0');
    const m = chartModel(
      [
        { timestamp: 0, ping: 0 },
        { timestamp: 1000, ping: 30 },
        { timestamp: 2000, ping: 45 },
      ],
      45,
      0,
    );
    expect(m.top).toBe(50);
    expect(m.line).toBe('M0.0,90.0 H132.0 V42.0 H264.0 V18.0');
    expect(m.area).toBe(`${m.line} V90.0 H0.0 Z`);
    expect(m.yTicks.map((t) => [t.value, t.y])).toEqual([
      [50, 10],
      [25, 50],
      [0, 90],
    ]);
    [13.2, 92.4, 171.6, 250.8].forEach((x, i) => expect(m.xTicks[i].x).toBeCloseTo(x));
  });

  test.each([
    [[5], 20],
    [[20], 20],
    [[21], 30],
    [[151, 3], 160],
  ])('the scale of %j tops at %s', (pings, top) => {
    expect(topValue(pings.map((ping, i) => ({ timestamp: i, ping })))).toBe(top);
  });

  test('hover takes the nearest point, the first on a tie, and keeps its box in the plot', () => {
    const points = chartModel(
      [0, 1, 2].map((i) => ({ timestamp: i * 1000, ping: 10 })),
      10,
      0,
    ).points;
    expect(nearestPoint(points, 66)).toBe(0);
    expect(nearestPoint(points, 67)).toBe(1);
    expect(nearestPoint(points, 500)).toBe(2);
    expect(hoverBoxAt({ x: 184, y: 5 })).toEqual({ x: 192, y: 10 });
    expect(hoverBoxAt({ x: 185, y: 90 })).toEqual({ x: 103, y: 63 });
  });
});

describe('sampler', () => {
  let server: StandIn;
  beforeAll(async () => {
    server = await startCallStandIn();
  });
  afterEach(closeClients);
  afterAll(() => server.close());

  test('with no peers: ping and history, zero losses, no direct path', async () => {
    const alice = await callClient(server, 'alice');
    const sampler = new StatsSampler(alice.socket, alice.call, () => alice.platform);
    sampler.sample();
    await eventually(() => expect(sampler.getSnapshot().history).toHaveLength(1));
    expect(sampler.getSnapshot()).toMatchObject({ ping: 0, outboundPacketLoss: 0, isP2P: false });
  });

  test('an unanswered ping or one settled by a drop changes nothing; none goes out unidentified', async () => {
    const alice = await callClient(server, 'alice');
    const sampler = new StatsSampler(alice.socket, alice.call, () => alice.platform);
    server.stall('ping-server');
    sampler.sample();
    await eventually(() => expect(alice.sent(['ping-server'])).toHaveLength(1));
    server.dropConnections();
    await eventually(() => expect(alice.socket.connected).toBe(false));
    server.unstall('ping-server');
    sampler.sample();
    // Back and identified: only now does a ping go out again.
    await eventually(() => expect(alice.socket.isIdentified).toBe(true));
    expect(sampler.getSnapshot().history).toEqual([]);
    sampler.sample();
    await eventually(() => expect(sampler.getSnapshot().history).toHaveLength(1));
    // One more round trip: a ping held through the outage would have been answered by now.
    await new Promise((answered) => alice.socket.emit('ping-server', answered));
    expect(sampler.getSnapshot().history).toHaveLength(1);
  });

  test('a ping unanswered for 5 s shows the server lost and nobody speaking, until one is answered', async () => {
    const { alice } = await callPair(server);
    const sampler = new StatsSampler(alice.socket, alice.call, () => alice.platform);
    const pings = () => alice.sent(['ping-server']).length;
    alice.store.getState().setSpeakingUsers(new Set(['bob']));
    server.stall('ping-server');
    try {
      // Each sample waits until the stalled server has its ping.
      const unanswered = async (afterMs: number) => {
        const before = pings();
        alice.platform.advance(afterMs);
        sampler.sample();
        await eventually(() => expect(pings()).toBe(before + 1));
      };
      await unanswered(0);
      await unanswered(PING_LOST_MS - 1);
      expect(sampler.getSnapshot().serverLost).toBe(false);
      await unanswered(1);
      expect(sampler.getSnapshot().serverLost).toBe(true);
      expect(alice.store.getState().speakingUsers.size).toBe(0);
    } finally {
      server.unstall('ping-server');
    }
    sampler.sample();
    await eventually(() => expect(sampler.getSnapshot().serverLost).toBe(false));
    expect(sampler.getSnapshot().history).toHaveLength(1);
  });

  test('losses of the first peer; its counters restart when that peer changes', async () => {
    const { alice } = await callPair(server);
    const sampler = new StatsSampler(alice.socket, alice.call, () => alice.platform);
    const first = alice.platform.peers[0];
    first.statsReport = report(inbound(10, 90), ...pair('host'));
    sampler.sample();
    await eventually(() => expect(sampler.getSnapshot().history).toHaveLength(1));
    expect(sampler.getSnapshot()).toMatchObject({ inboundPacketLoss: 10, isP2P: true });

    // A new first connection counts from 0: its 4 lost of 100 are 4 %, not a negative delta.
    const replacement = new FakePeerConnection({});
    replacement.statsReport = report(inbound(4, 96));
    vi.spyOn(alice.call, 'firstPeerConnection').mockReturnValue(
      replacement as unknown as RTCPeerConnection,
    );
    sampler.sample();
    await eventually(() => expect(sampler.getSnapshot().history).toHaveLength(2));
    expect(sampler.getSnapshot()).toMatchObject({ inboundPacketLoss: 4, isP2P: false });

    replacement.failStats = true;
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    sampler.sample();
    await eventually(() => expect(sampler.getSnapshot().history).toHaveLength(3));
    expect(logged).toHaveBeenCalledWith('Błąd statystyk WebRTC', expect.any(Error));
    expect(sampler.getSnapshot()).toMatchObject({ inboundPacketLoss: 0, outboundPacketLoss: 0 });
  });
});
