// The full mesh of a call: one peer connection to every other member, created on the server's
// announcement (we offer) or on a member's offer (we answer), each peer's signalling in arrival
// order, a fixed rule for two offers that cross, a grace for connections whose ICE dropped, and a
// new connection in place of one that failed or never came up. Whose a connection is, is the far
// side's own claim in its descriptions: it is taken only for a member the server lists, and it
// never closes a connection that works. A peer's signalling reaches the web view only in the form
// our calls have (callDescription.ts); anything else is refused here and counted per peer.
import { FloodLog } from '../core/floodLog';
import type { SessionDescription } from '../core/chatEvents';
import type { ChatSocket, IceServer } from '../core/socket';
import { answerFault, candidateFault, descriptionFault } from './callDescription';
import { FILE_CHANNEL_LABEL, type FileTransfer } from './fileTransfer';
import type { VoicePlatform } from './platform';
import { capAudioSender, originUser, setOpusBitrate, withOriginUser } from './sdp';

/** How long a peer whose ICE dropped may recover before it is removed. */
export const PEER_GRACE_MS = 60_000;
/** A connection that has not come up by then counts as failed. */
export const PEER_CONNECT_MS = 20_000;
/** Pause before a failed connection is tried again. */
export const PEER_RETRY_MS = 2000;
/** Longest session description or candidate text taken from the server. */
const MAX_SIGNAL_TEXT = 100_000;

export interface RemoteStream {
  id: string;
  stream: MediaStream;
}

/** One peer as the call shows it: whose it is (once its description said) and whether it is up. */
export interface PeerState {
  id: string;
  owner: string | null;
  up: boolean;
}

/** What the directory says of a call member. */
export type MemberState = 'live' | 'reconnecting' | 'gone';

interface Peer {
  pc: RTCPeerConnection;
  removal: number | undefined;
  deadline: number | undefined;
  /** The far side's crossing offer was dropped: its candidates are of a connection now gone. */
  ignoringOffer: boolean;
  /** The user name the far side's description gave, taken as its owner once the room lists it. */
  claim: string | null;
  owner: string | null;
  /** When it was made, among the call's connections: of two of one member, which is the newer. */
  born: number;
  up: boolean;
  /** Rejects once the connection is closed: a closed connection never settles what it had. */
  closed: Promise<never>;
  close: () => void;
}

export interface MeshDeps {
  socket: ChatSocket;
  platform: () => VoicePlatform;
  transfer: FileTransfer;
  /** Whether the user is in a call: outside one, announcements and offers are ignored. */
  inCall: () => boolean;
  /** The own user name, written into our descriptions. */
  username: () => string;
  /** What the directory says of a member of the call's room. */
  memberState: (username: string) => MemberState;
  /** The stream every new connection sends, when there is one. */
  outgoing: () => MediaStream | null;
  /** The ICE server list, once the join's relay list is in (or given up). */
  iceServers: () => Promise<IceServer[]>;
  /** The ICE server list in use now, which a connection is made with. */
  iceServersInUse: () => IceServer[];
  /** The remote stream list changed. */
  onStreams: (streams: RemoteStream[]) => void;
  /** A peer came, went, came up, dropped or said whose it is. */
  onPeers: () => void;
}

function isDescription(value: unknown, type: SessionDescription['type']): boolean {
  if (typeof value !== 'object' || value === null) return false;
  const d = value as Record<string, unknown>;
  return d.type === type && typeof d.sdp === 'string' && d.sdp.length <= MAX_SIGNAL_TEXT;
}

function isCandidate(value: unknown): value is RTCIceCandidateInit {
  if (typeof value !== 'object' || value === null) return false;
  const c = value as Record<string, unknown>;
  return typeof c.candidate === 'string' && c.candidate.length <= MAX_SIGNAL_TEXT;
}

