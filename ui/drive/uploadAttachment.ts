// The upload of one file: preview, target and limit, GIF shrinking, the transfer to the own or a
// lent drive, the permission, and the message that carries the file.
import { showToast } from '../core/windowEvents';
import type { AckPayload, UploadUrlAnswer } from '../core/chatEvents';
import { invoke, invokeBytes } from '../core/host';
import { alertDialog } from '../core/messageBoxes';
import type { FileData, RoomMessage } from '../core/records';
import { getScrambledItem } from '../core/scrambledStorage';
import { settlePendingCopy } from '../core/sends';
import { settings } from '../core/settings';
import { socket as sharedSocket, type ChatSocket } from '../core/socket';
import { StorageKeys } from '../resources/storageKeys';
import { appStore, type AppStore } from '../core/store';
import { captureVideoPoster, makeImagePreview } from '../media';
import i18n from '../resources/i18n';
import { driveFolderCache, makeDrivePublic, prepareUploadFolder } from './driveFolders';
import { putFile, type TransferOutcome } from './transfer';
import {
  PERSONAL,
  dmPeer,
  fileGlyph,
  fileLink,
  folderKind,
  messageKind,
  overLimit,
  refusalLimit,
  refusalSize,
  serverTarget,
  shouldShrinkGif,
  shrunkName,
  targetLimit,
  effectiveTarget,
  GIF_TYPE,
  type MessageKind,
} from './uploadRules';
import {
  addSessionBytes,
  clearReply,
  endUpload,
  queueUpload,
  showSizeWarning,
  startUpload,
} from './uploadState';

export const uploadTimings = {
  /** How long the server may take to open a lent-drive session before the upload gives up. */
  uploadUrlMs: 30000,
  /** How long the server may take to make a lent-drive file public before the client does. */
  makePublicMs: 3000,
};

export interface UploadContext {
  /** The channel open when the upload started. */
  channel: string;
  replyTo?: RoomMessage | null;
  store?: AppStore;
  socket?: ChatSocket;
}

const t = (key: string, options?: Record<string, unknown>) => i18n.t(key, options ?? {});

/** A 200 px square with the file kind's glyph, as a PNG data URL; "" without a 2D context. */
export function makeFileIconPreview(name: string): string {
  const canvas = document.createElement('canvas');
  canvas.width = 200;
  canvas.height = 200;
  let context: CanvasRenderingContext2D | null;
  try {
    context = canvas.getContext('2d');
  } catch {
    context = null;
  }
  if (!context) return '';
  context.fillStyle = '#2b2d31';
  context.fillRect(0, 0, 200, 200);
  context.font = '80px Arial';
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.fillText(fileGlyph(name), 100, 100);
  return canvas.toDataURL('image/png');
}

interface Preview {
  preview: string;
  width?: number;
  height?: number;
  thumbnailTimestamp?: number;
}

async function previewOf(file: File, kind: MessageKind): Promise<Preview> {
  if (kind === 'image') return (await makeImagePreview(file)) ?? { preview: '' };
  if (kind === 'video') return (await captureVideoPoster(file)) ?? { preview: '' };
  return { preview: makeFileIconPreview(file.name) };
}

/** The upload's Cancel, wherever the upload stood. */
class Cancelled extends Error {
  constructor() {
    super('upload cancelled');
  }
}

/**
 * Settles as `work` does, or fails with `Cancelled` as soon as the upload is cancelled. Work
 * that cannot be stopped (a preview, the host's shrinking) ends on its own unheard.
 */
function unlessCancelled<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(new Cancelled());
    const cancel = () => reject(new Cancelled());
    signal.addEventListener('abort', cancel, { once: true });
    work.then(resolve, reject).finally(() => signal.removeEventListener('abort', cancel));
  });
}

