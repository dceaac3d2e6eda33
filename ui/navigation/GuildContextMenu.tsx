import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { alertDialog } from '../core/messageBoxes';
import { useAppStore } from '../core/store';
import { useEscapeClose } from '../core/useEscapeClose';
import { IconInfo, IconLogOut, IconSettings, IconTrash, IconUserPlus } from '../resources/icons';
import { guildForMenu, guildMenuItems, placeGuildMenu, type GuildMenuAction } from './guildMenu';
import type { GuildContextMenuState, GuildRef, SetState } from './types';

export interface GuildContextMenuProps {
  contextMenu: GuildContextMenuState | null;
  setGuildContextMenu: SetState<GuildContextMenuState | null>;
  setInviteModalData: SetState<{ guildId: string } | null>;
  setGuildInfoId: SetState<string | null>;
  setIsGuildInfoOpen: SetState<boolean>;
  setGuildToDelete: SetState<GuildRef | null>;
  setGuildToLeave: SetState<GuildRef | null>;
}

const LOOK: Record<GuildMenuAction, { key: string; icon: ReactNode; tone?: string }> = {
  invite: { key: 'context_menu.guild.invite_friends', icon: <IconUserPlus /> },
  info: { key: 'context_menu.guild.guild_info', icon: <IconInfo /> },
  settings: { key: 'context_menu.guild.guild_settings', icon: <IconSettings />, tone: 'warning' },
  delete: { key: 'context_menu.guild.delete_guild', icon: <IconTrash />, tone: 'danger' },
  leave: { key: 'context_menu.guild.leave_guild', icon: <IconLogOut />, tone: 'danger' },
};

/** The guild menu by role: invite, information, settings (owner), then delete or leave. */
export function GuildContextMenu({
  contextMenu,
  setGuildContextMenu,
  setInviteModalData,
  setGuildInfoId,
  setIsGuildInfoOpen,
  setGuildToDelete,
  setGuildToLeave,
}: GuildContextMenuProps) {
  const { t } = useTranslation();
  const guilds = useAppStore((s) => s.guilds);
  const username = useAppStore((s) => s.username);
  const guild = contextMenu ? guildForMenu(contextMenu.guildId, guilds) : null;
  useEscapeClose(() => setGuildContextMenu(null), guild !== null);
  if (!contextMenu || !guild) return null;
  const ref = { id: guild.id, name: guild.name };
  const act: Record<GuildMenuAction, () => void> = {
    invite: () => setInviteModalData({ guildId: guild.id }),
    info: () => {
      setGuildInfoId(guild.id);
      setIsGuildInfoOpen(true);
    },
    settings: () => void alertDialog(t('context_menu.guild.settings_alert')),
    delete: () => setGuildToDelete(ref),
    leave: () => setGuildToLeave(ref),
  };
  return (
    <div
      className="guild-context-menu"
      style={placeGuildMenu(contextMenu, window.innerWidth)}
      onClick={(e) => e.stopPropagation()}
    >
      {guildMenuItems(guild, username).map((action) => (
        <div key={action} style={{ display: 'contents' }}>
          {(action === 'delete' || action === 'leave') && <div className="context-separator" />}
          <div
            className={`context-item${LOOK[action].tone ? ` ${LOOK[action].tone}` : ''}`}
            data-action={action}
            onClick={() => {
              act[action]();
              setGuildContextMenu(null);
            }}
          >
            <span>{t(LOOK[action].key)}</span>
            {LOOK[action].icon}
          </div>
        </div>
      ))}
    </div>
  );
}
