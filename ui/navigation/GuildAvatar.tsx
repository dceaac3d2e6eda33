import { useState } from 'react';
import { avatarView, type Guild } from '../core/records';
import { driveThumbnailUrl } from '../core/sharedHelpers';
import { initial } from './names';
import { crossOriginFor, useStillFrame } from './useStillFrame';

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
  const [failed, setFailed] = useState<string | null>(null);
  const view = avatarView(guild.icon, guild.name);
  const live = view.kind === 'image' && failed !== view.src ? driveThumbnailUrl(view.src) : null;
  const animate = animateGuildGifs || hovered;
  const frame = useStillFrame(live, animate, SIZE, MODAL_FRAME_CORS_WARNING);
  return (
    <div
      className="guild-info-modal-avatar"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      {live ? (
        <img
          src={!animate && frame ? frame : live}
          alt=""
          referrerPolicy="no-referrer"
          crossOrigin={crossOriginFor(live)}
          onError={() => view.kind === 'image' && setFailed(view.src)}
          style={{ width: '100%', height: '100%', objectFit: 'cover' }}
        />
      ) : view.kind === 'emoji' ? (
        view.text
      ) : (
        initial(guild.name) || '?'
      )}
    </div>
  );
}
