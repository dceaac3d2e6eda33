import { memo, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { ChatUser, Guild, StatusConfig } from '../core/records';
import { IconCrown } from '../resources/icons';
import { formatLastSeen } from './lastSeen';
import { initial, shownName } from './names';
import { PersonAvatar } from './PersonAvatar';
import type { SetState, UserContextMenuState } from './types';

export interface MembersListProps {
  activeGuild: Guild | null;
  /** The root's split of the active guild's people; the own entry carries the local status. */
  onlineMembers: ChatUser[];
  offlineMembers: ChatUser[];
  statusConfig: StatusConfig;
  setUserContextMenu: SetState<UserContextMenuState | null>;
  activeContextUsername: string | null;
}

const heading = {
  color: '#949ba4',
  fontSize: 12,
  fontWeight: 700,
  padding: '16px 8px 4px',
} as const;

interface RowProps {
  user: ChatUser;
  offline: boolean;
  isOwner: boolean;
  statusConfig: StatusConfig;
  contextActive: boolean;
  setUserContextMenu: SetState<UserContextMenuState | null>;
}

const MemberRow = memo(function MemberRow({
  user,
  offline,
  isOwner,
  statusConfig,
  contextActive,
  setUserContextMenu,
}: RowProps) {
  const { t, i18n } = useTranslation();
  const colour = offline
    ? statusConfig.offline.color
    : (statusConfig[(user.status || 'online') as keyof StatusConfig] ?? statusConfig.online).color;
  const onContext = (e: MouseEvent) => {
    e.preventDefault();
    setUserContextMenu({ x: e.pageX, y: e.pageY, username: user.username, isDMContext: false });
  };
  const second = offline
    ? t('friends.last_seen', { time: formatLastSeen(user.lastSeen, t, i18n.language) })
    : user.customText;
  return (
    <div
      className={`user-item${offline ? ' offline' : ''}${contextActive ? ' context-active' : ''}`}
      data-username={user.username}
      style={{ height: 42 }}
      onContextMenu={onContext}
    >
      <div style={{ position: 'relative' }}>
        <PersonAvatar avatar={user.avatar} letter={initial(user.username)} size={32} />
        <div
          style={{
            position: 'absolute',
            right: -2,
            bottom: -2,
            width: 12,
            height: 12,
            borderRadius: '50%',
            border: '2px solid #2b2d31',
            background: colour,
          }}
        />
      </div>
      <div style={{ minWidth: 0, flex: 1 }}>
        <div
          style={{
            display: 'flex',
            alignItems: 'center',
            gap: 4,
            color: offline ? '#80848e' : '#f2f3f5',
          }}
        >
          <span className="member-name">{shownName(user, user.username)}</span>
          {isOwner && (
            <span data-tooltip={t('roles.guild_owner')} data-position="top" className="owner-crown">
              <IconCrown size={14} style={{ color: '#f0b232' }} />
            </span>
          )}
        </div>
        {second && <div style={{ color: '#949ba4', fontSize: 12 }}>{second}</div>}
      </div>
    </div>
  );
});

/** The active guild's people, online first, with the owner's crown and last-seen times. */
export function MembersList({
  activeGuild,
  onlineMembers,
  offlineMembers,
  statusConfig,
  setUserContextMenu,
  activeContextUsername,
}: MembersListProps) {
  const { t } = useTranslation();
  const row = (user: ChatUser, offline: boolean) => (
    <MemberRow
      key={user.username}
      user={user}
      offline={offline}
      isOwner={activeGuild?.owner === user.username}
      statusConfig={statusConfig}
      contextActive={activeContextUsername === user.username}
      setUserContextMenu={setUserContextMenu}
    />
  );
  return (
    <aside className="online-sidebar">
      <div style={heading}>{t('sidebar.online_members', { count: onlineMembers.length })}</div>
      {onlineMembers.map((u) => row(u, false))}
      <div style={heading}>{t('sidebar.offline_members', { count: offlineMembers.length })}</div>
      {offlineMembers.map((u) => row(u, true))}
    </aside>
  );
}
