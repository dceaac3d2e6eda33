import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { useShallow } from 'zustand/react/shallow';
import type { SyncedSettings } from './records';
import type { SessionHooks } from './session';
import { readRecord, SYNCED_FIELDS, type SyncedValues } from './settingsRecords';
import { SettingsSync, storedPreferences, togglePinned } from './settingsSync';
import { socket as sharedSocket, type ChatSocket } from './socket';
import { PerUserKeys, StorageKeys } from '../resources/storageKeys';
import { appStore, type AppStore, type AppStoreState } from './store';

/** The synced settings the store keeps (the others are the root's). */
function storeSynced(s: AppStoreState) {
  return {
    pinnedDMs: s.pinnedDMs,
    autoBuffer: s.autoBuffer,
    hiresThumbnails: s.hiresThumbnails,
    playbackVolume: s.playbackVolume,
    targetCloudDM: s.targetCloudDM,
    targetCloudGuilds: s.targetCloudGuilds,
  };
}

export interface SettingsSyncOptions {
  /** The root's channel column width and its setter (which keeps it in range). */
  channelsWidth: number;
  setChannelsWidth: (width: number) => void;
  socket?: ChatSocket;
  store?: AppStore;
}

/**
 * The root's synced settings: the three flags the root keeps (autocorrect, the two GIF
 * animations) with their setters, the pin toggle, and the mirror of all ten values on the server.
 */
export function useSettingsSync({
  channelsWidth,
  setChannelsWidth,
  socket = sharedSocket,
  store = appStore,
}: SettingsSyncOptions) {
  const [isAutocorrectEnabled, setIsAutocorrectEnabled] = useState(true);
  const [animateChatGifs, setAnimateChatGifsState] = useState(true);
  const [animateGuildGifs, setAnimateGuildGifsState] = useState(true);
  const username = useStore(store, (s) => s.username);
  const micVolume = useStore(store, (s) => s.micVolume);
  const kept = useStore(store, useShallow(storeSynced));

  const values: SyncedValues = useMemo(
    () => ({ ...kept, isAutocorrectEnabled, animateChatGifs, animateGuildGifs, channelsWidth }),
    [kept, isAutocorrectEnabled, animateChatGifs, animateGuildGifs, channelsWidth],
  );
  // Server handlers run between renders; they read what was drawn last and what they set since.
  const latest = useRef(values);
  useEffect(() => {
    latest.current = values;
  }, [values]);

  const [sync] = useState(
    () =>
      new SettingsSync({
        send: (settings) => socket.emit('update-settings', { settings }),
        canSend: () => socket.isIdentified && store.getState().username !== '',
      }),
  );
  useEffect(() => () => sync.dispose(), [sync]);

  useEffect(() => {
    if (username) sync.update(values);
  }, [sync, username, values]);

  /** Puts incoming values in place; answers the values as they now are. */
  const apply = useCallback(
    (fields: Partial<SyncedValues>): SyncedValues => {
      const state = store.getState();
      if (fields.pinnedDMs) state.setPinnedDMs(fields.pinnedDMs);
      if (fields.isAutocorrectEnabled !== undefined)
        setIsAutocorrectEnabled(fields.isAutocorrectEnabled);
      if (fields.animateChatGifs !== undefined) setAnimateChatGifsState(fields.animateChatGifs);
      if (fields.animateGuildGifs !== undefined) setAnimateGuildGifsState(fields.animateGuildGifs);
      if (fields.autoBuffer !== undefined) state.setAutoBuffer(fields.autoBuffer);
      if (fields.hiresThumbnails !== undefined) state.setHiresThumbnails(fields.hiresThumbnails);
      if (fields.channelsWidth !== undefined) {
        setChannelsWidth(fields.channelsWidth);
        localStorage.setItem(StorageKeys.channelsWidth, String(fields.channelsWidth));
      }
      if (fields.playbackVolume !== undefined) state.setPlaybackVolume(fields.playbackVolume);
      if (fields.targetCloudDM !== undefined) state.setTargetCloudDM(fields.targetCloudDM);
      for (const [guildId, target] of Object.entries(fields.targetCloudGuilds ?? {})) {
        store.getState().setTargetCloudGuild(guildId, target);
      }
      const now: SyncedValues = { ...latest.current, ...fields, ...storeSynced(store.getState()) };
      latest.current = now;
      return now;
    },
    [store, setChannelsWidth],
  );

  useEffect(() => {
    const onUpdated = (record: SyncedSettings & { username?: string }) => {
      const { username } = store.getState();
      // Only the signed-in user's own record applies; one naming nobody is his, as before.
      if (!username || (record?.username !== undefined && record.username !== username)) return;
      apply(sync.receive(record, latest.current));
    };
    socket.on('settings-updated', onUpdated);
    return () => {
      socket.off('settings-updated', onUpdated);
    };
  }, [socket, store, sync, apply]);

  // Kept per user so the next sign-in on this device starts from them.
  useEffect(() => {
    if (username)
      localStorage.setItem(PerUserKeys.pinnedDms(username), JSON.stringify(kept.pinnedDMs));
  }, [username, kept.pinnedDMs]);
  useEffect(() => {
    if (username)
      localStorage.setItem(PerUserKeys.autocorrect(username), String(isAutocorrectEnabled));
  }, [username, isAutocorrectEnabled]);
  useEffect(() => {
    if (username) localStorage.setItem(PerUserKeys.micVolume(username), String(micVolume));
  }, [username, micVolume]);

  const signedInAs = useRef('');
  const applySettings = useCallback(
    (record: SyncedSettings) => {
      const state = store.getState();
      if (signedInAs.current !== state.username) {
        sync.reset();
        signedInAs.current = state.username;
      }
      const fromServer = sync.receive(record, latest.current);
      const server = readRecord<SyncedValues>(record, SYNCED_FIELDS);
      const stored = storedPreferences(localStorage, state.username, server);
      const now = apply({ ...fromServer, ...stored.settings });
      if (stored.micVolume !== undefined) state.setMicVolume(stored.micVolume);
      sync.signedIn(now);
    },
    [store, sync, apply],
  );

  const onUnload = useCallback(() => sync.flush(), [sync]);

  const setAnimateChatGifs = useCallback(
    (on: boolean) => {
      setAnimateChatGifsState(on);
      const user = store.getState().username;
      if (user) localStorage.setItem(PerUserKeys.animateChatGifs(user), String(on));
    },
    [store],
  );
  const setAnimateGuildGifs = useCallback(
    (on: boolean) => {
      setAnimateGuildGifsState(on);
      const user = store.getState().username;
      if (user) localStorage.setItem(PerUserKeys.animateGuildGifs(user), String(on));
    },
    [store],
  );
  const togglePinnedDm = useCallback(
    (target: string) => store.getState().setPinnedDMs((list) => togglePinned(list, target)),
    [store],
  );

  const sessionHooks: Pick<SessionHooks, 'applySettings' | 'onUnload'> = useMemo(
    () => ({ applySettings, onUnload }),
    [applySettings, onUnload],
  );

  return {
    isAutocorrectEnabled,
    setIsAutocorrectEnabled,
    animateChatGifs,
    setAnimateChatGifs,
    animateGuildGifs,
    setAnimateGuildGifs,
    togglePinnedDm,
    sessionHooks,
  };
}
