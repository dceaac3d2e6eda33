import { memo, useLayoutEffect, useMemo, useRef, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import {
  FRIENDS_LIST_ID,
  INVITES_LIST_ID,
  type ChatUser,
  type StatusConfig,
} from '../core/records';
import { IconCheck, IconClose, IconMessage, IconUserMinus, IconUserPlus } from '../resources/icons';
import { presenceLine } from './dmList';
import { openDmWith } from './DmListItem';
import { ellipsis } from './looks';
import { initial, sameShownUser, shownName } from './names';
import { PersonAvatar } from './PersonAvatar';
import type { OpenUserMenu } from './types';
import { VirtualRows } from './VirtualRows';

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
  flexShrink: 0,
} as const;

/** A friend's row: a 38-pixel avatar and two lines in 6-pixel padding. */
const FRIEND_ROW_HEIGHT = 50;
/** A request's row: one line beside 28-pixel buttons in 6-pixel padding. */
const REQUEST_ROW_HEIGHT = 40;

/** What a row does: the same functions for the page's life, whatever the parent hands next. */
interface RowActions {
  openMenu: (e: MouseEvent, name: string) => void;
  message: (name: string) => void;
  remove: (name: string) => void;
  accept: (name: string) => void;
}

function useRowActions(props: FriendsPageProps): RowActions {
  const live = useRef(props);
  useLayoutEffect(() => {
    live.current = props;
  });
  return useMemo(
    () => ({
      openMenu: (e, name) => {
        e.preventDefault();
        live.current.setUserContextMenu({
          x: e.pageX,
          y: e.pageY,
          username: name,
          isDMContext: true,
        });
      },
      message: (name) => openDmWith(name, (id) => live.current.handleDmChannelSwitch(id)),
      remove: (name) => live.current.onRemoveFriend(name),
      accept: (name) => live.current.onAcceptFriendRequest(name),
    }),
    [],
  );
}

interface FriendRowProps {
  t: TFunction;
  language: string;
  name: string;
  friend: ChatUser;
  statusConfig: StatusConfig;
  contextActive: boolean;
  actions: RowActions;
}

const FriendRow = memo(FriendRowView, (a, b) => {
  for (const key of Object.keys(a) as (keyof FriendRowProps)[]) {
    if (key !== 'friend' && a[key] !== b[key]) return false;
  }
  return sameShownUser(a.friend, b.friend);
});

function FriendRowView({
  t,
  language,
  name,
  friend,
  statusConfig,
  contextActive,
  actions,
}: FriendRowProps) {
  const status = friend.status || 'online';
  const offline = status === 'offline';
  const colour = (statusConfig[status as keyof StatusConfig] ?? statusConfig.online).color;
  const presence = presenceLine(friend, statusConfig, t, language);
  return (
    <div
      className={`user-item${contextActive ? ' context-active' : ''}`}
      data-username={name}
      style={{ height: FRIEND_ROW_HEIGHT, boxSizing: 'border-box' }}
      onContextMenu={(e) => actions.openMenu(e, name)}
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
        <div style={{ ...ellipsis, color: offline ? '#80848e' : '#f2f3f5', fontWeight: 600 }}>
          {shownName(friend, name)}
        </div>
        <div style={{ ...ellipsis, color: '#949ba4', fontSize: 12 }}>
          {offline ? presence : friend.customText || presence}
        </div>
      </div>
      <button
        type="button"
        className="friend-send-message"
        style={{ ...button, background: '#4e5058' }}
        onClick={() => actions.message(name)}
      >
        <IconMessage size={16} />
        {t('friends.send_message')}
      </button>
      <button
        type="button"
        className="friend-remove"
        style={{ ...button, background: '#da373c' }}
        onClick={() => actions.remove(name)}
      >
        <IconUserMinus size={16} />
        {t('friends.remove')}
      </button>
    </div>
  );
}

interface RequestRowProps {
  t: TFunction;
  name: string;
  requester: ChatUser | undefined;
  actions: RowActions;
}

const RequestRow = memo(
  RequestRowView,
  (a, b) =>
    a.t === b.t &&
    a.name === b.name &&
    a.actions === b.actions &&
    (a.requester?.nickname ?? '') === (b.requester?.nickname ?? ''),
);

function RequestRowView({ t, name, requester, actions }: RequestRowProps) {
  return (
    <div
      className="user-item friend-request"
      data-username={name}
      style={{ height: REQUEST_ROW_HEIGHT, boxSizing: 'border-box' }}
    >
      <IconUserPlus size={20} style={{ flexShrink: 0 }} />
      <div style={{ ...ellipsis, flex: 1, minWidth: 0 }}>
        <strong>{shownName(requester, name)}</strong>
        {t('friends.wants_to_be_friends')}
      </div>
      <button
        type="button"
        className="friend-accept"
        style={{ ...button, background: '#23a559' }}
        onClick={() => actions.accept(name)}
      >
        <IconCheck size={16} />
        {t('friends.accept')}
      </button>
      <button
        type="button"
        className="friend-reject"
        style={{ ...button, background: '#da373c' }}
        onClick={() => actions.remove(name)}
      >
        <IconClose size={16} />
        {t('friends.reject')}
      </button>
    </div>
  );
}

const byName = (name: string) => name;

/**
 * The friends list, or the pending requests, in place of the message list. Both may be
 * thousands long: only the rows in sight are drawn, and a row draws again only when its person
 * changed.
 */
export function FriendsPage(props: FriendsPageProps) {
  const { activeChannel, allUsers, username, statusConfig, activeContextUsername } = props;
  const { t, i18n } = useTranslation();
  const actions = useRowActions(props);
  const me = allUsers[username];
  const friendNames = me?.friends;
  const friends = useMemo(
    () => (friendNames ?? []).filter((name) => allUsers[name]),
    [friendNames, allUsers],
  );

  if (activeChannel === FRIENDS_LIST_ID) {
    return (
      <div className="friends-page" style={page}>
        <div style={heading}>{t('friends.all_friends')}</div>
        {(friendNames ?? []).length === 0 && <div style={empty}>{t('friends.no_friends')}</div>}
        {/* A list of its own per page: the rows come a draw after their items, and the other
            page's items must never be drawn as these. */}
        <VirtualRows
          key="friends"
          items={friends}
          rowHeight={FRIEND_ROW_HEIGHT}
          getKey={byName}
          render={(name) => (
            <FriendRow
              t={t}
              language={i18n.language}
              name={name}
              friend={allUsers[name]}
              statusConfig={statusConfig}
              contextActive={activeContextUsername === name}
              actions={actions}
            />
          )}
        />
      </div>
    );
  }

  if (activeChannel === INVITES_LIST_ID) {
    const requests = me?.friendRequests ?? [];
    return (
      <div className="friends-page" style={page}>
        <div style={heading}>{t('friends.pending_requests')}</div>
        {requests.length === 0 && <div style={empty}>{t('friends.no_pending')}</div>}
        <VirtualRows
          key="requests"
          items={requests}
          rowHeight={REQUEST_ROW_HEIGHT}
          getKey={byName}
          render={(name) => (
            <RequestRow t={t} name={name} requester={allUsers[name]} actions={actions} />
          )}
        />
      </div>
    );
  }
  return null;
}
