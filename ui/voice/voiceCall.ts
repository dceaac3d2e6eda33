// The call: joining and leaving a voice channel, the full mesh of peer connections, the microphone
// path with its gain and voice gate, mute and deafen, and the resume after a sign-in.
import type { SessionDescription } from '../core/chatEvents';
import type { LoginSuccess } from '../core/records';
import {
  defaultIceServers,
  fetchIceServers,
  type ChatSocket,
  type IceServer,
} from '../core/socket';
import { PerUserKeys } from '../core/storageKeys';
import type { AppStore, AppStoreState } from '../core/store';
import i18n from '../resources/i18n';
import {
  LevelMeter,
  MIC_GAIN_TIME_CONSTANT,
  SILENT_DB,
  gateThreshold,
  micConstraints,
  sameCapture,
  stopTracks,
} from './audioLevel';
import { FILE_CHANNEL_LABEL, FileTransfer, type SaveFile } from './fileTransfer';
import type { Cancel, VoicePlatform } from './platform';
import { capAudioSender, setOpusBitrate } from './sdp';
import { VoiceGate } from './voiceGate';

/** How long a peer whose ICE dropped may recover before it is removed. */
export const PEER_GRACE_MS = 60_000;
/** A processing-flag change stops the capture and captures again after this pause. */
export const CAPTURE_SWAP_PAUSE_MS = 150;
/** A stored voice channel is resumed when it was joined at most this long ago. */
export const RESUME_WINDOW_MS = 300_000;
/** The resumed channel is joined at the first click or key, or after this delay. */
export const AUTO_JOIN_DELAY_MS = 1000;
export const VOICE_TICK_MS = 1000;
/** Longest session description or candidate text taken from the server. */
const MAX_SIGNAL_TEXT = 100_000;

export interface RemoteStream {
  id: string;
  stream: MediaStream;
}

interface Peer {
  pc: RTCPeerConnection;
  removal: number | undefined;
}

export interface VoiceCallDeps {
  socket: ChatSocket;
  store: AppStore;
  platform: () => VoicePlatform;
  save: SaveFile;
  fetchIce?: (fallback: IceServer[]) => Promise<IceServer[]>;
  storage?: Storage;
}

/** What the interface shows of the call beyond the store. */
export interface CallSnapshot {
  isMicActive: boolean;
  remoteStreams: RemoteStream[];
  voiceTime: number;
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

export class VoiceCall {
  readonly level = new LevelMeter();
  readonly transfer: FileTransfer;

  private snapshot: CallSnapshot = { isMicActive: false, remoteStreams: [], voiceTime: 0 };
  private readonly listeners = new Set<() => void>();
  private readonly peers = new Map<string, Peer>();
  private readonly queues = new Map<string, Promise<void>>();
  private iceServers: IceServer[] = defaultIceServers();
  private rawStream: MediaStream | null = null;
  private outgoing: MediaStream | null = null;
  private context: AudioContext | null = null;
  private gain: GainNode | null = null;
  private source: MediaStreamAudioSourceNode | null = null;
  private gate: VoiceGate | null = null;
  /** Bumped by every join and leave: an older join that wakes up has been overtaken. */
  private joinGeneration = 0;
  /** Bumped whenever the mesh is torn down: queued signalling of an older call is dropped. */
  private callEpoch = 0;
  private swapGeneration = 0;
  private rememberedMute = false;
  private pendingAutoJoin: string | null = null;
  private cancelAutoJoin: Cancel | undefined;
  private voiceTimer: number | undefined;
  private detachSocket: Cancel | undefined;
  private unsubscribeStore: Cancel | undefined;

  constructor(private readonly deps: VoiceCallDeps) {
    this.transfer = new FileTransfer(deps.socket, deps.platform, deps.save);
  }

  /** Follows the store's audio settings; undone by `dispose`. */
  start(): void {
    this.unsubscribeStore ??= this.deps.store.subscribe((now, before) =>
      this.onStoreChange(now, before),
    );
  }

  private get platform(): VoicePlatform {
    return this.deps.platform();
  }

  private get state(): AppStoreState {
    return this.deps.store.getState();
  }

  private get storage(): Storage {
    return this.deps.storage ?? window.localStorage;
  }

  // --- what the interface reads ---

  getSnapshot = (): CallSnapshot => this.snapshot;

  subscribe = (listener: () => void): Cancel => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(change: Partial<CallSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    for (const l of this.listeners) l();
  }

