// What the upload controls, the progress strip and the target line show, apart from the app's
// store so that progress events redraw only them, never the message list.
import { createStore, useStore } from 'zustand';

export const SIZE_WARNING_MS = 6000;

/** A file handed to the upload, running or waiting for the one before it to end. */
export interface QueuedUpload {
  id: number;
  name: string;
  running: boolean;
}

export interface UploadState {
  /** An upload is running or waiting: the progress strip shows. */
  uploading: boolean;
  /** Every upload not yet ended, in the order they run. */
  uploads: QueuedUpload[];
  bytesSent: number;
  bytesTotal: number;
  /** A refused file's text, shown under the composer for 6 s. */
  sizeWarning: string | null;
  /** Target -> bytes uploaded there since the chat area came up that the server may not count. */
  sessionBytes: Record<string, number>;
  /** A drag is over the chat area. */
  dragOver: boolean;
}

const initialState = (): UploadState => ({
  uploading: false,
  uploads: [],
  bytesSent: 0,
  bytesTotal: 0,
  sizeWarning: null,
  sessionBytes: {},
  dragOver: false,
});

export const uploadStore = createStore<UploadState>(initialState);

export const useUploadState = <T>(select: (s: UploadState) => T): T =>
  useStore(uploadStore, select);

/** Upload id -> what ends it; each upload's Cancel aborts its own. */
const cancellers = new Map<number, AbortController>();
let nextUploadId = 1;
let warningTimer: ReturnType<typeof setTimeout> | undefined;
/** Set by the composer's controls: clears the reply target once an upload's message went. */
let replyClearer: (() => void) | null = null;

/** Lists a new upload as waiting; answers its id and the signal its Cancel raises. */
export function queueUpload(name: string): { id: number; signal: AbortSignal } {
  const id = nextUploadId++;
  const controller = new AbortController();
  cancellers.set(id, controller);
  uploadStore.setState((s) => ({
    uploading: true,
    uploads: [...s.uploads, { id, name, running: false }],
  }));
  return { id, signal: controller.signal };
}

/** The upload's turn has come: the strip shows its progress from 0. */
export function startUpload(id: number): void {
  uploadStore.setState((s) => ({
    uploading: true,
    bytesSent: 0,
    bytesTotal: 0,
    uploads: s.uploads.map((u) => (u.id === id ? { ...u, running: true } : u)),
  }));
}

export function endUpload(id: number): void {
  cancellers.delete(id);
  uploadStore.setState((s) => {
    const ended = s.uploads.find((u) => u.id === id);
    const uploads = s.uploads.filter((u) => u !== ended);
    // The strip's figures were the running upload's; a waiting one leaves them alone.
    const figures = ended?.running ? { bytesSent: 0, bytesTotal: 0 } : {};
    return { uploading: uploads.length > 0, uploads, ...figures };
  });
}

/** Ends an upload at whatever stage it is; a waiting one leaves the queue before it starts. */
export function cancelUpload(id: number): void {
  cancellers.get(id)?.abort();
  if (!uploadStore.getState().uploads.find((u) => u.id === id)?.running) endUpload(id);
}

export function setReplyClearer(clear: (() => void) | null): void {
  replyClearer = clear;
}

export function clearReply(): void {
  replyClearer?.();
}

/** Shows a refusal for 6 s; the timer of an earlier refusal clears whatever shows then. */
export function showSizeWarning(text: string): void {
  uploadStore.setState({ sizeWarning: text });
  warningTimer = setTimeout(() => uploadStore.setState({ sizeWarning: null }), SIZE_WARNING_MS);
}

export function addSessionBytes(target: string, bytes: number): void {
  uploadStore.setState((s) => ({
    sessionBytes: { ...s.sessionBytes, [target]: (s.sessionBytes[target] ?? 0) + bytes },
  }));
}

export function dropSessionBytes(target: string): void {
  uploadStore.setState((s) => {
    if (!(target in s.sessionBytes)) return s;
    const next = { ...s.sessionBytes };
    delete next[target];
    return { sessionBytes: next };
  });
}

/** Back to the start (tests, and a new chat area). */
export function resetUploadState(): void {
  clearTimeout(warningTimer);
  for (const controller of cancellers.values()) controller.abort();
  cancellers.clear();
  uploadStore.setState(initialState());
}
