import { memo, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import type { ChatUser, Guild, StatusConfig } from '../core/records';
import { useAppStore } from '../core/store';
import { limitMarks, nameIndex, tagOf } from '../core/userText';
import { IconCrown } from '../resources/icons';
import { formatLastSeen } from './lastSeen';
import { listHeading } from './looks';
import { initial, sameShownUser, shownName } from './names';
import { PersonAvatar } from './PersonAvatar';
import type { OpenUserMenu } from './types';
import { VirtualRows } from './VirtualRows';

export interface MembersListProps {
  activeGuild: Guild | null;
  /** The root's split of the active guild's people; the own entry carries the local status. */
  onlineMembers: ChatUser[];
  offlineMembers: ChatUser[];
  statusConfig: StatusConfig;
  setUserContextMenu: OpenUserMenu;
  activeContextUsername: string | null;
}

/** A 42-pixel row and its gap. */
const ROW_HEIGHT = 44;

interface RowProps {
  t: TFunction;
  language: string;
  user: ChatUser;
  /** The user name, shown when another member's name looks the same. */
  tag: string | null;
  offline: boolean;
  isOwner: boolean;
  statusConfig: StatusConfig;
  contextActive: boolean;
  setUserContextMenu: OpenUserMenu;
}

const MemberRow = memo(MemberRowView, (a, b) => {
  for (const key of Object.keys(a) as (keyof RowProps)[]) {
    if (key !== 'user' && a[key] !== b[key]) return false;
  }
  return sameShownUser(a.user, b.user);
});

function MemberRowView({
  t,
  language,
  user,
  tag,
  offline,
  isOwner,
  statusConfig,
  contextActive,
  setUserContextMenu,
}: RowProps) {
  const colour = offline
    ? statusConfig.offline.color
    : (statusConfig[(user.status || 'online') as keyof StatusConfig] ?? statusConfig.online).color;
  const onContext = (e: MouseEvent) => {
    e.preventDefault();
    setUserContextMenu({ x: e.pageX, y: e.pageY, username: user.username, isDMContext: false });
  };
  const second = offline
    ? t('friends.last_seen', { time: formatLastSeen(user.lastSeen, t, language) })
    : user.customText && limitMarks(user.customText);
  return (
    <div
      className={`user-item${offline ? ' offline' : ''}${contextActive ? ' context-active' : ''}`}
      data-username={user.username}
      style={{ height: 42 }}
      onContextMenu={onContext}
    >
      <div style={{ position: 'relative' }}>
        <PersonAvatar avatar={user.avatar} letter={initial(user.username)} size={32} />
        <div className="person-status-badge" style={{ background: colour }} />
      </div>
      <div className="person-row-body">
        <div
          style={{
            display: 'flex',
            alignItems: 'center',
            gap: 4,
            color: offline ? '#80848e' : '#f2f3f5',
          }}
        >
          <span className="member-name person-row-name">
            <bdi>{shownName(user, user.username)}</bdi>
            {tag && (
              <>
                {' '}
                <bdi className="author-tag">{tag}</bdi>
              </>
            )}
          </span>
          {isOwner && (
            <span data-tooltip={t('roles.guild_owner')} data-position="top" className="owner-crown">
              <IconCrown size={14} style={{ color: '#f0b232' }} />
            </span>
          )}
        </div>
        {second && <div className="person-row-sub">{second}</div>}
      </div>
    </div>
  );
}

/**
 * The active guild's people, online first, with the owner's crown and last-seen times. The root
 * keeps its lists' identity while they stay equal, so a directory update elsewhere draws nothing.
 */
export const MembersList = memo(function MembersList({
  activeGuild,
  onlineMembers,
  offlineMembers,
  statusConfig,
  setUserContextMenu,
  activeContextUsername,
}: MembersListProps) {
  const { t, i18n } = useTranslation();
  // Names are told apart among everyone the directory knows, as in every other view; the index
  // stays the same object while no name changes, so a presence change draws nothing here.
  const names = useAppStore((s) => nameIndex(s.allUsers));
  const row = (user: ChatUser, offline: boolean) => (
    <MemberRow
      key={user.username}
      t={t}
      language={i18n.language}
      user={user}
      tag={tagOf(names, user.username)}
      offline={offline}
      isOwner={activeGuild?.owner === user.username}
      statusConfig={statusConfig}
      contextActive={activeContextUsername === user.username}
      setUserContextMenu={setUserContextMenu}
    />
  );
  return (
    <aside className="online-sidebar">
      <div style={listHeading}>{t('sidebar.online_members', { count: onlineMembers.length })}</div>
      <VirtualRows
        items={onlineMembers}
        rowHeight={ROW_HEIGHT}
        getKey={(u) => u.username}
        render={(u) => row(u, false)}
      />
      <div style={listHeading}>
        {t('sidebar.offline_members', { count: offlineMembers.length })}
      </div>
      <VirtualRows
        items={offlineMembers}
        rowHeight={ROW_HEIGHT}
        getKey={(u) => u.username}
        render={(u) => row(u, true)}
      />
    </aside>
  );
});
