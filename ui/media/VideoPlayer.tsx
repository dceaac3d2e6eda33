import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import { useTranslation } from 'react-i18next';
import { aspectRatio, DEFAULT_ASPECT, type MediaFile } from './mediaFile';
import type { MediaLoadScheduler } from './mediaScheduler';
import { FullscreenIcon, PictureInPictureIcon, PlayIcon } from './playerIcons';
import { VideoControls } from './VideoControls';
import type { VideoElementPool } from './videoPool';
import { storedRemainingMode, storedVideoVolume, storeVideoVolume } from './videoSettings';
import { useVolume } from './useVolume';

export interface VideoPlayerProps {
  /** The Drive file id, or the empty text when the link has none. */
  fileId: string;
  fileData: MediaFile;
  mediaProxyUrl: string | null;
  placeholderUrl: string | null;
  hasValidDimensions: boolean;
  playingVideoManager: VideoElementPool;
  mediaQueue: MediaLoadScheduler;
  autoBuffer: boolean;
  onContextMenu: (event: ReactMouseEvent) => void;
  /** The scheduler's permission. */
  loadThumbnail: boolean;
  /**
   * Shown inside another view (the delete confirmation): a still of its own that never plays, so
   * the list's player keeps its element.
   */
  preview?: boolean;
}

export const CONTROLS_HIDE_MS = 2500;
const RESTORE_TOLERANCE_S = 0.5;
const MAX_HEIGHT = 480;

const logRefusal = (what: string) => (error: unknown) => console.error(what, error);

function makeVideo(): HTMLVideoElement {
  const video = document.createElement('video');
  video.style.background = '#000';
  return video;
}

// The engine may lack picture-in-picture (the program hides it: its windows cannot open).
const pictureInPictureAllowed = () =>
  Boolean((document as Document & { pictureInPictureEnabled?: boolean }).pictureInPictureEnabled);

