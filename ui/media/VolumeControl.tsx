import { useTranslation } from 'react-i18next';
import { VolumeIcon } from './playerIcons';
import { rangeFill } from './useVolume';

export interface VolumeControlProps {
  volume: number;
  muted: boolean;
  onVolume: (volume: number) => void;
  onToggleMute: () => void;
  /** The mute button's class: the video's bar or the audio player's. */
  buttonClass: string;
  /** The slider's colour after the filled part. */
  rest: string;
}

/** A player's mute button and volume slider. */
export function VolumeControl({
  volume,
  muted,
  onVolume,
  onToggleMute,
  buttonClass,
  rest,
}: VolumeControlProps) {
  const { t } = useTranslation();
  return (
    <div className="chat-audio-volume-container">
      <button
        type="button"
        className={buttonClass}
        data-tooltip={
          muted
            ? t('user_profile.unmute_mic', 'Wyłącz wyciszenie')
            : t('user_profile.mute_mic', 'Wycisz')
        }
        data-position="top"
        onClick={(e) => {
          e.stopPropagation();
          onToggleMute();
        }}
      >
        <VolumeIcon size={16} volume={volume} muted={muted} />
      </button>
      <input
        type="range"
        className="chat-audio-slider"
        min={0}
        max={1}
        step={0.01}
        value={volume}
        data-tooltip={t('settings.audio.playback_volume', 'Głośność')}
        data-position="top"
        onChange={(e) => onVolume(Number(e.target.value))}
        style={{ background: rangeFill(volume, rest) }}
      />
    </div>
  );
}
