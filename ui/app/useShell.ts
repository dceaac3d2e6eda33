import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke, isHost } from '../core/host';
import { applyStartupWindow, STARTUP_WINDOW_DELAY_MS } from '../core/startupWindow';
import { appStore, useAppStore } from '../core/store';
import { showToast } from '../core/windowEvents';
import { useHostEvent } from './useHostEvent';

const SHIFT_CLASS = 'shift-pressed';
export const VIEW_PRESET_EVENT = 'view_preset_changed';
export const DOWNLOAD_PROGRESS_EVENT = 'download-progress';

/** Body class while Shift is held. */
function useShiftClass(): void {
  useEffect(() => {
    const body = document.body;
    const down = (e: KeyboardEvent) => e.key === 'Shift' && body.classList.add(SHIFT_CLASS);
    const up = (e: KeyboardEvent) => e.key === 'Shift' && body.classList.remove(SHIFT_CLASS);
    const blur = () => body.classList.remove(SHIFT_CLASS);
    window.addEventListener('keydown', down);
    window.addEventListener('keyup', up);
    window.addEventListener('blur', blur);
    return () => {
      window.removeEventListener('keydown', down);
      window.removeEventListener('keyup', up);
      window.removeEventListener('blur', blur);
      blur();
    };
  }, []);
}

/**
 * Every place the user opens goes into the back/forward history. Pushed from the rendered pair,
 * so a guild and channel set one after the other make one entry, never a half-changed one.
 */
function useNavigationHistory(): void {
  const guildId = useAppStore((s) => s.activeGuildId);
  const channelId = useAppStore((s) => s.activeChannel);
  useEffect(() => {
    appStore.getState().pushHistory(guildId, channelId);
  }, [guildId, channelId]);
}

function isPreset(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= 4;
}

/**
 * The window menu of the host switches the view preset; it learns the stored one, and the
 * interface's language that its texts follow, at start and again whenever the language changes.
 */
function useViewPreset(): void {
  const language = useAppStore((s) => s.language);
  useEffect(() => {
    if (!isHost()) return;
    invoke('sync_view_preset', { preset: appStore.getState().viewPreset, language }).catch(
      (error) => console.error('sync_view_preset error:', error),
    );
  }, [language]);
  useHostEvent<unknown>(VIEW_PRESET_EVENT, ({ payload }) => {
    const preset = typeof payload === 'string' ? Number(payload) : payload;
    if (isPreset(preset)) appStore.getState().setViewPreset(preset);
  });
}

/** The hidden main window is shown 300 ms after start, and again once the device id is known. */
function useStartupWindow(deviceId: string | null): void {
  useEffect(() => {
    const timer = setTimeout(() => void applyStartupWindow(), STARTUP_WINDOW_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);
  useEffect(() => {
    if (deviceId) void applyStartupWindow(localStorage, deviceId);
  }, [deviceId]);
}

/** The root's page-wide duties towards the shell and the host. */
export function useShell(deviceId: string | null): void {
  const { t } = useTranslation();
  useShiftClass();
  useNavigationHistory();
  useViewPreset();
  useHostEvent<string>(DOWNLOAD_PROGRESS_EVENT, ({ payload }) =>
    showToast(t('lightbox.download_in_progress', { progress: String(payload) })),
  );
  useStartupWindow(deviceId);
}
