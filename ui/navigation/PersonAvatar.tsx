import { useState, type CSSProperties } from 'react';
import { avatarView } from '../core/records';
import { driveThumbnailUrl } from '../core/sharedHelpers';

/** A person's avatar image address: the 128-pixel drive thumbnail, full size for a GIF. */
export function avatarImageUrl(avatar: string): string {
  return driveThumbnailUrl(avatar, { size: 's128', isGif: /\.gif$/i.test(avatar) });
}

export interface PersonAvatarProps {
  avatar: string | null | undefined;
  /** Drawn beneath an image (and alone without one). */
  letter: string;
  size: number;
  /** Voice participants show only the image, leaving the circle empty when it fails. */
  letterUnderImage?: boolean;
  className?: string;
  style?: CSSProperties;
  imageStyle?: CSSProperties;
}

/** Avatar rule: short text is an emoji, longer text an image over the letter, else the letter. */
export function PersonAvatar({
  avatar,
  letter,
  size,
  letterUnderImage = true,
  className = 'fallback-avatar',
  style,
  imageStyle,
}: PersonAvatarProps) {
  const view = avatarView(avatar, letter);
  const [failed, setFailed] = useState<string | null>(null);
  const image = view.kind === 'image' ? view.src : null;
  return (
    <div
      className={`person-avatar ${className}`}
      style={{ width: size, height: size, fontSize: Math.round(size * 0.45), ...style }}
    >
      {view.kind === 'emoji' ? view.text : image && !letterUnderImage ? null : letter}
      {image && failed !== image && (
        <img
          className="person-avatar-img"
          src={avatarImageUrl(image)}
          alt=""
          referrerPolicy="no-referrer"
          onError={() => setFailed(image)}
          style={imageStyle}
        />
      )}
    </div>
  );
}
