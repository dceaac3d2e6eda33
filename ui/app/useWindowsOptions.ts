import { useEffect, useMemo, useState } from 'react';
import { invoke, isHost } from '../core/host';
import { storeDeviceId } from '../core/scrambledStorage';
import { appStore } from '../core/store';
import {
  applyWindowsOptions,
  toggleAutostart,
  toggleMinToTray,
  toggleStartMinimized,
} from './windowsOptions';

/** The host's device id (null outside the host and until it answers). */
export function useDeviceId(): string | null {
  const [deviceId, setDeviceId] = useState<string | null>(null);
  useEffect(() => {
    if (!isHost()) return;
    let live = true;
    invoke<string>('get_device_id')
      .then((id) => {
        if (!live || typeof id !== 'string' || !id) return;
        storeDeviceId(id);
        setDeviceId(id);
      })
      .catch((error) => console.error('get_device_id error:', error));
    return () => {
      live = false;
    };
  }, []);
  return deviceId;
}

/** The Windows options, applied once the device id is known; the toggles wait for it too. */
export function useWindowsOptions(deviceId: string | null) {
  useEffect(() => {
    if (deviceId) void applyWindowsOptions(localStorage, deviceId, appStore.getState);
  }, [deviceId]);

  return useMemo(() => {
    const run = (toggle: typeof toggleAutostart | typeof toggleStartMinimized) => () => {
      if (deviceId) void toggle(localStorage, deviceId, appStore.getState);
    };
    return {
      toggleAutostart: run(toggleAutostart),
      toggleMinToTray: run(toggleMinToTray),
      toggleStartMinimized: run(toggleStartMinimized),
    };
  }, [deviceId]);
}
