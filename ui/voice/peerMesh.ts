// The full mesh of a call: one peer connection to every other member, created on the server's
// announcement (we offer) or on a member's offer (we answer), each peer's signalling in arrival
// order, a fixed rule for two offers that cross, and a grace for connections whose ICE dropped.
import { FloodLog } from '../core/floodLog';
import type { SessionDescription } from '../core/chatEvents';
import type { ChatSocket, IceServer } from '../core/socket';
import { FILE_CHANNEL_LABEL, type FileTransfer } from './fileTransfer';
import type { VoicePlatform } from './platform';
import { capAudioSender, setOpusBitrate } from './sdp';

/** How long a peer whose ICE dropped may recover before it is removed. */
export const PEER_GRACE_MS = 60_000;
/** Longest session description or candidate text taken from the server. */
const MAX_SIGNAL_TEXT = 100_000;

export interface RemoteStream {
  id: string;
  stream: MediaStream;
}

interface Peer {
  pc: RTCPeerConnection;
  removal: number | undefined;
  /** The far side's crossing offer was dropped: its candidates are of a connection now gone. */
  ignoringOffer: boolean;
}

export interface MeshDeps {
  socket: ChatSocket;
  platform: () => VoicePlatform;
  transfer: FileTransfer;
  /** Whether the user is in a call: outside one, announcements and offers are ignored. */
  inCall: () => boolean;
  /** The stream every new connection sends, when there is one. */
  outgoing: () => MediaStream | null;
  /** The ICE server list, once the join's relay list is in (or given up). */
  iceServers: () => Promise<IceServer[]>;
  /** The remote stream list changed. */
  onStreams: (streams: RemoteStream[]) => void;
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
  private streams: RemoteStream[] = [];
  /**
   * Offers being answered. The streams they bring are published once the answers are out: each
   * new stream costs the page an audio graph, which the answer need not wait for.
   */
  private answering = 0;
  private streamsHeld = false;
  /** Bumped whenever the mesh is closed: queued signalling of an older call is dropped. */
  private epoch = 0;
  // Peers can send bad signalling at will: their errors are written once a while, with a count.
  private readonly signallingErrors = new FloodLog('[WEBRTC] Błąd sygnalizacji:', (run, ms) =>
    this.deps.platform().setTimeout(run, ms),
  );
  private readonly candidateErrors = new FloodLog('[WEBRTC] Błąd kandydata ICE:', (run, ms) =>
    this.deps.platform().setTimeout(run, ms),
  );

  constructor(private readonly deps: MeshDeps) {}

  /** The first peer connection, in the order the peers came. */
  firstPeerConnection(): RTCPeerConnection | undefined {
    return this.peers.values().next().value?.pc;
  }

  peerIds(): string[] {
    return [...this.peers.keys()];
  }

  /** Closes every connection and forgets every peer, its data channel and its stream. */
  closeAll(): void {
    this.epoch += 1;
    for (const peer of this.peers.values()) {
      if (peer.removal !== undefined) this.deps.platform().clearTimeout(peer.removal);
      peer.pc.close();
    }
    this.peers.clear();
    this.queues.clear();
    this.deps.transfer.clear();
    this.streamsHeld = false;
    if (this.streams.length) this.publishStreams([]);
  }

  private setStreams(streams: RemoteStream[]): void {
    if (this.answering > 0) {
      this.streams = streams;
      this.streamsHeld = true;
    } else {
      this.publishStreams(streams);
    }
  }

