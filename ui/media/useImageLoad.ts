// Loading an image or GIF attachment while the scheduler permits: the Cache API first, else the
// media address, shrunk when large, stored, and shown as a blob.
import { useEffect, useState } from 'react';
import { imageBlobCache } from '../core/imageBlobCache';
import { IMAGE_ACCEPT } from '../core/mediaUrl';
import { readCachedImage, storeCachedImage } from './mediaCache';
import { mediaScheduler } from './mediaScheduler';
import { prepareImage } from './shrinkImage';

/** Answers below this many bytes are error pages, not images. */
export const MIN_IMAGE_BYTES = 100;

export interface ImageLoadInput {
  fileId: string;
  mediaUrl: string | null;
  msgType: string;
  /** The scheduler's permission. */
  loadThumbnail: boolean;
  hiresThumbnails: boolean;
}

export interface ImageLoad {
  blobUrl: string | null;
  error: boolean;
  /** The shown image could not be displayed; after the second time the preview stays. */
  onDisplayError: () => void;
  /** Whether the display failed twice, so the blob is no longer shown. */
  gaveUp: boolean;
  /** Whether the attachment registers with the scheduler. */
  lookupDone: boolean;
}

const isAbort = (error: unknown) => error instanceof DOMException && error.name === 'AbortError';

function showBlob(fileId: string, body: Blob): string {
  const url = URL.createObjectURL(body);
  imageBlobCache.set(fileId, url);
  return url;
}

/**
 * File id -> a received body being checked, shrunk, stored and made a blob URL. That work
 * outlives its load, so a load that was withdrawn meanwhile and permitted again takes it up
 * instead of fetching the file anew, and both show the one URL. A body that does not decode (an
 * error text) fails it and is never stored.
 */
const bodiesInHand = new Map<string, Promise<string>>();

function keepBody(fileId: string, msgType: string, received: Blob): Promise<string> {
  const work = (async () => {
    const body = await prepareImage(received, msgType === 'image');
    await storeCachedImage(fileId, body).catch((e: unknown) =>
      console.error('[CACHE] Media fetch error:', e),
    );
    return showBlob(fileId, body);
  })().finally(() => bodiesInHand.delete(fileId));
  bodiesInHand.set(fileId, work);
  return work;
}

interface FileState {
  fileId: string;
  lookupDone: boolean;
  blobUrl: string | null;
  error: boolean;
  displayFailures: number;
}

const fresh = (fileId: string): FileState => ({
  fileId,
  lookupDone: false,
  blobUrl: (fileId && imageBlobCache.get(fileId)) || null,
  error: false,
  displayFailures: 0,
});

export function useImageLoad({
  fileId,
  mediaUrl,
  msgType,
  loadThumbnail,
  hiresThumbnails,
}: ImageLoadInput): ImageLoad {
  const [state, setState] = useState(() => fresh(fileId));
  const current = state.fileId === fileId ? state : fresh(fileId);
  if (current !== state) setState(current);
  const { blobUrl, error, displayFailures } = current;
  const isVideo = msgType === 'video';
  const update = (change: Partial<FileState>) =>
    setState((s) => (s.fileId === fileId ? { ...s, ...change } : s));

  // The look-up when mounted: a blob already in memory, else the Cache API.
  useEffect(() => {
    if (!fileId || !mediaUrl) return;
    if (!isVideo && imageBlobCache.has(fileId)) {
      mediaScheduler.markThumbnailLoaded(fileId);
      return;
    }
    let cancelled = false;
    void (async () => {
      try {
        if (!isVideo) {
          const cached = await readCachedImage(fileId);
          if (cached && !cancelled) {
            update({ blobUrl: showBlob(fileId, cached) });
            mediaScheduler.markThumbnailLoaded(fileId);
          }
        }
      } catch (e) {
        console.error('Error reading media cache on mount:', e);
      }
      if (!cancelled) update({ lookupDone: true });
    })();
    return () => {
      cancelled = true;
    };
    // `update` is bound to the file id, which is a dependency.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [fileId, msgType, mediaUrl]);

  // The load, while permitted.
  useEffect(() => {
    if (!loadThumbnail || isVideo || !fileId || !mediaUrl) return;
    if (!hiresThumbnails || (blobUrl && !error) || displayFailures >= 2) {
      mediaScheduler.markThumbnailLoaded(fileId);
      return;
    }
    // After the shown copy failed to display, the stored one would fail again: fetch anew.
    const skipStored = displayFailures > 0;
    const controller = new AbortController();
    const { signal } = controller;
    const shown = (url: string) => {
      if (signal.aborted) return;
      update({ blobUrl: url, error: false });
      mediaScheduler.markThumbnailLoaded(fileId);
    };
    void (async () => {
      try {
        if (!skipStored) {
          const inHand = bodiesInHand.get(fileId);
          if (inHand) return shown(await inHand);
          const cached = await readCachedImage(fileId).catch((e: unknown) => {
            console.error('[CACHE] Media fetch error:', e);
            return null;
          });
          if (signal.aborted) return;
          if (cached) return shown(showBlob(fileId, cached));
        }
        const response = await fetch(mediaUrl, { signal, headers: { Accept: IMAGE_ACCEPT } });
        if (!response.ok) throw new Error(`Proxy error: ${response.status}`);
        const received = await response.blob();
        if (received.size < MIN_IMAGE_BYTES) throw new Error('Blob too small');
        shown(await keepBody(fileId, msgType, received));
      } catch (e) {
        if (isAbort(e) || signal.aborted) return;
        console.error('[CACHE] Media fetch error:', e);
        update({ error: true });
        mediaScheduler.markThumbnailLoaded(fileId);
      }
    })();
    return () => controller.abort();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loadThumbnail, fileId, mediaUrl, msgType, blobUrl, error, hiresThumbnails, displayFailures]);

  const onDisplayError = () => {
    // A copy held in memory before mount never registered: register now so it can be fetched anew.
    update({ displayFailures: displayFailures + 1, error: true, lookupDone: true });
  };

  return {
    blobUrl,
    error,
    onDisplayError,
    gaveUp: displayFailures >= 2,
    lookupDone: current.lookupDone,
  };
}
