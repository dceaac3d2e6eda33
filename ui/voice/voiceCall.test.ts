// The call engine against the stand-in chat server, with the web view's media faked.
import { afterAll, afterEach, beforeAll, describe, expect, onTestFinished, test, vi } from 'vitest';
import { FLOOD_WINDOW_MS } from '../core/floodLog';
import type { StandIn } from '../../tests/server/server.js';
import { defaultIceServers } from '../core/socket';
import { PerUserKeys } from '../resources/storageKeys';
import i18n from '../resources/i18n';
import {
  LOBBY,
  SECOND_ROOM,
  callClient,
  callPair,
  closeClients,
  eventually,
  joined,
  startCallStandIn,
  type CallClient,
} from './testing/callClients';
import { ANSWER_SDP, OFFER_SDP, type FakePeerConnection } from './testing/fakePlatform';
import { PEER_CONNECT_MS, PEER_GRACE_MS, PEER_RETRY_MS } from './peerMesh';
import { withOriginUser } from './sdp';
import { AUTO_JOIN_DELAY_MS, RELAY_WAIT_MS } from './voiceCall';

let server: StandIn;
/** The stand-in's relay list, which a test may stall. */
const RELAY_PATH = '/api/turn-credentials';

beforeAll(async () => {
  server = await startCallStandIn();
});
afterEach(closeClients);
afterAll(() => server.close());

const join = (c: CallClient, room = LOBBY, force = false) => c.call.onJoinVoiceChannel(room, force);

/**
 * Holds `step` of every connection `client` makes from now on until the answered release, then
 * lets `resume` run it.
 */
function holdConnections(
  client: CallClient,
  step: 'setRemoteDescription' | 'setLocalDescription',
  resume = (_pc: FakePeerConnection, run: () => Promise<void>) => run(),
): () => void {
  let release!: () => void;
  const held = new Promise<void>((r) => (release = r));
  const original = client.platform.createPeerConnection;
  client.platform.createPeerConnection = (config) => {
    const pc = original(config) as unknown as FakePeerConnection;
    const run = pc[step].bind(pc);
    pc[step] = async (d: RTCSessionDescriptionInit) => {
      await held;
      return resume(pc, () => run(d));
    };
    return pc as unknown as RTCPeerConnection;
  };
  return release;
}

/** A candidate of the far side's, as its connection reports it. */
const HOST_CANDIDATE = { candidate: 'candidate:1 1 udp 1 127.0.0.1 9 typ host', sdpMid: '0' };

/** Bob joins alice's call with his answer held: alice's offer is set at his end, no more. */
async function answerHeld() {
  const alice = await callClient(server, 'alice');
  const bob = await callClient(server, 'bob');
  await joined(server, alice);
  const release = holdConnections(bob, 'setLocalDescription');
  void join(bob);
  await eventually(() => expect(bob.platform.peers[0]?.remoteDescription?.type).toBe('offer'));
  return { alice, bob, release };
}

/** The errors written to the console from now on, each as one text. */
function errorLines(): string[] {
  const lines: string[] = [];
  const spy = vi
    .spyOn(console, 'error')
    .mockImplementation((...args) => void lines.push(args.map(String).join(' ')));
  onTestFinished(() => spy.mockRestore());
  return lines;
}
const webrtc = (lines: string[]) => lines.filter((l) => l.startsWith('[WEBRTC]'));
const outgoingTrack = (c: CallClient) =>
  c.platform.contexts.flatMap((x) => x.destinations).at(-1)!.stream.tracks[0];
