import { useCallback, useEffect, useMemo, useState } from 'react';
import { useStore } from 'zustand';
import type { ChatUser } from './records';
import { getScrambledItem, setScrambledItem } from './scrambledStorage';
import type { SessionHooks } from './session';
import { socket as sharedSocket, type ChatSocket } from './socket';
import { StorageKeys } from '../resources/storageKeys';
import { appStore, type AppStore } from './store';

export const DRIVE_TOKEN_EVENT = 'drive-token-update';
export const REFRESH_PER_USER_MS = 45 * 60 * 1000;
export const REFRESH_FROM_START_MS = 50 * 60 * 1000;

const hasStoredToken = () => getScrambledItem(StorageKeys.googleAccessToken) !== null;

/** Tells the media views the token to use from now on (the event's detail). */
export function announceDriveToken(accessToken: string): void {
  window.dispatchEvent(new CustomEvent(DRIVE_TOKEN_EVENT, { detail: accessToken }));
}

/** Puts a refreshed token in use: stored, presented at the next reconnect, announced. */
export function applyDriveToken(accessToken: unknown, socket: ChatSocket): void {
  if (typeof accessToken !== 'string' || !accessToken) return;
  setScrambledItem(StorageKeys.googleAccessToken, accessToken);
  socket.setHandshakeAccessToken(accessToken);
  announceDriveToken(accessToken);
}

/** The limit of the user's own drive, when the directory carries one. */
export function quotaLimit(users: Record<string, ChatUser>, username: string): number | null {
  const limit = users[username]?.driveQuota?.limitBytes;
  return typeof limit === 'number' && Number.isFinite(limit) && limit > 0 ? limit : null;
}

/**
 * The root's Drive access: refreshes the provider token at sign-in and every 45 minutes while
 * signed in (and every 50 minutes from start when a token was stored then), puts refreshed tokens
 * in use, follows the own quota in the directory and gives `fetchDriveQuota`.
 */
export function useDriveToken({
  socket = sharedSocket,
  store = appStore,
}: { socket?: ChatSocket; store?: AppStore } = {}) {
  const username = useStore(store, (s) => s.username);
  const [storedAtStart] = useState(hasStoredToken);

  useEffect(() => {
    if (!storedAtStart) return;
    const timer = setInterval(() => {
      if (hasStoredToken()) socket.emit('refresh-drive-token');
    }, REFRESH_FROM_START_MS);
    return () => clearInterval(timer);
  }, [socket, storedAtStart]);

  useEffect(() => {
    if (!username) return;
    const refresh = () => {
      if (hasStoredToken()) socket.emit('refresh-drive-token');
    };
    refresh();
    const timer = setInterval(refresh, REFRESH_PER_USER_MS);
    return () => clearInterval(timer);
  }, [socket, username]);

  useEffect(() => {
    const onUpdate = (p: { accessToken?: unknown } | undefined) =>
      applyDriveToken(p?.accessToken, socket);
    // Never the token itself: only the server's error.
    const onError = (p: { error?: unknown } | undefined) =>
      console.error('[DRIVE] Błąd odświeżania:', p?.error);
    socket.on('drive-token-update', onUpdate);
    socket.on('drive-token-error', onError);
    return () => {
      socket.off('drive-token-update', onUpdate);
      socket.off('drive-token-error', onError);
    };
  }, [socket]);

  useEffect(() => {
    const follow = () => {
      const s = store.getState();
      const limit = quotaLimit(s.allUsers, s.username);
      if (limit !== null && limit !== s.driveQuotaLimitBytes) s.setDriveQuotaLimitBytes(limit);
    };
    follow();
    return store.subscribe((s, previous) => {
      if (s.allUsers !== previous.allUsers || s.username !== previous.username) follow();
    });
  }, [store]);

  /** Asks for the quota; it comes back in the directory. An argument is ignored. */
  const fetchDriveQuota = useCallback(() => {
    socket.emit('request-drive-quota');
  }, [socket]);

  const sessionHooks: Pick<SessionHooks, 'onAccessToken'> = useMemo(
    () => ({ onAccessToken: announceDriveToken }),
    [],
  );

  return { fetchDriveQuota, sessionHooks };
}