export class PeerMesh {
  private readonly peers = new Map<string, Peer>();
  private readonly queues = new Map<string, Promise<void>>();
  /**
   * Per peer, settled once the last description it sent has been applied (or refused): its
   * candidates wait for that alone, not for our answer, so the connection checks its paths while
   * the answer is made.
   */
  private readonly described = new Map<string, Promise<void>>();
  /**
   * Published as each comes: a player given a stream before its sound flows starts at little
   * cost, while one given a stream already playing holds the page for a long while.
   */
  private streams: RemoteStream[] = [];
  /** Bumped whenever the mesh is closed: queued signalling of an older call is dropped. */
  private epoch = 0;
  private births = 0;
  // Peers can send bad signalling at will: their errors are written once a while, with a count.
  private readonly signallingErrors = new FloodLog('[WEBRTC] Błąd sygnalizacji:', (run, ms) =>
    this.deps.platform().setTimeout(run, ms),
  );
  private readonly candidateErrors = new FloodLog('[WEBRTC] Błąd kandydata ICE:', (run, ms) =>
    this.deps.platform().setTimeout(run, ms),
  );
  /** Signalling refused before the web view saw it, one log a peer while it goes on. */
  private readonly refusals = new Map<string, FloodLog>();

  constructor(private readonly deps: MeshDeps) {}

  private get platform(): VoicePlatform {
    return this.deps.platform();
  }

  /** The first peer connection, in the order the peers came. */
  firstPeerConnection(): RTCPeerConnection | undefined {
    return this.peers.values().next().value?.pc;
  }

  peerIds(): string[] {
    return [...this.peers.keys()];
  }

  peerStates(): PeerState[] {
    return [...this.peers].map(([id, { owner, up }]) => ({ id, owner, up }));
  }

  /** Closes every connection and forgets every peer, its data channel and its stream. */
  closeAll(): void {
    this.epoch += 1;
    for (const peer of this.peers.values()) peer.close();
    this.peers.clear();
    this.queues.clear();
    this.described.clear();
    this.refusals.clear();
    this.deps.transfer.clear();
    if (this.streams.length) this.setStreams([]);
    this.deps.onPeers();
  }

  /**
   * Follows the directory: a claim of a member it now lists is taken; the connections of members
   * it no longer lists, and of those it counts as reconnecting whose connection is down, close (a
   * live path stays, a dead one goes at once).
   */
  followRoster(): void {
    this.takeClaims();
    for (const [id, peer] of [...this.peers]) {
      if (!peer.owner) continue;
      const state = this.deps.memberState(peer.owner);
      if (state === 'gone' || (state === 'reconnecting' && !peer.up)) this.removePeer(id, peer);
    }
  }

  private setStreams(streams: RemoteStream[]): void {
    this.streams = streams;
    this.deps.onStreams(streams);
  }

  /**
   * Runs a peer's signalling in arrival order; work of a call that has ended is dropped, and
   * `ended` tells work that waits whether the call ended meanwhile.
   */
  private enqueue(peerId: string, work: (ended: () => boolean) => Promise<void>): void {
    const epoch = this.epoch;
    const ended = () => epoch !== this.epoch;
    const previous = this.queues.get(peerId) ?? Promise.resolve();
    const next = previous
      .then(() => (ended() ? undefined : work(ended)))
      .catch((error) => {
        // Work of a connection closed meanwhile fails on it; nothing to say.
        if (epoch === this.epoch && !(error instanceof ClosedError)) {
          this.signallingErrors.error(error);
        }
      });
    this.queues.set(peerId, next);
    void next.then(() => {
      if (this.queues.get(peerId) === next) this.queues.delete(peerId);
    });
  }

  /**
   * A description of the peer's from now on: its candidates from now on wait until `applied` is
   * called (by the queued work that sets it, whatever that work comes to).
   */
  private describing(peerId: string): () => void {
    let applied!: () => void;
    this.described.set(peerId, new Promise<void>((resolve) => (applied = resolve)));
    return applied;
  }

  /** What a step of a connection comes to, or a rejection once the connection is closed. */
  private whileOpen<T>(peer: Peer, step: Promise<T>): Promise<T> {
    return Promise.race([step, peer.closed]);
  }

