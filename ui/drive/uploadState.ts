// What the upload controls, the progress strip and the target line show, apart from the app's
// store so that progress events redraw only them, never the message list.
import { createStore, useStore } from 'zustand';

export const SIZE_WARNING_MS = 6000;

export interface UploadState {
  uploading: boolean;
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
  bytesSent: 0,
  bytesTotal: 0,
  sizeWarning: null,
  sessionBytes: {},
  dragOver: false,
});

export const uploadStore = createStore<UploadState>(initialState);

export const useUploadState = <T>(select: (s: UploadState) => T): T =>
  useStore(uploadStore, select);

/** The request of the transfer in progress; the cancel button aborts it. */
let runningTransfer: XMLHttpRequest | null = null;
let warningTimer: ReturnType<typeof setTimeout> | undefined;
/** Set by the composer's controls: clears the reply target once an upload's message went. */
let replyClearer: (() => void) | null = null;

export function setRunningTransfer(request: XMLHttpRequest): void {
  runningTransfer = request;
}

export function cancelRunningTransfer(): void {
  runningTransfer?.abort();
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
  runningTransfer = null;
  uploadStore.setState(initialState());
}
