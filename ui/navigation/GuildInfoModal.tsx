import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { showToast } from '../core/windowEvents';
import {
  SYSTEM_GUILD_ICON,
  SYSTEM_GUILD_ID,
  SYSTEM_GUILD_OWNER,
  systemGuild,
  type Guild,
  type StatusConfig,
} from '../core/records';
import { copyToClipboard, formatTimestampToken, truncateName } from '../core/sharedHelpers';
import { useAppStore } from '../core/store';
import { IconUsers } from '../resources/icons';
import { GuildAvatar } from './GuildAvatar';
import { guildCreatedAt, guildJoinedAt } from './guildDialogs';
import { ModalFrame } from './ModalFrame';
import { ellipsis } from './looks';
import { PersonAvatar } from './PersonAvatar';
import type { SetState, UserContextMenuState } from './types';
import { VirtualRows } from './VirtualRows';
import { cleanName } from '../core/userText';

export interface GuildInfoModalProps {
  isGuildInfoOpen: boolean;
  setIsGuildInfoOpen: SetState<boolean>;
  guildInfoId: string | null;
  animateGuildGifs: boolean;
  statusConfig: StatusConfig;
  setUserContextMenu: SetState<UserContextMenuState | null>;
  activeContextUsername: string | null;
}

/** Creation time shown for the system guild. */
export const SYSTEM_GUILD_CREATED_AT = 1712439600000;
type Tab = 'podstawowe' | 'znajomi';
/** A friend's row: a 32-pixel avatar and two lines in 6-pixel padding. */
const FRIEND_ROW_HEIGHT = 45;