describe('join and leave', () => {
  test('join, switch, rejoin by force and leave send their events in order', async () => {
    const alice = await callClient(server, 'alice');
    await join(alice, LOBBY);
    await join(alice, SECOND_ROOM);
    await join(alice, SECOND_ROOM, true);
    await join(alice, SECOND_ROOM);
    await eventually(() => expect(alice.sent()).toHaveLength(8));
    expect(alice.sent()).toEqual([
      { event: 'join-room', payload: { roomId: LOBBY, username: 'alice' } },
      { event: 'update-mute-status', payload: { mic: false, deaf: false } },
      { event: 'leave-room', payload: { roomId: LOBBY } },
      { event: 'join-room', payload: { roomId: SECOND_ROOM, username: 'alice' } },
      { event: 'update-mute-status', payload: { mic: false, deaf: false } },
      { event: 'join-room', payload: { roomId: SECOND_ROOM, username: 'alice' } },
      { event: 'update-mute-status', payload: { mic: false, deaf: false } },
      { event: 'leave-room', payload: { roomId: SECOND_ROOM } },
    ]);
    expect(alice.call.isMicActive).toBe(false);
    expect(alice.store.getState().activeVoiceChannel).toBeNull();
    expect(alice.platform.liveCaptures()).toEqual([]);
    expect(alice.platform.openContexts()).toEqual([]);
  });

  // No microphone, a refused one and one in use are each named as they are.
  test.each([
    ['NotFoundError', 'settings.audio.mic_missing_joined'],
    ['NotAllowedError', 'settings.audio.mic_permission_denied'],
    ['NotReadableError', 'settings.audio.mic_busy_joined'],
  ])('a capture failing with %s: the join goes on muted, with its alert', async (name, key) => {
    const alice = await callClient(server, 'alice');
    alice.platform.captureFails = true;
    alice.platform.captureError = name;
    await join(alice);
    expect(alice.platform.alerts).toEqual([i18n.t(key)]);
    expect(alice.call.isMicActive).toBe(true);
    // The room is joined before the capture answers; the mute follows its failure.
    await eventually(() =>
      expect(alice.sent()).toEqual([
        { event: 'join-room', payload: { roomId: LOBBY, username: 'alice' } },
        { event: 'update-mute-status', payload: { mic: false, deaf: false } },
        { event: 'update-mute-status', payload: { mic: true, deaf: false } },
      ]),
    );
    expect(outgoingTrack(alice).enabled).toBe(false);
  });

  test('the peers play in the call’s own audio context, which goes with the call', async () => {
    const alice = await callClient(server, 'alice');
    expect(alice.call.getSnapshot().playback).toBeNull();
    await join(alice);
    const graph = alice.platform.contexts.find((c) => c.destinations.length > 0)!;
    expect(alice.call.getSnapshot().playback).toBe(graph);
    alice.call.disconnectVoice();
    expect(alice.call.getSnapshot().playback).toBeNull();
    expect(graph.state).toBe('closed');
  });

  test('a join overtaken while its capture is on the way lets the capture go', async () => {
    const alice = await callClient(server, 'alice');
    alice.platform.holdCaptures = true;
    const first = join(alice, LOBBY);
    await eventually(() => expect(alice.platform.held).toHaveLength(1));
    alice.call.disconnectVoice();
    const left = alice.platform.held[0].resolve();
    await first;
    expect(left.live).toBe(false);

    // Overtaken by another join: only the second one's capture stays, with its gate.
    const a = join(alice, LOBBY);
    await eventually(() => expect(alice.platform.held).toHaveLength(2));
    const b = join(alice, SECOND_ROOM);
    await eventually(() => expect(alice.platform.held).toHaveLength(3));
    const stale = alice.platform.held[1].resolve();
    const current = alice.platform.held[2].resolve();
    await Promise.all([a, b]);
    expect(stale.live).toBe(false);
    expect(current.live).toBe(true);
    expect(alice.platform.openContexts()).toHaveLength(2); // the call's graph and its gate
    await eventually(() =>
      expect(alice.sent().map((e) => e.event)).toEqual([
        'join-room',
        'update-mute-status',
        'leave-room',
        'join-room',
        'update-mute-status',
        'leave-room',
        'join-room',
        'update-mute-status',
      ]),
    );
    expect(alice.sent().at(-2)?.payload).toEqual({ roomId: SECOND_ROOM, username: 'alice' });
  });

  test('a join whose audio graph fails stops its capture and resets the call', async () => {
    const alice = await callClient(server, 'alice');
    const original = alice.platform.createAudioContext;
    alice.platform.createAudioContext = () => {
      const context = original();
      context.createMediaStreamDestination = () => {
        throw new Error('no graph');
      };
      return context;
    };
    await join(alice);
    await eventually(() => expect(alice.platform.liveCaptures()).toEqual([]));
    expect(alice.platform.openContexts()).toEqual([]);
    expect(alice.call.isMicActive).toBe(false);
    const s = alice.store.getState();
    expect([s.isVoiceConnecting, s.activeVoiceChannel]).toEqual([false, null]);
    // The room was joined before the graph was built: it is left again.
    await eventually(() =>
      expect(alice.sent().map((e) => e.event)).toEqual([
        'join-room',
        'update-mute-status',
        'leave-room',
      ]),
    );
    expect(server.voice.participants(LOBBY)).toEqual([]);
  });
});

