// Peer-to-peer file transfer over the `fileTransfer` data channels of a call: a file is asked of
// the first peer the server names as its holder and arrives whole, as one message. A file too
// large for one message is never offered, and an asker whose answer does not come gives up.
import type { ChatSocket } from '../core/socket';
import i18n from '../resources/i18n';
import type { VoicePlatform } from './platform';

export const FILE_CHANNEL_LABEL = 'fileTransfer';
/** The largest message a data channel of the web view takes (its SCTP maximum message size). */
export const MAX_CHANNEL_MESSAGE_BYTES = 256 * 1024;
/** How long an asker waits for the file before it counts as having no source. */
export const FILE_REQUEST_TIMEOUT_MS = 10_000;

export interface SharedFile {
  name: string;
  bytes: Uint8Array;
}

/** Saves received bytes under a name (a download the user places). */
export type SaveFile = (blob: Blob, name: string) => Promise<unknown>;

type TransferMessage =
  | { type: 'request-file'; hash: string }
  | { type: 'file-data'; hash: string; name: string; payload: number[] };

const isByte = (n: unknown) => Number.isInteger(n) && (n as number) >= 0 && (n as number) <= 255;

/** The message as a known shape, or null for anything else. */
export function readTransferMessage(data: unknown): TransferMessage | null {
  if (typeof data !== 'string') return null;
  let m: unknown;
  try {
    m = JSON.parse(data);
  } catch {
    return null;
  }
  if (typeof m !== 'object' || m === null) return null;
  const r = m as Record<string, unknown>;
  if (typeof r.hash !== 'string' || r.hash === '') return null;
  if (r.type === 'request-file') return { type: 'request-file', hash: r.hash };
  if (
    r.type === 'file-data' &&
    typeof r.name === 'string' &&
    r.name !== '' &&
    Array.isArray(r.payload) &&
    r.payload.every(isByte)
  ) {
    return { type: 'file-data', hash: r.hash, name: r.name, payload: r.payload as number[] };
  }
  return null;
}

/** The "file-data" message of a file, or null when it is too large for one message. */
export function fileDataMessage(hash: string, file: SharedFile): string | null {
  // Every byte takes at least a digit and a comma: most files too large need no encoding.
  if (file.bytes.length * 2 > MAX_CHANNEL_MESSAGE_BYTES) return null;
  const message: TransferMessage = {
    type: 'file-data',
    hash,
    name: file.name,
    payload: Array.from(file.bytes),
  };
  const text = JSON.stringify(message);
  return new TextEncoder().encode(text).length <= MAX_CHANNEL_MESSAGE_BYTES ? text : null;
}

export class FileTransfer {
  /** The data channel last registered for each remote connection id. */
  private readonly channels = new Map<string, RTCDataChannel>();
  /** Files this client serves to peers, by hash. */
  private readonly shared = new Map<string, SharedFile>();
  /** Hashes asked of each peer and not yet answered. */
  private readonly asked = new Map<string, Set<string>>();
  /** The time-out of each unanswered request, by peer and hash. */
  private readonly waits = new Map<string, number>();

  constructor(
    private readonly socket: ChatSocket,
    private readonly platform: () => VoicePlatform,
    private readonly save: SaveFile,
  ) {}

  /**
   * Offers a file to peers under its hash; refused (false) when it cannot travel as one message.
   * Nothing in the product calls it yet.
   */
  share = (hash: string, file: SharedFile): boolean => {
    if (fileDataMessage(hash, file) === null) {
      console.warn('[P2P] Plik zbyt duży, by go udostępnić:', file.name);
      return false;
    }
    this.shared.set(hash, file);
    return true;
  };

  register(peerId: string, channel: RTCDataChannel): void {
    this.channels.set(peerId, channel);
    channel.onmessage = (event: MessageEvent) => this.onMessage(peerId, channel, event.data);
  }

  remove(peerId: string): void {
    this.channels.delete(peerId);
    this.asked.delete(peerId);
  }

  clear(): void {
    this.channels.clear();
    this.asked.clear();
  }

  channelOf(peerId: string): RTCDataChannel | undefined {
    return this.channels.get(peerId);
  }

  requestDownload = (hash: string): void => {
    this.socket.emit('request-file-sources', { fileHash: hash });
  };

  onFileSources = (p: { sources?: unknown; fileHash?: unknown }): void => {
    if (!p || !Array.isArray(p.sources) || typeof p.fileHash !== 'string') return;
    const [first] = p.sources;
    if (first === undefined) {
      this.platform().alert(i18n.t('chat_area.no_file_sources_alert'));
      return;
    }
    const channel = typeof first === 'string' ? this.channels.get(first) : undefined;
    if (!channel || channel.readyState !== 'open') {
      this.platform().alert(i18n.t('chat_area.peer_offline_alert'));
      return;
    }
    const asked = this.asked.get(first) ?? new Set<string>();
    asked.add(p.fileHash);
    this.asked.set(first, asked);
    this.waitForAnswer(first, p.fileHash);
    this.send(channel, JSON.stringify({ type: 'request-file', hash: p.fileHash }));
  };

  /** Gives up on a request that gets no answer in time, as when nobody holds the file. */
  private waitForAnswer(peerId: string, hash: string): void {
    const key = `${peerId}\n${hash}`;
    const platform = this.platform();
    const earlier = this.waits.get(key);
    if (earlier !== undefined) platform.clearTimeout(earlier);
    const timer = platform.setTimeout(() => {
      this.waits.delete(key);
      this.asked.get(peerId)?.delete(hash);
      platform.alert(i18n.t('chat_area.no_file_sources_alert'));
    }, FILE_REQUEST_TIMEOUT_MS);
    this.waits.set(key, timer);
  }

  private answered(peerId: string, hash: string): void {
    const key = `${peerId}\n${hash}`;
    const timer = this.waits.get(key);
    if (timer !== undefined) this.platform().clearTimeout(timer);
    this.waits.delete(key);
  }

  private onMessage(peerId: string, channel: RTCDataChannel, data: unknown): void {
    const message = readTransferMessage(data);
    if (!message) return;
    if (message.type === 'request-file') {
      const file = this.shared.get(message.hash);
      const text = file ? fileDataMessage(message.hash, file) : null;
      // Answered on the channel the request came in, whichever is registered now.
      if (text) this.send(channel, text);
      return;
    }
    // Only what this client asked of this peer, and only once.
    const asked = this.asked.get(peerId);
    if (!asked?.delete(message.hash)) return;
    this.answered(peerId, message.hash);
    const bytes = Uint8Array.from(message.payload);
    // Announced as a source from now on, so it must be able to serve the file too.
    this.shared.set(message.hash, { name: message.name, bytes });
    this.save(new Blob([bytes]), message.name).catch((error) =>
      console.error('[P2P] Nie udało się zapisać pliku', error),
    );
    this.socket.emit('register-file-owner', { fileHash: message.hash });
  }

  private send(channel: RTCDataChannel, text: string): void {
    try {
      channel.send(text);
    } catch (error) {
      console.error('[P2P] Nie udało się wysłać wiadomości kanałem danych', error);
    }
  }
}