export function GuildInfoModal({
  isGuildInfoOpen,
  setIsGuildInfoOpen,
  guildInfoId,
  animateGuildGifs,
  statusConfig,
  setUserContextMenu,
  activeContextUsername,
}: GuildInfoModalProps) {
  const { t } = useTranslation();
  const allUsers = useAppStore((s) => s.allUsers);
  const username = useAppStore((s) => s.username);
  const myId = useAppStore((s) => s.myId);
  const guilds = useAppStore((s) => s.guilds);
  const [tab, setTab] = useState<Tab>('podstawowe');
  // Every opening starts on the general tab.
  const opening = isGuildInfoOpen ? guildInfoId : null;
  const [shownFor, setShownFor] = useState(opening);
  if (shownFor !== opening) {
    setShownFor(opening);
    setTab('podstawowe');
  }

  // Worked out once per directory change while open, not at every draw.
  const guild: Guild | undefined = useMemo(() => {
    if (!opening) return undefined;
    return opening === SYSTEM_GUILD_ID
      ? { ...systemGuild(allUsers), icon: SYSTEM_GUILD_ICON, createdAt: SYSTEM_GUILD_CREATED_AT }
      : Object.values(guilds).find((g) => g.id === opening);
  }, [opening, guilds, allUsers]);
  const friends = useMemo(() => {
    const members = new Set(guild?.members ?? []);
    return (allUsers[username]?.friends ?? []).filter((f) => members.has(f) && allUsers[f]);
  }, [guild, allUsers, username]);
  if (!guild) return null;

  const when = (ms: number) =>
    ms > 0 ? formatTimestampToken(Math.floor(ms / 1000), 'f') : t('guild_info.no_data');
  const copyId = async () => {
    await copyToClipboard(guild.id);
    showToast(t('guild_info.copied_alert'));
  };

  return (
    <ModalFrame
      overlayClass="ts-modal-overlay"
      panelClass="ts-modal guild-info-modal"
      overlayStyle={{ zIndex: 30000 }}
      panelStyle={{ width: 440 }}
      onClose={() => setIsGuildInfoOpen(false)}
      onAnyClick={() => setUserContextMenu(null)}
    >
      <div className="guild-info-modal-header">
        <GuildAvatar guild={guild} animateGuildGifs={animateGuildGifs} />
        <div style={{ minWidth: 0 }}>
          <div className="guild-info-modal-name">{cleanName(guild.name)}</div>
          <div style={{ color: '#b5bac1' }}>
            {guild.owner === SYSTEM_GUILD_OWNER
              ? t('guild_info.owner_system')
              : t('guild_info.owner') + guild.owner}
          </div>
        </div>
      </div>
      <div className="guild-info-tabs">
        <div
          className={`guild-info-tab${tab === 'podstawowe' ? ' active' : ''}`}
          onClick={() => setTab('podstawowe')}
        >
          {t('guild_info.tab_basic')}
        </div>
        <div
          className={`guild-info-tab${tab === 'znajomi' ? ' active' : ''}`}
          data-tab="znajomi"
          onClick={() => setTab('znajomi')}
        >
          {`${t('guild_info.tab_friends')} (${friends.length})`}
        </div>
      </div>
      {tab === 'podstawowe' ? (
        <div className="guild-info-grid">
          <div className="guild-info-grid-item">
            <span className="guild-info-label">{t('guild_info.created_at')}</span>
            <span className="guild-info-value" data-field="created">
              {when(guildCreatedAt(guild))}
            </span>
          </div>
          <div className="guild-info-grid-item">
            <span className="guild-info-label">{t('guild_info.joined_at')}</span>
            <span className="guild-info-value" data-field="joined">
              {when(guildJoinedAt(guild, username, myId))}
            </span>
          </div>
          <div className="guild-info-grid-item" style={{ gridColumn: '1 / -1' }}>
            <span className="guild-info-label">{t('guild_info.system_id')}</span>
            <div style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
              <code style={{ flex: 1, padding: 6, borderRadius: 4, background: '#1e1f22' }}>
                {guild.id}
              </code>
              <button type="button" className="modal-btn-primary" onClick={() => void copyId()}>
                {t('guild_info.copy')}
              </button>
            </div>
          </div>
        </div>
      ) : (
        <div className="guild-info-scrollable-list" style={{ padding: 16, overflowY: 'auto' }}>
          {friends.length === 0 ? (
            <div style={{ textAlign: 'center', color: '#949ba4', padding: 24 }}>
              <IconUsers size={44} style={{ margin: '0 auto 8px' }} />
              {t('guild_info.no_friends')}
            </div>
          ) : (
            <VirtualRows
              items={friends}
              rowHeight={FRIEND_ROW_HEIGHT}
              getKey={(name) => name}
              render={(name) => {
                const friend = allUsers[name];
                const status = friend.status || 'offline';
                const colour = (statusConfig[status as keyof StatusConfig] ?? statusConfig.offline)
                  .color;
                return (
                  <div
                    className={`guild-info-user-item${activeContextUsername === name ? ' context-active' : ''}`}
                    data-username={name}
                    style={{ height: FRIEND_ROW_HEIGHT, boxSizing: 'border-box' }}
                    onContextMenu={(e) => {
                      e.preventDefault();
                      setUserContextMenu({
                        x: e.pageX,
                        y: e.pageY,
                        username: name,
                        isDMContext: true,
                      });
                    }}
                  >
                    <div style={{ position: 'relative' }}>
                      <PersonAvatar
                        avatar={friend.avatar}
                        letter={[...(friend.nickname || name)][0] ?? ''}
                        size={32}
                      />
                      <div
                        style={{
                          position: 'absolute',
                          right: -2,
                          bottom: -2,
                          width: 12,
                          height: 12,
                          borderRadius: '50%',
                          border: '2px solid #313338',
                          background: colour,
                        }}
                      />
                    </div>
                    <div style={{ minWidth: 0 }}>
                      <div style={{ ...ellipsis, color: '#f2f3f5' }}>
                        {truncateName(friend.nickname || name)}
                      </div>
                      <div style={{ ...ellipsis, color: '#949ba4', fontSize: 12 }}>
                        {friend.customText || t(`status.${status}`)}
                      </div>
                    </div>
                  </div>
                );
              }}
            />
          )}
        </div>
      )}
    </ModalFrame>
  );
}
