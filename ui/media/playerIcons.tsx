// The players draw their own icons (white on the video, the text colour on audio).
import { defineIcon } from '../resources/icons/Icon';

export const PlayIcon = defineIcon({
  name: 'PlayIcon',
  filled: true,
  body: <path d="M7 4.5v15a1 1 0 0 0 1.5.86l12.5-7.5a1 1 0 0 0 0-1.72L8.5 3.64A1 1 0 0 0 7 4.5Z" />,
});

export const PauseIcon = defineIcon({
  name: 'PauseIcon',
  filled: true,
  body: (
    <>
      <rect x="6" y="4" width="4" height="16" rx="1" />
      <rect x="14" y="4" width="4" height="16" rx="1" />
    </>
  ),
});

const speaker = <path d="M3 9v6h4l5 5V4L7 9H3Z" fill="currentColor" />;
const quietWave = <path d="M15.5 8.5a5 5 0 0 1 0 7" />;

const SpeakerMutedIcon = defineIcon({
  name: 'SpeakerMutedIcon',
  body: (
    <>
      {speaker}
      <path d="m16 9 6 6m0-6-6 6" />
    </>
  ),
});

const SpeakerLowIcon = defineIcon({
  name: 'SpeakerLowIcon',
  body: (
    <>
      {speaker}
      {quietWave}
    </>
  ),
});

const SpeakerHighIcon = defineIcon({
  name: 'SpeakerHighIcon',
  body: (
    <>
      {speaker}
      {quietWave}
      <path d="M18.5 5.5a9 9 0 0 1 0 13" />
    </>
  ),
});

/** A speaker struck through when silent, with one wave below half volume, else two. */
export function VolumeIcon({
  volume,
  muted,
  size,
}: {
  volume: number;
  muted: boolean;
  size: number;
}) {
  if (muted || volume === 0) return <SpeakerMutedIcon size={size} />;
  return volume < 0.5 ? <SpeakerLowIcon size={size} /> : <SpeakerHighIcon size={size} />;
}

export const FullscreenIcon = defineIcon({
  name: 'FullscreenIcon',
  body: <path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5" />,
});

/** A small rectangle in a large one. */
export const PictureInPictureIcon = defineIcon({
  name: 'PictureInPictureIcon',
  body: (
    <>
      <rect x="2" y="4" width="20" height="16" rx="2" />
      <rect x="12" y="12" width="8" height="6" rx="1" fill="currentColor" />
    </>
  ),
});

/** A tray with an arrow down. */
export const DownloadTrayIcon = defineIcon({
  name: 'DownloadTrayIcon',
  body: <path d="M12 4v11m-4-4 4 4 4-4M4 17v2a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1v-2" />,
});