/** The file to transfer: a shrunk copy of a large GIF, else the picked file. */
async function shrinkGif(file: File, logFailure: boolean, signal: AbortSignal): Promise<File> {
  if (!shouldShrinkGif(file.type, file.size)) return file;
  try {
    const answer = await unlessCancelled(invokeBytes('compress_gif', 'bytes', file), signal);
    if (!(answer instanceof Blob) || answer.size === 0) return file;
    return new File([answer], shrunkName(file.name), { type: GIF_TYPE });
  } catch (error) {
    if (error instanceof Cancelled) throw error;
    if (logFailure) console.error('[GIF] Błąd kompresji:', error);
    return file;
  }
}

/** What an upload knows from its start; nothing of it is read again later. */
interface Start {
  file: File;
  channel: string;
  replyTo: string | undefined;
  username: string;
  avatar: string;
  activeGuildId: string;
  target: string;
  kind: MessageKind;
  /** The target's per-file limit as the directory said at the start. */
  limit: number | null;
  store: AppStore;
  socket: ChatSocket;
  /** Raised by the upload's Cancel. */
  signal: AbortSignal;
}

function sendUploadMessage(start: Start, fileData: FileData): void {
  const { store, socket, channel } = start;
  const now = Date.now();
  const message: RoomMessage = {
    id: now,
    author: start.username,
    avatar: start.avatar,
    text: '',
    channel,
    type: start.kind,
    timestamp: String(now),
    fileData,
    ...(start.replyTo ? { replyTo: start.replyTo } : {}),
  };
  const state = store.getState();
  // Pending like a text until the server answers: it stays below the messages the server took.
  state.setMessages((list) => [...list, { ...message, pending: true }]);
  state.setLastMessagesByChannel((map) => ({ ...map, [channel]: message }));
  socket.emit('chat-message', { roomId: channel, ...message }, (answer) => {
    const id = settlePendingCopy(store, message, answer);
    // What the server did not take is not cached as if it had.
    if (!id) return;
    invoke('save_message', {
      id,
      accountOwner: start.username,
      author: message.author,
      avatar: message.avatar ?? null,
      text: '',
      channel,
      msgType: start.kind,
      fileData: JSON.stringify(fileData),
      timestamp: message.timestamp,
      ...(start.replyTo ? { replyTo: start.replyTo } : {}),
    }).catch(() => {});
  });
}

/** A stored file's message goes out; the reply is done and the target counts the bytes. */
function delivered(start: Start, fileData: FileData, transferred: number): void {
  // Stored but cancelled before its message went: nothing is sent.
  if (start.signal.aborted) throw new Cancelled();
  sendUploadMessage(start, fileData);
  clearReply();
  addSessionBytes(start.target, transferred);
}

function buildFileData(
  start: Start,
  preview: Preview,
  answer: { id: string; webContentLink?: unknown },
  cloudOwner: string,
): FileData {
  const media = start.kind === 'image' || start.kind === 'video';
  return {
    name: start.file.name,
    size: start.file.size,
    hash: answer.id,
    preview: preview.preview,
    link: fileLink(answer, settings().driveWebUrl),
    compressedLink: '',
    ...(media && preview.width !== undefined ? { width: preview.width } : {}),
    ...(media && preview.height !== undefined ? { height: preview.height } : {}),
    cloudOwner,
    ...(start.kind === 'video' && preview.thumbnailTimestamp !== undefined
      ? { thumbnailTimestamp: preview.thumbnailTimestamp }
      : {}),
  };
}

/** The id and link of a transfer's answer, or a failure text. */
function readTransfer(
  outcome: TransferOutcome,
  httpFailure: (status: number, text: string) => string,
): { answer: { id?: unknown; webContentLink?: unknown } } | { failure: string } {
  if (outcome.kind === 'network') return { failure: t('chat_area.network_error') };
  if (outcome.kind === 'cancelled') return { failure: t('chat_area.cancelled') };
  if (outcome.status < 200 || outcome.status > 299) {
    return { failure: httpFailure(outcome.status, outcome.text) };
  }
  try {
    const answer: unknown = JSON.parse(outcome.text);
    return { answer: typeof answer === 'object' && answer !== null ? answer : {} };
  } catch {
    return { failure: t('chat_area.drive_json_error') };
  }
}

