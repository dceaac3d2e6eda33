import { useState } from 'react';
import { avatarView, SYSTEM_GUILD_ICON, SYSTEM_GUILD_ID, type Guild } from '../core/records';
import { driveThumbnailUrl } from '../core/sharedHelpers';
import { initial } from './names';

const SIZE = 24;

/** The 24-pixel guild emblem of the channel column's header; it always animates. */
export function GuildIcon({ guild }: { guild: Guild }) {
  const [failed, setFailed] = useState<string | null>(null);
  const view =
    guild.id === SYSTEM_GUILD_ID
      ? ({ kind: 'emoji', text: SYSTEM_GUILD_ICON } as const)
      : avatarView(guild.icon, guild.name);
  if (view.kind === 'emoji') {
    return <span style={{ fontSize: 20, lineHeight: `${SIZE}px` }}>{view.text}</span>;
  }
  const image = view.kind === 'image' && failed !== view.src ? view.src : null;
  const letter = initial(guild.name) || '?';
  return (
    <div
      className="guild-icon"
      style={{
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        width: SIZE,
        height: SIZE,
        minWidth: SIZE,
        borderRadius: '50%',
        overflow: 'hidden',
        background: '#4e5058',
        color: '#ffffff',
        fontSize: 12,
        fontWeight: 700,
      }}
    >
      {image ? (
        <img
          src={driveThumbnailUrl(image)}
          alt=""
          referrerPolicy="no-referrer"
          onError={() => setFailed(image)}
          style={{ width: '100%', height: '100%', objectFit: 'cover' }}
        />
      ) : (
        letter
      )}
    </div>
  );
}
