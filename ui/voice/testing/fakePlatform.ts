// An in-memory stand-in of what calls use of the web view, for Vitest: streams whose loudness a
// test sets, audio graphs that record their gains, peer connections that record what was done to
// them, frames, a manual clock, and the alert box.
import { afterEach, beforeEach } from 'vitest';
import { setVoicePlatform, type VoicePlatform } from '../platform';
import { CHROMIUM_102 } from './descriptions';

let nextId = 1;

export class FakeTrack {
  readonly id = `track-${nextId++}`;
  readonly kind = 'audio';
  enabled = true;
  readyState: 'live' | 'ended' = 'live';
  stop() {
    this.readyState = 'ended';
  }
}

export class FakeStream {
  readonly id = `stream-${nextId++}`;
  /** The byte level every frequency bin of an analyser fed by this stream reads. */
  level = 0;
  constructor(
    readonly tracks: FakeTrack[] = [new FakeTrack()],
    readonly constraints?: MediaStreamConstraints,
  ) {}
  getTracks() {
    return this.tracks;
  }
  getAudioTracks() {
    return this.tracks;
  }
  get live() {
    return this.tracks.some((t) => t.readyState === 'live');
  }
}

class FakeParam {
  value: number;
  readonly targets: { value: number; timeConstant: number }[] = [];
  constructor(value: number) {
    this.value = value;
  }
  setTargetAtTime(value: number, _start: number, timeConstant: number) {
    this.value = value;
    this.targets.push({ value, timeConstant });
  }
}

class FakeNode {
  readonly outputs: FakeNode[] = [];
  constructor(readonly context: FakeAudioContext) {}
  connect(node: FakeNode) {
    this.outputs.push(node);
    if (node instanceof FakeAnalyser && this instanceof FakeSource) node.source = this;
    return node;
  }
  disconnect() {
    this.outputs.length = 0;
  }
}

export class FakeSource extends FakeNode {
  constructor(
    context: FakeAudioContext,
    readonly stream: FakeStream,
  ) {
    super(context);
  }
}

export class FakeAnalyser extends FakeNode {
  fftSize = 2048;
  source: FakeSource | undefined;
  get frequencyBinCount() {
    return this.fftSize / 2;
  }
  getByteFrequencyData(bins: Uint8Array) {
    const stream = this.source?.stream;
    bins.fill(stream?.live ? stream.level : 0);
  }
}

export class FakeGain extends FakeNode {
  readonly gain = new FakeParam(1);
}

export class FakeAudioContext {
  state: 'running' | 'closed' = 'running';
  currentTime = 0;
  readonly destination = new FakeNode(this);
  readonly sources: FakeSource[] = [];
  readonly gains: FakeGain[] = [];
  readonly destinations: { stream: FakeStream }[] = [];
  createMediaStreamSource(stream: FakeStream) {
    const source = new FakeSource(this, stream);
    this.sources.push(source);
    return source;
  }
  createAnalyser() {
    return new FakeAnalyser(this);
  }
  createGain() {
    const gain = new FakeGain(this);
    this.gains.push(gain);
    return gain;
  }
  createMediaStreamDestination() {
    const node = Object.assign(new FakeNode(this), { stream: new FakeStream() });
    this.destinations.push(node);
    return node;
  }
  async close() {
    this.state = 'closed';
  }
}

export class FakeDataChannel {
  readyState: RTCDataChannelState = 'open';
  readonly sent: string[] = [];
  onmessage: ((event: { data: unknown }) => void) | null = null;
  /** Makes `send` throw, as a message above the channel's limit does. */
  failSend = false;
  constructor(readonly label: string) {}
  send(data: string) {
    if (this.failSend) throw new TypeError('message too large');
    this.sent.push(data);
  }
  receive(data: unknown) {
    this.onmessage?.({ data });
  }
  /** The messages sent, parsed. */
  messages(): Record<string, unknown>[] {
    return this.sent.map((s) => JSON.parse(s));
  }
}

/** What the fake connections offer and answer: the program's engine's own descriptions. */
export const OFFER_SDP = CHROMIUM_102.offer;
export const ANSWER_SDP = CHROMIUM_102.answer;

class FakeSender {
  params: { encodings: { maxBitrate?: number }[] } = { encodings: [{}] };
  constructor(readonly track: FakeTrack) {}
  getParameters() {
    return structuredClone(this.params);
  }
  async setParameters(params: { encodings: { maxBitrate?: number }[] }) {
    this.params = params;
  }
}

