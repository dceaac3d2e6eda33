import { useEffect, useMemo, useState } from 'react';
import { mediaSchemeUrl } from '../core/mediaUrl';
import { getScrambledItem } from '../core/scrambledStorage';
import { StorageKeys } from '../resources/storageKeys';

export const DRIVE_TOKEN_UPDATE_EVENT = 'drive-token-update';

/**
 * The media address of a Drive file with the current access token, or null without a file id.
 * The token is read when the owner mounts and replaced by every refreshed token.
 */
export function useMediaProxyUrl(fileId: string | null | undefined): string | null {
  const [token, setToken] = useState(() => getScrambledItem(StorageKeys.googleAccessToken) ?? '');
  useEffect(() => {
    const onToken = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (typeof detail === 'string' && detail !== '') setToken(detail);
    };
    window.addEventListener(DRIVE_TOKEN_UPDATE_EVENT, onToken);
    return () => window.removeEventListener(DRIVE_TOKEN_UPDATE_EVENT, onToken);
  }, []);
  return useMemo(() => (fileId ? mediaSchemeUrl(fileId, token) : null), [fileId, token]);
}