  get isMicActive(): boolean {
    return this.snapshot.isMicActive;
  }

  /** The first peer connection, in the order the peers came. */
  firstPeerConnection(): RTCPeerConnection | undefined {
    return this.peers.values().next().value?.pc;
  }

  peerIds(): string[] {
    return [...this.peers.keys()];
  }

  // --- server events, registered while a user is signed in ---

  attach(): void {
    if (this.detachSocket) return;
    const { socket } = this.deps;
    socket.on('user-connected', this.onUserConnected);
    socket.on('offer', this.onOffer);
    socket.on('answer', this.onAnswer);
    socket.on('ice-candidate', this.onIceCandidate);
    socket.on('user-speaking', this.onUserSpeaking);
    socket.on('file-sources', this.transfer.onFileSources);
    this.detachSocket = () => {
      socket.off('user-connected', this.onUserConnected);
      socket.off('offer', this.onOffer);
      socket.off('answer', this.onAnswer);
      socket.off('ice-candidate', this.onIceCandidate);
      socket.off('user-speaking', this.onUserSpeaking);
      socket.off('file-sources', this.transfer.onFileSources);
    };
  }

  detach(): void {
    this.detachSocket?.();
    this.detachSocket = undefined;
  }

  /** Leaves any call and lets go of the socket and the store until `start` again. */
  dispose(): void {
    this.clearAutoJoin();
    this.disconnectVoice();
    this.detach();
    this.unsubscribeStore?.();
    this.unsubscribeStore = undefined;
  }

  // --- join and leave ---

  /**
   * Joins, switches to or (unforced, for the channel the user is in) leaves a voice channel.
   * Resolves when the join has done what it will do.
   */
  onJoinVoiceChannel = async (channelId: string, force = false): Promise<void> => {
    const s = this.state;
    const previous = s.activeVoiceChannel;
    if (!force && this.isMicActive && previous === channelId) {
      this.disconnectVoice();
      return;
    }
    if (force || (this.isMicActive && previous !== channelId)) {
      this.teardown();
      if (previous && previous !== channelId) {
        this.deps.socket.emit('leave-room', { roomId: previous });
      }
    }
    const generation = ++this.joinGeneration;
    const overtaken = () => generation !== this.joinGeneration;
    s.setIsVoiceConnecting(true);
    this.setMicActive(true);
    s.setActiveVoiceChannel(channelId);

    // The relay list and the capture are asked for together; neither waits for the other.
    const fetchIce = this.deps.fetchIce ?? fetchIceServers;
    const relays = fetchIce(this.iceServers);
    const capture = this.platform.getUserMedia(micConstraints(this.state)).then(
      (stream) => ({ stream, error: null }),
      (error: unknown) => ({ stream: null, error }),
    );
    const servers = await relays;
    const { stream: raw, error } = await capture;
    if (overtaken()) {
      stopTracks(raw);
      return;
    }
    this.iceServers = servers;
    if (error) {
      console.error('[VOICE] Brak dostępu do mikrofonu:', error);
      this.state.setIsMuted(true);
      this.platform.alert(i18n.t('settings.audio.mic_permission_denied'));
    }

    let context: AudioContext | null = null;
    try {
      context = this.platform.createAudioContext();
      const destination = context.createMediaStreamDestination();
      if (raw) {
        this.source = context.createMediaStreamSource(raw);
        this.gain = context.createGain();
        this.gain.gain.value = this.state.micVolume / 100;
        this.source.connect(this.gain);
        this.gain.connect(destination);
      }
      this.context = context;
      this.rawStream = raw;
      this.outgoing = destination.stream;
      const track = this.outgoingTrack();
      if (track && this.state.isMuted) track.enabled = false;
      const { username, isMuted, isDeafened } = this.state;
      this.deps.socket.emit('join-room', { roomId: channelId, username });
      this.deps.socket.emit('update-mute-status', { mic: isMuted, deaf: isDeafened });
    } catch (error) {
      console.error('[VOICE] Nie udało się dołączyć do kanału głosowego:', error);
      this.teardown();
      stopTracks(raw);
      context?.close().catch(() => {});
      this.state.setIsVoiceConnecting(false);
      this.setMicActive(false);
      this.state.setActiveVoiceChannel(null);
      return;
    }
    if (raw) this.startGate(raw, channelId);
  };