describe('mesh', () => {
  test('the member already in the room offers at 64 kbit/s; the newcomer answers', async () => {
    const { alice, bob } = await callPair(server);
    const offerer = alice.platform.peers[0];
    const answerer = bob.platform.peers[0];
    expect(offerer.localDescription?.sdp).toContain('useinbandfec=1;maxaveragebitrate=64000');
    expect(answerer.remoteDescription?.sdp).toContain('maxaveragebitrate=64000');
    expect(answerer.localDescription?.type).toBe('answer');
    expect(answerer.localDescription?.sdp).toContain('maxaveragebitrate=64000');
    for (const pc of [offerer, answerer]) {
      expect(pc.senders.map((s) => s.params.encodings[0].maxBitrate)).toEqual([64000]);
      expect(pc.channels.map((c) => c.label)).toEqual(['fileTransfer']);
      expect(pc.config.iceServers).toEqual([
        expect.objectContaining({ urls: 'turn:127.0.0.1:3478' }),
      ]);
    }
    expect(alice.call.peerIds()).toEqual([bob.socket.id]);
    expect(bob.call.peerIds()).toEqual([alice.socket.id]);
  });

  test('a candidate waits until the remote description is set', async () => {
    const alice = await callClient(server, 'alice');
    const bob = await callClient(server, 'bob');
    await join(alice);
    await eventually(() => expect(server.voice.participants(LOBBY)).toHaveLength(1));
    // Bob's connection takes its time over alice's offer.
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const original = bob.platform.createPeerConnection;
    bob.platform.createPeerConnection = (config) => {
      const pc = original(config) as unknown as FakePeerConnection;
      const set = pc.setRemoteDescription.bind(pc);
      pc.setRemoteDescription = async (d) => {
        await gate;
        return set(d);
      };
      return pc as unknown as RTCPeerConnection;
    };
    await join(bob);
    await eventually(() => expect(bob.platform.peers).toHaveLength(1));
    alice.platform.peers[0].onicecandidate?.({ candidate: { toJSON: () => HOST_CANDIDATE } });
    await eventually(() =>
      expect(server.received.some((e) => e.event === 'ice-candidate')).toBe(true),
    );
    release();
    await eventually(() => expect(bob.platform.peers[0].candidates).toHaveLength(1));
    expect(bob.platform.peers[0].candidates[0].sdpMid).toBe('0');
  });

  test('a candidate goes in once its offer is set, while our answer is still being made', async () => {
    const { alice, bob, release } = await answerHeld();
    alice.platform.peers[0].onicecandidate?.({ candidate: { toJSON: () => HOST_CANDIDATE } });
    // The connection checks the path while the answer is made, as soon as it knows both.
    await eventually(() => expect(bob.platform.peers[0].candidates).toHaveLength(1));
    expect(bob.platform.peers[0].localDescription).toBeUndefined();
    release();
    await eventually(() => expect(bob.platform.peers[0].localDescription?.type).toBe('answer'));
  });

  test.each([
    ['junk', 'v=0\r\n', 'odpowiedź: brak o=, s= lub t='],
    ['answers to an offer long settled', ANSWER_SDP, 'odpowiedź: nie czekamy na odpowiedź'],
  ])(
    'a flood of bad answers from a peer (%s) never reaches the connection: written once, then counted',
    async (_, sdp, fault) => {
      const { alice, bob } = await callPair(server);
      const lines = errorLines();
      const pc = alice.platform.peers[0];
      const applied = pc.remoteDescription;
      for (let i = 0; i < 2000; i++) {
        server.voice.emitTo(alice.socket.id!, 'answer', {
          caller: bob.socket.id,
          sdp: { type: 'answer', sdp },
        });
      }
      // A candidate queued behind them shows all were handled.
      server.voice.emitTo(alice.socket.id!, 'ice-candidate', {
        caller: bob.socket.id,
        candidate: HOST_CANDIDATE,
      });
      await eventually(() => expect(pc.candidates).toHaveLength(1));
      expect(pc.remoteDescription).toBe(applied);
      alice.platform.advance(FLOOD_WINDOW_MS);
      expect(webrtc(lines)).toEqual([
        `[WEBRTC] Odrzucona sygnalizacja od ${bob.socket.id}: ${fault}`,
        `[WEBRTC] Odrzucona sygnalizacja od ${bob.socket.id}: powtórzeń w ciągu 10 s: 1999`,
      ]);
    },
  );

  test('an offer beyond what our calls use is refused before a connection is made, per peer', async () => {
    const { alice, bob } = await callPair(server);
    const karolina = await callClient(server, 'karolina');
    await joined(server, karolina);
    await eventually(() => expect(alice.platform.peers[1]?.signalingState).toBe('stable'));
    const lines = errorLines();
    const made = alice.platform.peers.length;
    // Hundreds of sections (the web view would freeze over them), then a video section.
    const many = OFFER_SDP + `m=audio 9 UDP/TLS/RTP/SAVPF 0\r\na=mid:x\r\n`.repeat(400);
    const video = OFFER_SDP.replace('m=application', 'm=video');
    for (const [from, sdp] of [
      [bob, many],
      [bob, many],
      [bob, video],
      [karolina, video],
    ] as const) {
      server.voice.emitTo(alice.socket.id!, 'offer', {
        caller: from.socket.id,
        sdp: { type: 'offer', sdp },
      });
    }
    // A genuine offer after them is answered as ever.
    server.voice.emitTo(alice.socket.id!, 'offer', {
      caller: karolina.socket.id,
      sdp: { type: 'offer', sdp: OFFER_SDP },
    });
    await eventually(() => expect(alice.platform.peers).toHaveLength(made + 1));
    expect(alice.platform.peers.at(-1)?.localDescription?.type).toBe('answer');
    // Bob's working connection stays.
    expect(alice.platform.peers[0].closed).toBe(false);
    expect(alice.call.peerIds()).toContain(bob.socket.id);
    alice.platform.advance(FLOOD_WINDOW_MS);
    // (karolina, who never offered, refuses alice's answer to the offer made in her name)
    const alices = webrtc(lines).filter((l) => !l.includes(alice.socket.id!));
    expect(alices).toEqual([
      expect.stringMatching(
        new RegExp(`^\\[WEBRTC\\] Odrzucona sygnalizacja od ${bob.socket.id}: oferta: za długi`),
      ),
      `[WEBRTC] Odrzucona sygnalizacja od ${karolina.socket.id}: oferta: sekcja video`,
      `[WEBRTC] Odrzucona sygnalizacja od ${bob.socket.id}: powtórzeń w ciągu 10 s: 2`,
    ]);
  });

  test('the remote stream list holds one entry per peer, the newest track last', async () => {
    const { alice, bob } = await callPair(server);
    const pc = alice.platform.peers[0];
    pc.remoteTrack();
    const newer = pc.remoteTrack();
    expect(alice.call.getSnapshot().remoteStreams).toEqual([{ id: bob.socket.id, stream: newer }]);
  });

  test('outside a call announcements and offers are ignored', async () => {
    const alice = await callClient(server, 'alice');
    const bob = await callClient(server, 'bob');
    server.voice.emitTo(bob.socket.id!, 'user-connected', alice.socket.id);
    server.voice.emitTo(bob.socket.id!, 'offer', {
      caller: alice.socket.id,
      sdp: { type: 'offer', sdp: 'v=0\r\n' },
    });
    // A later event shows the earlier ones have been handled.
    const seen = new Promise((r) => bob.socket.once('file-sources', r));
    server.voice.emitTo(bob.socket.id!, 'file-sources', { sources: [], fileHash: 'x' });
    await seen;
    expect(bob.platform.peers).toEqual([]);
    expect(bob.call.peerIds()).toEqual([]);
  });

  test('two offers that cross settle on one connection: the lower id offers, the other answers', async () => {
    const { alice, bob } = await callPair(server);
    // Both announced to each other at once, as two forced rejoins at the same moment do.
    server.voice.emitTo(alice.socket.id!, 'user-connected', bob.socket.id);
    server.voice.emitTo(bob.socket.id!, 'user-connected', alice.socket.id);
    const [low, high] = [alice, bob].sort((a, b) => (a.socket.id! < b.socket.id! ? -1 : 1));
    // Each has made a new offer; the higher also an answering connection.
    await eventually(() => {
      expect(low.platform.peers).toHaveLength(2);
      expect(high.platform.peers).toHaveLength(3);
    });
    const live = (c: CallClient) =>
      c.platform.peers
        .filter((pc) => !pc.closed)
        .map((pc) => [pc.localDescription?.type, pc.remoteDescription?.type, pc.signalingState]);
    await eventually(() => expect(live(low)).toEqual([['offer', 'answer', 'stable']]));
    expect(live(high)).toEqual([['answer', 'offer', 'stable']]);
    expect([low.call.peerIds(), high.call.peerIds()]).toEqual([[high.socket.id], [low.socket.id]]);
  });

  test.each([
    ['offers to a member who comes after him', true],
    ['answers the offer of a member already in the call', false],
  ])(
    'a connection is made at once, yet says nothing until the relay list is in; after 5 s it goes with the list in use (the newcomer %s)',
    async (_, bobFirst) => {
      const alice = await callClient(server, 'alice');
      const bob = await callClient(server, 'bob');
      if (!bobFirst) await joined(server, alice);
      server.stall(RELAY_PATH);
      try {
        void join(bob);
        await eventually(() =>
          expect(server.voice.participants(LOBBY).map((p) => p.username)).toContain('bob'),
        );
      } finally {
        server.unstall(RELAY_PATH);
      }
      if (bobFirst) await join(alice);
      // The connection and the far side's offer do not wait for the list; our description does.
      await eventually(() => expect(bob.platform.peers).toHaveLength(1));
      const pc = bob.platform.peers[0];
      if (!bobFirst) await eventually(() => expect(pc.remoteDescription?.type).toBe('offer'));
      bob.platform.advance(RELAY_WAIT_MS - 1);
      expect(pc.localDescription).toBeUndefined();
      bob.platform.advance(1);
      await eventually(() =>
        expect([pc.localDescription?.type, pc.remoteDescription?.type]).toEqual(
          bobFirst ? ['offer', 'answer'] : ['answer', 'offer'],
        ),
      );
      expect(pc.config.iceServers).toEqual(defaultIceServers());
    },
  );

  describe('connections that drop, fail or never come up', () => {
    test.each([
      // what happens to alice's connection to bob, then how long passes; whether it stays
      ['drops and recovers within the grace', ['disconnected', 'connected'], PEER_GRACE_MS, true],
      ['stays dropped for the grace', ['disconnected'], PEER_GRACE_MS, false],
      ['fails', ['failed'], 0, false],
    ] as const)('a connection that %s', async (_, states, wait, stays) => {
      const { alice, bob } = await callPair(server);
      const pc = alice.platform.peers[0];
      pc.remoteTrack();
      for (const state of states) pc.setIceState(state);
      alice.platform.advance(wait);
      expect(pc.closed).toBe(!stays);
      expect(alice.call.peerIds()).toEqual(stays ? [bob.socket.id] : []);
      expect(alice.call.getSnapshot().remoteStreams).toHaveLength(stays ? 1 : 0);
      expect(alice.call.transfer.channelOf(bob.socket.id!) !== undefined).toBe(stays);
    });

    test('a new connection under the same id, or after a rejoin, is not the old timer’s', async () => {
      const { alice, bob } = await callPair(server);
      const old = alice.platform.peers[0];
      old.setIceState('disconnected');
      // Bob offers anew (his forced rejoin): the connection under his id is replaced.
      await join(bob, LOBBY, true);
      await eventually(() => expect(alice.platform.peers).toHaveLength(2));
      alice.platform.peers[1].setIceState('connected');
      alice.platform.advance(PEER_GRACE_MS);
      expect(alice.call.peerIds()).toEqual([bob.socket.id]);
      expect(alice.platform.peers[1].closed).toBe(false);

      // Alice leaves and joins again within the grace of a disconnection.
      alice.platform.peers[1].setIceState('disconnected');
      alice.call.disconnectVoice();
      await join(alice);
      await eventually(() => expect(alice.platform.peers).toHaveLength(3));
      await eventually(() => expect(alice.call.peerIds()).toEqual([bob.socket.id]));
      alice.platform.peers[2].setIceState('connected');
      alice.platform.advance(PEER_GRACE_MS);
      expect(alice.call.peerIds()).toEqual([bob.socket.id]);
      expect(alice.platform.peers[2].closed).toBe(false);
    });
  });
});

