import { memo, useRef, type ComponentProps, type MouseEvent as ReactMouseEvent } from 'react';
import { ChatArea as ChatAreaView } from '../chat';
import AuthWarningModalView from './AuthWarningModal';
import { leftColumnWidth, type PresetFlags } from './layoutRules';
import * as navigation from '../navigation';
import { SettingsModal as SettingsModalView } from '../settings';
import { ExternalLinkModal as ExternalLinkModalView } from '../render';
import SelectionMenuView from './SelectionMenu';
import { Lightbox as LightboxView } from '../media';
import { CallChannelSidebar, CallStatsModal } from './callViews';

// The root draws again on every directory update (a presence change anywhere); a child whose
// properties are all the same skips that drawing.
const GuildBar = memo(navigation.GuildBar);
// Each reads the call's state itself (callViews.tsx).
const ChannelSidebar = memo(CallChannelSidebar);
const UserPanel = memo(navigation.UserPanel);
// The chat area draws what it reads of the store itself: what else redraws the root passes it by.
const ChatArea = memo(ChatAreaView);
const MembersList = navigation.MembersList;
const SettingsModal = memo(SettingsModalView);
const ConnectionStatsModal = memo(CallStatsModal);
const GuildInfoModal = memo(navigation.GuildInfoModal);
const AddGuildModal = memo(navigation.AddGuildModal);
const DeepLinkInviteModal = memo(navigation.DeepLinkInviteModal);
const InviteFriendsModal = memo(navigation.InviteFriendsModal);
const GuildContextMenu = memo(navigation.GuildContextMenu);
const UserContextMenu = memo(navigation.UserContextMenu);
const SelectionMenu = memo(SelectionMenuView);
const DeleteGuildModal = memo(navigation.DeleteGuildModal);
const LeaveGuildModal = memo(navigation.LeaveGuildModal);
const RemoveFriendModal = memo(navigation.RemoveFriendModal);
const LogoutModal = memo(navigation.LogoutModal);
const AuthWarningModal = memo(AuthWarningModalView);
const GuildLimitModal = memo(navigation.GuildLimitModal);
const Lightbox = memo(LightboxView);
const ExternalLinkModal = memo(ExternalLinkModalView);

/** The properties of every child, as the root wires them. */
export interface Wiring {
  guildBar: ComponentProps<typeof GuildBar>;
  channelSidebar: ComponentProps<typeof ChannelSidebar>;
  userPanel: ComponentProps<typeof UserPanel>;
  chatArea: ComponentProps<typeof ChatArea>;
  membersList: ComponentProps<typeof MembersList>;
  settingsModal: ComponentProps<typeof SettingsModal>;
  connectionStatsModal: ComponentProps<typeof ConnectionStatsModal>;
  guildInfoModal: ComponentProps<typeof GuildInfoModal>;
  addGuildModal: ComponentProps<typeof AddGuildModal>;
  deepLinkInviteModal: ComponentProps<typeof DeepLinkInviteModal>;
  inviteFriendsModal: ComponentProps<typeof InviteFriendsModal>;
  guildContextMenu: ComponentProps<typeof GuildContextMenu>;
  userContextMenu: ComponentProps<typeof UserContextMenu>;
  selectionMenu: ComponentProps<typeof SelectionMenu>;
  deleteGuildModal: ComponentProps<typeof DeleteGuildModal>;
  leaveGuildModal: ComponentProps<typeof LeaveGuildModal>;
  removeFriendModal: ComponentProps<typeof RemoveFriendModal>;
  logoutModal: ComponentProps<typeof LogoutModal>;
  authWarningModal: ComponentProps<typeof AuthWarningModal>;
  guildLimitModal: ComponentProps<typeof GuildLimitModal>;
  lightbox: ComponentProps<typeof Lightbox>;
  externalLinkModal: ComponentProps<typeof ExternalLinkModal>;
}

export interface MainLayoutProps {
  flags: PresetFlags;
  isDmView: boolean;
  channelsWidth: number;
  startResize: (
    event: ReactMouseEvent,
    apply: (width: number) => void,
    onDragging?: (on: boolean) => void,
  ) => void;
  wiring: Wiring;
}

/** The main row of a signed-in user, in the order of the view preset, then every overlay. */
export default function MainLayout({
  flags,
  isDmView,
  channelsWidth,
  startResize,
  wiring: w,
}: MainLayoutProps) {
  const column = useRef<HTMLDivElement>(null);
  const resizer = useRef<HTMLDivElement>(null);
  const showMembers = flags.members && !isDmView;
  const classes = ['app-container'];
  if (isDmView) classes.push('is-dm-view');
  if (!flags.members) classes.push('is-users-hidden');

  const onResizeStart = (event: ReactMouseEvent) =>
    startResize(
      event,
      (width) => {
        if (column.current) column.current.style.width = leftColumnWidth(width, flags);
      },
      (on) => resizer.current?.classList.toggle('dragging', on),
    );

  return (
    <div className={classes.join(' ')}>
      {flags.channels && (
        <div
          ref={column}
          className="app-left-column"
          style={{ width: leftColumnWidth(channelsWidth, flags) }}
        >
          <div className="app-left-row">
            {flags.guildBar && <GuildBar {...w.guildBar} />}
            <ChannelSidebar {...w.channelSidebar} />
          </div>
          <UserPanel {...w.userPanel} />
        </div>
      )}
      {flags.channels && flags.chat && (
        <div ref={resizer} className="sidebar-resizer" onMouseDown={onResizeStart} />
      )}
      {flags.chat && <ChatArea {...w.chatArea} />}
      {showMembers && <MembersList {...w.membersList} />}

      <SettingsModal {...w.settingsModal} />
      <ConnectionStatsModal {...w.connectionStatsModal} />
      <GuildInfoModal {...w.guildInfoModal} />
      <AddGuildModal {...w.addGuildModal} />
      <DeepLinkInviteModal {...w.deepLinkInviteModal} />
      <InviteFriendsModal {...w.inviteFriendsModal} />
      <GuildContextMenu {...w.guildContextMenu} />
      <UserContextMenu {...w.userContextMenu} />
      <SelectionMenu {...w.selectionMenu} />
      <DeleteGuildModal {...w.deleteGuildModal} />
      <LeaveGuildModal {...w.leaveGuildModal} />
      <RemoveFriendModal {...w.removeFriendModal} />
      <LogoutModal {...w.logoutModal} />
      <AuthWarningModal {...w.authWarningModal} />
      <GuildLimitModal {...w.guildLimitModal} />
      <Lightbox {...w.lightbox} />
      <ExternalLinkModal {...w.externalLinkModal} />
    </div>
  );
}