  disconnectVoice = (): void => {
    this.state.setIsVoiceConnecting(false);
    if (!this.isMicActive) return;
    this.joinGeneration += 1;
    this.teardown();
    this.setMicActive(false);
    const room = this.state.activeVoiceChannel;
    if (room) {
      this.deps.socket.emit('leave-room', { roomId: room });
      this.state.setActiveVoiceChannel(null);
    }
  };

  /** Closes every peer and releases the capture, the graph and the gate. */
  private teardown(): void {
    this.callEpoch += 1;
    this.swapGeneration += 1;
    for (const peer of this.peers.values()) {
      if (peer.removal !== undefined) this.platform.clearTimeout(peer.removal);
      peer.pc.close();
    }
    this.peers.clear();
    this.queues.clear();
    this.transfer.clear();
    stopTracks(this.outgoing);
    stopTracks(this.rawStream);
    this.outgoing = null;
    this.rawStream = null;
    this.gate?.end();
    this.gate = null;
    this.source = null;
    this.gain = null;
    this.context?.close().catch((error) => console.warn('[VOICE] Zamykanie audio', error));
    this.context = null;
    if (this.snapshot.remoteStreams.length) this.update({ remoteStreams: [] });
    this.setOwnSpeaking(false);
    this.level.publish(SILENT_DB);
  }

  private setMicActive(active: boolean): void {
    if (active === this.isMicActive) return;
    this.update({ isMicActive: active, voiceTime: 0 });
    if (active) {
      this.voiceTimer = this.platform.setInterval(
        () => this.update({ voiceTime: this.snapshot.voiceTime + 1 }),
        VOICE_TICK_MS,
      );
    } else if (this.voiceTimer !== undefined) {
      this.platform.clearInterval(this.voiceTimer);
      this.voiceTimer = undefined;
    }
  }

  // --- the microphone path ---

  private outgoingTrack(): MediaStreamTrack | undefined {
    return this.outgoing?.getAudioTracks()[0];
  }

  private startGate(raw: MediaStream, roomId: string): void {
    this.gate = new VoiceGate({
      platform: this.platform,
      stream: raw,
      isCurrent: () => this.rawStream === raw,
      threshold: () => gateThreshold(this.state),
      level: this.level,
      announce: (speaking) => this.announce(speaking, roomId),
    });
  }

  private announce(speaking: boolean, roomId: string): void {
    const track = this.outgoingTrack();
    if (track && !this.state.isMuted) track.enabled = speaking;
    this.deps.socket.emit('speaking', { roomId, speaking });
    this.setOwnSpeaking(speaking);
  }

  private setOwnSpeaking(speaking: boolean): void {
    const name = this.state.username;
    if (name) this.setSpeaking(name, speaking);
  }

  private setSpeaking(username: string, speaking: boolean): void {
    this.state.setSpeakingUsers((current) => {
      if (current.has(username) === speaking) return current;
      const next = new Set(current);
      if (speaking) next.add(username);
      else next.delete(username);
      return next;
    });
  }

  /** Captures again with the current processing flags, leaving the peers as they are. */
  private async swapCapture(): Promise<void> {
    const old = this.rawStream;
    const context = this.context;
    const gain = this.gain;
    const roomId = this.state.activeVoiceChannel;
    if (!this.isMicActive || !old || !context || !gain || !roomId) return;
    const generation = ++this.swapGeneration;
    const current = () => generation === this.swapGeneration && this.context === context;
    stopTracks(old);
    await new Promise<void>((resume) =>
      this.platform.setTimeout(() => resume(), CAPTURE_SWAP_PAUSE_MS),
    );
    if (!current()) return;
    let next: MediaStream;
    try {
      next = await this.platform.getUserMedia(micConstraints(this.state));
    } catch (error) {
      console.error('[VOICE] Nie udało się przechwycić mikrofonu ponownie:', error);
      return;
    }
    if (!current()) {
      stopTracks(next);
      return;
    }
    this.rawStream = next;
    this.source?.disconnect();
    this.source = context.createMediaStreamSource(next);
    this.source.connect(gain);
    this.startGate(next, roomId);
  }

  private onStoreChange(now: AppStoreState, before: AppStoreState): void {
    if (now.micVolume !== before.micVolume && this.gain && this.context) {
      this.gain.gain.setTargetAtTime(
        now.micVolume / 100,
        this.context.currentTime,
        MIC_GAIN_TIME_CONSTANT,
      );
    }
    if (now.activeVoiceChannel !== before.activeVoiceChannel && now.username) {
      this.storeVoiceChannel(now.username, now.activeVoiceChannel);
    }
    if (!this.isMicActive || !now.username || !now.activeVoiceChannel) return;
    if (now.selectedInputId !== before.selectedInputId) {
      void this.onJoinVoiceChannel(now.activeVoiceChannel, true);
    } else if (!sameCapture(now, before)) {
      void this.swapCapture();
    }
  }