const loud = 200; // about -2 dB

describe('who the call reaches', () => {
  const connecting = (c: CallClient) => c.call.getSnapshot().connectingMembers;

  test('connected once every member’s connection is up; one that fails or never comes up is tried anew by the lower id', async () => {
    const alice = await callClient(server, 'alice');
    const bob = await callClient(server, 'bob');
    await joined(server, alice);
    // Nobody else: nothing to wait for.
    expect(connecting(alice)).toEqual([]);
    await join(bob);
    await eventually(() => {
      expect(connecting(alice)).toEqual(['bob']);
      expect(connecting(bob)).toEqual(['alice']);
    });
    const up = () => {
      for (const c of [alice, bob]) c.platform.peers.at(-1)!.setIceState('connected');
    };
    // Both ends have the answer: each knows whose the connection is.
    await eventually(() => expect(alice.platform.peers[0]?.remoteDescription?.type).toBe('answer'));
    up();
    expect([connecting(alice), connecting(bob)]).toEqual([[], []]);

    // It fails at both ends: it goes at once, and only the end with the lower id offers anew.
    const [low, high] = [alice, bob].sort((a, b) => (a.socket.id! < b.socket.id! ? -1 : 1));
    for (const c of [low, high]) c.platform.peers.at(-1)!.setIceState('failed');
    expect([low.call.peerIds(), high.call.peerIds()]).toEqual([[], []]);
    expect(connecting(low)).toEqual([high.username]);
    high.platform.advance(PEER_RETRY_MS);
    expect(high.platform.peers).toHaveLength(1);
    low.platform.advance(PEER_RETRY_MS);
    await eventually(() => expect(high.platform.peers).toHaveLength(2));
    await eventually(() => expect(low.platform.peers[1]?.remoteDescription?.type).toBe('answer'));

    // The new one never comes up: after a while it counts as failed and is tried again.
    low.platform.advance(PEER_CONNECT_MS - 1);
    expect(low.platform.peers[1].closed).toBe(false);
    low.platform.advance(1 + PEER_RETRY_MS);
    expect(low.platform.peers[1].closed).toBe(true);
    await eventually(() => expect(low.platform.peers[2]?.remoteDescription?.type).toBe('answer'));
    up();
    expect([connecting(alice), connecting(bob)]).toEqual([[], []]);
    expect(high.call.peerIds()).toEqual([low.socket.id]);
  });

  test('a connection goes as soon as the server reports its member gone, or reconnecting with the connection down; a live path stays', async () => {
    const { alice, bob } = await callPair(server);
    const karolina = await callClient(server, 'karolina');
    await joined(server, karolina);
    await eventually(() => expect(alice.platform.peers[1]?.remoteDescription?.type).toBe('answer'));
    const [toBob, toKarolina] = alice.platform.peers;
    toKarolina.setIceState('connected');
    karolina.platform.captures[0].level = loud;
    karolina.platform.frame();
    await eventually(() => expect(alice.store.getState().speakingUsers.has('karolina')).toBe(true));

    // Karolina's program dies in mid-word: the server counts her as reconnecting, so she no
    // longer shows speaking; her path still works.
    karolina.socket.io.reconnection(false);
    karolina.socket.io.engine.close();
    const karolinaEntry = () =>
      alice.store.getState().roomUsersMap[LOBBY]?.find((p) => p.username === 'karolina');
    await eventually(() => expect(karolinaEntry()?.reconnecting).toBe(true));
    expect(alice.store.getState().speakingUsers.has('karolina')).toBe(false);
    expect(toKarolina.closed).toBe(false);
    // Once it drops as well, it goes without the grace.
    toKarolina.setIceState('disconnected');
    expect(toKarolina.closed).toBe(true);
    expect(alice.call.peerIds()).toEqual([bob.socket.id]);

    // Bob leaves: his connection goes with the server's word, though it still reads up.
    bob.call.disconnectVoice();
    await eventually(() => expect(toBob.closed).toBe(true));
    expect(alice.call.peerIds()).toEqual([]);
  });

  test.each([
    // the name karolina writes into her descriptions
    ['another member’s name', 'alice'],
    ['a name from outside the room', 'mallory'],
  ])(
    'a member who writes %s into his descriptions closes no working connection',
    async (_, name) => {
      const { alice, bob } = await callPair(server);
      const toAlice = bob.platform.peers[0];
      const karolina = await callClient(server, 'karolina');
      // A client of her own making: the server relays descriptions as they come.
      const emit = karolina.socket.emit.bind(karolina.socket) as (...args: unknown[]) => unknown;
      karolina.socket.emit = ((
        event: string,
        p: { sdp?: RTCSessionDescriptionInit },
        ...rest: unknown[]
      ) => {
        const sdp = p?.sdp && { ...p.sdp, sdp: withOriginUser(p.sdp.sdp ?? '', name) };
        return emit(event, sdp ? { ...p, sdp } : p, ...rest);
      }) as typeof karolina.socket.emit;
      await joined(server, karolina);
      await eventually(() => expect(bob.platform.peers[1]?.remoteDescription?.sdp).toMatch(name));
      expect(connecting(bob)).toEqual(['karolina']);
      bob.platform.peers[1].setIceState('connected');

      expect(toAlice.closed).toBe(false);
      expect(bob.call.peerIds()).toEqual([alice.socket.id, karolina.socket.id]);
      // Both are reached: karolina's connection counts for the member no connection names.
      expect(connecting(bob)).toEqual([]);
      // The next word of the room's list closes neither.
      alice.call.toggleMute();
      const aliceEntry = () =>
        bob.store.getState().roomUsersMap[LOBBY]?.find((p) => p.username === 'alice');
      await eventually(() => expect(aliceEntry()?.mic).toBe(true));
      expect(bob.call.peerIds()).toEqual([alice.socket.id, karolina.socket.id]);
    },
  );

  test('a leave while an offer is being answered leaves nothing stuck: the next join plays every track', async () => {
    const alice = await callClient(server, 'alice');
    const bob = await callClient(server, 'bob');
    await joined(server, alice);
    // Bob's connections take their time over an offer, and one closed meanwhile never settles
    // it, as in the web view.
    const release = holdConnections(bob, 'setRemoteDescription', (pc, run) =>
      pc.closed ? new Promise<void>(() => {}) : run(),
    );
    void join(bob);
    await eventually(() => expect(bob.platform.peers).toHaveLength(1));
    bob.call.disconnectVoice();
    release();

    await joined(server, bob);
    await eventually(() => expect(bob.platform.peers[1]?.localDescription?.type).toBe('answer'));
    const stream = bob.platform.peers[1].remoteTrack();
    expect(bob.call.getSnapshot().remoteStreams).toEqual([{ id: alice.socket.id, stream }]);
  });

  test('a peer’s stream plays from the moment its track comes, before our answer is out', async () => {
    // Bob's answer takes its time; the offer's track has come meanwhile.
    const { alice, bob, release } = await answerHeld();
    const stream = bob.platform.peers[0].remoteTrack();
    expect(bob.call.getSnapshot().remoteStreams).toEqual([{ id: alice.socket.id, stream }]);
    release();
    await eventually(() => expect(bob.platform.peers[0].localDescription?.type).toBe('answer'));
    expect(bob.call.getSnapshot().remoteStreams).toEqual([{ id: alice.socket.id, stream }]);
  });
});

