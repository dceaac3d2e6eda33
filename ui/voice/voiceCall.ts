// The call: joining and leaving a voice channel (the mesh itself is peerMesh.ts), the microphone
// path with its gain and voice gate, mute and deafen, the devices, the resume after a sign-in, and
// what becomes of the call when the server drops, stalls, forgets the session or moves the call to
// another device of the account.
import type { LoginSuccess } from '../core/records';
import {
  defaultIceServers,
  fetchIceServers,
  type ChatSocket,
  type IceServer,
} from '../core/socket';
import { PerUserKeys } from '../resources/storageKeys';
import type { AppStore, AppStoreState } from '../core/store';
import { showToast } from '../core/windowEvents';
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
import { PeerMesh, type MemberState, type RemoteStream } from './peerMesh';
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
  /** Members of the call whose connection with us has not come up, by user name. */
  connectingMembers: string[];
  /** The call's audio context, which plays the peers' streams too (null outside a call). */
  playback: AudioContext | null;
}

const sameNames = (a: string[], b: string[]) =>
  a.length === b.length && a.every((name, i) => name === b[i]);

export class VoiceCall {
  readonly level = new LevelMeter();
  readonly transfer: FileTransfer;

  private snapshot: CallSnapshot = {
    isMicActive: false,
    remoteStreams: [],
    voiceTime: 0,
    connectingMembers: [],
    playback: null,
  };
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
  /** The room the gate speaks in, whether it hears speech, and what the room was last told. */
  private gateRoom: string | null = null;
  private gateOpen = false;
  private announced = false;
  /** The server connection is down (the loading screen hides the call). */
  private serverDown = false;
  /** The server connection is up but answers nothing. */
  private serverStalled = false;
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
      username: () => this.state.username,
      memberState: (username) => this.memberState(username),
      outgoing: () => this.outgoing,
      iceServers: () => this.relays ?? Promise.resolve(this.iceServers),
      iceServersInUse: () => this.iceServers,
      onStreams: (remoteStreams) => this.update({ remoteStreams }),
      onPeers: () => this.refreshConnecting(),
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
    socket.on('voice-moved', this.onMoved);
    socket.on('disconnect', this.onServerDown);
    socket.on('connect', this.onServerUp);
    this.detachSocket = () => {
      socket.off('user-connected', this.mesh.onUserConnected);
      socket.off('offer', this.mesh.onOffer);
      socket.off('answer', this.mesh.onAnswer);
      socket.off('ice-candidate', this.mesh.onIceCandidate);
      socket.off('user-speaking', this.onUserSpeaking);
      socket.off('file-sources', this.transfer.onFileSources);
      socket.off('voice-moved', this.onMoved);
      socket.off('disconnect', this.onServerDown);
      socket.off('connect', this.onServerUp);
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
      this.update({ playback: context });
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

  disconnectVoice = (): void => this.leave(true);

  /** Leaves the call; `tellServer` false when the server no longer counts the user in it. */
  private leave(tellServer: boolean): void {
    this.clearAutoJoin();
    this.state.setIsVoiceConnecting(false);
    if (!this.isMicActive) return;
    this.joinGeneration += 1;
    this.teardown();
    this.setMicActive(false);
    const room = this.state.activeVoiceChannel;
    if (room) {
      if (tellServer) this.deps.socket.emit('leave-room', { roomId: room });
      this.state.setActiveVoiceChannel(null);
    }
  }

  /** Another device of the account took the call over: this one leaves and says so. */
  private onMoved = (p: { roomId?: unknown }): void => {
    const room = this.state.activeVoiceChannel;
    if (!p || typeof p.roomId !== 'string' || p.roomId !== room) return;
    if (!this.isMicActive && this.pendingAutoJoin !== room) return;
    this.leave(false);
    // A resume that was waiting has no call to leave; its channel goes all the same.
    this.state.setActiveVoiceChannel(null);
    showToast(i18n.t('sidebar.voice_moved'));
  };

  private onServerDown = (): void => {
    this.serverDown = true;
    this.onLinkChange();
  };

  private onServerUp = (): void => {
    this.serverDown = false;
    this.onLinkChange();
  };

  /** The server answers no pings though the connection stands (the statistics tell). */
  setServerStalled = (stalled: boolean): void => {
    if (stalled === this.serverStalled) return;
    this.serverStalled = stalled;
    this.onLinkChange();
  };

  /**
   * While the server cannot be reached nobody's speaking is known, and while the connection is
   * down (no controls show) the microphone sends nothing; the peers' sound plays on.
   */
  private onLinkChange(): void {
    if (this.serverDown || this.serverStalled) this.state.setSpeakingUsers(new Set());
    this.syncTrack();
    this.syncSpeaking();
  }

  /** Closes every peer and releases the capture, the graph and the gate. */
  private teardown(): void {
    this.swapGeneration += 1;
    // First, so a user who was speaking is announced silent in the room he leaves.
    this.gate?.end();
    this.gate = null;
    this.gateRoom = null;
    this.gateOpen = false;
    this.announced = false;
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
    if (this.snapshot.playback) this.update({ playback: null });
    this.setOwnSpeaking(false);
    this.level.publish(SILENT_DB);
    this.refreshConnecting();
  }

  private setMicActive(active: boolean): void {
    if (active === this.isMicActive) return;
    this.update({ isMicActive: active, voiceTime: 0 });
    this.refreshConnecting();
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
    this.gateRoom = roomId;
    this.gate = new VoiceGate({
      platform: this.platform,
      stream: raw,
      isCurrent: () => this.rawStream === raw,
      threshold: () => gateThreshold(this.state),
      level: this.level,
      // Told from the gate's first measurement on, before the gate is ours to ask.
      announce: (speaking) => {
        this.gateOpen = speaking;
        this.syncTrack();
        this.syncSpeaking();
      },
    });
  }

  private get serverReached(): boolean {
    return !this.serverDown && !this.serverStalled;
  }

  /**
   * The outgoing track carries sound only while the gate is open, the user is not muted and the
   * server connection is up.
   */
  private syncTrack(): void {
    const track = this.outgoingTrack();
    if (track) {
      track.enabled = !this.state.isMuted && !this.serverDown && this.gateOpen;
    }
  }

  /**
   * The room is told the user speaks while the gate is open and he is not muted: a muted user's
   * voice is nobody's business. Nothing is said while the server cannot be reached.
   */
  private syncSpeaking(): void {
    const speaking = this.gateOpen && !this.state.isMuted && this.serverReached;
    const roomId = this.gateRoom;
    if (speaking === this.announced || !roomId) return;
    this.announced = speaking;
    // Never held for a later connection, which may be another session's.
    if (this.deps.socket.isIdentified) this.deps.socket.emit('speaking', { roomId, speaking });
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
    this.gate?.end();
    this.source?.disconnect();
    this.source = context.createMediaStreamSource(next);
    this.source.connect(gain);
    this.startGate(next, roomId);
  }

  private onStoreChange(now: AppStoreState, before: AppStoreState): void {
    // The session ended (the sign-in view shows): the call ends here as a leave does; the server
    // has forgotten it, and the stored channel stays for a resume after the next sign-in.
    if (before.username && !now.username) {
      this.leave(false);
      return;
    }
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
    if (now.roomUsersMap !== before.roomUsersMap) this.forgetAwaySpeakers(now);
    if (
      now.roomUsersMap !== before.roomUsersMap ||
      now.activeVoiceChannel !== before.activeVoiceChannel
    ) {
      this.mesh.followRoster();
      this.refreshConnecting();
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
    this.syncSpeaking();
    if (this.isMicActive) this.deps.socket.emit('update-mute-status', { mic: mute, deaf });
  }

  private onUserSpeaking = (p: { username?: unknown; speaking?: unknown }): void => {
    if (!p || typeof p.username !== 'string' || typeof p.speaking !== 'boolean') return;
    this.setSpeaking(p.username, p.speaking);
  };

  /** A member whose connection to the server is down says nothing more: his mark would freeze. */
  private forgetAwaySpeakers(now: AppStoreState): void {
    for (const members of Object.values(now.roomUsersMap)) {
      for (const p of members) {
        if (p.reconnecting && now.speakingUsers.has(p.username))
          this.setSpeaking(p.username, false);
      }
    }
  }

  // --- who the call reaches ---

  /** What the directory says of a member of the call's room. */
  private memberState(username: string): MemberState {
    const { roomUsersMap, activeVoiceChannel } = this.state;
    const entry = activeVoiceChannel
      ? roomUsersMap[activeVoiceChannel]?.find((p) => p.username === username)
      : undefined;
    if (!entry) return 'gone';
    return entry.reconnecting ? 'reconnecting' : 'live';
  }

  /**
   * The members (not reconnecting) whose connection with us is not up. Names are the peers' own
   * claims: the connections up beyond one per member they name (that named none, or no member,
   * or one already named, as a false claim does) count by number: when there are as many as
   * members not named, all are reached.
   */
  private refreshConnecting(): void {
    const { roomUsersMap, activeVoiceChannel, username } = this.state;
    let connecting: string[] = [];
    if (this.isMicActive && activeVoiceChannel) {
      const members = (roomUsersMap[activeVoiceChannel] ?? [])
        .filter((p) => p.username !== username && !p.reconnecting)
        .map((p) => p.username);
      const up = this.mesh.peerStates().filter((p) => p.up);
      const named = new Set(members.filter((m) => up.some((p) => p.owner === m)));
      const unnamed = members.filter((m) => !named.has(m));
      if (unnamed.length > up.length - named.size) connecting = unnamed.sort();
    }
    if (!sameNames(connecting, this.snapshot.connectingMembers)) {
      this.update({ connectingMembers: connecting });
    }
  }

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