  /** Writes a peer's first refused signalling and counts the rest, as long as they come. */
  private refuse(peerId: string, what: string, fault: string): void {
    let log = this.refusals.get(peerId);
    if (!log) {
      const created = new FloodLog(`[WEBRTC] Odrzucona sygnalizacja od ${peerId}:`, (run, ms) =>
        this.platform.setTimeout(() => {
          run();
          if (created.quiet && this.refusals.get(peerId) === created) this.refusals.delete(peerId);
        }, ms),
      );
      log = created;
      this.refusals.set(peerId, log);
    }
    log.error(`${what}: ${fault}`);
  }

  private isLive(peerId: string, peer: Peer): boolean {
    return this.peers.get(peerId) === peer;
  }

  private createPeer(peerId: string, iceServers: IceServer[]): Peer {
    const existing = this.peers.get(peerId);
    if (existing) existing.close();
    const pc = this.platform.createPeerConnection({ iceServers });
    let reject!: (error: Error) => void;
    const closed = new Promise<never>((_, r) => (reject = r));
    closed.catch(() => {});
    const peer: Peer = {
      pc,
      removal: undefined,
      deadline: undefined,
      ignoringOffer: false,
      claim: null,
      owner: null,
      born: ++this.births,
      up: false,
      closed,
      close: () => {
        this.clearTimers(peer);
        pc.close();
        reject(new ClosedError());
      },
    };
    this.peers.set(peerId, peer);
    const live = () => this.isLive(peerId, peer);
    peer.deadline = this.platform.setTimeout(() => {
      peer.deadline = undefined;
      if (live() && !peer.up) this.fail(peerId, peer);
    }, PEER_CONNECT_MS);

    pc.oniceconnectionstatechange = () => {
      if (!live()) return;
      this.onIceState(peerId, peer, pc.iceConnectionState);
    };
    this.deps.transfer.register(peerId, pc.createDataChannel(FILE_CHANNEL_LABEL));
    pc.ondatachannel = (event) => {
      if (live()) this.deps.transfer.register(peerId, event.channel);
    };
    pc.ontrack = (event) => {
      const stream = event.streams[0];
      if (!live() || !stream) return;
      this.setStreams([...this.streams.filter((r) => r.id !== peerId), { id: peerId, stream }]);
    };
    pc.onicecandidate = (event) => {
      if (!event.candidate || !live()) return;
      this.deps.socket.emit('ice-candidate', {
        target: peerId,
        caller: this.deps.socket.id ?? '',
        candidate: event.candidate.toJSON(),
      });
    };
    const outgoing = this.deps.outgoing();
    if (outgoing) {
      for (const track of outgoing.getTracks()) pc.addTrack(track, outgoing);
    }
    this.deps.onPeers();
    return peer;
  }

  private onIceState(peerId: string, peer: Peer, state: RTCIceConnectionState): void {
    if (state === 'connected' || state === 'completed') {
      this.clearTimers(peer);
      if (!peer.up) {
        peer.up = true;
        this.deps.onPeers();
      }
      return;
    }
    if (state === 'failed') {
      this.fail(peerId, peer);
      return;
    }
    if (state !== 'disconnected') return;
    if (peer.up) {
      peer.up = false;
      this.deps.onPeers();
    }
    // A member the server no longer counts in the call does not come back on this connection.
    if (peer.owner && this.deps.memberState(peer.owner) !== 'live') {
      this.removePeer(peerId, peer);
      return;
    }
    // The member's newer connection (another device that took the call, say) stands in for it:
    // no grace, as for one that failed.
    if (this.superseded(peer)) {
      this.fail(peerId, peer);
      return;
    }
    peer.removal ??= this.platform.setTimeout(() => {
      peer.removal = undefined;
      this.removePeer(peerId, peer);
    }, PEER_GRACE_MS);
  }

  /**
   * A connection that failed or never came up goes at once; of the two ends, the one with the
   * lower connection id (the one that keeps its offer when two cross) offers a new one while the
   * member is still in the call.
   */
  private fail(peerId: string, peer: Peer): void {
    const owner = peer.owner;
    this.removePeer(peerId, peer);
    const ownId = this.deps.socket.id ?? '';
    if (!owner || ownId >= peerId || this.deps.memberState(owner) !== 'live') return;
    const epoch = this.epoch;
    this.platform.setTimeout(() => {
      if (epoch !== this.epoch || this.peers.has(peerId) || !this.deps.inCall()) return;
      if (this.deps.memberState(owner) === 'live') this.offerTo(peerId);
    }, PEER_RETRY_MS);
  }