describe('when the session ends or the server drops', () => {
  test('the session ending ends the call as a leave does, telling the server nothing; a sign-in after it resumes', async () => {
    const { alice } = await callPair(server);
    const leavesBefore = server.received.filter((e) => e.event === 'leave-room').length;
    server.restart();
    await eventually(() => expect(alice.store.getState().username).toBe(''));
    expect(alice.call.isMicActive).toBe(false);
    expect(alice.platform.liveCaptures()).toEqual([]);
    expect(alice.platform.openContexts()).toEqual([]);
    expect(alice.platform.peers.every((pc) => pc.closed)).toBe(true);
    expect(alice.call.getSnapshot().remoteStreams).toEqual([]);
    expect(server.received.filter((e) => e.event === 'leave-room')).toHaveLength(leavesBefore);

    // Signed in anew on the same page: the channel left that way is joined again.
    const again = await callClient(server, 'alice', {
      storage: alice.storage,
      platform: alice.platform,
    });
    again.platform.advance(AUTO_JOIN_DELAY_MS);
    expect(again.call.isMicActive).toBe(true);
    await eventually(() =>
      expect(server.voice.participants(LOBBY).map((p) => p.username)).toEqual(['alice']),
    );
  });

  test('while the connection is down the microphone sends nothing and nobody shows speaking; the peers’ sound plays on; the call comes back as left', async () => {
    const { alice, bob } = await callPair(server);
    bob.call.toggleDeafen();
    for (const c of [alice, bob]) {
      c.platform.captureLevel = c.platform.captures[0].level = loud;
      c.platform.frame();
    }
    const aliceTrack = outgoingTrack(alice);
    const bobsVoice = alice.platform.peers[0].remoteTrack();
    await eventually(() => expect(bob.store.getState().speakingUsers.has('alice')).toBe(true));
    expect([aliceTrack.enabled, outgoingTrack(bob).enabled]).toEqual([true, false]);

    server.refuseConnections();
    server.dropConnections();
    try {
      await eventually(() => expect(alice.socket.connected || bob.socket.connected).toBe(false));
      expect(aliceTrack.enabled).toBe(false);
      for (const c of [alice, bob]) expect(c.store.getState().speakingUsers.size).toBe(0);
      expect(alice.call.getSnapshot().remoteStreams).toEqual([
        { id: bob.socket.id ?? expect.any(String), stream: bobsVoice },
      ]);
      expect(alice.platform.peers[0].closed).toBe(false);
    } finally {
      server.acceptConnections();
    }

    // Back: each rejoins, bob still deafened, alice heard again.
    await eventually(() => expect(alice.socket.isIdentified && bob.socket.isIdentified).toBe(true));
    for (const c of [alice, bob]) c.platform.advance(AUTO_JOIN_DELAY_MS);
    await eventually(() =>
      expect(bob.sent(['update-mute-status']).at(-1)?.payload).toEqual({ mic: true, deaf: true }),
    );
    expect([bob.store.getState().isMuted, bob.store.getState().isDeafened]).toEqual([true, true]);
    await eventually(() => expect(alice.platform.liveCaptures()).toHaveLength(1));
    alice.platform.frame();
    expect(outgoingTrack(alice).enabled).toBe(true);
    expect(outgoingTrack(bob).enabled).toBe(false);
  });
});

