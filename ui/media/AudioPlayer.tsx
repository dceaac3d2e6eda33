import { useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { FileData } from '../core/records';
import { driveFileId } from '../core/sharedHelpers';
import { downloadToPath } from './downloadToPath';
import { formatMediaTime, readMediaFile } from './mediaFile';
import { DownloadTrayIcon, PauseIcon, PlayIcon, VolumeIcon } from './playerIcons';
import { showToast } from '../app';
import { useMediaProxyUrl } from './useMediaProxyUrl';
import { rangeFill, useVolume } from './useVolume';

export interface AudioPlayerProps {
  /** The attachment as a message carries it: read field by field, whatever its shape. */
  fileData: FileData | null | undefined;
  /** Audio files and voice messages play alike. */
  msgType?: string;
}

const TRACK_REST = '#1e1f22';
const UNKNOWN_DURATION_SPAN = 100;

/** An audio file or voice message: independent of every other player, several may play at once. */
export function AudioPlayer({ fileData }: AudioPlayerProps) {
  const { t } = useTranslation();
  const file = useMemo(() => readMediaFile(fileData), [fileData]);
  const source = useMediaProxyUrl(driveFileId(file.link));
  const audio = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const [currentTime, setCurrentTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [error, setError] = useState(false);
  const sound = useVolume(1, (volume) => {
    if (audio.current) audio.current.volume = volume;
  });
  const name = file.name ?? 'Audio';
  const known = Number.isFinite(duration) && duration > 0;
  const notFound = `⚠️ ${t('chat_area.file_not_found_in_cloud')}`;

  const togglePlay = (e: ReactMouseEvent) => {
    e.stopPropagation();
    const a = audio.current;
    if (!a) return;
    if (playing) a.pause();
    else a.play().catch((err: unknown) => console.error('Error playing audio:', err));
  };
  const download = async (e: ReactMouseEvent) => {
    e.stopPropagation();
    if (!file.link) return;
    const saved = await downloadToPath(file.link, file.name ?? 'audio.mp3');
    showToast(t(saved ? 'lightbox.download_finished' : 'lightbox.download_error'));
  };

  return (
    <div className="chat-audio-player" style={{ height: 'auto' }}>
      <audio
        ref={audio}
        src={source ?? undefined}
        preload="metadata"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onTimeUpdate={(e) => setCurrentTime(e.currentTarget.currentTime)}
        onLoadedMetadata={(e) => setDuration(e.currentTarget.duration)}
        onEnded={(e) => {
          setPlaying(false);
          setCurrentTime(0);
          e.currentTarget.currentTime = 0;
        }}
        onError={() => setError(true)}
      />
      <div className="chat-audio-controls-row">
        <button
          type="button"
          className="chat-audio-btn"
          data-tooltip={playing ? t('common.off', 'Pauza') : t('common.on', 'Odtwórz')}
          data-position="top"
          onClick={togglePlay}
        >
          {playing ? <PauseIcon size={16} /> : <PlayIcon size={16} style={{ marginLeft: 2 }} />}
        </button>
        <div className="chat-audio-info">
          <div className="chat-audio-meta">
            <span
              className="chat-audio-title"
              title={error ? notFound : name}
              style={error ? { color: '#f23f43', fontWeight: 600 } : undefined}
            >
              {error ? notFound : name}
            </span>
            <span className="chat-audio-time">
              {formatMediaTime(currentTime)} / {formatMediaTime(duration)}
            </span>
          </div>
          <div className="chat-audio-slider-container">
            <input
              type="range"
              className="chat-audio-slider"
              min={0}
              max={known ? duration : UNKNOWN_DURATION_SPAN}
              step="any"
              value={currentTime}
              onChange={(e) => {
                const time = Number(e.target.value);
                setCurrentTime(time);
                if (audio.current) audio.current.currentTime = time;
              }}
              style={{ background: rangeFill(known ? currentTime / duration : 0, TRACK_REST) }}
            />
          </div>
        </div>
        <div className="chat-audio-volume-container">
          <button
            type="button"
            className="chat-audio-volume-icon"
            data-tooltip={
              sound.muted
                ? t('user_profile.unmute_mic', 'Wyłącz wyciszenie')
                : t('user_profile.mute_mic', 'Wycisz')
            }
            data-position="top"
            onClick={(e) => {
              e.stopPropagation();
              sound.toggleMute();
            }}
          >
            <VolumeIcon size={16} volume={sound.volume} muted={sound.muted} />
          </button>
          <input
            type="range"
            className="chat-audio-slider"
            min={0}
            max={1}
            step={0.01}
            value={sound.volume}
            data-tooltip={t('settings.audio.playback_volume', 'Głośność')}
            data-position="top"
            onChange={(e) => sound.slide(Number(e.target.value))}
            style={{ background: rangeFill(sound.volume, TRACK_REST) }}
          />
        </div>
        {file.link && (
          <div className="chat-audio-actions">
            <button
              type="button"
              className="chat-audio-action-btn"
              data-tooltip={t('chat_area.download')}
              data-position="top"
              onClick={(e) => void download(e)}
            >
              <DownloadTrayIcon size={18} />
            </button>
          </div>
        )}
      </div>
    </div>
  );
}

export default AudioPlayer;
