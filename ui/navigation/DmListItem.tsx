import { memo, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { isIdNewer } from '../core/ids';
import type { ChatUser, RoomMessage, StatusConfig } from '../core/records';
import { emitWithAck } from '../core/socket';
import { useAppStore } from '../core/store';
import { limitMarks, nameTag } from '../core/userText';
import { IconNotes } from '../resources/icons';
import { badgeText } from './badges';
import { dmPreview, dmRoomIndex, presenceLine } from './dmList';
import { initial, sameShownUser, shownName } from './names';
import { PersonAvatar } from './PersonAvatar';

export interface DmListItemProps {
  targetFriend: string;
  allUsers: Record<string, ChatUser>;
  statusConfig: StatusConfig;
  activeChannel: string;
  lastMessages: Record<string, RoomMessage>;
  username: string;
  onSwitch: (roomId: string) => void;
  onContext: (e: MouseEvent, username: string) => void;
  isNotatnik?: boolean;
  activeContextUsername?: string | null;
}

const AVATAR = 32;
/** The unread count of a list row: the bar's badge colour at the row's badge size. */
export const LIST_UNREAD_BADGE = {
  position: 'static',
  minWidth: 16,
  height: 16,
  border: 'none',
  marginLeft: 'auto',
} as const;

/** Asks for the direct-message room with `target` (made when there is none) and opens it. */
export function openDmWith(target: string, open: (roomId: string) => void): void {
  void emitWithAck('get-or-create-dm', { targetUsername: target }).then((answer) => {
    if (answer?.roomId) open(answer.roomId);
  });
}

/** One conversation of the direct-message view: a friend, or the user's own notes room. */
export const DmListItem = memo(DmListItemView, (a, b) => {
  for (const key of Object.keys(a) as (keyof DmListItemProps)[]) {
    if (key !== 'allUsers' && a[key] !== b[key]) return false;
  }
  return (
    sameShownUser(a.allUsers[a.targetFriend], b.allUsers[b.targetFriend]) &&
    nameTag(a.allUsers, a.targetFriend) === nameTag(b.allUsers, b.targetFriend)
  );
});

function DmListItemView({
  targetFriend,
  allUsers,
  statusConfig,
  activeChannel,
  lastMessages,
  username,
  onSwitch,
  onContext,
  isNotatnik = false,
  activeContextUsername = null,
}: DmListItemProps) {
  const { t, i18n } = useTranslation();
  const room = useAppStore((s) => dmRoomIndex(s.dmRooms, username).get(targetFriend));
  const roomId = room ? String(room.id) : null;
  const unreadCount = useAppStore((s) => (roomId ? (s.unreadMessages[roomId] ?? 0) : 0));
  const mentions = useAppStore((s) => (roomId ? (s.unreadPings[roomId] ?? 0) : 0));
  const markerNewer = useAppStore((s) =>
    roomId ? isIdNewer(s.channelLastMessageIds[roomId], s.lastReads[roomId]) : false,
  );
  const active = roomId !== null && roomId === activeChannel;
  const unread = roomId !== null && (markerNewer || unreadCount > 0);

  const friend = allUsers[targetFriend];
  const status = friend ? friend.status || 'online' : 'offline';
  const defaultLine = isNotatnik
    ? t('dm.notes_preview')
    : (friend?.customText && limitMarks(friend.customText)) ||
      presenceLine(friend, statusConfig, t, i18n.language);
  const preview = active || !roomId ? null : dmPreview(lastMessages[roomId], username, t);
  const name = isNotatnik ? t('dm.notes_title') : shownName(friend, targetFriend);
  // Another user shown by the same name: the unique user name tells them apart.
  const tag = isNotatnik ? null : nameTag(allUsers, targetFriend);

  const open = () => {
    if (roomId) return onSwitch(roomId);
    openDmWith(targetFriend, onSwitch);
  };

  return (
    <div
      className={`dm-list-item${active ? ' active' : ''}${unread ? ' unread' : ''}${activeContextUsername === targetFriend ? ' context-active' : ''}`}
      data-username={targetFriend}
      onClick={open}
      onContextMenu={(e) => onContext(e, targetFriend)}
    >
      {unread && !active && <div className="unread-pill" />}
      <div style={{ position: 'relative', flexShrink: 0 }}>
        {isNotatnik ? (
          <div
            className="fallback-avatar"
            style={{
              width: AVATAR,
              height: AVATAR,
              borderRadius: '50%',
              background: 'var(--accent-color)',
            }}
          >
            <IconNotes size={18} />
          </div>
        ) : (
          <>
            <PersonAvatar avatar={friend?.avatar} letter={initial(targetFriend)} size={AVATAR} />
            <div
              className="person-status-badge dm-status-badge"
              style={{
                background: (statusConfig[status as keyof StatusConfig] ?? statusConfig.offline)
                  .color,
              }}
            />
          </>
        )}
      </div>
      <div className="person-row-body">
        <div
          className="dm-item-name"
          style={
            active
              ? { color: '#ffffff' }
              : unread
                ? { color: '#f2f3f5', fontWeight: 700 }
                : undefined
          }
        >
          <bdi>{name}</bdi>
          {tag && (
            <>
              {' '}
              <bdi className="author-tag">{tag}</bdi>
            </>
          )}
        </div>
        <div className="dm-item-status">{preview ?? defaultLine}</div>
      </div>
      {unreadCount > 0 && (
        <div className="channel-ping-badge unread-badge" style={LIST_UNREAD_BADGE}>
          {badgeText(unreadCount)}
        </div>
      )}
      {mentions > 0 && <div className="channel-ping-badge">{badgeText(mentions)}</div>}
    </div>
  );
}