async function ownDrive(start: Start, preview: Preview): Promise<void> {
  const token = getScrambledItem(StorageKeys.googleAccessToken);
  if (!token) {
    void alertDialog(t('chat_area.login_token_required'));
    return;
  }
  const kind = folderKind(start.activeGuildId);
  const folder = await prepareUploadFolder(
    token,
    kind,
    {
      guildId: kind === 'guild' ? start.activeGuildId : undefined,
      channelId: start.channel,
      peer: kind === 'dm' ? dmPeer(start.channel, start.username) : undefined,
    },
    start.socket,
    start.signal,
  );
  if (start.signal.aborted) throw new Cancelled();
  if (!folder.filesId) return;
  const file = await shrinkGif(start.file, true, start.signal);
  try {
    const session = new URL('/upload/drive/v3/files', settings().googleApiUrl);
    session.search = 'uploadType=resumable&fields=id,name,webContentLink';
    const opened = await fetch(session, {
      method: 'POST',
      headers: {
        Authorization: `Bearer ${token}`,
        'Content-Type': 'application/json',
        'X-Upload-Content-Type': file.type || 'application/octet-stream',
        'X-Upload-Content-Length': String(file.size),
      },
      body: JSON.stringify({ name: file.name, parents: [folder.filesId] }),
      signal: start.signal,
    });
    if (opened.status === 401) {
      // Folders were cached, so no search saw the token expire: ask for a new one here too.
      start.socket.emit('refresh-drive-token');
      driveFolderCache.clear();
    }
    if (!opened.ok) throw new Error(t('chat_area.upload_session_error'));
    const uploadUrl = opened.headers.get('Location');
    if (!uploadUrl) throw new Error('Brak uploadUrl');
    const read = readTransfer(
      await putFile(uploadUrl, file, start.signal),
      (status) => t('chat_area.http_error') + status,
    );
    if ('failure' in read) throw new Error(read.failure);
    const id = read.answer.id;
    if (typeof id !== 'string' || !id) return;
    try {
      await unlessCancelled(makeDrivePublic(id, token), start.signal);
    } catch (error) {
      if (error instanceof Cancelled) throw error;
      console.error('[DRIVE] Błąd nadawania uprawnień na kliencie:', error);
    }
    delivered(
      start,
      buildFileData(
        start,
        preview,
        { id, webContentLink: read.answer.webContentLink },
        start.username,
      ),
      file.size,
    );
    start.socket.emit('personal-upload-done', { sizeBytes: file.size });
    // The root's fetchDriveQuota: the server answers fresh figures in the directory.
    start.socket.emit('request-drive-quota');
  } catch (error) {
    if (start.signal.aborted) throw new Cancelled();
    const text = error instanceof Error ? error.message : '';
    showToast(`❌ ${text || t('chat_area.google_drive_upload_error')}`);
  }
}

/** The server's answer to a session request; none when it did not answer in time or at all. */
function requestUploadUrl(
  socket: ChatSocket,
  payload: AckPayload<'request-upload-url'>,
): Promise<UploadUrlAnswer | undefined> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(undefined), uploadTimings.uploadUrlMs);
    socket.emit('request-upload-url', payload, (answer) => {
      clearTimeout(timer);
      resolve(answer);
    });
  });
}

/**
 * Waits for the server to make a lent-drive file public, at most 3 s; without a confirmation
 * the client grants it with the owner's token, which is used for nothing else and not kept.
 */
function makeLentFilePublic(
  socket: ChatSocket,
  target: { type: 'personal' | 'guild'; id: string },
  fileId: string,
  ownerAccessToken: string,
): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const grant = () => makeDrivePublic(fileId, ownerAccessToken).catch(() => {});
    const timer = setTimeout(() => {
      if (done) return;
      done = true;
      console.log('Serwer nie odpowiedział na make-file-public (shared), próba klienta...');
      void grant().then(() => resolve());
    }, uploadTimings.makePublicMs);
    socket.emit('make-file-public', { targetCloud: target, fileId }, (answer) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      // An empty settlement (the connection dropped) confirms nothing.
      if (!answer || answer.error) {
        if (answer?.error) console.log('Serwer błąd make-file-public (shared):', answer.error);
        void grant().then(() => resolve());
        return;
      }
      resolve();
    });
  });
}

