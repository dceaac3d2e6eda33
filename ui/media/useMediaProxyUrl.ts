// Placeholder until the media feature lands: the same name and signature, the same address.
import { useEffect, useMemo, useState } from 'react';
import { getScrambledItem } from '../core/scrambledStorage';
import { StorageKeys } from '../core/storageKeys';

/** The host's `media` address of a Drive file with the current access token, none without an id. */
export function useMediaProxyUrl(fileId: string | null | undefined): string | undefined {
  const [token, setToken] = useState(() => getScrambledItem(StorageKeys.googleAccessToken) ?? '');
  useEffect(() => {
    const onToken = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail;
      if (typeof detail === 'string' && detail) setToken(detail);
    };
    window.addEventListener('drive-token-update', onToken);
    return () => window.removeEventListener('drive-token-update', onToken);
  }, []);
  return useMemo(
    () =>
      fileId
        ? `http://media.localhost/media?fileId=${encodeURIComponent(fileId)}&token=${encodeURIComponent(token)}`
        : undefined,
    [fileId, token],
  );
}
