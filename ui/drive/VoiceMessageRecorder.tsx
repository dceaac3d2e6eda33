import { memo, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { alertDialog } from '../core/messageBoxes';
import { useEscapeClose } from '../core/useEscapeClose';
import { IconMicSmall } from '../resources/icons';
import { micProblem, micProblemKey } from '../voice';
import { formatClock, NAME_MAX, VOICE_FORMATS, voiceBaseName, type VoiceFormat } from './fileNames';
import { recordingFile } from './recordingFile';

export interface VoiceMessageRecorderProps {
  isOpen: boolean;
  onClose: () => void;
  onSend: (file: File) => void;
}

export const FFT_SIZE = 32;
/** The analyser's bins drawn as the five bars. */
export const BAR_BINS = [1, 3, 5, 7, 9];
const BAR_MIN_PX = 8;
const BAR_RANGE_PX = 28;

/** A bar's height for a bin's magnitude (0..255). */
export const barHeight = (magnitude: number) => BAR_MIN_PX + (magnitude / 255) * BAR_RANGE_PX;

/** The recorder's running parts, held outside React state: they never cause a redraw. */
interface Live {
  recorder: MediaRecorder | null;
  chunks: Blob[];
  timer: ReturnType<typeof setInterval> | undefined;
  stream: MediaStream | null;
  context: AudioContext | null;
  analyser: AnalyserNode | null;
  frame: number | null;
  closed: boolean;
  /** When the running recording started (performance clock, ms). */
  startedAt: number;
  /** The finished recording's length in seconds, as the clock measured it. */
  length: number;
}

function stopAnalysis(l: Live): void {
  if (l.frame !== null) cancelAnimationFrame(l.frame);
  l.frame = null;
  l.context?.close().catch(() => {});
  l.context = null;
  l.analyser = null;
}

/** Lets the microphone go, and the level analysis with it. */
function releaseMicrophone(l: Live): void {
  l.stream?.getTracks().forEach((track) => track.stop());
  l.stream = null;
  stopAnalysis(l);
}

/** A dialog that records a voice message from the microphone and sends it as a file. */
function VoiceMessageRecorder(props: VoiceMessageRecorderProps) {
  const { t } = useTranslation();
  const [recording, setRecording] = useState(false);
  const [elapsed, setElapsed] = useState(0);
  const [data, setData] = useState<Blob | null>(null);
  const [previewUrl, setPreviewUrl] = useState<string | null>(null);
  const [name, setName] = useState('');
  const [format, setFormat] = useState<VoiceFormat>('mp3');
  const [menuOpen, setMenuOpen] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState(0);
  // A recorder's WebM states no duration: the preview shows the length the clock measured.
  const [recordedLength, setRecordedLength] = useState(0);
  const [converting, setConverting] = useState(false);
  // The send under way: a second click finds it, a close cancels it.
  const conversion = useRef<AbortController | null>(null);
  const live = useRef<Live>({
    recorder: null,
    chunks: [],
    timer: undefined,
    stream: null,
    context: null,
    analyser: null,
    frame: null,
    closed: false,
    startedAt: 0,
    length: 0,
  });
  const bars = useRef<(HTMLDivElement | null)[]>([]);
  const audio = useRef<HTMLAudioElement>(null);
  const previewRef = useRef<string | null>(null);

  const setPreview = (url: string | null) => {
    if (previewRef.current) URL.revokeObjectURL(previewRef.current);
    previewRef.current = url;
    setPreviewUrl(url);
  };

  useEffect(() => {
    const l = live.current;
    l.closed = false;
    return () => {
      l.closed = true;
      conversion.current?.abort();
      releaseMicrophone(l);
      clearInterval(l.timer);
      if (previewRef.current) URL.revokeObjectURL(previewRef.current);
    };
  }, []);

  const drawBars = () => {
    const l = live.current;
    if (!l.analyser) return;
    const bins = new Uint8Array(l.analyser.frequencyBinCount);
    l.analyser.getByteFrequencyData(bins);
    BAR_BINS.forEach((bin, i) => {
      const bar = bars.current[i];
      if (bar) bar.style.height = `${barHeight(bins[bin])}px`;
    });
    l.frame = requestAnimationFrame(drawBars);
  };

  const start = async () => {
    const l = live.current;
    l.chunks = [];
    setData(null);
    setPreview(null);
    setPlaying(false);
    setPosition(0);
    setDuration(0);
    setRecordedLength(0);
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      l.stream = stream;
      if (l.closed) return releaseMicrophone(l);
      const context = new AudioContext();
      l.context = context;
      const analyser = context.createAnalyser();
      analyser.fftSize = FFT_SIZE;
      context.createMediaStreamSource(stream).connect(analyser);
      l.analyser = analyser;
      const type = MediaRecorder.isTypeSupported('audio/webm') ? 'audio/webm' : 'audio/ogg';
      const recorder = new MediaRecorder(stream, { mimeType: type });
      l.recorder = recorder;
      recorder.ondataavailable = (e) => {
        if (e.data.size > 0) l.chunks.push(e.data);
      };
      recorder.onstop = () => {
        if (l.closed) return;
        const blob = new Blob(l.chunks, { type: recorder.mimeType || 'audio/webm' });
        setData(blob);
        setRecordedLength(l.length);
        setPreview(URL.createObjectURL(blob));
        releaseMicrophone(l);
      };
      recorder.start();
      l.startedAt = performance.now();
      setRecording(true);
      setElapsed(0);
      l.frame = requestAnimationFrame(drawBars);
      clearInterval(l.timer);
      l.timer = setInterval(() => setElapsed((n) => n + 1), 1000);
    } catch (error) {
      console.error('Failed to access microphone:', error);
      // Whatever was acquired goes at once: the microphone must not stay captured.
      l.recorder = null;
      releaseMicrophone(l);
      void alertDialog(t(micProblemKey(micProblem(error))));
    }
  };

  const stop = () => {
    const l = live.current;
    if (!l.recorder || !recording) return;
    l.length = (performance.now() - l.startedAt) / 1000;
    if (l.recorder.state !== 'inactive') l.recorder.stop();
    setRecording(false);
    stopAnalysis(l);
    clearInterval(l.timer);
  };

  const close = () => {
    conversion.current?.abort();
    conversion.current = null;
    setConverting(false);
    stop();
    releaseMicrophone(live.current);
    live.current.recorder = null;
    setPreview(null);
    setData(null);
    setName('');
    setFormat('mp3');
    setMenuOpen(false);
    setPlaying(false);
    setPosition(0);
    setDuration(0);
    props.onClose();
  };

  // Once per dialog: a second click finds the conversion under way, and a close during it
  // cancels it, so nothing is sent.
  const send = async () => {
    if (!data || conversion.current) return;
    const controller = new AbortController();
    conversion.current = controller;
    setConverting(true);
    let file: File;
    try {
      file = await recordingFile(data, voiceBaseName(name, Date.now()), format, controller.signal);
    } catch {
      return;
    }
    if (controller.signal.aborted) return;
    props.onSend(file);
    close();
  };

  useEscapeClose(close, props.isOpen);
  if (!props.isOpen) return null;
  const chosen = VOICE_FORMATS.find((f) => f.key === format) ?? VOICE_FORMATS[0];
  const sendDisabled = recording || !data || converting;
  const length = Number.isFinite(duration) && duration > 0 ? duration : recordedLength;
  const filled = length > 0 ? (position / length) * 100 : position * 100;

  let status;
  if (converting) {
    status = (
      <div className="voice-converting" style={{ fontSize: 13, color: '#949ba4' }}>
        {t('voice_modal.converting')}
      </div>
    );
  } else if (recording) {
    status = (
      <div style={{ textAlign: 'center' }}>
        <div style={{ fontSize: 13, color: '#23a559' }}>
          <span style={{ color: '#23a559' }}>● </span>
          {t('voice_modal.recording_in_progress', 'Trwa nagrywanie...')}
        </div>
        <div className="voice-wave-container">
          {BAR_BINS.map((bin, i) => (
            <div
              key={bin}
              className="voice-wave-bar"
              ref={(el) => {
                bars.current[i] = el;
              }}
              style={{ height: BAR_MIN_PX, animation: 'none' }}
            />
          ))}
        </div>
      </div>
    );
  } else if (previewUrl) {
    status = (
      <div style={{ width: '100%' }}>
        <div
          style={{ fontSize: 11, fontWeight: 700, textTransform: 'uppercase', color: '#949ba4' }}
        >
          {t('voice_modal.preview_title', 'Podgląd nagrania')}
        </div>
        <div
          style={{
            display: 'flex',
            alignItems: 'center',
            gap: 8,
            background: '#2b2d31',
            padding: 8,
            borderRadius: 4,
          }}
        >
          <button
            className="voice-preview-play"
            style={{ width: 28, height: 28, borderRadius: '50%' }}
            onClick={(e) => {
              e.stopPropagation();
              const element = audio.current;
              if (!element) return;
              if (playing) element.pause();
              else element.play().catch((error: unknown) => console.error(error));
            }}
          >
            {playing ? '❚❚' : '▶'}
          </button>
          <input
            type="range"
            className="voice-preview-slider"
            min={0}
            max={length || 100}
            step="any"
            value={position}
            style={{
              flex: 1,
              background: `linear-gradient(to right, #23a559 ${filled}%, #2b2d31 ${filled}%)`,
            }}
            onChange={(e) => {
              const value = Number(e.target.value);
              setPosition(value);
              if (audio.current) audio.current.currentTime = value;
            }}
          />
          <span style={{ fontSize: 11, fontFamily: 'monospace', color: '#949ba4' }}>
            {formatClock(position)} / {formatClock(length)}
          </span>
          <audio
            ref={audio}
            src={previewUrl}
            onTimeUpdate={(e) => setPosition(e.currentTarget.currentTime)}
            onLoadedMetadata={(e) => setDuration(e.currentTarget.duration)}
            onDurationChange={(e) => setDuration(e.currentTarget.duration)}
            onEnded={() => {
              setPlaying(false);
              setPosition(0);
            }}
            onPlay={() => setPlaying(true)}
            onPause={() => setPlaying(false)}
          />
        </div>
      </div>
    );
  } else {
    status = (
      <div style={{ fontSize: 13, color: '#949ba4' }}>
        {t('voice_modal.click_to_talk', 'Kliknij poniższy przycisk, aby zacząć mówić.')}
      </div>
    );
  }

  return (
    <div className="settings-overlay" style={{ zIndex: 30000 }} onClick={close}>
      <div
        className="settings-modal voice-recorder-modal"
        onClick={(e) => e.stopPropagation()}
        style={{
          width: 450,
          height: 500,
          background: '#313338',
          borderRadius: 8,
          border: '1px solid #3f4147',
          boxShadow: '0 8px 24px rgba(0, 0, 0, 0.4)',
          display: 'flex',
          flexDirection: 'column',
          alignItems: 'center',
          justifyContent: 'space-between',
          padding: 24,
          boxSizing: 'border-box',
        }}
      >
        <div style={{ fontSize: 20, fontWeight: 700, color: '#fff' }}>
          {t('voice_modal.header', 'Nagrywanie wiadomości głosowej')}
        </div>
        <div
          className="voice-elapsed"
          style={{ fontSize: 32, fontWeight: 600, fontFamily: 'monospace' }}
        >
          {formatClock(elapsed)}
        </div>
        <div
          style={{
            height: 80,
            width: '100%',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
          }}
        >
          {status}
        </div>
        <button
          className={`voice-record-btn${recording ? ' recording' : ''}`}
          data-tooltip={
            recording
              ? t('voice_modal.stop_recording', 'Zatrzymaj nagrywanie')
              : t('voice_modal.start_recording', 'Zacznij nagrywanie')
          }
          disabled={converting}
          onClick={() => (recording ? stop() : void start())}
        >
          {recording ? '■' : <IconMicSmall size={24} />}
        </button>
        {data && !recording && (
          <div style={{ display: 'flex', gap: 8, width: '100%' }}>
            <input
              className="modal-text-input"
              style={{ flex: 1 }}
              maxLength={NAME_MAX}
              value={name}
              placeholder={t('voice_modal.filename_placeholder', 'Nazwa nagrania')}
              onChange={(e) => setName(e.target.value)}
            />
            <div style={{ position: 'relative', width: 90 }}>
              <div
                className={`modal-dropdown-trigger${menuOpen ? ' active' : ''}`}
                style={{ width: 90 }}
                onClick={() => setMenuOpen((open) => !open)}
              >
                <span>{chosen.label}</span>
                <span
                  style={{
                    display: 'inline-block',
                    transform: menuOpen ? 'none' : 'rotate(180deg)',
                  }}
                >
                  ▼
                </span>
              </div>
              {menuOpen && (
                <div className="modal-dropdown-menu">
                  {VOICE_FORMATS.map((f) => (
                    <div
                      key={f.key}
                      className="modal-dropdown-item"
                      style={
                        f.key === format
                          ? { background: 'var(--accent-color)', color: '#fff', fontWeight: 700 }
                          : undefined
                      }
                      onClick={() => {
                        setFormat(f.key);
                        setMenuOpen(false);
                      }}
                    >
                      {f.label}
                    </div>
                  ))}
                </div>
              )}
            </div>
          </div>
        )}
        <div
          style={{
            display: 'flex',
            justifyContent: 'space-between',
            width: '100%',
            borderTop: '1px solid #3f4147',
            paddingTop: 16,
          }}
        >
          <button className="modal-btn-cancel cancel-modal-btn" onClick={close}>
            {t('chat_area.cancel', 'Anuluj')}
          </button>
          <button
            className="modal-btn-primary btn-hover-effect"
            disabled={sendDisabled}
            style={{ background: sendDisabled ? '#4e5058' : '#23a559' }}
            onClick={() => void send()}
          >
            {t('voice_modal.send', 'Wyślij')}
          </button>
        </div>
      </div>
    </div>
  );
}

export default memo(VoiceMessageRecorder);
