import { useStore } from 'zustand';
import { createStore, type StoreApi } from 'zustand/vanilla';
import {
  normalizeCloudTarget,
  PERSONAL_TARGET,
  SYSTEM_GUILD_ID,
  SYSTEM_TEXT_CHANNEL_ID,
  type ChatUser,
  type CloudConfig,
  type DmRoom,
  type Guild,
  type Presence,
  type RoomMessage,
  type VoiceParticipant,
} from './records';
import i18n, { DEFAULT_LANGUAGE } from '../resources/i18n';
import { StorageKeys } from '../resources/storageKeys';

export const HISTORY_LIMIT = 50;
const GIB = 1024 * 1024 * 1024;
export const DEFAULT_DRIVE_QUOTA_BYTES = 15 * GIB;

export interface HistoryEntry {
  guildId: string;
  channelId: string;
}

export type Update<T> = T | ((previous: T) => T);
export type Setter<T> = (value: Update<T>) => void;

export interface AppStoreState {
  myId: string;
  username: string;
  nickname: string;
  /** The nickname field has focus: directory updates leave the typed name alone meanwhile. */
  isEditingNickname: boolean;
  userAvatar: string;
  userStatus: Presence | string;
  customStatus: string;
  isConnected: boolean;
  activeChannel: string;
  activeVoiceChannel: string | null;
  isVoiceConnecting: boolean;
  activeGuildId: string;
  messages: RoomMessage[];
  guilds: Record<string, Guild>;
  dmRooms: Record<string, DmRoom>;
  allUsers: Record<string, ChatUser>;
  roomUsersMap: Record<string, VoiceParticipant[]>;
  speakingUsers: Set<string>;
  lastMessagesByChannel: Record<string, RoomMessage>;
  pinnedDMs: string[];
  unreadPings: Record<string, number>;
  unreadMessages: Record<string, number>;
  lastReads: Record<string, string>;
  channelLastMessageIds: Record<string, string>;
  language: string;
  isSettingsOpen: boolean;
  activeSettingsTab: string;
  isAutostartEnabled: boolean;
  isMinToTrayEnabled: boolean;
  isStartMinimizedEnabled: boolean;
  micVolume: number;
  playbackVolume: number;
  selectedInputId: string;
  selectedOutputId: string;
  echoCancellation: boolean;
  noiseSuppression: boolean;
  autoGainControl: boolean;
  isAutoSensitivity: boolean;
  sensitivityThreshold: number;
  isDeafened: boolean;
  isMuted: boolean;
  cloudConfig: CloudConfig;
  targetCloudDM: string;
  targetCloudGuilds: Record<string, string>;
  driveQuotaLimitBytes: number;
  historyStack: HistoryEntry[];
  historyIndex: number;
  autoBuffer: boolean;
  hiresThumbnails: boolean;
  viewPreset: number;

  setMyId: Setter<string>;
  setUsername: Setter<string>;
  setNickname: Setter<string>;
  setIsEditingNickname: Setter<boolean>;
  setUserAvatar: Setter<string>;
  setUserStatus: Setter<Presence | string>;
  setCustomStatus: Setter<string>;
  setIsConnected: Setter<boolean>;
  setActiveChannel: Setter<string>;
  setActiveVoiceChannel: Setter<string | null>;
  setActiveGuildId: Setter<string>;
  setMessages: Setter<RoomMessage[]>;
  setGuilds: Setter<Record<string, Guild>>;
  setDmRooms: Setter<Record<string, DmRoom>>;
  setAllUsers: Setter<Record<string, ChatUser>>;
  setRoomUsersMap: Setter<Record<string, VoiceParticipant[]>>;
  setSpeakingUsers: Setter<Set<string>>;
  setLastMessagesByChannel: Setter<Record<string, RoomMessage>>;
  setPinnedDMs: Setter<string[]>;
  setIsSettingsOpen: Setter<boolean>;
  setActiveSettingsTab: Setter<string>;
  setIsAutostartEnabled: Setter<boolean>;
  setIsMinToTrayEnabled: Setter<boolean>;
  setIsStartMinimizedEnabled: Setter<boolean>;
  setMicVolume: Setter<number>;
  setSelectedInputId: Setter<string>;
  setSelectedOutputId: Setter<string>;
  setEchoCancellation: Setter<boolean>;
  setNoiseSuppression: Setter<boolean>;
  setAutoGainControl: Setter<boolean>;
  setIsAutoSensitivity: Setter<boolean>;
  setSensitivityThreshold: Setter<number>;
  setIsDeafened: Setter<boolean>;
  setIsMuted: Setter<boolean>;
  setCloudConfig: Setter<CloudConfig>;

  setIsVoiceConnecting: (value: boolean) => void;
  setUnreadPings: (value: Record<string, number>) => void;
  setUnreadMessages: (value: Record<string, number>) => void;
  setLastReads: (value: Record<string, string>) => void;
  setChannelLastMessageIds: (value: Record<string, string>) => void;
  setDriveQuotaLimitBytes: (value: number) => void;