  private clearTimers(peer: Peer): void {
    if (peer.removal !== undefined) this.platform.clearTimeout(peer.removal);
    if (peer.deadline !== undefined) this.platform.clearTimeout(peer.deadline);
    peer.removal = undefined;
    peer.deadline = undefined;
  }

  /** Closes a peer's connection and, while it is the one under its id, forgets the peer. */
  private removePeer(peerId: string, peer: Peer): void {
    peer.close();
    if (!this.isLive(peerId, peer)) return;
    this.peers.delete(peerId);
    this.deps.transfer.remove(peerId);
    this.setStreams(this.streams.filter((r) => r.id !== peerId));
    this.deps.onPeers();
  }

  /** Whether a newer connection claims the same member. */
  private superseded(peer: Peer): boolean {
    if (!peer.owner) return false;
    for (const other of this.peers.values()) {
      if (other.owner === peer.owner && other.born > peer.born) return true;
    }
    return false;
  }

  /** Notes the owner the far side wrote into its description; see `takeClaims`. */
  private learnOwner(peer: Peer, sdp: string): void {
    const claim = originUser(sdp);
    if (!claim || claim === peer.claim) return;
    peer.claim = claim;
    this.takeClaims();
  }

  /**
   * Takes the claims of members the directory lists; anyone in the room may write any name, so a
   * claim removes nothing that works: an earlier connection of the member goes only once it has
   * dropped (else when it drops, or the server reports the member gone), and two that are up
   * both stay.
   */
  private takeClaims(): void {
    let changed = false;
    for (const peer of this.peers.values()) {
      const claim = peer.claim;
      if (!claim || claim === peer.owner || this.deps.memberState(claim) === 'gone') continue;
      peer.owner = claim;
      changed = true;
    }
    if (!changed) return;
    for (const [id, peer] of [...this.peers]) {
      if (peer.pc.iceConnectionState === 'disconnected' && this.superseded(peer)) {
        this.fail(id, peer);
      }
    }
    this.deps.onPeers();
  }

  /**
   * The join's relay list, once it is in, for the connection's own description: its addresses
   * are gathered only from then on. The connection is made and the peer's description applied
   * meanwhile, so a slow list no longer holds those. False when the work has ended meanwhile.
   */
  private async relaysInPlace(peer: Peer, ended: () => boolean): Promise<boolean> {
    const iceServers = await this.whileOpen(peer, this.deps.iceServers());
    if (ended()) return false;
    try {
      peer.pc.setConfiguration({ ...peer.pc.getConfiguration(), iceServers });
    } catch (error) {
      // A list the web view refuses leaves the connection with the one in use.
      this.signallingErrors.error(error);
    }
    return true;
  }

  /** Our side of a description at 64 kbit/s: set it, send it to the peer, cap our sender. */
  private async sendDescription(
    peerId: string,
    peer: Peer,
    type: SessionDescription['type'],
    description: RTCSessionDescriptionInit,
  ): Promise<void> {
    const sdp = setOpusBitrate(description.sdp ?? '');
    await this.whileOpen(peer, peer.pc.setLocalDescription({ type, sdp }));
    if (!this.isLive(peerId, peer)) return;
    this.deps.socket.emit(type, {
      target: peerId,
      caller: this.deps.socket.id ?? '',
      sdp: { type, sdp: withOriginUser(sdp, this.deps.username()) },
    });
    // The cap is ours alone; the peer need not wait for it.
    await this.whileOpen(peer, capAudioSender(peer.pc));
  }

  private offerTo(peerId: string): void {
    this.enqueue(peerId, async (ended) => {
      const peer = this.createPeer(peerId, this.deps.iceServersInUse());
      const offer = await this.whileOpen(peer, peer.pc.createOffer());
      if (!(await this.relaysInPlace(peer, ended))) return;
      await this.sendDescription(peerId, peer, 'offer', offer);
    });
  }