export class FakePeerConnection {
  iceConnectionState: RTCIceConnectionState = 'new';
  signalingState: RTCSignalingState = 'stable';
  closed = false;
  localDescription: RTCSessionDescriptionInit | undefined;
  remoteDescription: RTCSessionDescriptionInit | undefined;
  readonly channels: FakeDataChannel[] = [];
  readonly senders: FakeSender[] = [];
  readonly candidates: RTCIceCandidateInit[] = [];
  statsReport: Map<string, Record<string, unknown>> = new Map();
  failStats = false;
  oniceconnectionstatechange: (() => void) | null = null;
  ondatachannel: ((event: { channel: FakeDataChannel }) => void) | null = null;
  ontrack: ((event: { streams: FakeStream[] }) => void) | null = null;
  onicecandidate:
    ((event: { candidate: { toJSON(): RTCIceCandidateInit } | null }) => void) | null = null;
  constructor(public config: RTCConfiguration) {}
  getConfiguration() {
    return this.config;
  }
  setConfiguration(config: RTCConfiguration) {
    if (this.closed) throw new Error('closed');
    // As the web view: the ICE servers may change until the addresses are gathered.
    if (this.localDescription) throw new Error('configuration after the local description');
    this.config = config;
  }
  createDataChannel(label: string) {
    const channel = new FakeDataChannel(label);
    this.channels.push(channel);
    return channel;
  }
  addTrack(track: FakeTrack) {
    this.senders.push(new FakeSender(track));
  }
  getSenders() {
    return this.senders;
  }
  async createOffer() {
    return { type: 'offer', sdp: OFFER_SDP };
  }
  async createAnswer() {
    return { type: 'answer', sdp: ANSWER_SDP };
  }
  async setLocalDescription(d: RTCSessionDescriptionInit) {
    if (this.closed) throw new Error('closed');
    this.localDescription = d;
    this.signalingState = d.type === 'offer' ? 'have-local-offer' : 'stable';
  }
  async setRemoteDescription(d: RTCSessionDescriptionInit) {
    if (this.closed) throw new Error('closed');
    // As the web view: an answer only to an offer of ours.
    if (d.type === 'answer' && this.signalingState !== 'have-local-offer') {
      throw new Error(`answer in state ${this.signalingState}`);
    }
    this.remoteDescription = d;
    this.signalingState = d.type === 'offer' ? 'have-remote-offer' : 'stable';
  }
  async addIceCandidate(c: RTCIceCandidateInit) {
    if (!this.remoteDescription) throw new Error('no remote description yet');
    this.candidates.push(c);
  }
  async getStats() {
    if (this.failStats) throw new Error('stats failed');
    return this.statsReport;
  }
  close() {
    this.closed = true;
  }
  setIceState(state: RTCIceConnectionState) {
    this.iceConnectionState = state;
    this.oniceconnectionstatechange?.();
  }
  /** The far side opened a data channel, or sent a track. */
  remoteChannel(label = 'fileTransfer') {
    const channel = new FakeDataChannel(label);
    this.ondatachannel?.({ channel });
    return channel;
  }
  remoteTrack(stream = new FakeStream()) {
    this.ontrack?.({ streams: [stream] });
    return stream;
  }
}

interface Timer {
  id: number;
  at: number;
  every?: number;
  callback: () => void;
}

/** A pending capture the test answers itself. */
export interface HeldCapture {
  constraints: MediaStreamConstraints;
  resolve(stream?: FakeStream): FakeStream;
}

export class FakePlatform implements VoicePlatform {
  clock = 1_800_000_000_000;
  hidden = false;
  captureFails = false;
  /** The web view's error name a failing capture answers. */
  captureError = 'NotAllowedError';
  holdCaptures = false;
  devices: MediaDeviceInfo[] = [];
  enumerateFails = false;
  readonly captures: FakeStream[] = [];
  readonly held: HeldCapture[] = [];
  readonly peers: FakePeerConnection[] = [];
  readonly contexts: FakeAudioContext[] = [];
  readonly alerts: string[] = [];
  private timers: Timer[] = [];
  private frames = new Map<number, () => void>();
  private deferred = new Map<number, () => void>();
  private tickers = new Set<() => void>();
  private deviceHandlers = new Set<() => void>();
  private seq = 1;
  /** What every capture is made of: its loudness. */
  captureLevel = 0;

