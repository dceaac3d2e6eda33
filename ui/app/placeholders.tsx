// Stand-ins for the children of the main layout until their areas exist. Each takes the
// properties the root hands the real component; a shown column is its empty element. An area
// that lands switches the root's import to its own folder and deletes its entries here.
import type { RefObject } from 'react';
import type {
  ChatUser,
  DiagnosticStats,
  Guild,
  RoomMessage,
  StatusConfig,
  VoiceParticipant,
} from '../core/records';
import type { ChatSocket } from '../core/socket';
import type { MemberEntry } from './layoutRules';
import type {
  AudioDeviceSubmenu,
  DeviceMenuState,
  GuildContextMenuState,
  UserContextMenuState,
} from './menus';
import type { FriendRef, GuildRef } from './useDialogs';
import type { UpdateStatus } from './updates';

export type SetState<T> = (value: T | ((previous: T) => T)) => void;

export interface AudioDevice {
  deviceId: string;
  label: string;
}

export interface GuildBarProps {
  activeGuildId: string;
  guilds: Record<string, Guild>;
  username: string;
  animateGuildGifs: boolean;
  handleSwitchToGuild: (guildId: string) => void;
  setGuildContextMenu: SetState<GuildContextMenuState | null>;
  setIsAddServerModalOpen: SetState<boolean>;
  isAddServerModalOpen: boolean;
}

export function GuildBar(_: GuildBarProps) {
  return <nav className="servers-sidebar" />;
}

export interface ChannelSidebarProps {
  activeGuildId: string;
  activeChannel: string;
  activeVoiceChannel: string | null;
  handleDmChannelSwitch: (roomId: string) => void;
  handleTextChannelSwitch: (channelId: string) => void;
  pinnedDMs: string[];
  allUsers: Record<string, ChatUser>;
  statusConfig: StatusConfig;
  lastMessagesByChannel: Record<string, RoomMessage>;
  username: string;
  setUserContextMenu: SetState<UserContextMenuState | null>;
  activeGuild: Guild | null;
  onUpdateChannelName: (
    guildId: string,
    channelId: string,
    newName: string,
    deleteChannel: boolean,
  ) => void;
  onAddChannel: (guildId: string, name: string, type: 'text' | 'voice') => void;
  onJoinVoiceChannel: (channelId: string) => void;
  roomUsersMap: Record<string, VoiceParticipant[]>;
  speakingUsers: Set<string>;
  isMicActive: boolean;
  diagnosticStats: DiagnosticStats;
  showStatsPanel: boolean;
  toggleStatsPanel: () => void;
  disconnectVoice: () => void;
  onOpenInvite: (guildId: string) => void;
  activeContextUsername: string | null;
}

export function ChannelSidebar(_: ChannelSidebarProps) {
  return <div className="channels-sidebar" />;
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

export interface MembersListProps {
  activeGuild: Guild | null;
  onlineMembers: MemberEntry[];
  offlineMembers: MemberEntry[];
  statusConfig: StatusConfig;
  setUserContextMenu: SetState<UserContextMenuState | null>;
  activeContextUsername: string | null;
}

export function MembersList(_: MembersListProps) {
  return <aside className="online-sidebar membersWrap" />;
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

export interface GuildInfoModalProps {
  isGuildInfoOpen: boolean;
  setIsGuildInfoOpen: SetState<boolean>;
  guildInfoId: string | null;
  animateGuildGifs: boolean;
  statusConfig: StatusConfig;
  setUserContextMenu: SetState<UserContextMenuState | null>;
  activeContextUsername: string | null;
}

export function GuildInfoModal(_: GuildInfoModalProps) {
  return null;
}

export interface AddGuildModalProps {
  isAddServerModalOpen: boolean;
  setIsAddServerModalOpen: SetState<boolean>;
  setShowGuildLimitModal: SetState<boolean>;
}

export function AddGuildModal(_: AddGuildModalProps) {
  return null;
}

export interface DeepLinkInviteModalProps {
  deepLinkInvite: string | null;
  setDeepLinkInvite: SetState<string | null>;
  handleSwitchToGuild: (guildId: string) => void;
}

export function DeepLinkInviteModal(_: DeepLinkInviteModalProps) {
  return null;
}

export interface InviteFriendsModalProps {
  inviteModalData: { guildId: string } | null;
  setInviteModalData: SetState<{ guildId: string } | null>;
}

export function InviteFriendsModal(_: InviteFriendsModalProps) {
  return null;
}

export interface DeleteGuildModalProps {
  guildToDelete: GuildRef | null;
  setGuildToDelete: SetState<GuildRef | null>;
  handleSwitchToGuild: (guildId: string) => void;
}

export function DeleteGuildModal(_: DeleteGuildModalProps) {
  return null;
}

export interface LeaveGuildModalProps {
  guildToLeave: GuildRef | null;
  setGuildToLeave: SetState<GuildRef | null>;
  handleSwitchToGuild: (guildId: string) => void;
}

export function LeaveGuildModal(_: LeaveGuildModalProps) {
  return null;
}

export interface RemoveFriendModalProps {
  friendToRemove: FriendRef | null;
  setFriendToRemove: SetState<FriendRef | null>;
  myFriendsSince: Record<string, number | string> | undefined;
}

export function RemoveFriendModal(_: RemoveFriendModalProps) {
  return null;
}

export interface LogoutModalProps {
  isLogoutModalOpen: boolean;
  setIsLogoutModalOpen: SetState<boolean>;
  handleLogout: () => void;
}

export function LogoutModal(_: LogoutModalProps) {
  return null;
}

export interface GuildLimitModalProps {
  showGuildLimitModal: boolean;
  setShowGuildLimitModal: SetState<boolean>;
}

export function GuildLimitModal(_: GuildLimitModalProps) {
  return null;
}

/** The guild menu; its items open the guild dialogs. Clicks inside must not reach the root. */
export interface GuildContextMenuProps {
  contextMenu: GuildContextMenuState | null;
  setGuildContextMenu: SetState<GuildContextMenuState | null>;
  setInviteModalData: SetState<{ guildId: string } | null>;
  setGuildInfoId: SetState<string | null>;
  setIsGuildInfoOpen: SetState<boolean>;
  setGuildToDelete: SetState<GuildRef | null>;
  setGuildToLeave: SetState<GuildRef | null>;
}

export function GuildContextMenu(_: GuildContextMenuProps) {
  return null;
}

/** The user menu; clicks inside must not reach the root. */
export interface UserContextMenuProps {
  contextMenu: UserContextMenuState | null;
  setUserContextMenu: SetState<UserContextMenuState | null>;
  activeGuild: Guild | null;
  handleDmChannelSwitch: (roomId: string) => void;
  setGuildInfoId: SetState<string | null>;
  setIsGuildInfoOpen: SetState<boolean>;
}

export function UserContextMenu(_: UserContextMenuProps) {
  return null;
}
