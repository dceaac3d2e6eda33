// The Windows options (start with the system, close to tray, start minimised): kept per device
// and per user, applied to the host once the device id is known.
import { invoke } from '../core/host';
import { PerOwnerKeys, StorageKeys } from '../resources/storageKeys';
import type { AppStoreState } from '../core/store';

export type WindowsOption = keyof typeof PerOwnerKeys;

type Store = Pick<
  AppStoreState,
  | 'isAutostartEnabled'
  | 'setIsAutostartEnabled'
  | 'isMinToTrayEnabled'
  | 'setIsMinToTrayEnabled'
  | 'isStartMinimizedEnabled'
  | 'setIsStartMinimizedEnabled'
>;

/** The stored value: the user's key alone when a user name is stored, else the device's. */
export function readWindowsOption(
  storage: Storage,
  option: WindowsOption,
  deviceId: string,
): string | null {
  const user = storage.getItem(StorageKeys.appUsername);
  return storage.getItem(PerOwnerKeys[option](user || deviceId));
}

/** Stores under the device's key and, when a user name is stored, the user's. */
export function writeWindowsOption(
  storage: Storage,
  option: WindowsOption,
  deviceId: string,
  value: boolean,
): void {
  const text = value ? 'true' : 'false';
  storage.setItem(PerOwnerKeys[option](deviceId), text);
  const user = storage.getItem(StorageKeys.appUsername);
  if (user) storage.setItem(PerOwnerKeys[option](user), text);
}

async function systemAutostart(): Promise<boolean> {
  try {
    return (await invoke<boolean>('plugin:autostart|is_enabled')) === true;
  } catch {
    return false;
  }
}

const autostartCommand = (on: boolean) =>
  on ? 'plugin:autostart|enable' : 'plugin:autostart|disable';

async function sendMinToTray(enabled: boolean): Promise<void> {
  try {
    await invoke('set_minimize_to_tray', { enabled });
  } catch (error) {
    console.error('set_minimize_to_tray error:', error);
  }
}

/** Brings the system and the store in line with the stored options. */
export async function applyWindowsOptions(
  storage: Storage,
  deviceId: string,
  store: () => Store,
): Promise<void> {
  const system = await systemAutostart();
  const storedAutostart = readWindowsOption(storage, 'autostart', deviceId);
  const wanted = storedAutostart === null ? system : storedAutostart === 'true';
  if (wanted !== system) {
    try {
      await invoke(autostartCommand(wanted));
    } catch (error) {
      console.error('Autostart sync error:', error);
    }
  }
  store().setIsAutostartEnabled(wanted);

  // Closing hides to the tray unless the user said otherwise.
  const minToTray = (readWindowsOption(storage, 'minToTray', deviceId) ?? 'true') === 'true';
  store().setIsMinToTrayEnabled(minToTray);
  await sendMinToTray(minToTray);

  const startMinimized =
    (readWindowsOption(storage, 'startMinimized', deviceId) ?? 'false') === 'true';
  store().setIsStartMinimizedEnabled(startMinimized);
}

export async function toggleAutostart(
  storage: Storage,
  deviceId: string,
  store: () => Store,
): Promise<void> {
  const next = !store().isAutostartEnabled;
  try {
    await invoke(autostartCommand(next));
  } catch (error) {
    console.error('Failed to toggle autostart:', error);
    store().setIsAutostartEnabled(await systemAutostart());
    return;
  }
  store().setIsAutostartEnabled(next);
  writeWindowsOption(storage, 'autostart', deviceId, next);
  if (!next) {
    store().setIsStartMinimizedEnabled(false);
    writeWindowsOption(storage, 'startMinimized', deviceId, false);
  }
}

export async function toggleMinToTray(
  storage: Storage,
  deviceId: string,
  store: () => Store,
): Promise<void> {
  const next = !store().isMinToTrayEnabled;
  store().setIsMinToTrayEnabled(next);
  writeWindowsOption(storage, 'minToTray', deviceId, next);
  await sendMinToTray(next);
}

export function toggleStartMinimized(storage: Storage, deviceId: string, store: () => Store): void {
  const next = !store().isStartMinimizedEnabled;
  store().setIsStartMinimizedEnabled(next);
  writeWindowsOption(storage, 'startMinimized', deviceId, next);
}
