// Stand-ins for the areas' root hooks until the areas exist. Each returns what the root hands
// to children and the session steps it fills; an area that lands switches the root's import to
// its own hook and deletes the stand-in here.
import { useCallback, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { buildStatusConfig } from '../core/records';
import { appStore } from '../core/store';
import type { RootContext } from './rootContext';

const noop = () => {};

/** Presence, the status menu's actions and idle tracking. */
export function usePresence(root: RootContext) {
  const { t, i18n } = useTranslation();
  const language = i18n.language;
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const statusConfig = useMemo(() => buildStatusConfig(t), [t, language]);
  const { setShowStatusMenu } = root;
  const handleChangeStatus = useCallback(
    (status: string) => {
      appStore.getState().setUserStatus(status);
      setShowStatusMenu(false);
    },
    [setShowStatusMenu],
  );
  const handleUpdateCustomStatus = useCallback(
    (text: string) => appStore.getState().setCustomStatus(text.slice(0, 32)),
    [],
  );
  return { statusConfig, handleChangeStatus, handleUpdateCustomStatus, sessionHooks: {} };
}

/** Synced settings and the per-user preferences. */
export function useSettingsSync(_root: RootContext) {
  const [isAutocorrectEnabled, setIsAutocorrectEnabled] = useState(true);
  const [animateChatGifs, setAnimateChatGifs] = useState(true);
  const [animateGuildGifs, setAnimateGuildGifs] = useState(true);
  return {
    isAutocorrectEnabled,
    setIsAutocorrectEnabled,
    animateChatGifs,
    setAnimateChatGifs,
    animateGuildGifs,
    setAnimateGuildGifs,
    sessionHooks: {},
  };
}

/** The device's audio settings, asked for once the device id is known. */
export function useDeviceSettings(_root: RootContext) {
  return { sessionHooks: {} };
}

/** The Drive token's refresh timers and the quota request. */
export function useDriveToken(_root: RootContext) {
  return { fetchDriveQuota: noop as (ignored?: unknown) => void, sessionHooks: {} };
}
