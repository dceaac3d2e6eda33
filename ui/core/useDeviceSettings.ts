import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { applyDeviceValues, deviceValues, DeviceSettingsSync } from './deviceSettings';
import type { DeviceAudioSettings } from './records';
import type { SessionHooks } from './session';
import { socket as sharedSocket, type ChatSocket } from './socket';
import { appStore, type AppStore } from './store';

/**
 * The root's device audio settings: asks for this device's record once the root knows the
 * device id and a user is signed in, applies what the server sends, and saves every change.
 */
export function useDeviceSettings({
  deviceId,
  socket = sharedSocket,
  store = appStore,
}: {
  /** The host's device id; null outside the host and until it answers. */
  deviceId: string | null;
  socket?: ChatSocket;
  store?: AppStore;
}) {
  const username = useStore(store, (s) => s.username);
  const [sync] = useState(
    () =>
      new DeviceSettingsSync({
        get: (id) => socket.emit('device-settings:get', { deviceId: id }),
        save: (id, settings) => socket.emit('device-settings:save', { deviceId: id, settings }),
      }),
  );

  useEffect(() => {
    let applying = false;
    const onUpdate = (record: DeviceAudioSettings) => {
      applying = true;
      try {
        applyDeviceValues(store.getState(), sync.receive(record));
      } finally {
        applying = false;
      }
      sync.settled(deviceValues(store.getState()));
    };
    const unsubscribe = store.subscribe((s, previous) => {
      if (applying) return;
      const now = deviceValues(s);
      const before = deviceValues(previous);
      if ((Object.keys(now) as (keyof typeof now)[]).some((k) => now[k] !== before[k])) {
        sync.changed(now, before);
      }
    });
    socket.on('device-settings:update', onUpdate);
    return () => {
      unsubscribe();
      socket.off('device-settings:update', onUpdate);
    };
  }, [socket, store, sync]);

  useEffect(() => {
    sync.target(username, deviceId);
  }, [sync, username, deviceId]);

  return { sessionHooks: NO_SESSION_HOOKS };
}

const NO_SESSION_HOOKS: SessionHooks = {};