  setLanguage: Setter<string>;
  setPlaybackVolume: Setter<number>;
  setTargetCloudDM: (target: string) => void;
  setTargetCloudGuild: (guildId: string, target: string) => void;
  setAutoBuffer: Setter<boolean>;
  setHiresThumbnails: Setter<boolean>;
  setViewPreset: (value: number) => void;

  addUnreadMessage: (channelId: string) => void;
  clearUnreadMessages: (channelId: string) => void;
  clearUnreadPings: (channelId: string) => void;

  pushHistory: (guildId: string, channelId: string) => void;
  goBack: () => void;
  goForward: () => void;
}

export type AppStore = StoreApi<AppStoreState>;

export interface StoreDeps {
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  /** Switches the translation tables; the store has already written the code. */
  changeLanguage: (code: string) => void;
}

function resolve<T>(value: Update<T>, previous: T): T {
  return typeof value === 'function' ? (value as (p: T) => T)(previous) : value;
}

function readJsonMap(text: string | null): Record<string, string> {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, string>)
      : {};
  } catch {
    return {};
  }
}

function readNumber(text: string | null, fallback: number): number {
  if (text === null || text.trim() === '') return fallback;
  const value = Number(text);
  return Number.isFinite(value) ? value : fallback;
}

function readViewPreset(text: string | null): number {
  const value = text === null ? NaN : parseInt(text, 10);
  return Number.isInteger(value) && value >= 0 && value <= 4 ? value : 0;
}

function removeKey(map: Record<string, number>, key: string): Record<string, number> {
  const next = { ...map };
  delete next[key];
  return next;
}

