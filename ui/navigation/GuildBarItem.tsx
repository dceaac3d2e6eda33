import { useState, type MouseEvent, type ReactNode } from 'react';
import { hideTooltip } from '../core/windowEvents';
import type { Guild } from '../core/records';
import { GuildIconFace } from './GuildIconFace';
import type { GuildContextMenuState, SetState } from './types';
import { cleanName } from '../core/userText';

const ENTRY_SIZE = 48;

export interface GuildBarItemProps {
  guild: Guild;
  activeGuildId: string;
  animateGuildGifs: boolean;
  handleSwitchToGuild: (guildId: string) => void;
  setGuildContextMenu: SetState<GuildContextMenuState | null>;
  isSpeakingGuild: boolean;
  isVoiceConnectedGuild: boolean;
  /** The entry's unread and mention markers. */
  badges?: ReactNode;
}

/** Opens the guild menu at the pointer instead of the web view's own menu. */
export function openGuildMenu(
  e: MouseEvent,
  guildId: string,
  setGuildContextMenu: SetState<GuildContextMenuState | null>,
) {
  e.preventDefault();
  hideTooltip();
  setGuildContextMenu({ x: e.pageX, y: e.pageY, guildId });
}

export function voiceClasses(connected: boolean, speaking: boolean): string {
  return `${connected ? ' voice-connected-guild' : ''}${speaking ? ' speaking-guild' : ''}`;
}

export function GuildBarItem({
  guild,
  activeGuildId,
  animateGuildGifs,
  handleSwitchToGuild,
  setGuildContextMenu,
  isSpeakingGuild,
  isVoiceConnectedGuild,
  badges,
}: GuildBarItemProps) {
  const [hovered, setHovered] = useState(false);
  const active = guild.id === activeGuildId;
  return (
    <div
      className={`server-icon${active ? ' active' : ''}${voiceClasses(isVoiceConnectedGuild, isSpeakingGuild)}`}
      data-tooltip={cleanName(guild.name)}
      data-position="right"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onClick={() => handleSwitchToGuild(guild.id)}
      onContextMenu={(e) => openGuildMenu(e, guild.id, setGuildContextMenu)}
    >
      <GuildIconFace
        guild={guild}
        animate={animateGuildGifs || hovered}
        size={ENTRY_SIZE}
        imageStyle={{ borderRadius: 'inherit' }}
      />
      {badges}
    </div>
  );
}
