// One PUT of a whole file to a resumable session. The session address is the credential, so the
// request carries no Authorization header: the user's token never goes to a server-given address.
import { uploadStore } from './uploadState';

export type TransferOutcome =
  { kind: 'done'; status: number; text: string } | { kind: 'network' } | { kind: 'cancelled' };

/**
 * Sends `file` (unread: the browser streams it) and reports progress to the upload strip; the
 * upload's Cancel (`signal`) aborts it.
 */
export function putFile(url: string, file: Blob, signal: AbortSignal): Promise<TransferOutcome> {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve({ kind: 'cancelled' });
    const request = new XMLHttpRequest();
    signal.addEventListener('abort', () => request.abort(), { once: true });
    request.open('PUT', url);
    request.upload.onprogress = (e) => {
      if (e.lengthComputable) uploadStore.setState({ bytesSent: e.loaded, bytesTotal: e.total });
    };
    request.onload = () =>
      resolve({ kind: 'done', status: request.status, text: request.responseText });
    request.onerror = () => resolve({ kind: 'network' });
    request.onabort = () => resolve({ kind: 'cancelled' });
    request.send(file);
  });
}