export function createAppStore({ storage, changeLanguage }: StoreDeps): AppStore {
  return createStore<AppStoreState>()((set) => {
    // A setter that replaces one field from a value or an update function.
    function field<K extends keyof AppStoreState>(key: K): Setter<AppStoreState[K]> {
      return (value) => set((s) => ({ [key]: resolve(value, s[key]) }) as Partial<AppStoreState>);
    }
    function valueOnly<K extends keyof AppStoreState>(key: K) {
      return (value: AppStoreState[K]) => set({ [key]: value } as Partial<AppStoreState>);
    }
    function persistedBool(key: 'autoBuffer' | 'hiresThumbnails', storageKey: string) {
      return (value: Update<boolean>) =>
        set((s) => {
          const next = resolve(value, s[key]);
          storage.setItem(storageKey, next ? 'true' : 'false');
          return { [key]: next } as Partial<AppStoreState>;
        });
    }
    function clearCount(key: 'unreadMessages' | 'unreadPings', channelId: string) {
      set((s) => (s[key][channelId] ? { [key]: removeKey(s[key], channelId) } : s));
    }
    function moveHistory(step: number) {
      set((s) => {
        const index = s.historyIndex + step;
        if (index < 0 || index >= s.historyStack.length) return s;
        const entry = s.historyStack[index];
        return {
          historyIndex: index,
          activeGuildId: entry.guildId,
          activeChannel: entry.channelId,
        };
      });
    }

    return {
      myId: '',
      username: '',
      nickname: '',
      isEditingNickname: false,
      userAvatar: '',
      userStatus: 'online',
      customStatus: '',
      isConnected: true,
      activeChannel: SYSTEM_TEXT_CHANNEL_ID,
      activeVoiceChannel: null,
      isVoiceConnecting: false,
      activeGuildId: SYSTEM_GUILD_ID,
      messages: [],
      guilds: {},
      dmRooms: {},
      allUsers: {},
      roomUsersMap: {},
      speakingUsers: new Set<string>(),
      lastMessagesByChannel: {},
      pinnedDMs: [],
      unreadPings: {},
      unreadMessages: {},
      lastReads: {},
      channelLastMessageIds: {},
      language: storage.getItem(StorageKeys.language) || DEFAULT_LANGUAGE,
      isSettingsOpen: false,
      activeSettingsTab: 'moje-konto',
      isAutostartEnabled: false,
      isMinToTrayEnabled: false,
      isStartMinimizedEnabled: false,
      micVolume: 100,
      playbackVolume: readNumber(storage.getItem(StorageKeys.playbackVolume), 100),
      selectedInputId: 'default',
      selectedOutputId: 'default',
      echoCancellation: true,
      noiseSuppression: true,
      autoGainControl: true,
      isAutoSensitivity: true,
      sensitivityThreshold: -50,
      isDeafened: false,
      isMuted: false,
      cloudConfig: { sharedWith: {}, sharedGuilds: {} },
      targetCloudDM: storage.getItem(StorageKeys.targetCloudDM) || PERSONAL_TARGET,
      targetCloudGuilds: readJsonMap(storage.getItem(StorageKeys.targetCloudGuilds)),
      driveQuotaLimitBytes: DEFAULT_DRIVE_QUOTA_BYTES,
      historyStack: [{ guildId: SYSTEM_GUILD_ID, channelId: SYSTEM_TEXT_CHANNEL_ID }],
      historyIndex: 0,
      autoBuffer: storage.getItem(StorageKeys.autoBuffer) !== 'false',
      hiresThumbnails: storage.getItem(StorageKeys.hiresThumbnails) !== 'false',
      viewPreset: readViewPreset(storage.getItem(StorageKeys.viewPreset)),

      setMyId: field('myId'),
      setUsername: field('username'),
      setNickname: field('nickname'),
      setIsEditingNickname: field('isEditingNickname'),
      setUserAvatar: field('userAvatar'),
      setUserStatus: field('userStatus'),
      setCustomStatus: field('customStatus'),
      setIsConnected: field('isConnected'),
      setActiveChannel: field('activeChannel'),
      setActiveVoiceChannel: field('activeVoiceChannel'),
      setActiveGuildId: field('activeGuildId'),
      setMessages: field('messages'),
      setGuilds: field('guilds'),
      setDmRooms: field('dmRooms'),
      setAllUsers: field('allUsers'),
      setRoomUsersMap: field('roomUsersMap'),
      setSpeakingUsers: field('speakingUsers'),
      setLastMessagesByChannel: field('lastMessagesByChannel'),
      setPinnedDMs: field('pinnedDMs'),
      setIsSettingsOpen: field('isSettingsOpen'),
      setActiveSettingsTab: field('activeSettingsTab'),
      setIsAutostartEnabled: field('isAutostartEnabled'),
      setIsMinToTrayEnabled: field('isMinToTrayEnabled'),
      setIsStartMinimizedEnabled: field('isStartMinimizedEnabled'),
      setMicVolume: field('micVolume'),
      setSelectedInputId: field('selectedInputId'),
      setSelectedOutputId: field('selectedOutputId'),
      setEchoCancellation: field('echoCancellation'),
      setNoiseSuppression: field('noiseSuppression'),
      setAutoGainControl: field('autoGainControl'),
      setIsAutoSensitivity: field('isAutoSensitivity'),
      setSensitivityThreshold: field('sensitivityThreshold'),
      setIsDeafened: field('isDeafened'),
      setIsMuted: field('isMuted'),
      setCloudConfig: field('cloudConfig'),

      setIsVoiceConnecting: valueOnly('isVoiceConnecting'),
      setUnreadPings: valueOnly('unreadPings'),
      setUnreadMessages: valueOnly('unreadMessages'),
      setLastReads: valueOnly('lastReads'),
      setChannelLastMessageIds: valueOnly('channelLastMessageIds'),
      setDriveQuotaLimitBytes: valueOnly('driveQuotaLimitBytes'),

      setLanguage: (value) => {
        let code = '';
        set((s) => {
          code = resolve(value, s.language);
          storage.setItem(StorageKeys.language, code);
          return { language: code };
        });
        changeLanguage(code);
      },
      setPlaybackVolume: (value) =>
        set((s) => {
          const next = resolve(value, s.playbackVolume);
          storage.setItem(StorageKeys.playbackVolume, String(next));
          return { playbackVolume: next };
        }),
      setTargetCloudDM: (target) =>
        set((s) => {
          const next = normalizeCloudTarget(target, s.username);
          storage.setItem(StorageKeys.targetCloudDM, next);
          return { targetCloudDM: next };
        }),
      setTargetCloudGuild: (guildId, target) =>
        set((s) => {
          const next = {
            ...s.targetCloudGuilds,
            [guildId]: normalizeCloudTarget(target, s.username),
          };
          storage.setItem(StorageKeys.targetCloudGuilds, JSON.stringify(next));
          return { targetCloudGuilds: next };
        }),
      setAutoBuffer: persistedBool('autoBuffer', StorageKeys.autoBuffer),
      setHiresThumbnails: persistedBool('hiresThumbnails', StorageKeys.hiresThumbnails),
      setViewPreset: (value) => {
        storage.setItem(StorageKeys.viewPreset, String(value));
        set({ viewPreset: value });
      },

      addUnreadMessage: (channelId) =>
        set((s) => ({
          unreadMessages: {
            ...s.unreadMessages,
            [channelId]: (s.unreadMessages[channelId] ?? 0) + 1,
          },
        })),
      clearUnreadMessages: (channelId) => clearCount('unreadMessages', channelId),
      clearUnreadPings: (channelId) => clearCount('unreadPings', channelId),

      pushHistory: (guildId, channelId) =>
        set((s) => {
          const current = s.historyStack[s.historyIndex];
          if (current && current.guildId === guildId && current.channelId === channelId) return s;
          const stack = [...s.historyStack.slice(0, s.historyIndex + 1), { guildId, channelId }];
          if (stack.length > HISTORY_LIMIT) {
            stack.shift();
            return { historyStack: stack, historyIndex: stack.length - 1 };
          }
          return { historyStack: stack, historyIndex: s.historyIndex + 1 };
        }),
      goBack: () => moveHistory(-1),
      goForward: () => moveHistory(1),
    };
  });
}

/** The one store of the interface, created when the script loads. */
export const appStore: AppStore = createAppStore({
  storage: window.localStorage,
  changeLanguage: (code) => void i18n.changeLanguage(code),
});

/** Reads a slice of the store and redraws when it changes by identity. */
export function useAppStore<T>(selector: (state: AppStoreState) => T): T {
  return useStore(appStore, selector);
}
