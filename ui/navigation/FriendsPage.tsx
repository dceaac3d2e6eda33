import type { ChatUser, StatusConfig, UserContextMenuState } from '../core/records';

export interface FriendsPageProps {
  activeChannel: string;
  allUsers: Record<string, ChatUser>;
  username: string;
  statusConfig: StatusConfig;
  handleDmChannelSwitch: (roomId: string) => void;
  setUserContextMenu: (menu: UserContextMenuState) => void;
  activeContextUsername: string | null;
  onRemoveFriend: (username: string) => void;
  onAcceptFriendRequest: (username: string) => void;
}

/** Stand-in until the friends page lands. */
export default function FriendsPage({ activeChannel }: FriendsPageProps) {
  return <div className="friends-page" data-page={activeChannel} />;
}