  private storeVoiceChannel(username: string, channelId: string | null): void {
    if (channelId) {
      this.storage.setItem(PerUserKeys.lastActiveVoice(username), channelId);
      this.storage.setItem(PerUserKeys.lastActiveVoiceTime(username), String(this.platform.now()));
    } else {
      this.storage.removeItem(PerUserKeys.lastActiveVoice(username));
      this.storage.removeItem(PerUserKeys.lastActiveVoiceTime(username));
    }
  }

  // --- mute and deafen ---

  toggleMute = (): void => {
    const { isMuted, isDeafened } = this.state;
    if (isDeafened) this.applyMute(false, false);
    else this.applyMute(!isMuted, false);
  };

  toggleDeafen = (): void => {
    const { isMuted, isDeafened } = this.state;
    if (isDeafened) {
      this.applyMute(this.rememberedMute, false);
    } else {
      this.rememberedMute = isMuted;
      this.applyMute(true, true);
    }
  };

  private applyMute(mute: boolean, deaf: boolean): void {
    this.state.setIsMuted(mute);
    this.state.setIsDeafened(deaf);
    const track = this.outgoingTrack();
    if (track) track.enabled = !mute;
    if (this.isMicActive) this.deps.socket.emit('update-mute-status', { mic: mute, deaf });
  }

  // --- the mesh ---

  /** Runs a peer's signalling in arrival order; work of a call that has ended is dropped. */
  private enqueue(peerId: string, work: () => Promise<void>): void {
    const epoch = this.callEpoch;
    const previous = this.queues.get(peerId) ?? Promise.resolve();
    const next = previous
      .then(() => (epoch === this.callEpoch ? work() : undefined))
      .catch((error) => {
        // Work of a call that ended meanwhile fails on its closed connection; nothing to say.
        if (epoch === this.callEpoch) console.error('[WEBRTC] Błąd sygnalizacji:', error);
      });
    this.queues.set(peerId, next);
    void next.then(() => {
      if (this.queues.get(peerId) === next) this.queues.delete(peerId);
    });
  }

  private isLive(peerId: string, pc: RTCPeerConnection): boolean {
    return this.peers.get(peerId)?.pc === pc;
  }

  private createPeer(peerId: string): RTCPeerConnection {
    const existing = this.peers.get(peerId);
    if (existing) {
      if (existing.removal !== undefined) this.platform.clearTimeout(existing.removal);
      existing.pc.close();
    }
    const pc = this.platform.createPeerConnection({ iceServers: this.iceServers });
    const peer: Peer = { pc, removal: undefined };
    this.peers.set(peerId, peer);
    const live = () => this.peers.get(peerId) === peer;

    pc.oniceconnectionstatechange = () => {
      if (!live()) return;
      const state = pc.iceConnectionState;
      if ((state === 'disconnected' || state === 'failed') && peer.removal === undefined) {
        peer.removal = this.platform.setTimeout(() => {
          peer.removal = undefined;
          pc.close();
          // A newer connection under the same id is not this timer's to remove.
          if (live()) this.removePeer(peerId);
        }, PEER_GRACE_MS);
      } else if ((state === 'connected' || state === 'completed') && peer.removal !== undefined) {
        this.platform.clearTimeout(peer.removal);
        peer.removal = undefined;
      }
    };
    this.transfer.register(peerId, pc.createDataChannel(FILE_CHANNEL_LABEL));
    pc.ondatachannel = (event) => {
      if (live()) this.transfer.register(peerId, event.channel);
    };
    pc.ontrack = (event) => {
      const stream = event.streams[0];
      if (!live() || !stream) return;
      this.update({
        remoteStreams: [
          ...this.snapshot.remoteStreams.filter((r) => r.id !== peerId),
          { id: peerId, stream },
        ],
      });
    };
    pc.onicecandidate = (event) => {
      if (!event.candidate || !live()) return;
      this.deps.socket.emit('ice-candidate', {
        target: peerId,
        caller: this.deps.socket.id ?? '',
        candidate: event.candidate.toJSON(),
      });
    };
    if (this.outgoing) {
      for (const track of this.outgoing.getTracks()) pc.addTrack(track, this.outgoing);
    }
    return pc;
  }