async function lentDrive(start: Start, preview: Preview): Promise<void> {
  const target = serverTarget(start.target, start.username);
  const file = await shrinkGif(start.file, false, start.signal);
  const answer = await unlessCancelled(
    requestUploadUrl(start.socket, {
      targetCloud: { ...target, channelId: start.channel },
      fileMetadata: { name: file.name, size: file.size, mimeType: file.type },
    }),
    start.signal,
  );
  if (!answer || answer.error || !answer.uploadUrl) {
    const reason = answer?.error ?? t('chat_area.network_error');
    showToast(`❌ ${t('chat_area.cloud_error')}${reason}`);
    return;
  }
  try {
    const read = readTransfer(
      await putFile(answer.uploadUrl, file, start.signal),
      (status, text) => `Błąd HTTP ${status}: ${text}`,
    );
    if ('failure' in read) throw new Error(read.failure);
    const id = read.answer.id;
    if (typeof id !== 'string' || !id) return;
    await unlessCancelled(
      makeLentFilePublic(start.socket, target, id, answer.ownerAccessToken ?? ''),
      start.signal,
    );
    const fileData = buildFileData(
      start,
      preview,
      { id, webContentLink: read.answer.webContentLink },
      answer.ownerUsername ?? '',
    );
    delivered(start, fileData, file.size);
  } catch (error) {
    if (error instanceof Cancelled) throw error;
    console.error('Upload error', error);
    const text = error instanceof Error ? error.message : String(error);
    showToast(`❌ ${t('chat_area.shared_cloud_upload_error')}${text}`);
  }
}

async function runUpload(id: number, start: Start): Promise<void> {
  // Cancelled while it waited: it never starts.
  if (start.signal.aborted) return endUpload(id);
  startUpload(id);
  try {
    const limit = start.limit;
    if (overLimit(start.file.size, limit)) {
      const text = t('settings.drive.exceeds_max_file_size', {
        name: start.file.name,
        fileSize: refusalSize(start.file.size),
        limit: refusalLimit(limit ?? 0),
      });
      showToast({ text: `❌ ${text}`, type: 'error' });
      showSizeWarning(text);
      return;
    }
    const preview = await unlessCancelled(previewOf(start.file, start.kind), start.signal);
    console.log('Generated preview length:', preview.preview.length);
    if (start.target === PERSONAL) await ownDrive(start, preview);
    else await lentDrive(start, preview);
  } catch (error) {
    if (error instanceof Cancelled) showToast(`❌ ${t('chat_area.cancelled')}`);
    else console.error('Nieoczekiwany błąd uploadu:', error);
  } finally {
    endUpload(id);
  }
}

// One upload at a time: two at once would share one strip and could both create a missing
// folder. The ones behind it show as waiting, each with its own Cancel.
let queue: Promise<void> = Promise.resolve();

/** Uploads one file and sends its message; settles when this upload has ended. Never throws. */
export function uploadAttachment(file: File, context: UploadContext): Promise<void> {
  const store = context.store ?? appStore;
  const state = store.getState();
  const target = effectiveTarget(state);
  const { id, signal } = queueUpload(file.name);
  const start: Start = {
    file,
    channel: context.channel,
    replyTo: context.replyTo ? String(context.replyTo.id) : undefined,
    username: state.username,
    avatar: state.userAvatar,
    activeGuildId: state.activeGuildId,
    target,
    kind: messageKind(file.name, file.type),
    limit: targetLimit(target, state),
    store,
    socket: context.socket ?? sharedSocket,
    signal,
  };
  const run = queue.then(() => runUpload(id, start));
  queue = run;
  return run;
}
