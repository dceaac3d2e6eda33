// The navigation's public face: what the root and the chat area render or call.
export { AddGuildModal, GuildLimitModal } from './AddGuildModal';
export { ChannelSidebar } from './ChannelSidebar';
export { DeepLinkInviteModal } from './DeepLinkInviteModal';
export { DmListItem } from './DmListItem';
export { FriendsPage } from './FriendsPage';
export { DeleteGuildModal, LeaveGuildModal } from './GuildConfirmModals';
export { GuildBar } from './GuildBar';
export { GuildContextMenu } from './GuildContextMenu';
export { GuildIcon } from './GuildIcon';
export { GuildInfoModal } from './GuildInfoModal';
export { InviteFriendsModal } from './InviteFriendsModal';
export { formatLastSeen } from './lastSeen';
export { LogoutModal } from './LogoutModal';
export { MembersList } from './MembersList';
export { RemoveFriendModal } from './RemoveFriendModal';
export { UserContextMenu } from './UserContextMenu';
export { useGuildSwitching } from './useGuildSwitching';
export type * from './types';