describe('one call per account', () => {
  const toasts: unknown[] = [];
  const onToast = (e: Event) => toasts.push((e as CustomEvent).detail);
  beforeAll(() => window.addEventListener('show-toast', onToast));
  afterAll(() => window.removeEventListener('show-toast', onToast));
  afterEach(() => void toasts.splice(0));

  test.each([
    // whether bob's connection to the phone has dropped by the time the desk's answer comes
    ['works on', false],
    ['has dropped', true],
  ])(
    'a join from another device moves the call there: the earlier one leaves and says so; the others drop its connection once it is down (it %s when the desk answers)',
    async (_, droppedFirst) => {
      const { alice: phone, bob } = await callPair(server);
      const toPhone = bob.platform.peers[0];
      toPhone.remoteTrack();
      if (droppedFirst) toPhone.setIceState('disconnected');
      const desk = await callClient(server, 'alice');
      await joined(server, desk);

      await eventually(() => expect(phone.call.isMicActive).toBe(false));
      expect(toasts).toEqual([i18n.t('sidebar.voice_moved')]);
      expect(phone.platform.liveCaptures()).toEqual([]);
      expect(phone.platform.peers.every((pc) => pc.closed)).toBe(true);
      expect(phone.store.getState().activeVoiceChannel).toBeNull();
      expect(phone.storage.getItem(PerUserKeys.lastActiveVoice('alice'))).toBeNull();
      expect(phone.sent(['leave-room'])).toEqual([]);

      // The desk's answer says its connection is alice's; the phone's stays while it works.
      await eventually(() => expect(bob.platform.peers[1]?.remoteDescription?.type).toBe('answer'));
      if (!droppedFirst) {
        expect(bob.call.peerIds()).toEqual([phone.socket.id, desk.socket.id]);
        // The phone closed its end: once bob's drops too, it goes without the grace.
        toPhone.setIceState('disconnected');
      }
      expect(toPhone.closed).toBe(true);
      expect(bob.call.peerIds()).toEqual([desk.socket.id]);
      const fromDesk = bob.platform.peers[1].remoteTrack();
      expect(bob.call.getSnapshot().remoteStreams).toEqual([
        { id: desk.socket.id, stream: fromDesk },
      ]);
    },
  );

  test('a device that was away when its call moved does not take it back when it returns', async () => {
    const phone = await callClient(server, 'alice');
    await joined(server, phone);
    phone.socket.disconnect();
    await eventually(() => expect(server.voice.participants(LOBBY)[0]?.reconnecting).toBe(true));
    const desk = await callClient(server, 'alice');
    await joined(server, desk);

    const back = new Promise((r) => phone.socket.once('voice-moved', r));
    phone.socket.connect();
    await back;
    phone.platform.advance(AUTO_JOIN_DELAY_MS);
    expect(phone.call.isMicActive).toBe(false);
    expect(toasts).toEqual([i18n.t('sidebar.voice_moved')]);
    expect(server.voice.participants(LOBBY)).toEqual([
      expect.objectContaining({ username: 'alice', socketId: desk.socket.id }),
    ]);
  });
});