  private removePeer(peerId: string): void {
    this.peers.delete(peerId);
    this.transfer.remove(peerId);
    this.update({ remoteStreams: this.snapshot.remoteStreams.filter((r) => r.id !== peerId) });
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

  private onUserConnected = (peerId: unknown): void => {
    if (!this.isMicActive || typeof peerId !== 'string' || peerId === this.deps.socket.id) return;
    this.enqueue(peerId, async () => {
      const pc = this.createPeer(peerId);
      await this.sendDescription(peerId, pc, 'offer', await pc.createOffer());
    });
  };

  private onOffer = (p: { caller?: unknown; sdp?: unknown }): void => {
    if (!this.isMicActive || !p || typeof p.caller !== 'string') return;
    if (!isDescription(p.sdp, 'offer')) return;
    const caller = p.caller;
    const offer = p.sdp as RTCSessionDescriptionInit;
    this.enqueue(caller, async () => {
      const pc = this.createPeer(caller);
      await pc.setRemoteDescription(offer);
      await this.sendDescription(caller, pc, 'answer', await pc.createAnswer());
    });
  };

  private onAnswer = (p: { caller?: unknown; sdp?: unknown }): void => {
    if (!p || typeof p.caller !== 'string' || !isDescription(p.sdp, 'answer')) return;
    const caller = p.caller;
    const answer = p.sdp as RTCSessionDescriptionInit;
    this.enqueue(caller, async () => {
      const pc = this.peers.get(caller)?.pc;
      if (pc) await pc.setRemoteDescription(answer);
    });
  };

  private onIceCandidate = (p: { caller?: unknown; candidate?: unknown }): void => {
    if (!p || typeof p.caller !== 'string' || !isCandidate(p.candidate)) return;
    const caller = p.caller;
    const candidate = p.candidate;
    this.enqueue(caller, async () => {
      const pc = this.peers.get(caller)?.pc;
      // Behind the descriptions queued before it, but not behind the candidates: the connection
      // keeps their order itself, and waiting for each costs a turn of the page's thread.
      pc?.addIceCandidate(candidate).catch((error) => {
        if (this.peers.get(caller)?.pc === pc) console.error('[WEBRTC] Błąd kandydata ICE:', error);
      });
    });
  };

  private onUserSpeaking = (p: { username?: unknown; speaking?: unknown }): void => {
    if (!p || typeof p.username !== 'string' || typeof p.speaking !== 'boolean') return;
    this.setSpeaking(p.username, p.speaking);
  };

  // --- resume after a sign-in ---

  /** Picks the voice channel to resume after a sign-in and joins it soon. */
  resumeVoice = (data: LoginSuccess): void => {
    const chosen =
      data.voiceRoomId || this.state.activeVoiceChannel || this.storedVoiceChannel(data.username);
    if (!chosen) return;
    this.state.setActiveVoiceChannel(chosen);
    this.scheduleAutoJoin(chosen);
  };

  private storedVoiceChannel(username: string): string | null {
    const channel = this.storage.getItem(PerUserKeys.lastActiveVoice(username));
    if (!channel) return null;
    const joined = Number(this.storage.getItem(PerUserKeys.lastActiveVoiceTime(username)));
    if (Number.isFinite(joined) && this.platform.now() - joined <= RESUME_WINDOW_MS) return channel;
    this.storeVoiceChannel(username, null);
    return null;
  }

  private scheduleAutoJoin(channelId: string): void {
    this.clearAutoJoin();
    this.pendingAutoJoin = channelId;
    const fire = () => {
      const pending = this.pendingAutoJoin;
      this.clearAutoJoin();
      if (pending) void this.onJoinVoiceChannel(pending, true);
    };
    // Bubbling, so a click on a voice channel is handled as the channel's own click first.
    window.addEventListener('click', fire);
    window.addEventListener('keydown', fire);
    const timer = this.platform.setTimeout(fire, AUTO_JOIN_DELAY_MS);
    this.cancelAutoJoin = () => {
      window.removeEventListener('click', fire);
      window.removeEventListener('keydown', fire);
      this.platform.clearTimeout(timer);
    };
  }

  private clearAutoJoin(): void {
    this.cancelAutoJoin?.();
    this.cancelAutoJoin = undefined;
    this.pendingAutoJoin = null;
  }
}
