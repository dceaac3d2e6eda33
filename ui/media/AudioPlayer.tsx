import { useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { FileData } from '../core/records';
import { driveFileId } from '../core/sharedHelpers';
import { formatMediaTime, readMediaFile } from './mediaFile';
import { saveWithToast } from './mediaActions';
import { DownloadTrayIcon } from './playerIcons';
import { PlayPauseButton } from './PlayPauseButton';
import { useMediaProxyUrl } from './useMediaProxyUrl';
import { rangeFill, useVolume } from './useVolume';
import { VolumeControl } from './VolumeControl';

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
  const download = (e: ReactMouseEvent) => {
    e.stopPropagation();
    if (file.link) void saveWithToast(file.link, file.name ?? 'audio.mp3');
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
        <PlayPauseButton
          playing={playing}
          className="chat-audio-btn"
          size={16}
          playOffset={2}
          onClick={togglePlay}
        />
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
        <VolumeControl
          volume={sound.volume}
          muted={sound.muted}
          onVolume={sound.slide}
          onToggleMute={sound.toggleMute}
          buttonClass="chat-audio-volume-icon"
          rest={TRACK_REST}
        />
        {file.link && (
          <div className="chat-audio-actions">
            <button
              type="button"
              className="chat-audio-action-btn"
              data-tooltip={t('chat_area.download')}
              data-position="top"
              onClick={download}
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
