import { memo, useCallback, useEffect, useMemo, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { DM_GUILD_ID } from '../core/records';
import { handleLogout } from '../core/session';
import { socket } from '../core/socket';
import { useAppStore } from '../core/store';
import { useHistorySync } from '../core/useHistorySync';
import { useDeviceSettings } from '../core/useDeviceSettings';
import { useDriveToken } from '../core/useDriveToken';
import { usePresence } from '../core/usePresence';
import { useSession } from '../core/useSession';
import { useSettingsSync } from '../core/useSettingsSync';
import { useShared } from '../core/useShared';
import { cloudShares } from '../drive';
import { useGuildSwitching } from '../navigation';
import {
  activeGuildRecord,
  isCurrentGuildAccessible,
  presetFlags,
  shareSplit,
  splitMembers,
} from './layoutRules';
import LoadingScreen from './LoadingScreen';
import { fetchMediaBlob } from './lightbox';
import MainLayout, { type Wiring } from './MainLayout';
import MessageBoxesView from './MessageBoxes';
import { mergeSessionHooks, type RootContext } from './rootContext';
import SignInView from './SignInView';
import TitleBar from './TitleBar';
import ToastView from './Toast';
import TooltipView from './Tooltip';
import { useChannelsWidth } from './useChannelsWidth';
import { useDialogs } from './useDialogs';
import { useLightbox } from './useLightbox';
import { useMenuRules, useMenuState } from './useMenus';
import { useShell } from './useShell';
import { useUpdates } from './useUpdates';
import { useDeviceId, useWindowsOptions } from './useWindowsOptions';
import {
  useAudioDevices,
  useConnectionStats,
  useFileTransfer,
  useMicTest,
  useVoiceCall,
} from '../voice';
import { CallPlayers } from './callViews';

const JOKE_COUNT = 12;

// Overlays that take nothing from the root: its redraws (every directory update) pass them by.
const MessageBoxes = memo(MessageBoxesView);
const Toast = memo(ToastView);
const Tooltip = memo(TooltipView);
// One function for the root's life, so the logout dialog's properties stay the same.
const logOut = () => handleLogout();

/** The application root: composes each concern's hook and shows one of its three screens. */
export default function App() {
  const deviceId = useDeviceId();
  useShell(deviceId);
  const windows = useWindowsOptions(deviceId);
  const { updateStatus, handleCheckUpdate, updatesOff } = useUpdates();
  const dialogs = useDialogs();
  const menus = useMenuState();
  const lightbox = useLightbox();
  const { channelsWidth, setChannelsWidth, startResize } = useChannelsWidth();
  const [jokeIndex] = useState(() => Math.floor(Math.random() * JOKE_COUNT));

  const root: RootContext = {
    deviceId,
    channelsWidth,
    setChannelsWidth,
    showStatusMenu: menus.showStatusMenu,
    setShowStatusMenu: menus.setShowStatusMenu,
    tempStatusText: menus.tempStatusText,
    setTempStatusText: menus.setTempStatusText,
    fetchMediaBlob,
  };
  // The areas' hooks, one call each.
  const history = useHistorySync(root);
  const presence = usePresence(root);
  const settingsSync = useSettingsSync(root);
  const deviceSettings = useDeviceSettings(root);
  const driveToken = useDriveToken();
  useEffect(() => cloudShares.start(), []);
  const voice = useVoiceCall();
  const devices = useAudioDevices();
  const micTest = useMicTest(voice.call);
  const fileTransfer = useFileTransfer(voice.call);
  const stats = useConnectionStats(voice.call);
  const { handleSwitchToGuild } = useGuildSwitching(history);

  const { setDeepLinkInvite } = dialogs;
  const { needsSignIn, showAuthWarning, setShowAuthWarning } = useSession(
    mergeSessionHooks(
      { openJoinPrompt: setDeepLinkInvite },
      history.sessionHooks,
      presence.sessionHooks,
      settingsSync.sessionHooks,
      deviceSettings.sessionHooks,
      driveToken.sessionHooks,
      voice.sessionHooks,
    ),
  );

  // Everything the root hands on, and nothing more: a new message does not redraw the root.
  const s = useAppStore(
    useShallow((st) => ({
      username: st.username,
      isConnected: st.isConnected,
      viewPreset: st.viewPreset,
      activeGuildId: st.activeGuildId,
      activeChannel: st.activeChannel,
      guilds: st.guilds,
      allUsers: st.allUsers,
      pinnedDMs: st.pinnedDMs,
      nickname: st.nickname,
      userAvatar: st.userAvatar,
      userStatus: st.userStatus,
      customStatus: st.customStatus,
      isMuted: st.isMuted,
      isDeafened: st.isDeafened,
      isSettingsOpen: st.isSettingsOpen,
      setIsSettingsOpen: st.setIsSettingsOpen,
      selectedInputId: st.selectedInputId,
      selectedOutputId: st.selectedOutputId,
      setSelectedInputId: st.setSelectedInputId,
      setSelectedOutputId: st.setSelectedOutputId,
      micVolume: st.micVolume,
      setMicVolume: st.setMicVolume,
      playbackVolume: st.playbackVolume,
      setPlaybackVolume: st.setPlaybackVolume,
      setActiveSettingsTab: st.setActiveSettingsTab,
    })),
  );
  const signedIn = s.username !== '' && s.isConnected;
  useMenuRules(menus, {
    signedIn: s.username !== '',
    handleUpdateCustomStatus: presence.handleUpdateCustomStatus,
    closeLightbox: () => lightbox.setLightboxImage(null),
  });

  const onUpdateChannelName = useCallback(
    (guildId: string, channelId: string, newName: string, deleteChannel?: boolean) =>
      // A rename carries no delete flag at all.
      socket.emit(
        'update-channel',
        deleteChannel === undefined
          ? { guildId, channelId, newName }
          : { guildId, channelId, newName, deleteChannel },
      ),
    [],
  );
  const onAddChannel = useCallback(
    (guildId: string, name: string, type: 'text' | 'voice') =>
      socket.emit('create-channel', { guildId, name, type }),
    [],
  );
  const { setInviteModalData } = dialogs;
  const onOpenInvite = useCallback(
    (guildId: string) => setInviteModalData({ guildId }),
    [setInviteModalData],
  );

  const flags = presetFlags(s.viewPreset);
  // The built-in guild and the split are made anew from the whole directory; shared with the
  // last ones, a change elsewhere leaves the members column alone.
  const activeGuild = useShared(
    useMemo(
      () => activeGuildRecord(s.activeGuildId, s.guilds, s.allUsers),
      [s.activeGuildId, s.guilds, s.allUsers],
    ),
  );
  const members = useShared(
    useMemo(
      () =>
        splitMembers(s.activeGuildId, activeGuild, s.allUsers, {
          username: s.username,
          status: s.userStatus,
          customText: s.customStatus,
        }),
      [s.activeGuildId, activeGuild, s.allUsers, s.username, s.userStatus, s.customStatus],
    ),
    shareSplit,
  );
  const activeContextUsername = menus.userContextMenu?.username ?? null;
  const { statusConfig } = presence;

  let screen;
  if (signedIn) {
    const wiring: Wiring = {
      guildBar: {
        activeGuildId: s.activeGuildId,
        guilds: s.guilds,
        username: s.username,
        animateGuildGifs: settingsSync.animateGuildGifs,
        handleSwitchToGuild,
        setGuildContextMenu: menus.setGuildContextMenu,
        setIsAddServerModalOpen: dialogs.setIsAddServerModalOpen,
        isAddServerModalOpen: dialogs.isAddServerModalOpen,
      },
      channelSidebar: {
        activeGuildId: s.activeGuildId,
        activeChannel: s.activeChannel,
        handleDmChannelSwitch: history.handleDmChannelSwitch,
        handleTextChannelSwitch: history.handleTextChannelSwitch,
        pinnedDMs: s.pinnedDMs,
        allUsers: s.allUsers,
        statusConfig,
        username: s.username,
        setUserContextMenu: menus.setUserContextMenu,
        activeGuild,
        onUpdateChannelName,
        onAddChannel,
        onJoinVoiceChannel: voice.onJoinVoiceChannel,
        call: voice.call,
        sampler: stats.sampler,
        showStatsPanel: stats.showStatsPanel,
        toggleStatsPanel: stats.toggleStatsPanel,
        disconnectVoice: voice.disconnectVoice,
        onOpenInvite,
        activeContextUsername,
      },
      userPanel: {
        username: s.username,
        nickname: s.nickname || s.username,
        userAvatar: s.userAvatar || '',
        userStatus: s.userStatus,
        customStatus: s.customStatus,
        statusConfig,
        isMuted: s.isMuted,
        isDeafened: s.isDeafened,
        toggleMute: voice.toggleMute,
        toggleDeafen: voice.toggleDeafen,
        setIsSettingsOpen: s.setIsSettingsOpen,
        isSettingsOpen: s.isSettingsOpen,
        showStatusMenu: menus.showStatusMenu,
        setShowStatusMenu: menus.setShowStatusMenu,
        tempStatusText: menus.tempStatusText,
        setTempStatusText: menus.setTempStatusText,
        handleUpdateCustomStatus: presence.handleUpdateCustomStatus,
        handleChangeStatus: presence.handleChangeStatus,
        statusMenuRef: menus.statusMenuRef,
        micContextMenu: menus.micContextMenu,
        setMicContextMenu: menus.setMicContextMenu,
        headphonesContextMenu: menus.headphonesContextMenu,
        setHeadphonesContextMenu: menus.setHeadphonesContextMenu,
        micMenuRef: menus.micMenuRef,
        headphonesMenuRef: menus.headphonesMenuRef,
        hoveredAudioDeviceMenu: menus.hoveredAudioDeviceMenu,
        setHoveredAudioDeviceMenu: menus.setHoveredAudioDeviceMenu,
        availableInputs: devices.availableInputs,
        availableOutputs: devices.availableOutputs,
        selectedInputId: s.selectedInputId,
        selectedOutputId: s.selectedOutputId,
        setSelectedInputId: s.setSelectedInputId,
        setSelectedOutputId: s.setSelectedOutputId,
        micVolume: s.micVolume,
        setMicVolume: s.setMicVolume,
        playbackVolume: s.playbackVolume,
        setPlaybackVolume: s.setPlaybackVolume,
        setActiveSettingsTab: s.setActiveSettingsTab,
      },
      chatArea: {
        isCurrentGuildAccessible: isCurrentGuildAccessible(s.activeGuildId, s.guilds, s.username),
        isChatBlackout: history.isChatBlackout,
        sessionVisitedChannels: history.sessionVisitedChannels,
        setExternalLinkToOpen: dialogs.setExternalLinkToOpen,
        handleOpenLightbox: lightbox.handleOpenLightbox,
        setUserContextMenu: menus.setUserContextMenu,
        statusConfig,
        setFriendToRemove: dialogs.setFriendToRemove,
        handleDmChannelSwitch: history.handleDmChannelSwitch,
        fetchDriveQuota: driveToken.fetchDriveQuota,
        animateChatGifs: settingsSync.animateChatGifs,
        requestDownload: fileTransfer.requestDownload,
        isAutocorrectEnabled: settingsSync.isAutocorrectEnabled,
        setIsAutocorrectEnabled: settingsSync.setIsAutocorrectEnabled,
        firstUnreadMessageId: history.firstUnreadMessageId,
        activeContextUsername,
      },
      membersList: {
        activeGuild,
        onlineMembers: members.online,
        offlineMembers: members.offline,
        statusConfig,
        setUserContextMenu: menus.setUserContextMenu,
        activeContextUsername,
      },
      settingsModal: {
        currentMicLevelDb: micTest.currentMicLevelDb,
        socket,
        toggleAutostart: windows.toggleAutostart,
        toggleMinToTray: windows.toggleMinToTray,
        toggleStartMinimized: windows.toggleStartMinimized,
        handleCheckUpdate,
        updateStatus,
        updatesOff,
        setIsLogoutModalOpen: dialogs.setIsLogoutModalOpen,
        availableInputs: devices.availableInputs,
        availableOutputs: devices.availableOutputs,
        inputProblem: devices.inputProblem,
        isMicTesting: micTest.isMicTesting,
        startMicTest: micTest.startMicTest,
        stopMicTest: micTest.stopMicTest,
        micTestLevel: micTest.micTestLevel,
        animateChatGifs: settingsSync.animateChatGifs,
        setAnimateChatGifs: settingsSync.setAnimateChatGifs,
        animateGuildGifs: settingsSync.animateGuildGifs,
        setAnimateGuildGifs: settingsSync.setAnimateGuildGifs,
      },
      connectionStatsModal: {
        call: voice.call,
        sampler: stats.sampler,
        showStatsPanel: stats.showStatsPanel,
        onClose: stats.closeStatsPanel,
        expanded: stats.statsExpanded,
        setExpanded: stats.setStatsExpanded,
      },
      guildInfoModal: {
        isGuildInfoOpen: dialogs.isGuildInfoOpen,
        setIsGuildInfoOpen: dialogs.setIsGuildInfoOpen,
        guildInfoId: dialogs.guildInfoId,
        animateGuildGifs: settingsSync.animateGuildGifs,
        statusConfig,
        setUserContextMenu: menus.setUserContextMenu,
        activeContextUsername,
      },
      addGuildModal: {
        isAddServerModalOpen: dialogs.isAddServerModalOpen,
        setIsAddServerModalOpen: dialogs.setIsAddServerModalOpen,
        setShowGuildLimitModal: dialogs.setShowGuildLimitModal,
      },
      deepLinkInviteModal: {
        deepLinkInvite: dialogs.deepLinkInvite,
        setDeepLinkInvite: dialogs.setDeepLinkInvite,
        handleSwitchToGuild,
      },
      inviteFriendsModal: {
        inviteModalData: dialogs.inviteModalData,
        setInviteModalData: dialogs.setInviteModalData,
      },
      guildContextMenu: {
        contextMenu: menus.guildContextMenu,
        setGuildContextMenu: menus.setGuildContextMenu,
        setInviteModalData: dialogs.setInviteModalData,
        setGuildInfoId: dialogs.setGuildInfoId,
        setIsGuildInfoOpen: dialogs.setIsGuildInfoOpen,
        setGuildToDelete: dialogs.setGuildToDelete,
        setGuildToLeave: dialogs.setGuildToLeave,
      },
      userContextMenu: {
        contextMenu: menus.userContextMenu,
        setUserContextMenu: menus.setUserContextMenu,
        activeGuild,
        handleDmChannelSwitch: history.handleDmChannelSwitch,
        handleSwitchToGuild,
        setIsGuildInfoOpen: dialogs.setIsGuildInfoOpen,
        togglePinnedDm: settingsSync.togglePinnedDm,
      },
      selectionMenu: { menu: menus.selectionMenu, setMenu: menus.setSelectionMenu },
      deleteGuildModal: {
        guildToDelete: dialogs.guildToDelete,
        setGuildToDelete: dialogs.setGuildToDelete,
        handleSwitchToGuild,
      },
      leaveGuildModal: {
        guildToLeave: dialogs.guildToLeave,
        setGuildToLeave: dialogs.setGuildToLeave,
        handleSwitchToGuild,
      },
      removeFriendModal: {
        friendToRemove: dialogs.friendToRemove,
        setFriendToRemove: dialogs.setFriendToRemove,
        myFriendsSince: s.allUsers[s.username]?.friendsSince,
      },
      logoutModal: {
        isLogoutModalOpen: dialogs.isLogoutModalOpen,
        setIsLogoutModalOpen: dialogs.setIsLogoutModalOpen,
        handleLogout: logOut,
      },
      authWarningModal: { showAuthWarning, setShowAuthWarning },
      guildLimitModal: {
        showGuildLimitModal: dialogs.showGuildLimitModal,
        setShowGuildLimitModal: dialogs.setShowGuildLimitModal,
      },
      lightbox: {
        lightboxImage: lightbox.lightboxImage,
        setLightboxImage: lightbox.setLightboxImage,
        lightboxBlobUrl: lightbox.lightboxBlobUrl,
        isLightboxLoading: lightbox.isLightboxLoading,
        lightboxError: lightbox.lightboxError,
        setLightboxError: lightbox.setLightboxError,
      },
      externalLinkModal: {
        externalLinkToOpen: dialogs.externalLinkToOpen,
        setExternalLinkToOpen: dialogs.setExternalLinkToOpen,
      },
    };
    screen = (
      <MainLayout
        flags={flags}
        isDmView={s.activeGuildId === DM_GUILD_ID}
        channelsWidth={channelsWidth}
        startResize={startResize}
        wiring={wiring}
      />
    );
  } else if (needsSignIn && s.username === '') {
    // Once signed in, a dropped connection shows the loading screen, never the sign-in.
    screen = <SignInView />;
  } else {
    screen = <LoadingScreen jokeIndex={jokeIndex} />;
  }

  return (
    <div className="app-root" onClick={menus.closeOnRootClick}>
      <TitleBar />
      {screen}
      {/* Beside every screen: the call's sound plays on while the loading screen shows. */}
      <CallPlayers call={voice.call} />
      <Tooltip />
      <Toast />
      <MessageBoxes />
    </div>
  );
}