  private publishStreams(streams: RemoteStream[]): void {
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
        // Work of a call that ended meanwhile fails on its closed connection; nothing to say.
        if (epoch === this.epoch) this.signallingErrors.error(error);
      });
    this.queues.set(peerId, next);
    void next.then(() => {
      if (this.queues.get(peerId) === next) this.queues.delete(peerId);
    });
  }

  private isLive(peerId: string, pc: RTCPeerConnection): boolean {
    return this.peers.get(peerId)?.pc === pc;
  }

  private createPeer(peerId: string, iceServers: IceServer[]): RTCPeerConnection {
    const existing = this.peers.get(peerId);
    if (existing) {
      if (existing.removal !== undefined) this.deps.platform().clearTimeout(existing.removal);
      existing.pc.close();
    }
    const pc = this.deps.platform().createPeerConnection({ iceServers });
    const peer: Peer = { pc, removal: undefined, ignoringOffer: false };
    this.peers.set(peerId, peer);
    const live = () => this.peers.get(peerId) === peer;

    pc.oniceconnectionstatechange = () => {
      if (!live()) return;
      const state = pc.iceConnectionState;
      if ((state === 'disconnected' || state === 'failed') && peer.removal === undefined) {
        peer.removal = this.deps.platform().setTimeout(() => {
          peer.removal = undefined;
          pc.close();
          // A newer connection under the same id is not this timer's to remove.
          if (live()) this.removePeer(peerId);
        }, PEER_GRACE_MS);
      } else if ((state === 'connected' || state === 'completed') && peer.removal !== undefined) {
        this.deps.platform().clearTimeout(peer.removal);
        peer.removal = undefined;
      }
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
    return pc;
  }

  private removePeer(peerId: string): void {
    this.peers.delete(peerId);
    this.deps.transfer.remove(peerId);
    this.setStreams(this.streams.filter((r) => r.id !== peerId));
  }

  /** Our side of a description at 64 kbit/s: set it, send it to the peer, cap our sender. */
  private async sendDescription(
    peerId: string,
    pc: RTCPeerConnection,
    type: SessionDescription['type'],
    description: RTCSessionDescriptionInit,
  ): Promise<void> {
    const sdp = setOpusBitrate(description.sdp ?? '');
    await pc.setLocalDescription({ type, sdp });
    if (!this.isLive(peerId, pc)) return;
    this.deps.socket.emit(type, {
      target: peerId,
      caller: this.deps.socket.id ?? '',
      sdp: { type, sdp },
    });
    // The cap is ours alone; the peer need not wait for it.
    await capAudioSender(pc);
  }

  onUserConnected = (peerId: unknown): void => {
    if (!this.deps.inCall() || typeof peerId !== 'string' || peerId === this.deps.socket.id) return;
    this.enqueue(peerId, async (ended) => {
      const iceServers = await this.deps.iceServers();
      if (ended()) return;
      const pc = this.createPeer(peerId, iceServers);
      await this.sendDescription(peerId, pc, 'offer', await pc.createOffer());
    });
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
    this.enqueue(caller, async (ended) => {
      if (this.keepsOwnOffer(caller)) {
        this.peers.get(caller)!.ignoringOffer = true;
        return;
      }
      const iceServers = await this.deps.iceServers();
      if (ended()) return;
      const pc = this.createPeer(caller, iceServers);
      this.answering += 1;
      try {
        await pc.setRemoteDescription(offer);
        await this.sendDescription(caller, pc, 'answer', await pc.createAnswer());
      } finally {
        this.answering -= 1;
        if (this.answering === 0 && this.streamsHeld) {
          this.streamsHeld = false;
          this.publishStreams(this.streams);
        }
      }
    });
  };

  onAnswer = (p: { caller?: unknown; sdp?: unknown }): void => {
    if (!p || typeof p.caller !== 'string' || !isDescription(p.sdp, 'answer')) return;
    const caller = p.caller;
    const answer = p.sdp as RTCSessionDescriptionInit;
    this.enqueue(caller, async () => {
      const peer = this.peers.get(caller);
      if (!peer) return;
      peer.ignoringOffer = false;
      await peer.pc.setRemoteDescription(answer);
    });
  };

  onIceCandidate = (p: { caller?: unknown; candidate?: unknown }): void => {
    if (!p || typeof p.caller !== 'string' || !isCandidate(p.candidate)) return;
    const caller = p.caller;
    const candidate = p.candidate;
    this.enqueue(caller, async () => {
      const peer = this.peers.get(caller);
      if (!peer || peer.ignoringOffer) return;
      const pc = peer.pc;
      // Behind the descriptions queued before it, but not behind the candidates: the connection
      // keeps their order itself, and waiting for each costs a turn of the page's thread.
      pc.addIceCandidate(candidate).catch((error) => {
        if (this.peers.get(caller)?.pc === pc) this.candidateErrors.error(error);
      });
    });
  };
}