  onUserConnected = (peerId: unknown): void => {
    if (!this.deps.inCall() || typeof peerId !== 'string' || peerId === this.deps.socket.id) return;
    this.offerTo(peerId);
  };

  /**
   * Two members who offer to each other at once (both announced to each other) settle it the
   * same way on both sides: the lower connection id keeps its offer, the other answers it.
   */
  private keepsOwnOffer(peerId: string): boolean {
    const peer = this.peers.get(peerId);
    return peer?.pc.signalingState === 'have-local-offer' && (this.deps.socket.id ?? '') < peerId;
  }

  onOffer = (p: { caller?: unknown; sdp?: unknown }): void => {
    if (!this.deps.inCall() || !p || typeof p.caller !== 'string') return;
    if (!isDescription(p.sdp, 'offer')) return;
    const caller = p.caller;
    const offer = p.sdp as RTCSessionDescriptionInit;
    // Refused before any connection is made for it: the peer keeps what it had.
    const fault = descriptionFault('offer', offer.sdp ?? '');
    if (fault) {
      this.refuse(caller, 'oferta', fault);
      return;
    }
    const applied = this.describing(caller);
    this.enqueue(caller, async (ended) => {
      try {
        if (this.keepsOwnOffer(caller)) {
          this.peers.get(caller)!.ignoringOffer = true;
          return;
        }
        const peer = this.createPeer(caller, this.deps.iceServersInUse());
        this.learnOwner(peer, offer.sdp ?? '');
        await this.whileOpen(peer, peer.pc.setRemoteDescription(offer));
        applied();
        const answer = await this.whileOpen(peer, peer.pc.createAnswer());
        if (!(await this.relaysInPlace(peer, ended))) return;
        await this.sendDescription(caller, peer, 'answer', answer);
      } finally {
        applied();
      }
    });
  };

  onAnswer = (p: { caller?: unknown; sdp?: unknown }): void => {
    if (!p || typeof p.caller !== 'string' || !isDescription(p.sdp, 'answer')) return;
    const caller = p.caller;
    const answer = p.sdp as RTCSessionDescriptionInit;
    const fault = descriptionFault('answer', answer.sdp ?? '');
    if (fault) {
      this.refuse(caller, 'odpowiedź', fault);
      return;
    }
    const applied = this.describing(caller);
    this.enqueue(caller, async () => {
      try {
        const peer = this.peers.get(caller);
        if (!peer) return;
        // Only an answer to the offer we wait for, section by section, is the connection's.
        const offer = peer.pc.localDescription;
        const unfit =
          peer.pc.signalingState !== 'have-local-offer' || !offer
            ? 'nie czekamy na odpowiedź'
            : answerFault(answer.sdp ?? '', offer.sdp);
        if (unfit) {
          this.refuse(caller, 'odpowiedź', unfit);
          return;
        }
        peer.ignoringOffer = false;
        this.learnOwner(peer, answer.sdp ?? '');
        await this.whileOpen(peer, peer.pc.setRemoteDescription(answer));
      } finally {
        applied();
      }
    });
  };

  onIceCandidate = (p: { caller?: unknown; candidate?: unknown }): void => {
    if (!p || typeof p.caller !== 'string' || !isCandidate(p.candidate)) return;
    const caller = p.caller;
    const candidate = p.candidate;
    const epoch = this.epoch;
    // After the descriptions that came before it, but neither behind our answer nor behind the
    // other candidates: the connection keeps their order itself, and waiting for each costs a
    // turn of the page's thread.
    void (this.described.get(caller) ?? Promise.resolve()).then(() => {
      if (epoch !== this.epoch) return;
      const peer = this.peers.get(caller);
      if (!peer || peer.ignoringOffer) return;
      const pc = peer.pc;
      const fault = candidateFault(candidate, pc.remoteDescription?.sdp);
      if (fault) {
        this.refuse(caller, 'kandydat ICE', fault);
        return;
      }
      pc.addIceCandidate(candidate).catch((error) => {
        if (this.peers.get(caller)?.pc === pc) this.candidateErrors.error(error);
      });
    });
  };
}

/** A step of a connection that was closed before it settled. */
class ClosedError extends Error {
  constructor() {
    super('peer connection closed');
  }
}
