// Stand-ins for the children of the main layout until their areas exist. Each takes the
// properties the root hands the real component; a shown column is its empty element. An area
// that lands switches the root's import to its own folder and deletes its entries here.
import type { RefObject } from 'react';
import type { StatusConfig } from '../core/records';
import type { ChatSocket } from '../core/socket';
import type { AudioDeviceSubmenu, DeviceMenuState } from './menus';
import type { UpdateStatus } from './updates';

export type SetState<T> = (value: T | ((previous: T) => T)) => void;

export interface AudioDevice {
  deviceId: string;
  label: string;
}

export interface UserPanelProps {
  username: string;
  nickname: string;
  userAvatar: string;
  userStatus: string;
  customStatus: string;
  statusConfig: StatusConfig;
  isMuted: boolean;
  isDeafened: boolean;
  toggleMute: () => void;
  toggleDeafen: () => void;
  setIsSettingsOpen: SetState<boolean>;
  isSettingsOpen: boolean;
  showStatusMenu: boolean;
  setShowStatusMenu: SetState<boolean>;
  tempStatusText: string;
  setTempStatusText: SetState<string>;
  handleUpdateCustomStatus: (text: string) => void;
  handleChangeStatus: (status: string) => void;
  statusMenuRef: RefObject<HTMLDivElement | null>;
  micContextMenu: DeviceMenuState | null;
  setMicContextMenu: SetState<DeviceMenuState | null>;
  headphonesContextMenu: DeviceMenuState | null;
  setHeadphonesContextMenu: SetState<DeviceMenuState | null>;
  micMenuRef: RefObject<HTMLDivElement | null>;
  headphonesMenuRef: RefObject<HTMLDivElement | null>;
  hoveredAudioDeviceMenu: AudioDeviceSubmenu;
  setHoveredAudioDeviceMenu: SetState<AudioDeviceSubmenu>;
  availableInputs: AudioDevice[];
  availableOutputs: AudioDevice[];
  selectedInputId: string;
  selectedOutputId: string;
  setSelectedInputId: SetState<string>;
  setSelectedOutputId: SetState<string>;
  micVolume: number;
  setMicVolume: SetState<number>;
  playbackVolume: number;
  setPlaybackVolume: SetState<number>;
  setActiveSettingsTab: SetState<string>;
}

export function UserPanel({ statusMenuRef }: UserPanelProps) {
  return (
    <div className="user-panel-wrapper" ref={statusMenuRef}>
      <div className="user-panel" />
    </div>
  );
}

export interface SettingsModalProps {
  currentMicLevelDb: number;
  socket: ChatSocket;
  toggleAutostart: () => void;
  toggleMinToTray: () => void;
  toggleStartMinimized: () => void;
  handleCheckUpdate: () => void;
  updateStatus: UpdateStatus | null;
  setIsLogoutModalOpen: SetState<boolean>;
  availableInputs: AudioDevice[];
  availableOutputs: AudioDevice[];
  isMicTesting: boolean;
  startMicTest: () => void;
  stopMicTest: () => void;
  micTestLevel: number;
  animateChatGifs: boolean;
  setAnimateChatGifs: (value: boolean) => void;
  animateGuildGifs: boolean;
  setAnimateGuildGifs: (value: boolean) => void;
}

export function SettingsModal(_: SettingsModalProps) {
  return null;
}
