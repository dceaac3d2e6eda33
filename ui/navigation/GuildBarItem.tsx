import { useState, type MouseEvent, type ReactNode } from 'react';
import { hideTooltip } from '../app';
import { avatarView, type Guild } from '../core/records';
import { driveThumbnailUrl } from '../core/sharedHelpers';
import { initial } from './names';
import type { GuildContextMenuState, SetState } from './types';
import { crossOriginFor, useStillFrame } from './useStillFrame';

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
  const [failed, setFailed] = useState<string | null>(null);
  const view = avatarView(guild.icon, guild.name);
  const live = view.kind === 'image' && failed !== view.src ? driveThumbnailUrl(view.src) : null;
  const animate = animateGuildGifs || hovered;
  const frame = useStillFrame(live, animate, ENTRY_SIZE);
  const active = guild.id === activeGuildId;
  return (
    <div
      className={`server-icon${active ? ' active' : ''}${voiceClasses(isVoiceConnectedGuild, isSpeakingGuild)}`}
      data-tooltip={guild.name}
      data-position="right"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onClick={() => handleSwitchToGuild(guild.id)}
      onContextMenu={(e) => openGuildMenu(e, guild.id, setGuildContextMenu)}
    >
      {live ? (
        <img
          src={!animate && frame ? frame : live}
          alt=""
          referrerPolicy="no-referrer"
          crossOrigin={crossOriginFor(live)}
          onError={() => view.kind === 'image' && setFailed(view.src)}
          style={{ width: '100%', height: '100%', borderRadius: 'inherit', objectFit: 'cover' }}
        />
      ) : view.kind === 'emoji' ? (
        view.text
      ) : (
        initial(guild.name)
      )}
      {badges}
    </div>
  );
}
