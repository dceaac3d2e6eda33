import type { MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import {
  FRIENDS_LIST_ID,
  INVITES_LIST_ID,
  type ChatUser,
  type StatusConfig,
} from '../core/records';
import { IconCheck, IconClose, IconMessage, IconUserMinus, IconUserPlus } from '../resources/icons';
import { presenceLine } from './dmList';
import { openDmWith } from './DmListItem';
import { initial, shownName } from './names';
import { PersonAvatar } from './PersonAvatar';
import type { OpenUserMenu } from './types';

export interface FriendsPageProps {
  activeChannel: string;
  allUsers: Record<string, ChatUser>;
  username: string;
  statusConfig: StatusConfig;
  handleDmChannelSwitch: (roomId: string) => void;
  setUserContextMenu: OpenUserMenu;
  activeContextUsername: string | null;
  onRemoveFriend: (username: string) => void;
  onAcceptFriendRequest: (username: string) => void;
}

const page = { padding: 24, overflowY: 'auto', flex: 1 } as const;
const heading = { color: '#949ba4', fontSize: 12, fontWeight: 700, marginBottom: 12 } as const;
const empty = { color: '#949ba4', fontStyle: 'italic' } as const;
const button = {
  display: 'flex',
  alignItems: 'center',
  gap: 6,
  padding: '6px 10px',
  border: 'none',
  borderRadius: 4,
  cursor: 'pointer',
  color: '#ffffff',
} as const;

/** The friends list, or the pending requests, in place of the message list. */
export function FriendsPage({
  activeChannel,
  allUsers,
  username,
  statusConfig,
  handleDmChannelSwitch,
  setUserContextMenu,
  activeContextUsername,
  onRemoveFriend,
  onAcceptFriendRequest,
}: FriendsPageProps) {
  const { t, i18n } = useTranslation();
  const me = allUsers[username];

  if (activeChannel === FRIENDS_LIST_ID) {
    const friends = (me?.friends ?? []).filter((name) => allUsers[name]);
    const onContext = (e: MouseEvent, name: string) => {
      e.preventDefault();
      setUserContextMenu({ x: e.pageX, y: e.pageY, username: name, isDMContext: true });
    };
    return (
      <div className="friends-page" style={page}>
        <div style={heading}>{t('friends.all_friends')}</div>
        {(me?.friends ?? []).length === 0 && <div style={empty}>{t('friends.no_friends')}</div>}
        {friends.map((name) => {
          const friend = allUsers[name];
          const status = friend.status || 'online';
          const offline = status === 'offline';
          const colour = (statusConfig[status as keyof StatusConfig] ?? statusConfig.online).color;
          return (
            <div
              key={name}
              className={`user-item${activeContextUsername === name ? ' context-active' : ''}`}
              data-username={name}
              onContextMenu={(e) => onContext(e, name)}
            >
              <div
                className={`status-dot${offline ? ' offline' : ''}`}
                style={offline ? undefined : { background: colour }}
              />
              <PersonAvatar
                avatar={friend.avatar}
                letter={initial(name)}
                size={38}
                style={offline ? { filter: 'grayscale(1)', opacity: 0.6 } : undefined}
              />
              <div style={{ flex: 1, minWidth: 0 }}>
                <div style={{ color: offline ? '#80848e' : '#f2f3f5', fontWeight: 600 }}>
                  {shownName(friend, name)}
                </div>
                <div style={{ color: '#949ba4', fontSize: 12 }}>
                  {offline
                    ? presenceLine(friend, statusConfig, t, i18n.language)
                    : friend.customText || presenceLine(friend, statusConfig, t, i18n.language)}
                </div>
              </div>
              <button
                type="button"
                className="friend-send-message"
                style={{ ...button, background: '#4e5058' }}
                onClick={() => openDmWith(name, handleDmChannelSwitch)}
              >
                <IconMessage size={16} />
                {t('friends.send_message')}
              </button>
              <button
                type="button"
                className="friend-remove"
                style={{ ...button, background: '#da373c' }}
                onClick={() => onRemoveFriend(name)}
              >
                <IconUserMinus size={16} />
                {t('friends.remove')}
              </button>
            </div>
          );
        })}
      </div>
    );
  }

  if (activeChannel === INVITES_LIST_ID) {
    const requests = me?.friendRequests ?? [];
    return (
      <div className="friends-page" style={page}>
        <div style={heading}>{t('friends.pending_requests')}</div>
        {requests.length === 0 && <div style={empty}>{t('friends.no_pending')}</div>}
        {requests.map((name) => (
          <div key={name} className="user-item friend-request" data-username={name}>
            <IconUserPlus size={20} />
            <div style={{ flex: 1, minWidth: 0 }}>
              <strong>{shownName(allUsers[name], name)}</strong>
              {t('friends.wants_to_be_friends')}
            </div>
            <button
              type="button"
              className="friend-accept"
              style={{ ...button, background: '#23a559' }}
              onClick={() => onAcceptFriendRequest(name)}
            >
              <IconCheck size={16} />
              {t('friends.accept')}
            </button>
            <button
              type="button"
              className="friend-reject"
              style={{ ...button, background: '#da373c' }}
              onClick={() => onRemoveFriend(name)}
            >
              <IconClose size={16} />
              {t('friends.reject')}
            </button>
          </div>
        ))}
      </div>
    );
  }
  return null;
}
