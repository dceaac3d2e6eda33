import { useState } from 'react';
import type { Guild } from '../core/records';
import { GuildIconFace } from './GuildIconFace';
import { initial } from './names';

const SIZE = 80;
export const MODAL_FRAME_CORS_WARNING = 'Canvas CORS bypass failed for freezing GIF in modal';

/** The guild's icon in the information dialog; still unless animation is on or it is hovered. */
export function GuildAvatar({
  guild,
  animateGuildGifs,
}: {
  guild: Guild;
  animateGuildGifs: boolean;
}) {
  const [hovered, setHovered] = useState(false);
  return (
    <div
      className="guild-info-modal-avatar"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      <GuildIconFace
        guild={guild}
        animate={animateGuildGifs || hovered}
        size={SIZE}
        letter={initial(guild.name) || '?'}
        corsWarning={MODAL_FRAME_CORS_WARNING}
      />
    </div>
  );
}
