import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../core/host';
import {
  DM_GUILD_ID,
  SYSTEM_GUILD_ICON,
  SYSTEM_GUILD_ID,
  systemGuild,
  type Guild,
} from '../core/records';
import { useAppStore } from '../core/store';
import { IconPlus, LogoMark } from '../resources/icons';
import {
  badgeText,
  badgesFor,
  guildChannelKeys,
  homeBadges,
  voiceMarkers,
  type Badges,
} from './badges';
import { GuildBarItem, openGuildMenu, voiceClasses } from './GuildBarItem';
import type { GuildContextMenuState, SetState } from './types';

export interface GuildBarProps {
  activeGuildId: string;
  guilds: Record<string, Guild>;
  username: string;
  animateGuildGifs: boolean;
  handleSwitchToGuild: (guildId: string) => void;
  setGuildContextMenu: SetState<GuildContextMenuState | null>;
  setIsAddServerModalOpen: SetState<boolean>;
  isAddServerModalOpen: boolean;
}

const TOP_LEFT = { right: 'auto', bottom: 'auto' } as const;

export function EntryBadges({ badges }: { badges: Badges }) {
  return (
    <>
      {badges.mentions > 0 && <div className="ping-badge">{badgeText(badges.mentions)}</div>}
      {badges.unread && badges.unreadCount === 0 && <div className="guild-unread-indicator" />}
      {badges.unreadCount > 0 && (
        <div className="ping-badge unread-badge guild-badge-top-left" style={TOP_LEFT}>
          {badgeText(badges.unreadCount)}
        </div>
      )}
    </>
  );
}

/** The program's version, asked each time the bar is mounted; empty when unknown. */
function useVersion(): string {
  const [version, setVersion] = useState('');
  useEffect(() => {
    let live = true;
    invoke<string>('plugin:app|version').then(
      (v) => live && typeof v === 'string' && setVersion(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}

/** The far-left column: home, the system guild, the user's guilds and the create button. */
export function GuildBar({
  activeGuildId,
  guilds,
  username,
  animateGuildGifs,
  handleSwitchToGuild,
  setGuildContextMenu,
  setIsAddServerModalOpen,
  isAddServerModalOpen,
}: GuildBarProps) {
  const { t } = useTranslation();
  const version = useVersion();
  const unreadPings = useAppStore((s) => s.unreadPings);
  const unreadMessages = useAppStore((s) => s.unreadMessages);
  const lastReads = useAppStore((s) => s.lastReads);
  const channelLastMessageIds = useAppStore((s) => s.channelLastMessageIds);
  const activeVoiceChannel = useAppStore((s) => s.activeVoiceChannel);
  // Only the user's own voice marks a guild: others speaking draw nothing of the bar.
  const selfSpeaking = useAppStore((s) => s.speakingUsers.has(username));
  const unread = { unreadPings, unreadMessages, lastReads, channelLastMessageIds };
  // Every direct-message room the maps know, thousands of them: counted once per change.
  const home = useMemo(
    () => homeBadges({ unreadPings, unreadMessages, lastReads, channelLastMessageIds }),
    [unreadPings, unreadMessages, lastReads, channelLastMessageIds],
  );

  // Only the built-in record's channel ids are read here, never its members.
  const system = guilds[SYSTEM_GUILD_ID] ?? systemGuild({});
  const systemVoice = guilds[SYSTEM_GUILD_ID]
    ? voiceMarkers(system, activeGuildId, activeVoiceChannel, selfSpeaking)
    : { isVoiceConnectedGuild: false, isSpeakingGuild: false };
  const listed = Object.values(guilds).filter(
    (g) => g.id !== SYSTEM_GUILD_ID && g.status !== 'deleted' && g.members?.includes(username),
  );

  return (
    <nav className="servers-sidebar">
      <div
        className={`server-icon dm-icon${activeGuildId === DM_GUILD_ID ? ' active' : ''}`}
        data-tooltip={t('sidebar.dm_tooltip')}
        data-position="right"
        onClick={() => handleSwitchToGuild(DM_GUILD_ID)}
      >
        <LogoMark size={28} />
        <EntryBadges badges={home} />
      </div>
      <div className="server-read-all">{t('sidebar.read_all')}</div>
      <div className="server-separator" />
      <div className="guilds-scroll-container">
        <div
          className={`server-icon shield-icon${activeGuildId === SYSTEM_GUILD_ID ? ' active' : ''}${voiceClasses(systemVoice.isVoiceConnectedGuild, systemVoice.isSpeakingGuild)}`}
          data-tooltip={t('sidebar.lobby_tooltip')}
          data-position="right"
          onClick={() => handleSwitchToGuild(SYSTEM_GUILD_ID)}
          onContextMenu={(e) => openGuildMenu(e, SYSTEM_GUILD_ID, setGuildContextMenu)}
        >
          {SYSTEM_GUILD_ICON}
          <EntryBadges badges={badgesFor(unread, guildChannelKeys(system))} />
        </div>
        {listed.map((guild) => (
          <GuildBarItem
            key={guild.id}
            guild={guild}
            activeGuildId={activeGuildId}
            animateGuildGifs={animateGuildGifs}
            handleSwitchToGuild={handleSwitchToGuild}
            setGuildContextMenu={setGuildContextMenu}
            {...voiceMarkers(guild, activeGuildId, activeVoiceChannel, selfSpeaking)}
            badges={<EntryBadges badges={badgesFor(unread, guildChannelKeys(guild))} />}
          />
        ))}
        <div
          className={`server-icon add-server${isAddServerModalOpen ? ' active' : ''}`}
          data-tooltip={t('sidebar.create_guild_tooltip')}
          data-position="right"
          onClick={() => setIsAddServerModalOpen(true)}
        >
          <IconPlus size={24} />
        </div>
      </div>
      {version && (
        <div className="server-version-label-container">
          <span className="server-version-label">v{version}</span>
        </div>
      )}
    </nav>
  );
}
