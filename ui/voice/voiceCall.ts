// The call: joining and leaving a voice channel (the mesh itself is peerMesh.ts), the microphone
// path with its gain and voice gate, mute and deafen, the devices, and the resume after a sign-in.
import type { LoginSuccess } from '../core/records';
import {
  defaultIceServers,
  fetchIceServers,
  type ChatSocket,
  type IceServer,
} from '../core/socket';
import { PerUserKeys } from '../resources/storageKeys';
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
import { FileTransfer, type SaveFile } from './fileTransfer';
import { micProblem, micProblemKey } from './micProblems';
import { PeerMesh, type RemoteStream } from './peerMesh';
import type { Cancel, VoicePlatform } from './platform';
import { VoiceGate } from './voiceGate';

/** A processing-flag change stops the capture and captures again after this pause. */
export const CAPTURE_SWAP_PAUSE_MS = 150;
/** A stored voice channel is resumed when it was joined at most this long ago. */
export const RESUME_WINDOW_MS = 300_000;
/** The resumed channel is joined at the first click or key, or after this delay. */
export const AUTO_JOIN_DELAY_MS = 1000;
/** A relay list that has not come by then is given up: the call goes on with the list in use. */
export const RELAY_WAIT_MS = 5000;
export const VOICE_TICK_MS = 1000;

export interface VoiceCallDeps {
  socket: ChatSocket;
  store: AppStore;
  platform: () => VoicePlatform;
  save: SaveFile;
  fetchIce?: (fallback: IceServer[], signal: AbortSignal) => Promise<IceServer[]>;
  storage?: Storage;
}

/** What the interface shows of the call beyond the store. */
export interface CallSnapshot {
  isMicActive: boolean;
  remoteStreams: RemoteStream[];
  voiceTime: number;
}

export class VoiceCall {
  readonly level = new LevelMeter();
  readonly transfer: FileTransfer;

  private snapshot: CallSnapshot = { isMicActive: false, remoteStreams: [], voiceTime: 0 };
  private readonly listeners = new Set<() => void>();
  private readonly mesh: PeerMesh;
  private iceServers: IceServer[] = defaultIceServers();
  /** The relay list the current join fetches; peers wait for it before they connect. */
  private relays: Promise<IceServer[]> | null = null;
  private rawStream: MediaStream | null = null;
  private outgoing: MediaStream | null = null;
  private context: AudioContext | null = null;
  private gain: GainNode | null = null;
  private source: MediaStreamAudioSourceNode | null = null;
  private gate: VoiceGate | null = null;
  /** Bumped by every join and leave: an older join that wakes up has been overtaken. */
  private joinGeneration = 0;
  private swapGeneration = 0;
  private rememberedMute = false;
  private pendingAutoJoin: string | null = null;
  private cancelAutoJoin: Cancel | undefined;
  private voiceTimer: number | undefined;
  private detachSocket: Cancel | undefined;
  private unsubscribeStore: Cancel | undefined;

  constructor(private readonly deps: VoiceCallDeps) {
    this.transfer = new FileTransfer(deps.socket, deps.platform, deps.save);
    this.mesh = new PeerMesh({
      socket: deps.socket,
      platform: deps.platform,
      transfer: this.transfer,
      inCall: () => this.isMicActive,
      outgoing: () => this.outgoing,
      iceServers: () => this.relays ?? Promise.resolve(this.iceServers),
      onStreams: (remoteStreams) => this.update({ remoteStreams }),
    });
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
    return this.mesh.firstPeerConnection();
  }

  peerIds(): string[] {
    return this.mesh.peerIds();
  }

  // --- server events, registered while a user is signed in ---

