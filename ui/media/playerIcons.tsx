// The players draw their own icons (white on the video, the text colour on audio).
import type { CSSProperties, ReactNode } from 'react';

interface PlayerIconProps {
  size?: number;
  style?: CSSProperties;
}

function Svg({ size = 16, style, children }: PlayerIconProps & { children: ReactNode }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="currentColor"
      style={{ display: 'block', ...style }}
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

export const PlayIcon = (p: PlayerIconProps) => (
  <Svg {...p}>
    <path d="M7 4.5v15a1 1 0 0 0 1.5.86l12.5-7.5a1 1 0 0 0 0-1.72L8.5 3.64A1 1 0 0 0 7 4.5Z" />
  </Svg>
);

export const PauseIcon = (p: PlayerIconProps) => (
  <Svg {...p}>
    <rect x="6" y="4" width="4" height="16" rx="1" />
    <rect x="14" y="4" width="4" height="16" rx="1" />
  </Svg>
);

const speaker = <path d="M3 9v6h4l5 5V4L7 9H3Z" />;
const stroke = {
  fill: 'none',
  stroke: 'currentColor',
  strokeWidth: 2,
  strokeLinecap: 'round' as const,
};

/** A speaker struck through when silent, with one wave below half volume, else two. */
export function VolumeIcon({
  volume,
  muted,
  ...p
}: PlayerIconProps & { volume: number; muted: boolean }) {
  const silent = muted || volume === 0;
  return (
    <Svg {...p}>
      {speaker}
      {silent ? (
        <path d="m16 9 6 6m0-6-6 6" {...stroke} />
      ) : (
        <>
          <path d="M15.5 8.5a5 5 0 0 1 0 7" {...stroke} />
          {volume >= 0.5 && <path d="M18.5 5.5a9 9 0 0 1 0 13" {...stroke} />}
        </>
      )}
    </Svg>
  );
}

export const FullscreenIcon = (p: PlayerIconProps) => (
  <Svg {...p}>
    <path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5" {...stroke} />
  </Svg>
);

/** A small rectangle in a large one. */
export const PictureInPictureIcon = (p: PlayerIconProps) => (
  <Svg {...p}>
    <rect x="2" y="4" width="20" height="16" rx="2" {...stroke} />
    <rect x="12" y="12" width="8" height="6" rx="1" />
  </Svg>
);

/** A tray with an arrow down. */
export const DownloadTrayIcon = (p: PlayerIconProps) => (
  <Svg {...p}>
    <path d="M12 4v11m-4-4 4 4 4-4M4 17v2a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1v-2" {...stroke} />
  </Svg>
);
