import { act, fireEvent, render, type RenderResult } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../resources/i18n';
import { MediaLoadScheduler } from './mediaScheduler';
import { setMediaState, stubMediaElements, type MediaCalls } from './testing/mediaStubs';
import { hoverPosition, timeText } from './VideoControls';
import { VideoPlayer, type VideoPlayerProps } from './VideoPlayer';
import { VideoElementPool } from './videoPool';

const URL_A = 'http://media.localhost/media?fileId=F1&token=a';

let calls: MediaCalls;
let pool: VideoElementPool;
let queue: { prioritize: ReturnType<typeof vi.fn>; markThumbnailLoaded: ReturnType<typeof vi.fn> };

beforeEach(() => {
  calls = stubMediaElements();
  pool = new VideoElementPool();
  queue = { prioritize: vi.fn(), markThumbnailLoaded: vi.fn() };
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function props(change: Partial<VideoPlayerProps> = {}): VideoPlayerProps {
  return {
    fileId: 'F1',
    fileData: { name: 'clip.webm', width: 640, height: 360 },
    mediaProxyUrl: URL_A,
    placeholderUrl: 'data:image/webp;base64,AA',
    hasValidDimensions: true,
    playingVideoManager: pool,
    mediaQueue: queue as unknown as MediaLoadScheduler,
    autoBuffer: true,
    onContextMenu: () => {},
    loadThumbnail: false,
    ...change,
  };
}

const videoOf = (r: RenderResult) => r.container.querySelector('video')!;
const centre = (r: RenderResult) => r.container.querySelector('.chat-video-center-btn')!;

describe('video player: element and source', () => {
  it('puts the pool element first in its box; the last player mounted holds it, then gives it back', () => {
    const first = render(<VideoPlayer {...props()} />);
    const element = videoOf(first);
    const box = first.container.querySelector('.chat-video-player-container')!;
    expect(box.firstChild).toBe(element);
    expect(element.disablePictureInPicture).toBe(true);
    expect(element.getAttribute('controlslist')).toBe('nodownload noplaybackrate');
    const second = render(<VideoPlayer {...props()} />);
    expect(videoOf(second)).toBe(element);
    expect(first.container.querySelector('video')).toBeNull();
    second.unmount();
    expect(box.firstChild).toBe(element);
    first.unmount();
    expect(element.isConnected).toBe(false);
    expect(pool.getVideoElement('F1', () => document.createElement('video'))).toBe(element);
  });

  it('a preview shows a still of its own that never plays, and leaves the list its element', () => {
    const list = render(<VideoPlayer {...props({ loadThumbnail: true })} />);
    const element = videoOf(list);
    const preview = render(<VideoPlayer {...props({ preview: true })} />);
    const still = videoOf(preview);
    expect(still).not.toBe(element);
    expect(videoOf(list)).toBe(element);
    expect(still.getAttribute('src')).toBeNull();
    expect(still.getAttribute('poster')).toBe('data:image/webp;base64,AA');
    fireEvent.click(centre(preview));
    fireEvent.click(still);
    expect(calls.play).toEqual([]);
    expect(queue.prioritize).not.toHaveBeenCalled();
    preview.unmount();
    expect(videoOf(list)).toBe(element);
    fireEvent.click(centre(list));
    expect(calls.play).toContain(element);
  });

  it('without a file id shows no element and its button starts nothing', () => {
    const r = render(<VideoPlayer {...props({ fileId: '', mediaProxyUrl: null })} />);
    expect(r.container.querySelector('video')).toBeNull();
    fireEvent.click(centre(r));
    expect(r.container.querySelector('.chat-video-controls')).toBeNull();
    expect(queue.prioritize).not.toHaveBeenCalled();
  });

  it.each([
    [false, true, null, 'none'],
    [true, false, URL_A, 'none'],
    [true, true, URL_A, 'auto'],
  ])(
    'permission %s with auto buffer %s: source %s, preload %s',
    (loadThumbnail, autoBuffer, src, preload) => {
      const r = render(<VideoPlayer {...props({ loadThumbnail, autoBuffer })} />);
      expect(videoOf(r).getAttribute('src')).toBe(src);
      expect(videoOf(r).preload).toBe(preload);
      expect(videoOf(r).getAttribute('poster')).toBe('data:image/webp;base64,AA');
    },
  );

  it('never removes a source once set, when the permission is withdrawn', () => {
    const r = render(<VideoPlayer {...props({ loadThumbnail: true })} />);
    r.rerender(<VideoPlayer {...props({ loadThumbnail: false })} />);
    expect(videoOf(r).getAttribute('src')).toBe(URL_A);
    expect(videoOf(r).preload).toBe('none');
  });

  it('a first click without permission prioritizes, attaches the source and plays', () => {
    const r = render(<VideoPlayer {...props()} />);
    const video = videoOf(r);
    fireEvent.click(video);
    expect(queue.prioritize).toHaveBeenCalledWith('F1');
    expect(video.getAttribute('src')).toBe(URL_A);
    expect(calls.play.length).toBeGreaterThan(0);
    expect(r.container.querySelector('.chat-video-controls')).not.toBeNull();
    expect(r.container.querySelector('.chat-video-center-btn')).toBeNull();
  });

  // Reported after the start, or before it (the element then states it at the start).
  it.each([
    ['loadedmetadata', 'after', {}],
    ['error', 'after', {}],
    ['loadedmetadata', 'before', { readyState: HTMLMediaElement.HAVE_METADATA }],
    ['error', 'before', { error: { code: 4 } }],
  ])(
    'a started video that reports %s %s its start gives the next image its turn',
    (report, when, state) => {
      vi.useFakeTimers();
      const scheduler = new MediaLoadScheduler({
        createObserver: () => ({ observe: () => {}, unobserve: () => {} }),
        topOf: () => 0,
      });
      let imageMay = false;
      scheduler.register('F1', 'video', document.createElement('div'), () => {});
      scheduler.register('IMG', 'image', document.createElement('div'), (may) => (imageMay = may));
      const r = render(<VideoPlayer {...props({ mediaQueue: scheduler, loadThumbnail: true })} />);
      const video = videoOf(r);
      if (when === 'before') {
        setMediaState(video, state);
        fireEvent(video, new Event(report));
      }
      fireEvent.click(video);
      act(() => vi.advanceTimersByTime(100));
      if (when === 'after') {
        expect(imageMay).toBe(false);
        fireEvent(video, new Event(report));
        act(() => vi.advanceTimersByTime(100));
      }
      expect(imageMay).toBe(true);
    },
  );

  it('shows the missing-file layer for errors after activation only', () => {
    const r = render(<VideoPlayer {...props({ loadThumbnail: true })} />);
    fireEvent(videoOf(r), new Event('error'));
    expect(r.container.querySelector('.chat-video-error')).toBeNull();
    fireEvent.click(centre(r));
    fireEvent(videoOf(r), new Event('error'));
    expect(r.container.querySelector('.chat-video-error')?.textContent).toContain(
      'Plik nie został znaleziony w chmurze właściciela',
    );
  });
});

describe('video player: starting and stopping', () => {
  it('restarts on canplay only while a start waits for its source, not after a pause', () => {
    const r = render(<VideoPlayer {...props()} />);
    const video = videoOf(r);
    fireEvent.click(centre(r));
    fireEvent(video, new Event('playing'));
    fireEvent.click(r.container.querySelector('.chat-video-controls-row .chat-video-btn')!);
    expect(video.paused).toBe(true);
    const played = calls.play.length;
    fireEvent(video, new Event('canplay'));
    expect(calls.play.length).toBe(played);
  });

  it('a start whose play was refused before the source came plays at canplay', () => {
    const r = render(<VideoPlayer {...props()} />);
    const video = videoOf(r);
    vi.mocked(HTMLMediaElement.prototype.play).mockImplementationOnce(() =>
      Promise.reject(new DOMException('no source', 'NotSupportedError')),
    );
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fireEvent.click(centre(r));
    expect(video.paused).toBe(true);
    fireEvent(video, new Event('canplay'));
    expect(video.paused).toBe(false);
  });

  it('a new token keeps the position and play state of a playing video', () => {
    const r = render(<VideoPlayer {...props({ loadThumbnail: true })} />);
    const video = videoOf(r);
    fireEvent.click(centre(r));
    setMediaState(video, { currentTime: 42 });
    fireEvent(video, new Event('timeupdate'));
    expect(pool.getState('F1')?.currentTime).toBe(42);
    const next = 'http://media.localhost/media?fileId=F1&token=b';
    r.rerender(<VideoPlayer {...props({ loadThumbnail: true, mediaProxyUrl: next })} />);
    expect(video.getAttribute('src')).toBe(next);
    // The reload reports 0 s and a pause before the new metadata.
    setMediaState(video, { currentTime: 0, paused: true });
    fireEvent(video, new Event('timeupdate'));
    fireEvent(video, new Event('pause'));
    expect(pool.getState('F1')?.currentTime).toBe(42);
    fireEvent(video, new Event('loadedmetadata'));
    expect(video.currentTime).toBe(42);
    expect(video.paused).toBe(false);
  });

  it.each([
    [42, 0, 42],
    [42, 41.7, 41.7],
    [0, 10, 10],
  ])('a saved position of %s with the element at %s starts at %s', (saved, at, expected) => {
    pool.saveState('F1', saved);
    const video = pool.getVideoElement('F1', () => document.createElement('video'));
    setMediaState(video, { currentTime: at });
    const r = render(<VideoPlayer {...props()} />);
    fireEvent.click(centre(r));
    expect(videoOf(r).currentTime).toBe(expected);
  });

  it('a paused player whose element the pool evicted takes one again and plays from where it was', () => {
    const r = render(<VideoPlayer {...props({ loadThumbnail: true })} />);
    const evicted = videoOf(r);
    fireEvent.click(centre(r));
    setMediaState(evicted, { currentTime: 42 });
    fireEvent(evicted, new Event('timeupdate'));
    fireEvent.click(r.container.querySelector('.chat-video-controls-row .chat-video-btn')!);
    expect(evicted.paused).toBe(true);
    for (let i = 0; i < 10; i++)
      pool.getVideoElement(`other${i}`, () => document.createElement('video'));
    // The evicted element's reset reports 0 s, which is not where the user left it.
    setMediaState(evicted, { currentTime: 0 });
    fireEvent(evicted, new Event('timeupdate'));
    fireEvent.click(r.container.querySelector('.chat-video-controls-row .chat-video-btn')!);
    const taken = videoOf(r);
    expect(taken).not.toBe(evicted);
    expect(evicted.isConnected).toBe(false);
    expect(pool.getVideoElement('F1', () => document.createElement('video'))).toBe(taken);
    expect(taken.getAttribute('src')).toBe(URL_A);
    expect(taken.currentTime).toBe(42);
    expect(calls.play).toContain(taken);
    expect(taken.paused).toBe(false);
  });

  it('reaching the end in fullscreen leaves fullscreen', () => {
    const r = render(<VideoPlayer {...props({ loadThumbnail: true })} />);
    const exit = vi.fn(() => Promise.resolve());
    Object.defineProperty(document, 'fullscreenElement', {
      value: r.container,
      configurable: true,
    });
    Object.defineProperty(document, 'exitFullscreen', { value: exit, configurable: true });
    fireEvent.click(centre(r));
    fireEvent(videoOf(r), new Event('ended'));
    expect(exit).toHaveBeenCalledOnce();
    Object.defineProperty(document, 'fullscreenElement', { value: null, configurable: true });
  });
});

describe('video player: volume, time and controls', () => {
  it.each([
    ['0.3', 0.3, false],
    ['0', 0, true],
    [null, 1, false],
    ['abc', 1, false],
    ['7', 1, false],
    ['-1', 1, false],
    ['', 1, false],
    ['Infinity', 1, false],
  ])('a stored volume %s starts at %s (muted %s)', (stored, volume, muted) => {
    if (stored !== null) localStorage.setItem('kolv_video_volume', stored);
    const r = render(<VideoPlayer {...props()} />);
    expect(videoOf(r).volume).toBe(volume);
    expect(videoOf(r).muted).toBe(muted);
  });

  it('muting stores 0 and unmuting gives the volume back; from a stored 0 it gives 1', () => {
    localStorage.setItem('kolv_video_volume', '0.6');
    const r = render(<VideoPlayer {...props()} />);
    fireEvent.click(centre(r));
    const mute = r.container.querySelector('.chat-audio-volume-container button')!;
    fireEvent.click(mute);
    expect([localStorage.getItem('kolv_video_volume'), videoOf(r).muted]).toEqual(['0', true]);
    fireEvent.click(mute);
    expect([localStorage.getItem('kolv_video_volume'), videoOf(r).volume]).toEqual(['0.6', 0.6]);
    r.unmount();
    localStorage.setItem('kolv_video_volume', '0');
    const again = render(<VideoPlayer {...props({ fileId: 'F2' })} />);
    fireEvent.click(centre(again));
    fireEvent.click(again.container.querySelector('.chat-audio-volume-container button')!);
    expect(localStorage.getItem('kolv_video_volume')).toBe('1');
  });

  it.each([
    [75.9, 200, false, '1:15 / 3:20'],
    [75.9, 200, true, '-2:04 / 3:20'],
    [0, NaN, false, '0:00 / 0:00'],
    [5400, 5400, false, '90:00 / 90:00'],
  ])('at %s of %s (remaining %s) the time reads %s', (at, duration, remaining, text) => {
    expect(timeText(at, duration, remaining)).toBe(text);
  });

  it('before the duration is known the seek range spans 0 to 100; the mode is stored', () => {
    const r = render(<VideoPlayer {...props()} />);
    fireEvent.click(centre(r));
    const seek = r.container.querySelector<HTMLInputElement>(
      '.chat-video-timeline-container input',
    )!;
    expect(seek.max).toBe('100');
    const time = r.container.querySelector('.chat-video-time')!;
    fireEvent.click(time);
    expect(localStorage.getItem('kolv_video_time_mode')).toBe('remaining');
    fireEvent.click(time);
    expect(localStorage.getItem('kolv_video_time_mode')).toBe('elapsed');
  });

  it.each([
    [300, 100, 200, 60, 60],
    [50, 100, 200, 60, 0],
    [150, 100, 200, NaN, 0],
  ])('a pointer at %s over a bar at %s, %s wide, of %s s: %s s', (x, left, width, d, time) => {
    expect(hoverPosition(x, left, width, d).time).toBe(time);
  });

  it('hides the controls 2.5 s after the last move while playing, at once on leaving', () => {
    vi.useFakeTimers();
    const r = render(<VideoPlayer {...props()} />);
    const box = r.container.querySelector('.chat-video-player-container')!;
    const bar = () => r.container.querySelector('.chat-video-controls')!.classList;
    fireEvent.mouseEnter(box);
    fireEvent.click(centre(r));
    fireEvent.mouseMove(box);
    act(() => vi.advanceTimersByTime(2400));
    expect(bar().contains('visible')).toBe(true);
    fireEvent.mouseMove(box);
    act(() => vi.advanceTimersByTime(2400));
    expect(bar().contains('visible')).toBe(true);
    act(() => vi.advanceTimersByTime(100));
    expect(bar().contains('visible')).toBe(false);
    fireEvent.mouseMove(box);
    fireEvent.mouseLeave(box);
    expect(bar().contains('visible')).toBe(false);
    fireEvent.mouseEnter(box);
    fireEvent(videoOf(r), new Event('pause'));
    act(() => vi.advanceTimersByTime(5000));
    expect(bar().contains('visible')).toBe(true);
  });

  it('offers no picture-in-picture where the engine has none', () => {
    const r = render(<VideoPlayer {...props()} />);
    fireEvent.click(centre(r));
    expect(r.container.querySelector('.chat-video-pip-btn')).toBeNull();
  });
});
