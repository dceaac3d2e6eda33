// The settings window's tab list, in order, as data: section headers, tabs and dividers.
import { SOUND_TAB } from '../voice';

export const TabIds = {
  myAccount: 'moje-konto',
  notifications: 'powiadomienia',
  appearance: 'wyglad',
  drive: 'dysk',
  sound: SOUND_TAB,
  language: 'jezyk',
  windows: 'ustawienia-windows',
  chat: 'czat',
  updates: 'aktualizacje',
} as const;

export type TabId = (typeof TabIds)[keyof typeof TabIds];

export type SidebarEntry =
  | { kind: 'header'; title: string }
  | { kind: 'tab'; id: TabId; title: string }
  | { kind: 'divider' }
  | { kind: 'logout'; title: string };

export const SIDEBAR: SidebarEntry[] = [
  { kind: 'header', title: 'settings.sidebar.user_settings' },
  { kind: 'tab', id: TabIds.myAccount, title: 'settings.sidebar.my_account' },
  { kind: 'tab', id: TabIds.notifications, title: 'settings.sidebar.notifications' },
  { kind: 'divider' },
  { kind: 'header', title: 'settings.sidebar.app_settings' },
  { kind: 'tab', id: TabIds.appearance, title: 'settings.sidebar.appearance' },
  { kind: 'tab', id: TabIds.drive, title: 'settings.sidebar.cloud_drive' },
  { kind: 'tab', id: TabIds.sound, title: 'settings.sidebar.audio' },
  { kind: 'tab', id: TabIds.language, title: 'settings.sidebar.language' },
  { kind: 'tab', id: TabIds.windows, title: 'settings.sidebar.windows_settings' },
  { kind: 'tab', id: TabIds.chat, title: 'settings.sidebar.chat' },
  { kind: 'tab', id: TabIds.updates, title: 'settings.sidebar.updates' },
  { kind: 'divider' },
  { kind: 'logout', title: 'settings.sidebar.logout' },
];

/** The title key of a tab; an unknown id reads as the first tab. */
export function tabTitle(id: string): string {
  const tab = SIDEBAR.find((e) => e.kind === 'tab' && e.id === id);
  return tab && tab.kind === 'tab' ? tab.title : 'settings.sidebar.my_account';
}
