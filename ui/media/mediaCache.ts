// Images of messages as shown, kept in the web view's Cache API storage across restarts. The key
// is the file's media address without its token, so a refreshed token still finds them.
import { MEDIA_ORIGIN } from '../core/mediaUrl';
import { MEDIA_CACHE_NAME } from '../resources/storageKeys';

export function mediaCacheKey(fileId: string): string {
  return `${MEDIA_ORIGIN}/media?fileId=${encodeURIComponent(fileId)}`;
}

/** The stored image of a file, or null; throws when the storage cannot be used. */
export async function readCachedImage(fileId: string): Promise<Blob | null> {
  const cache = await caches.open(MEDIA_CACHE_NAME);
  const hit = await cache.match(mediaCacheKey(fileId));
  return hit ? hit.blob() : null;
}

export async function storeCachedImage(fileId: string, body: Blob): Promise<void> {
  const cache = await caches.open(MEDIA_CACHE_NAME);
  await cache.put(
    mediaCacheKey(fileId),
    new Response(body, { headers: { 'Content-Type': body.type || 'application/octet-stream' } }),
  );
}