  getUserMedia = async (constraints: MediaStreamConstraints): Promise<MediaStream> => {
    if (this.holdCaptures) {
      return new Promise((ok) => {
        this.held.push({
          constraints,
          resolve: (stream = this.newCapture(constraints)) => {
            ok(stream as unknown as MediaStream);
            return stream;
          },
        });
      });
    }
    if (this.captureFails) throw new DOMException('Capture failed', this.captureError);
    return this.newCapture(constraints) as unknown as MediaStream;
  };

  newCapture(constraints?: MediaStreamConstraints): FakeStream {
    const stream = new FakeStream([new FakeTrack()], constraints);
    stream.level = this.captureLevel;
    this.captures.push(stream);
    return stream;
  }

  enumerateDevices = async () => {
    if (this.enumerateFails) throw new Error('enumerate failed');
    return this.devices;
  };

  onDeviceChange = (handler: () => void) => {
    this.deviceHandlers.add(handler);
    return () => this.deviceHandlers.delete(handler);
  };

  deviceChange() {
    for (const h of this.deviceHandlers) h();
  }

  createPeerConnection = (config: RTCConfiguration) => {
    const pc = new FakePeerConnection(config);
    this.peers.push(pc);
    return pc as unknown as RTCPeerConnection;
  };

  createAudioContext = () => {
    const context = new FakeAudioContext();
    this.contexts.push(context);
    return context as unknown as AudioContext;
  };

  audioTicker = (_context: AudioContext, tick: () => void) => {
    this.tickers.add(tick);
    return () => this.tickers.delete(tick);
  };

  /** One tick of every running audio-graph ticker. */
  audioTick() {
    for (const t of [...this.tickers]) t();
  }

  requestFrame = (callback: () => void) => {
    const id = this.seq++;
    this.frames.set(id, callback);
    return id;
  };

  cancelFrame = (id: number) => {
    this.frames.delete(id);
  };

  /** Runs one animation frame: the callbacks pending now. A hidden page gets none. */
  frame() {
    if (this.hidden) return;
    const due = [...this.frames.values()];
    this.frames.clear();
    for (const f of due) f();
  }

  setTimeout = (callback: () => void, ms: number) => {
    const id = this.seq++;
    this.timers.push({ id, at: this.clock + ms, callback });
    return id;
  };

  setInterval = (callback: () => void, ms: number) => {
    const id = this.seq++;
    this.timers.push({ id, at: this.clock + ms, every: ms, callback });
    return id;
  };

  clearTimeout = (id: number) => {
    this.timers = this.timers.filter((t) => t.id !== id);
  };

  clearInterval = (id: number) => this.clearTimeout(id);

  defer = (callback: () => void) => {
    const id = this.seq++;
    this.deferred.set(id, callback);
    return () => this.deferred.delete(id);
  };

  /** Runs what was deferred (the next task). */
  runDeferred() {
    const due = [...this.deferred.values()];
    this.deferred.clear();
    for (const f of due) f();
  }

  /** Moves the clock, running due timers in time order. */
  advance(ms: number) {
    const end = this.clock + ms;
    for (;;) {
      const next = this.timers
        .filter((t) => t.at <= end)
        .sort((a, b) => a.at - b.at || a.id - b.id)[0];
      if (!next) break;
      this.clock = next.at;
      if (next.every) next.at += next.every;
      else this.timers = this.timers.filter((t) => t !== next);
      next.callback();
    }
    this.clock = end;
  }

  isHidden = () => this.hidden;

  alert = (text: string) => {
    this.alerts.push(text);
  };

  now = () => this.clock;

  /** Captures whose tracks still run. */
  liveCaptures() {
    return this.captures.filter((s) => s.live);
  }

  openContexts() {
    return this.contexts.filter((c) => c.state !== 'closed');
  }
}

/**
 * Puts a fresh fake in place of the web view for each test of the file (components reach it
 * through `voicePlatform()`); answers a getter of the current one.
 */
export function withFakePlatform(): () => FakePlatform {
  let platform: FakePlatform;
  beforeEach(() => {
    platform = new FakePlatform();
    setVoicePlatform(platform);
  });
  afterEach(() => setVoicePlatform(undefined));
  return () => platform;
}
