import { useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  createIdleTracker,
  cutCustomStatus,
  IDLE_CHECK_MS,
  presenceInForce,
  type IdleTracker,
} from './presence';
import {
  buildStatusConfig,
  type ChatUser,
  type LoginSuccess,
  type Presence,
  type StatusConfig,
} from './records';
import type { SessionHooks } from './session';
import { socket as sharedSocket, type ChatSocket } from './socket';
import { StorageKeys } from '../resources/storageKeys';
import { appStore, type AppStore, type AppStoreState } from './store';

/** The status labels and colours in the current language. */
export function useStatusConfig(): StatusConfig {
  const { i18n } = useTranslation();
  const language = i18n.language;
  return useMemo(
    () => buildStatusConfig((key) => i18n.t(key, { lng: language })),
    [i18n, language],
  );
}

export interface PresenceOptions {
  /** The root's status menu. */
  setShowStatusMenu: (open: boolean) => void;
  setTempStatusText: (text: string | ((typed: string) => string)) => void;
  socket?: ChatSocket;
  store?: AppStore;
}

/**
 * The root's presence: the status callbacks of the user panel, the status table, and idleness.
 * Input only touches the tracker, so a mouse move never draws anything.
 */
export function usePresence({
  setShowStatusMenu,
  setTempStatusText,
  socket = sharedSocket,
  store = appStore,
}: PresenceOptions) {
  const statusConfig = useStatusConfig();

  const [tracker] = useState<IdleTracker>(() =>
    createIdleTracker({
      reportIdle: (idle) => socket.emit('update-afk', idle),
      mayIdle: () => {
        const s = store.getState();
        return s.username !== '' && s.userStatus === 'online';
      },
    }),
  );

  useEffect(() => {
    const onActivity = () => tracker.activity();
    window.addEventListener('mousemove', onActivity, { passive: true });
    window.addEventListener('keydown', onActivity);
    const timer = setInterval(() => tracker.check(), IDLE_CHECK_MS);
    return () => {
      window.removeEventListener('mousemove', onActivity);
      window.removeEventListener('keydown', onActivity);
      clearInterval(timer);
    };
  }, [tracker]);

  // The status and text in force follow the server, so a change made on another device of the
  // account shows here too, and the last change wins everywhere.
  useEffect(() => {
    const ownEntry = (s: AppStoreState): ChatUser | undefined =>
      s.username ? s.allUsers[s.username] : undefined;
    return store.subscribe((s, previous) => {
      // Only a directory update says what is in force, never a change made here.
      const entry = ownEntry(s);
      if (!entry || entry === ownEntry(previous)) return;
      const { status, customText } = presenceInForce(entry, tracker.idle);
      if (status !== undefined && status !== s.userStatus) {
        s.setUserStatus(status);
        localStorage.setItem(StorageKeys.userStatus, status);
      }
      if (customText !== undefined && customText !== s.customStatus) {
        const before = s.customStatus;
        s.setCustomStatus(customText);
        localStorage.setItem(StorageKeys.customStatus, customText);
        // The menu's field keeps what is being typed; an untouched one shows the new text.
        setTempStatusText((typed) => (typed === before ? customText : typed));
      }
    });
  }, [store, tracker, setTempStatusText]);

  const handleChangeStatus = useCallback(
    (status: Presence) => {
      const state = store.getState();
      state.setUserStatus(status);
      localStorage.setItem(StorageKeys.userStatus, status);
      setShowStatusMenu(false);
      socket.emit('update-status', { status, customText: state.customStatus });
    },
    [store, socket, setShowStatusMenu],
  );

  const handleUpdateCustomStatus = useCallback(
    (text: string) => {
      const state = store.getState();
      const customText = cutCustomStatus(text);
      state.setCustomStatus(customText);
      // The browser sign-in sends it back; without it that sign-in would clear the text.
      localStorage.setItem(StorageKeys.customStatus, customText);
      socket.emit('update-status', { status: String(state.userStatus), customText });
    },
    [store, socket],
  );

  const applyPresence = useCallback(
    (data: LoginSuccess) => {
      if (typeof data.customText === 'string') {
        const customText = cutCustomStatus(data.customText);
        store.getState().setCustomStatus(customText);
        localStorage.setItem(StorageKeys.customStatus, customText);
        setTempStatusText(customText);
      }
      // A new connection starts active on the server; an idle user stays idle there.
      if (tracker.idle) socket.emit('update-afk', true);
    },
    [store, socket, tracker, setTempStatusText],
  );

  const sessionHooks: Pick<SessionHooks, 'applyPresence'> = useMemo(
    () => ({ applyPresence }),
    [applyPresence],
  );

  return { statusConfig, handleChangeStatus, handleUpdateCustomStatus, sessionHooks };
}
