import type { CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { SYSTEM_GUILD_ID } from '../core/records';
import { cleanName } from '../core/userText';
import { IconCheck, IconCrown } from '../resources/icons';

/**
 * What tells guilds of one name and icon apart: the official guild's mark, which no other guild
 * can carry, or else the owner's user name, when it is known.
 */
export interface GuildTellsView {
  official: boolean;
  owner: string | null;
}

export function guildTells(id: unknown, owner: unknown): GuildTellsView {
  if (id === SYSTEM_GUILD_ID) return { official: true, owner: null };
  return { official: false, owner: typeof owner === 'string' && owner ? cleanName(owner) : null };
}

const OFFICIAL: CSSProperties = {
  display: 'inline-flex',
  alignItems: 'center',
  gap: 2,
  flexShrink: 0,
  padding: '1px 6px',
  borderRadius: 4,
  background: 'var(--accent-color)',
  color: '#ffffff',
  fontSize: 10,
  fontWeight: 700,
  textTransform: 'uppercase',
};
const OWNER: CSSProperties = {
  display: 'inline-flex',
  alignItems: 'center',
  gap: 2,
  minWidth: 0,
  overflow: 'hidden',
  whiteSpace: 'nowrap',
  color: '#b5bac1',
  fontSize: 11,
  fontWeight: 400,
};

/** The official mark or the owner, beside a guild's name. */
export function GuildTells({ official, owner }: GuildTellsView) {
  const { t } = useTranslation();
  if (official) {
    return (
      <span className="invite-official" style={OFFICIAL}>
        <IconCheck size={11} />
        {t('invite_card.official')}
      </span>
    );
  }
  if (!owner) return null;
  return (
    <span
      className="invite-owner"
      data-tooltip={t('roles.guild_owner')}
      data-position="top"
      style={OWNER}
    >
      <IconCrown size={11} style={{ color: '#f0b132', flexShrink: 0 }} />
      <bdi>@{owner}</bdi>
    </span>
  );
}