export function VideoPlayer({
  fileId,
  fileData,
  mediaProxyUrl,
  placeholderUrl,
  hasValidDimensions,
  playingVideoManager: pool,
  mediaQueue,
  autoBuffer,
  onContextMenu,
  loadThumbnail,
  preview = false,
}: VideoPlayerProps) {
  const { t } = useTranslation();
  const boxRef = useRef<HTMLDivElement>(null);
  // The pool's element lives outside React: state only says which one is in the box.
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const [attached, setAttached] = useState<HTMLVideoElement | null>(null);
  // Raised to take an element again after the pool evicted this player's one.
  const [claim, setClaim] = useState(0);
  // A start that found the element evicted: play the next one from the saved position.
  const resume = useRef(false);
  const [activated, setActivated] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [error, setError] = useState(false);
  const [currentTime, setCurrentTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [fullscreen, setFullscreen] = useState(false);
  const [controlsVisible, setControlsVisible] = useState(true);
  const activatedRef = useRef(false);
  const playingRef = useRef(false);
  const hoveredRef = useRef(false);
  const startPending = useRef(false);
  const firstPlayDone = useRef(false);
  const positionRestored = useRef(false);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // While a new address replaces the old one (a refreshed token): where to go back to.
  const swap = useRef<{ time: number; play: boolean } | null>(null);

  const [initialVolume] = useState(storedVideoVolume);
  const sound = useVolume(initialVolume, (volume, muted) => {
    storeVideoVolume(volume);
    const v = videoRef.current;
    if (!v) return;
    v.volume = volume;
    v.muted = muted;
  });
  const soundRef = useRef(sound);
  useEffect(() => {
    soundRef.current = sound;
  });

  const cancelHide = () => {
    if (hideTimer.current !== null) clearTimeout(hideTimer.current);
    hideTimer.current = null;
  };
  const showControls = useCallback(() => {
    setControlsVisible(true);
    if (hideTimer.current !== null) clearTimeout(hideTimer.current);
    hideTimer.current = null;
    if (playingRef.current) {
      hideTimer.current = setTimeout(() => setControlsVisible(false), CONTROLS_HIDE_MS);
    }
  }, []);
  // Paused: the controls stay; playing: they hide 2.5 s after the last move, at once when the
  // pointer is gone.
  const followControls = useCallback(() => {
    if (!playingRef.current) {
      if (!hoveredRef.current) return;
      if (hideTimer.current !== null) clearTimeout(hideTimer.current);
      hideTimer.current = null;
      setControlsVisible(true);
    } else if (hoveredRef.current) {
      showControls();
    } else {
      if (hideTimer.current !== null) clearTimeout(hideTimer.current);
      hideTimer.current = null;
      setControlsVisible(false);
    }
  }, [showControls]);
  useEffect(() => cancelHide, []);

  // The pool's element for this file, first in the box.
  useEffect(() => {
    const box = boxRef.current;
    if (!fileId || !box) return;
    const element = preview ? makeVideo() : pool.getVideoElement(fileId, makeVideo);
    Object.assign(element.style, {
      position: 'absolute',
      top: '0',
      left: '0',
      width: '100%',
      height: '100%',
      objectFit: 'contain',
      aspectRatio: hasValidDimensions ? aspectRatio(fileData) : DEFAULT_ASPECT,
    });
    element.controls = false;
    element.setAttribute('controlslist', 'nodownload noplaybackrate');
    element.disablePictureInPicture = true;
    element.volume = soundRef.current.volume;
    element.muted = soundRef.current.muted;
    if (preview) box.insertBefore(element, box.firstChild);
    else pool.attach(fileId, element, box);
    videoRef.current = element;
    // The element is made outside React; the state only tells the effects below it is there.
    setAttached(element);
    return () => {
      if (preview) element.remove();
      else pool.detach(fileId, element, box);
      if (videoRef.current === element) videoRef.current = null;
      setAttached(null);
    };
  }, [fileId, fileData, hasValidDimensions, pool, preview, claim]);

  // The source, attached only with the scheduler's permission or after the user's start.
  useEffect(() => {
    const v = videoRef.current;
    if (!v || !attached) return;
    const wanted = loadThumbnail || activated ? mediaProxyUrl : null;
    const current = v.getAttribute('src');
    if (wanted && wanted !== current) {
      // A new token must not send a started video back to 0:00.
      if (current && (v.currentTime > 0 || !v.paused)) {
        swap.current = { time: v.currentTime, play: !v.paused };
      }
      v.src = wanted;
    }
    if (resume.current && wanted) {
      resume.current = false;
      const saved = pool.getState(fileId);
      if (saved) v.currentTime = saved.currentTime;
      startPending.current = true;
      v.play().catch(logRefusal('Error playing video:'));
    }
    if (placeholderUrl && placeholderUrl !== v.getAttribute('poster')) v.poster = placeholderUrl;
    v.preload = autoBuffer && loadThumbnail ? 'auto' : 'none';
    v.style.cursor = 'pointer';
    v.controls = false;
  }, [attached, loadThumbnail, activated, mediaProxyUrl, placeholderUrl, autoBuffer, fileId, pool]);

  const start = useCallback(() => {
    const v = videoRef.current;
    // Without a file there is nothing to play; a preview only shows the still.
    if (!fileId || preview) return;
    if (v && !pool.holds(fileId, v)) {
      // The pool gave this element's place to another video while it stood paused.
      resume.current = true;
      setClaim((n) => n + 1);
      return;
    }
    if (playingRef.current) {
      startPending.current = false;
      v?.pause();
      return;
    }
    if (!activatedRef.current) {
      mediaQueue.prioritize(fileId);
      activatedRef.current = true;
      setActivated(true);
      // The saved position, once per mount, before the start's own reports save over it.
      const saved = v ? pool.getState(fileId) : undefined;
      if (v && saved && saved.currentTime > 0 && !positionRestored.current) {
        if (Math.abs(saved.currentTime - v.currentTime) > RESTORE_TOLERANCE_S) {
          v.currentTime = saved.currentTime;
        }
      }
      positionRestored.current = true;
      // A source that failed before the start (the error was not shown then) fails it now.
      if (v?.error) setError(true);
      // Nor does one loaded or failed before it report again.
      if (v && (v.error || v.readyState >= HTMLMediaElement.HAVE_METADATA)) {
        mediaQueue.markThumbnailLoaded(fileId);
      }
    }
    startPending.current = true;
    v?.play().catch(logRefusal('Error playing video:'));
  }, [fileId, mediaQueue, pool, preview]);

  // The element's reports.
  useEffect(() => {
    const video = videoRef.current;
    if (!video || !attached) return;
    const play = () => video.play().catch(logRefusal('Error playing video:'));
    // An evicted element reports its reset to 0: that is not where the user left the video.
    const ours = () => Boolean(fileId) && !preview && pool.holds(fileId, video);
    const save = () => {
      if (ours() && !swap.current) pool.saveState(fileId, video.currentTime);
    };
    // A started video goes ahead of every unloaded image: once it has loaded or failed, the
    // next item may take the turn it held.
    const loaded = () => {
      if (activatedRef.current && ours()) mediaQueue.markThumbnailLoaded(fileId);
    };
    const playingNow = (on: boolean) => {
      playingRef.current = on;
      setPlaying(on);
      followControls();
    };
    const on: Record<string, (e: Event) => void> = {
      play: () => {
        playingNow(true);
        if (ours()) pool.registerPlay(fileId, video);
        save();
      },
      playing: () => {
        startPending.current = false;
      },
      pause: () => {
        playingNow(false);
        if (ours()) pool.registerPause(fileId);
        save();
      },
      timeupdate: () => {
        if (!ours()) return;
        setCurrentTime(video.currentTime);
        save();
      },
      loadedmetadata: () => {
        setDuration(video.duration);
        loaded();
        const back = swap.current;
        if (!back) return;
        swap.current = null;
        video.currentTime = back.time;
        if (back.play) play();
      },
      ended: () => {
        if (document.fullscreenElement) {
          document.exitFullscreen().catch(logRefusal('Error exiting fullscreen:'));
        }
        playingNow(false);
        save();
      },
      error: () => {
        loaded();
        if (activatedRef.current) setError(true);
      },
      leavepictureinpicture: () => {
        video.disablePictureInPicture = true;
        if (playingRef.current) play();
      },
      // Only a start still waiting for its source: a video paused by the user or the pool
      // stays paused when it can play again (after a seek, say).
      canplay: () => {
        if (activatedRef.current && video.paused && startPending.current) play();
      },
      click: (e) => {
        e.stopPropagation();
        if (preview) return;
        if (!activatedRef.current) {
          start();
          playingNow(true);
        } else if (video.paused) {
          start();
        } else {
          video.pause();
        }
      },
    };
    for (const [name, handler] of Object.entries(on)) video.addEventListener(name, handler);
    if (video.readyState >= HTMLMediaElement.HAVE_METADATA) setDuration(video.duration);
    return () => {
      for (const [name, handler] of Object.entries(on)) video.removeEventListener(name, handler);
    };
  }, [attached, fileId, pool, start, followControls, preview, mediaQueue]);

  // The source comes only with the activation: the first time playing turns on, play once more.
  useEffect(() => {
    const v = videoRef.current;
    if (!playing || firstPlayDone.current || !v || !attached) return;
    firstPlayDone.current = true;
    v.play().catch(logRefusal('Error playing video:'));
  }, [playing, attached]);

  useEffect(() => {
    const follow = () => setFullscreen(document.fullscreenElement === boxRef.current);
    document.addEventListener('fullscreenchange', follow);
    return () => document.removeEventListener('fullscreenchange', follow);
  }, []);

  const toggleFullscreen = () => {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(logRefusal('Error exiting fullscreen:'));
    } else {
      boxRef.current?.requestFullscreen().catch(logRefusal('Error entering fullscreen:'));
    }
  };

  const togglePictureInPicture = (e: ReactMouseEvent) => {
    e.stopPropagation();
    const v = videoRef.current;
    if (!v) return;
    if (document.pictureInPictureElement === v) {
      document.exitPictureInPicture().catch(logRefusal('PiP error:'));
      return;
    }
    v.disablePictureInPicture = false;
    v.requestPictureInPicture().catch((err: unknown) => {
      console.error('PiP error:', err);
      v.disablePictureInPicture = true;
    });
  };

  const seek = (time: number) => {
    setCurrentTime(time);
    const v = videoRef.current;
    if (v) v.currentTime = time;
  };

  const box: CSSProperties = {
    position: 'relative',
    width: '100%',
    background: '#000',
    borderRadius: fullscreen ? 0 : 8,
    overflow: 'hidden',
    aspectRatio: hasValidDimensions ? aspectRatio(fileData) : DEFAULT_ASPECT,
    maxHeight: fullscreen ? 'none' : MAX_HEIGHT,
  };

  return (
    <div
      ref={boxRef}
      className="chat-video-player-container"
      style={box}
      onContextMenu={onContextMenu}
      onMouseEnter={() => {
        hoveredRef.current = true;
        showControls();
        followControls();
      }}
      onMouseMove={showControls}
      onMouseLeave={() => {
        hoveredRef.current = false;
        followControls();
      }}
    >
      {!activated && (
        <button
          type="button"
          className="chat-video-center-btn"
          aria-label={t('common.on', 'Odtwórz')}
          onClick={(e) => {
            e.stopPropagation();
            start();
          }}
          style={{
            position: 'absolute',
            top: '50%',
            left: '50%',
            transform: 'translate(-50%, -50%)',
            width: 60,
            height: 60,
            borderRadius: '50%',
            border: 'none',
            background: 'rgba(0,0,0,0.6)',
            color: '#fff',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            zIndex: 2,
            cursor: 'pointer',
            opacity: controlsVisible ? 1 : 0,
            transition: 'opacity 0.2s',
            pointerEvents: controlsVisible ? 'auto' : 'none',
          }}
        >
          <PlayIcon size={30} style={{ marginLeft: 4 }} />
        </button>
      )}
      {error && (
        <div
          className="chat-video-error"
          style={{
            position: 'absolute',
            inset: 0,
            display: 'flex',
            flexDirection: 'column',
            alignItems: 'center',
            justifyContent: 'center',
            color: '#dbdee1',
            padding: 20,
            zIndex: 3,
            textAlign: 'center',
          }}
        >
          <div style={{ fontSize: 24, marginBottom: 10 }}>⚠️</div>
          <div style={{ fontSize: 14, fontWeight: 500 }}>
            {t('chat_area.file_not_found_in_cloud')}
          </div>
        </div>
      )}
      {!fullscreen && activated && pictureInPictureAllowed() && (
        <button
          type="button"
          className={`chat-video-pip-btn${controlsVisible ? ' visible' : ''}`}
          onClick={togglePictureInPicture}
          style={{ zIndex: 4 }}
        >
          <PictureInPictureIcon size={16} />
          {t('lightbox.pip', 'Obraz w obrazie')}
        </button>
      )}
      {activated && (
        <VideoControls
          visible={controlsVisible}
          playing={playing}
          currentTime={currentTime}
          duration={duration}
          volume={sound.volume}
          muted={sound.muted}
          initialRemaining={storedRemainingMode()}
          onTogglePlay={(e) => {
            e.stopPropagation();
            start();
          }}
          onSeek={seek}
          onVolume={sound.slide}
          onToggleMute={sound.toggleMute}
          fullscreenButton={
            <button
              type="button"
              className="chat-video-btn"
              data-tooltip={t('lightbox.fullscreen', 'Pełny ekran')}
              data-position="top"
              onClick={toggleFullscreen}
            >
              <FullscreenIcon size={20} />
            </button>
          }
        />
      )}
    </div>
  );
}