describe('voice gate', () => {
  const quiet = 10; // about -28 dB

  test.each([
    // auto, threshold, level, speaking
    [true, -50, quiet, true],
    [true, -50, 0, false],
    [false, -20, quiet, false],
    [false, -20, loud, true],
    [false, -100, 1, true],
  ])(
    'auto %s, threshold %s dB, level %s: speaking %s',
    async (auto, threshold, level, speaking) => {
      const alice = await callClient(server, 'alice');
      alice.store.setState({ isAutoSensitivity: auto, sensitivityThreshold: threshold });
      alice.platform.captureLevel = level;
      await join(alice);
      alice.platform.frame();
      expect(alice.store.getState().speakingUsers.has('alice')).toBe(speaking);
    },
  );

  test('the room hears of speech only while the gate is open and the user is not muted; the track likewise', async () => {
    const alice = await callClient(server, 'alice');
    await join(alice);
    const mic = alice.platform.captures[0];
    const track = outgoingTrack(alice);
    const step = (level: number) => {
      mic.level = level;
      alice.platform.frame();
      alice.platform.runDeferred();
    };
    const shown = () => [alice.store.getState().speakingUsers.has('alice'), track.enabled];
    // Background noise under the threshold never reaches the peers, before the first word either.
    expect(track.enabled).toBe(false);
    alice.call.toggleMute();
    alice.call.toggleMute();
    expect(track.enabled).toBe(false);
    step(loud);
    expect(shown()).toEqual([true, true]);
    // Muted in mid-word: silent and no longer speaking at once; nor while she talks on, muted or
    // deafened.
    alice.call.toggleMute();
    expect(shown()).toEqual([false, false]);
    for (const toggle of [() => {}, alice.call.toggleDeafen]) {
      toggle();
      step(0);
      step(loud);
      expect(shown()).toEqual([false, false]);
    }
    // Unmuted in mid-word (which also undeafens): heard and shown again.
    alice.call.toggleMute();
    expect(shown()).toEqual([true, true]);
    step(0);
    await eventually(() =>
      expect(alice.sent(['speaking']).map((e) => e.payload)).toEqual(
        [true, false, true, false].map((speaking) => ({ roomId: LOBBY, speaking })),
      ),
    );
  });

  test('the release waits for the next task and is called off by new sound', async () => {
    const alice = await callClient(server, 'alice');
    await join(alice);
    const mic = alice.platform.captures[0];
    mic.level = loud;
    alice.platform.frame();
    mic.level = 0;
    alice.platform.frame();
    mic.level = loud;
    alice.platform.frame();
    alice.platform.runDeferred();
    expect(alice.store.getState().speakingUsers.has('alice')).toBe(true);
    expect(alice.call.level.db).toBe(-2);
  });

  test('a hidden window gets no frames; the audio graph keeps the gate going', async () => {
    const alice = await callClient(server, 'alice');
    await join(alice);
    const mic = alice.platform.captures[0];
    alice.platform.hidden = true;
    mic.level = loud;
    alice.platform.frame();
    expect(alice.store.getState().speakingUsers.has('alice')).toBe(false);
    alice.platform.audioTick();
    expect(alice.store.getState().speakingUsers.has('alice')).toBe(true);
    mic.level = 0;
    alice.platform.audioTick();
    alice.platform.runDeferred();
    expect(outgoingTrack(alice).enabled).toBe(false);
    // Visible again: frames measure, the ticks no longer do.
    alice.platform.hidden = false;
    mic.level = loud;
    alice.platform.audioTick();
    expect(alice.store.getState().speakingUsers.has('alice')).toBe(false);
  });

  test.each([
    ['leaving', (c: CallClient) => c.call.disconnectVoice()],
    ['moving to another room', (c: CallClient) => void join(c, SECOND_ROOM)],
  ])('%s while speaking announces silence in the room left first', async (_, leave) => {
    const alice = await callClient(server, 'alice');
    alice.platform.captureLevel = loud;
    await join(alice);
    alice.platform.frame();
    leave(alice);
    expect(alice.store.getState().speakingUsers.has('alice')).toBe(false);
    // (The new room's gate may then open on the same sound.)
    await eventually(() =>
      expect(
        alice
          .sent(['speaking', 'leave-room'])
          .map((e) => e.payload)
          .slice(0, 3),
      ).toEqual([
        { roomId: LOBBY, speaking: true },
        { roomId: LOBBY, speaking: false },
        { roomId: LOBBY },
      ]),
    );
  });

  test('the gate ends with its stream: a leave stops its measuring', async () => {
    const alice = await callClient(server, 'alice');
    await join(alice);
    alice.call.disconnectVoice();
    alice.platform.captures[0].level = loud;
    alice.platform.frame();
    alice.platform.audioTick();
    expect(alice.store.getState().speakingUsers.size).toBe(0);
    expect(alice.call.level.db).toBe(-100);
  });
});

describe('mute and deafen', () => {
  test.each([
    ['mute', ['m'], [true, false]],
    ['mute twice', ['m', 'm'], [false, false]],
    ['deafen', ['d'], [true, true]],
    ['deafen and back restores unmuted', ['d', 'd'], [false, false]],
    ['muted, deafen and back restores muted', ['m', 'd', 'd'], [true, false]],
    ['mute while deafened clears both', ['d', 'm'], [false, false]],
  ])('%s', async (_, steps, [muted, deafened]) => {
    const alice = await callClient(server, 'alice');
    alice.platform.captureLevel = 200;
    await join(alice);
    alice.platform.frame(); // the gate opens: the track follows the mute alone
    for (const s of steps) (s === 'm' ? alice.call.toggleMute : alice.call.toggleDeafen)();
    const state = alice.store.getState();
    expect([state.isMuted, state.isDeafened]).toEqual([muted, deafened]);
    expect(outgoingTrack(alice).enabled).toBe(!muted);
    await eventually(() =>
      expect(alice.sent(['update-mute-status']).at(-1)?.payload).toEqual({
        mic: muted,
        deaf: deafened,
      }),
    );
    expect(alice.sent(['update-mute-status'])).toHaveLength(steps.length + 1);
  });

  test('outside a call the toggles send nothing; the join then carries the state', async () => {
    const alice = await callClient(server, 'alice');
    alice.call.toggleDeafen();
    await join(alice);
    await eventually(() =>
      expect(alice.sent()).toEqual([
        { event: 'join-room', payload: { roomId: LOBBY, username: 'alice' } },
        { event: 'update-mute-status', payload: { mic: true, deaf: true } },
      ]),
    );
    expect(outgoingTrack(alice).enabled).toBe(false);
  });
});

