import { useState, type CSSProperties } from 'react';
import { avatarView, type Guild } from '../core/records';
import { driveThumbnailUrl } from '../core/sharedHelpers';
import { initial } from './names';
import { FRAME_CORS_WARNING, crossOriginFor, useStillFrame } from './useStillFrame';

export interface GuildIconFaceProps {
  guild: Guild;
  /** Animation is on for guild icons, or the pointer is over the icon. */
  animate: boolean;
  /** Pixels the icon is shown at; a still frame is drawn at this size. */
  size: number;
  /** Drawn without an icon, or when the image failed: the name's initial by default. */
  letter?: string;
  corsWarning?: string;
  imageStyle?: CSSProperties;
}

/**
 * What a guild's icon shows: its image (a still first frame while it must not animate), its
 * emoji, or a letter; an image that fails to load falls back to the letter.
 */
export function GuildIconFace({
  guild,
  animate,
  size,
  letter = initial(guild.name),
  corsWarning = FRAME_CORS_WARNING,
  imageStyle,
}: GuildIconFaceProps) {
  const [failed, setFailed] = useState<string | null>(null);
  const view = avatarView(guild.icon, guild.name);
  const live = view.kind === 'image' && failed !== view.src ? driveThumbnailUrl(view.src) : null;
  const frame = useStillFrame(live, animate, size, corsWarning);
  if (live) {
    return (
      <img
        src={!animate && frame ? frame : live}
        alt=""
        referrerPolicy="no-referrer"
        crossOrigin={crossOriginFor(live)}
        onError={() => view.kind === 'image' && setFailed(view.src)}
        style={{ width: '100%', height: '100%', objectFit: 'cover', ...imageStyle }}
      />
    );
  }
  return <>{view.kind === 'emoji' ? view.text : letter}</>;
}
