// Media shown full size: the fetched blobs are kept for the session, one per Drive file.
import { IMAGE_ACCEPT, mediaSchemeUrl } from '../core/mediaUrl';
import { getScrambledItem } from '../core/scrambledStorage';
import { StorageKeys } from '../resources/storageKeys';

/** The item the lightbox shows (its view, in ui/media, says what each field is). */
export type { LightboxImage } from '../media';

/** Drive file id -> object URL of its blob; entries live as long as the page. */
export const lightboxBlobCache = new Map<string, string>();

/** Fetches a Drive file through the media scheme as an object URL; never throws. */
export async function fetchMediaBlob(fileId: string): Promise<string | null> {
  const token = getScrambledItem(StorageKeys.googleAccessToken) ?? '';
  try {
    const response = await fetch(mediaSchemeUrl(fileId, token), {
      headers: { Accept: IMAGE_ACCEPT },
    });
    if (!response.ok) {
      console.warn('[FETCH] Proxy returned error status:', response.status);
      return null;
    }
    return URL.createObjectURL(await response.blob());
  } catch (error) {
    console.error('[FETCH] Blob error through proxy:', error);
    return null;
  }
}