describe('devices during a call', () => {
  test('a new input rejoins with force; a processing flag swaps the capture in place', async () => {
    const { alice } = await callPair(server);
    const pc = alice.platform.peers[0];
    alice.store.getState().setSelectedInputId('usb-mic');
    await eventually(() => expect(alice.platform.captures).toHaveLength(2));
    expect(alice.platform.captures[1].constraints).toEqual({
      audio: expect.objectContaining({ deviceId: { exact: 'usb-mic' } }),
    });
    await eventually(() =>
      expect(alice.sent().map((e) => e.event)).toEqual([
        'join-room',
        'update-mute-status',
        'join-room',
        'update-mute-status',
      ]),
    );
    await eventually(() => expect(alice.call.peerIds()).toHaveLength(1));
    const rebuilt = alice.platform.peers.at(-1)!;
    expect(pc.closed).toBe(true);

    alice.store.getState().setEchoCancellation(false);
    expect(alice.platform.captures[1].live).toBe(false);
    alice.platform.advance(149);
    expect(alice.platform.captures).toHaveLength(2);
    alice.platform.advance(1);
    await eventually(() => expect(alice.platform.captures).toHaveLength(3));
    expect(alice.platform.captures[2].constraints?.audio).toMatchObject({
      echoCancellation: false,
    });
    expect(rebuilt.closed).toBe(false);
    expect(alice.sent()).toHaveLength(4);
    // The new capture feeds the call's gain and a gate of its own.
    alice.platform.captures[2].level = 200;
    alice.platform.frame();
    expect(alice.store.getState().speakingUsers.has('alice')).toBe(true);
  });

  test('the microphone volume moves the call’s gain over 0.05 s', async () => {
    const alice = await callClient(server, 'alice');
    await join(alice);
    alice.store.getState().setMicVolume(40);
    const gain = alice.platform.contexts[0].gains[0].gain;
    expect(gain.targets.at(-1)).toEqual({ value: 0.4, timeConstant: 0.05 });
  });
});

describe('resume after sign-in', () => {
  const stored = async (ageMs: number) => {
    const first = await callClient(server, 'karolina');
    const storage = first.storage;
    storage.setItem(PerUserKeys.lastActiveVoice('karolina'), LOBBY);
    storage.setItem(
      PerUserKeys.lastActiveVoiceTime('karolina'),
      String(first.platform.clock - ageMs),
    );
    await closeClients();
    return callClient(server, 'karolina', { storage, platform: first.platform });
  };

  test('a channel joined 300 s ago is joined again after 1 s', async () => {
    const c = await stored(300_000);
    expect(c.store.getState().activeVoiceChannel).toBe(LOBBY);
    c.platform.advance(999);
    expect(c.call.isMicActive).toBe(false);
    c.platform.advance(1);
    expect(c.call.isMicActive).toBe(true);
    await eventually(() =>
      expect(c.sent().map((e) => e.event)).toEqual(['join-room', 'update-mute-status']),
    );
  });

  test('one joined 301 s ago is forgotten', async () => {
    const c = await stored(301_000);
    c.platform.advance(5000);
    expect(c.call.isMicActive).toBe(false);
    expect(c.storage.getItem(PerUserKeys.lastActiveVoice('karolina'))).toBeNull();
    expect(c.storage.getItem(PerUserKeys.lastActiveVoiceTime('karolina'))).toBeNull();
  });

  test('the server’s room wins and the first key press joins it at once', async () => {
    const first = await callClient(server, 'bob');
    await join(first, SECOND_ROOM);
    await eventually(() => expect(server.voice.participants(SECOND_ROOM)).toHaveLength(1));
    first.socket.disconnect();
    // The same device on a new page: nothing stored, the server still counts him in.
    const again = await callClient(server, 'bob', { token: first.token });
    expect(again.login.voiceRoomId).toBe(SECOND_ROOM);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    expect(again.call.isMicActive).toBe(true);
    await eventually(() =>
      expect(server.voice.participants(SECOND_ROOM)).toEqual([
        expect.objectContaining({
          username: 'bob',
          socketId: again.socket.id,
          reconnecting: false,
        }),
      ]),
    );
  });

  test.each([
    ['joining another channel', (c: CallClient) => void join(c, SECOND_ROOM), SECOND_ROOM],
    ['leaving', (c: CallClient) => c.call.disconnectVoice(), null],
  ])('%s before the resumed channel is joined calls the resume off', async (_, act, room) => {
    const alice = await callClient(server, 'alice');
    await join(alice);
    await eventually(() => expect(server.voice.participants(LOBBY)).toHaveLength(1));
    // The connection drops; the new sign-in names the room and the resume waits for input.
    const signedInAgain = new Promise((r) => alice.socket.once('login-success', r));
    server.dropConnections();
    await signedInAgain;
    act(alice);
    // The click that did it reaches the window too.
    window.dispatchEvent(new MouseEvent('click'));
    alice.platform.advance(AUTO_JOIN_DELAY_MS);
    await eventually(() => expect(alice.store.getState().activeVoiceChannel).toBe(room));
    // What the new connection sent: the user's own move, and nothing after it.
    await eventually(() =>
      expect(alice.sent().map((e) => e.event)).toEqual(
        room ? ['leave-room', 'join-room', 'update-mute-status'] : ['leave-room'],
      ),
    );
  });

  test('joining and leaving store and forget the channel', async () => {
    const alice = await callClient(server, 'alice');
    await join(alice);
    expect(alice.storage.getItem(PerUserKeys.lastActiveVoice('alice'))).toBe(LOBBY);
    expect(alice.storage.getItem(PerUserKeys.lastActiveVoiceTime('alice'))).toBe(
      String(alice.platform.clock),
    );
    alice.call.disconnectVoice();
    expect(alice.storage.getItem(PerUserKeys.lastActiveVoice('alice'))).toBeNull();
  });
});