  attach(): void {
    if (this.detachSocket) return;
    const { socket } = this.deps;
    socket.on('user-connected', this.mesh.onUserConnected);
    socket.on('offer', this.mesh.onOffer);
    socket.on('answer', this.mesh.onAnswer);
    socket.on('ice-candidate', this.mesh.onIceCandidate);
    socket.on('user-speaking', this.onUserSpeaking);
    socket.on('file-sources', this.transfer.onFileSources);
    this.detachSocket = () => {
      socket.off('user-connected', this.mesh.onUserConnected);
      socket.off('offer', this.mesh.onOffer);
      socket.off('answer', this.mesh.onAnswer);
      socket.off('ice-candidate', this.mesh.onIceCandidate);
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
    // The user's own join (or the resumed one itself) settles what a sign-in left pending.
    this.clearAutoJoin();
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

    // The relay list, the capture and the server's round trips run side by side: the room is
    // joined at once, the call's graph and outgoing track are built before any peer can answer
    // (in this same task), the microphone is plugged in when it comes, and a peer waits for the
    // relay list only when its connection is made.
    this.relays = this.fetchRelays();
    const capture = this.platform.getUserMedia(micConstraints(this.state)).then(
      (stream) => ({ stream, error: null }),
      (error: unknown) => ({ stream: null, error }),
    );
    const { username, isMuted, isDeafened } = this.state;
    this.deps.socket.emit('join-room', { roomId: channelId, username });
    this.deps.socket.emit('update-mute-status', { mic: isMuted, deaf: isDeafened });
    let context: AudioContext;
    let gain: GainNode;
    try {
      context = this.platform.createAudioContext();
      this.context = context;
      const destination = context.createMediaStreamDestination();
      gain = context.createGain();
      this.gain = gain;
      gain.gain.value = this.state.micVolume / 100;
      gain.connect(destination);
      this.outgoing = destination.stream;
      this.syncTrack();
    } catch (error) {
      this.failJoin(error, channelId, capture);
      return;
    }

    const { stream: raw, error } = await capture;
    if (overtaken()) {
      stopTracks(raw);
      return;
    }
    if (!raw) {
      console.error('[VOICE] Brak dostępu do mikrofonu:', error);
      if (!this.state.isMuted) {
        this.state.setIsMuted(true);
        this.deps.socket.emit('update-mute-status', {
          mic: true,
          deaf: this.state.isDeafened,
        });
      }
      this.platform.alert(i18n.t(micProblemKey(micProblem(error), { joined: true })));
      return;
    }
    try {
      this.source = context.createMediaStreamSource(raw);
      this.source.connect(gain);
      this.rawStream = raw;
    } catch (failure) {
      this.failJoin(failure, channelId, capture);
      return;
    }
    this.startGate(raw, channelId);
  };

  /** A join whose graph failed: undone, the capture let go, and the room left again. */
  private failJoin(
    error: unknown,
    channelId: string,
    capture: Promise<{ stream: MediaStream | null }>,
  ): void {
    console.error('[VOICE] Nie udało się dołączyć do kanału głosowego:', error);
    this.joinGeneration += 1;
    this.teardown();
    void capture.then(({ stream }) => stopTracks(stream));
    this.state.setIsVoiceConnecting(false);
    this.setMicActive(false);
    this.state.setActiveVoiceChannel(null);
    this.deps.socket.emit('leave-room', { roomId: channelId });
  }

  /** The relay list within `RELAY_WAIT_MS`; after that, or on a failure, the list in use. */
  private fetchRelays(): Promise<IceServer[]> {
    const fallback = this.iceServers;
    const fetchIce = this.deps.fetchIce ?? fetchIceServers;
    const abort = new AbortController();
    return new Promise((resolve) => {
      const timer = this.platform.setTimeout(() => {
        console.warn('[TURN] Lista serwerów TURN nie przyszła na czas; łączę bez niej');
        abort.abort();
        resolve(fallback);
      }, RELAY_WAIT_MS);
      void fetchIce(fallback, abort.signal).then((servers) => {
        this.platform.clearTimeout(timer);
        if (abort.signal.aborted) return;
        this.iceServers = servers;
        resolve(servers);
      });
    });
  }

  disconnectVoice = (): void => {
    this.clearAutoJoin();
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
    this.swapGeneration += 1;
    // First, so a user who was speaking is announced silent in the room he leaves.
    this.gate?.end();
    this.gate = null;
    this.relays = null;
    this.mesh.closeAll();
    stopTracks(this.outgoing);
    stopTracks(this.rawStream);
    this.outgoing = null;
    this.rawStream = null;
    this.source = null;
    this.gain = null;
    this.context?.close().catch((error) => console.warn('[VOICE] Zamykanie audio', error));
    this.context = null;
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
    this.syncTrack();
    this.deps.socket.emit('speaking', { roomId, speaking });
    this.setOwnSpeaking(speaking);
  }

  /** The outgoing track carries sound only while the gate is open and the user is not muted. */
  private syncTrack(): void {
    const track = this.outgoingTrack();
    if (track) track.enabled = !this.state.isMuted && (this.gate?.isSpeaking ?? false);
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
    this.gate?.end();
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
    this.syncTrack();
    if (this.isMicActive) this.deps.socket.emit('update-mute-status', { mic: mute, deaf });
  }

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
