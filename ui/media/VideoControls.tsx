import { useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { formatMediaTime } from './mediaFile';
import { PlayPauseButton } from './PlayPauseButton';
import { rangeFill } from './useVolume';
import { storeRemainingMode } from './videoSettings';
import { VolumeControl } from './VolumeControl';

const BAR_REST = 'rgba(255,255,255,0.3)';
/** The seek range's span before the duration is known. */
export const UNKNOWN_DURATION_SPAN = 100;

export interface VideoControlsProps {
  visible: boolean;
  playing: boolean;
  currentTime: number;
  duration: number;
  volume: number;
  muted: boolean;
  initialRemaining: boolean;
  onTogglePlay: (event: ReactMouseEvent) => void;
  onSeek: (time: number) => void;
  onVolume: (volume: number) => void;
  onToggleMute: () => void;
  fullscreenButton: ReactNode;
}

/** The time under the pointer on the seek bar, and where along the bar it is. */
export function hoverPosition(
  pointerX: number,
  barLeft: number,
  barWidth: number,
  duration: number,
): { time: number; offset: number } {
  const fraction = barWidth > 0 ? Math.min(1, Math.max(0, (pointerX - barLeft) / barWidth)) : 0;
  return {
    time: Number.isFinite(duration) && duration > 0 ? fraction * duration : 0,
    offset: pointerX - barLeft,
  };
}

/** "1:15 / 3:20", or "-2:04 / 3:20" counting down. */
export function timeText(currentTime: number, duration: number, remaining: boolean): string {
  const left = remaining
    ? `-${formatMediaTime(Math.max(0, duration - currentTime))}`
    : formatMediaTime(currentTime);
  return `${left} / ${formatMediaTime(duration)}`;
}

/** The video player's control bar: seek bar with its time label, play, volume, time, fullscreen. */
export function VideoControls({
  visible,
  playing,
  currentTime,
  duration,
  volume,
  muted,
  initialRemaining,
  onTogglePlay,
  onSeek,
  onVolume,
  onToggleMute,
  fullscreenButton,
}: VideoControlsProps) {
  const [remaining, setRemaining] = useState(initialRemaining);
  const [hover, setHover] = useState<{ time: number; offset: number } | null>(null);
  const known = Number.isFinite(duration) && duration > 0;
  const span = known ? duration : UNKNOWN_DURATION_SPAN;

  return (
    <div
      className={`chat-audio-player chat-video-controls${visible ? ' visible' : ''}`}
      onClick={(e) => e.stopPropagation()}
      style={{
        border: 'none',
        borderRadius: 0,
        width: '100%',
        maxWidth: 'none',
        minWidth: 0,
        margin: 0,
        padding: '10px 12px 6px 12px',
        gap: 4,
        zIndex: 4,
        boxSizing: 'border-box',
      }}
    >
      <div className="chat-video-timeline-container" style={{ position: 'relative' }}>
        {hover && visible && (
          <div
            className="chat-video-hover-time"
            style={{
              position: 'absolute',
              left: hover.offset,
              bottom: 12,
              transform: 'translateX(-50%)',
              background: 'rgba(0,0,0,0.8)',
              color: '#fff',
              fontSize: 12,
              fontWeight: 'bold',
              padding: '4px 8px',
              borderRadius: 4,
              pointerEvents: 'none',
              whiteSpace: 'nowrap',
            }}
          >
            {formatMediaTime(hover.time)}
          </div>
        )}
        <input
          type="range"
          className="chat-audio-slider"
          min={0}
          max={span}
          step="any"
          value={Math.min(currentTime, span)}
          onChange={(e) => onSeek(Number(e.target.value))}
          onMouseMove={(e) => {
            const bar = e.currentTarget.getBoundingClientRect();
            setHover(hoverPosition(e.clientX, bar.left, bar.width, duration));
          }}
          onMouseLeave={() => setHover(null)}
          style={{ background: rangeFill(known ? currentTime / duration : 0, BAR_REST) }}
        />
      </div>
      <div className="chat-video-controls-row">
        <PlayPauseButton
          playing={playing}
          className="chat-video-btn"
          size={20}
          onClick={onTogglePlay}
        />
        <VolumeControl
          volume={volume}
          muted={muted}
          onVolume={onVolume}
          onToggleMute={onToggleMute}
          buttonClass="chat-video-btn"
          rest={BAR_REST}
        />
        <button
          type="button"
          className="chat-video-btn chat-video-time"
          style={{ padding: '2px 6px', margin: 0 }}
          onClick={(e) => {
            e.stopPropagation();
            storeRemainingMode(!remaining);
            setRemaining(!remaining);
          }}
        >
          {timeText(currentTime, duration, remaining)}
        </button>
        <div style={{ flex: 1 }} />
        {fullscreenButton}
      </div>
    </div>
  );
}
