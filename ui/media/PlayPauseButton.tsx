import type { MouseEvent as ReactMouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { PauseIcon, PlayIcon } from './playerIcons';

export interface PlayPauseButtonProps {
  playing: boolean;
  className: string;
  size: number;
  /** How far the play triangle sits right of the centre, in px. */
  playOffset?: number;
  onClick: (event: ReactMouseEvent) => void;
}

/** A player's play or pause button, with its tooltip. */
export function PlayPauseButton({
  playing,
  className,
  size,
  playOffset = 0,
  onClick,
}: PlayPauseButtonProps) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      className={className}
      data-tooltip={playing ? t('common.off', 'Pauza') : t('common.on', 'Odtwórz')}
      data-position="top"
      onClick={onClick}
    >
      {playing ? (
        <PauseIcon size={size} />
      ) : (
        <PlayIcon size={size} style={playOffset ? { marginLeft: playOffset } : undefined} />
      )}
    </button>
  );
}
