import { invoke, isHost } from './host';
import { PerOwnerKeys, StorageKeys } from '../resources/storageKeys';

/** How long after the root mounts the hidden main window is shown. */
export const STARTUP_WINDOW_DELAY_MS = 300;

async function showMainWindow(): Promise<void> {
  await invoke('plugin:window|show', { label: 'main' });
  await invoke('plugin:window|unminimize', { label: 'main' });
  await invoke('plugin:window|set_focus', { label: 'main' });
}

/**
 * The main window starts hidden. Show it, unless the system's autostart started the program and
 * the user chose to start minimised (then the tray icon opens it).
 */
export async function applyStartupWindow(
  storage: Storage = localStorage,
  deviceId?: string | null,
): Promise<void> {
  if (!isHost()) return;
  try {
    const args = await invoke<string[]>('get_cli_args');
    if (!args.includes('--autostart')) {
      await showMainWindow();
      return;
    }
    const user = storage.getItem(StorageKeys.appUsername);
    const owner = user ?? deviceId ?? storage.getItem(StorageKeys.deviceId);
    const startMinimized =
      owner !== null && storage.getItem(PerOwnerKeys.startMinimized(owner)) === 'true';
    if (!startMinimized) await showMainWindow();
  } catch (error) {
    console.error('Błąd podczas odczytu flagi okna:', error);
  }
}
