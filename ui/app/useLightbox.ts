import { useCallback, useRef, useState } from 'react';
import { driveFileId } from '../core/sharedHelpers';
import { fetchMediaBlob, lightboxBlobCache, type LightboxImage } from './lightbox';

export type FetchMediaBlob = (fileId: string) => Promise<string | null>;

/** The lightbox's state and its opener. */
export function useLightbox(fetchBlob: FetchMediaBlob = fetchMediaBlob) {
  const [lightboxImage, setImage] = useState<LightboxImage | null>(null);
  const [lightboxBlobUrl, setLightboxBlobUrl] = useState<string | null>(null);
  const [isLightboxLoading, setIsLightboxLoading] = useState(false);
  const [lightboxError, setLightboxError] = useState(false);
  // Counts openings, so an answer for an item no longer open is never shown for the next one.
  const opening = useRef(0);

  const setLightboxImage = useCallback((image: LightboxImage | null) => {
    opening.current += 1;
    setImage(image);
    if (image === null) {
      setLightboxBlobUrl(null);
      setIsLightboxLoading(false);
    }
  }, []);

  const handleOpenLightbox = useCallback(
    (url: string, downloadUrl: string, preview: string, type: string, name: string) => {
      setLightboxError(false);
      setLightboxImage({ url, downloadUrl, preview, type, name });
      setLightboxBlobUrl(null);
      const fileId = driveFileId(downloadUrl) ?? driveFileId(url);
      if (!fileId) {
        setIsLightboxLoading(false);
        return;
      }
      const cached = lightboxBlobCache.get(fileId);
      if (cached) {
        setLightboxBlobUrl(cached);
        setIsLightboxLoading(false);
        return;
      }
      const mine = opening.current;
      setIsLightboxLoading(true);
      void fetchBlob(fileId).then((blobUrl) => {
        if (blobUrl) lightboxBlobCache.set(fileId, blobUrl);
        if (opening.current !== mine) return;
        if (blobUrl) setLightboxBlobUrl(blobUrl);
        setIsLightboxLoading(false);
      });
    },
    [fetchBlob, setLightboxImage],
  );

  return {
    lightboxImage,
    setLightboxImage,
    lightboxBlobUrl,
    isLightboxLoading,
    lightboxError,
    setLightboxError,
    handleOpenLightbox,
  };
}
