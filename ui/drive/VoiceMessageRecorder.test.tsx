import { act, fireEvent, render, type RenderResult } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../resources/i18n';
import { MESSAGE_BOX_EVENT, type MessageBox } from '../core/messageBoxes';
import { recordingFile } from './recordingFile';
import VoiceMessageRecorder from './VoiceMessageRecorder';

vi.mock('./recordingFile', () => ({ recordingFile: vi.fn() }));

/** A conversion the test finishes: the signal it was given and its resolver. */
interface Conversion {
  signal: AbortSignal | undefined;
  finish: () => void;
}

let conversions: Conversion[];
let tracks: { stop: ReturnType<typeof vi.fn> }[];
let clock: number;

class FakeRecorder {
  static isTypeSupported = () => true;
  mimeType = 'audio/webm;codecs=opus';
  state = 'inactive';
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  start() {
    this.state = 'recording';
  }
  stop() {
    this.state = 'inactive';
    this.ondataavailable?.({ data: new Blob(['opus'], { type: this.mimeType }) });
    this.onstop?.();
  }
}

class FakeContext {
  createAnalyser = () => ({ fftSize: 0, frequencyBinCount: 16, getByteFrequencyData() {} });
  createMediaStreamSource = () => ({ connect() {} });
  close = () => Promise.resolve();
}

beforeEach(() => {
  conversions = [];
  tracks = [];
  clock = 1000;
  vi.spyOn(performance, 'now').mockImplementation(() => clock);
  vi.mocked(recordingFile).mockImplementation(
    (_data, base, format, signal) =>
      new Promise<File>((resolve) =>
        conversions.push({
          signal,
          finish: () => resolve(new File(['mp3'], `${base}.${format}`, { type: 'audio/mpeg' })),
        }),
      ),
  );
  vi.stubGlobal('MediaRecorder', FakeRecorder);
  vi.stubGlobal('AudioContext', FakeContext);
  vi.stubGlobal('requestAnimationFrame', () => 1);
  vi.stubGlobal('cancelAnimationFrame', () => {});
  Object.assign(URL, { createObjectURL: () => 'blob:recording', revokeObjectURL: () => {} });
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: {
      getUserMedia: () => {
        const track = { stop: vi.fn() };
        tracks.push(track);
        return Promise.resolve({ getTracks: () => [track] });
      },
    },
  });
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const recordButton = (r: RenderResult) => r.container.querySelector('.voice-record-btn')!;
const sendButton = (r: RenderResult) =>
  r.container.querySelector<HTMLButtonElement>('.modal-btn-primary')!;

/** Opens the dialog and records `seconds` of the fake microphone. */
async function recorded(seconds: number) {
  const onSend = vi.fn();
  const onClose = vi.fn();
  const r = render(<VoiceMessageRecorder isOpen onSend={onSend} onClose={onClose} />);
  await act(async () => {
    fireEvent.click(recordButton(r));
  });
  clock += seconds * 1000;
  fireEvent.click(recordButton(r));
  return { r, onSend, onClose };
}

describe('voice message recorder', () => {
  it.each([
    ['NotFoundError', 'Nie znaleziono mikrofonu. Podłącz mikrofon i spróbuj ponownie.'],
    ['NotAllowedError', 'Brak dostępu do mikrofonu. Upewnij się, że aplikacja ma uprawnienia.'],
    ['NotReadableError', 'Mikrofon jest zajęty przez inny program albo nie odpowiada.'],
  ])('a capture failing with %s says why', async (name, text) => {
    const shown: string[] = [];
    const onBox = (e: Event) => {
      const box = (e as CustomEvent<MessageBox>).detail;
      e.preventDefault();
      shown.push(box.text);
      box.answer(undefined as never);
    };
    window.addEventListener(MESSAGE_BOX_EVENT, onBox);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('', name));
    const r = render(<VoiceMessageRecorder isOpen onSend={vi.fn()} onClose={vi.fn()} />);
    await act(async () => {
      fireEvent.click(recordButton(r));
    });
    window.removeEventListener(MESSAGE_BOX_EVENT, onBox);
    expect(shown).toEqual([text]);
  });

  it('sends once: a second click while the recording converts starts nothing', async () => {
    const { r, onSend, onClose } = await recorded(2);
    fireEvent.click(sendButton(r));
    fireEvent.click(sendButton(r));
    expect(conversions).toHaveLength(1);
    expect(r.container.querySelector('.voice-converting')?.textContent).toBe(
      'Konwertowanie nagrania...',
    );
    expect(sendButton(r).disabled).toBe(true);
    await act(async () => conversions[0].finish());
    expect(onSend).toHaveBeenCalledOnce();
    expect(onSend.mock.calls[0][0].name).toMatch(/^voice-message-\d+\.mp3$/);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it.each([
    ['the cancel button', '.modal-btn-cancel'],
    ['the backdrop', '.settings-overlay'],
  ])('closing by %s while converting cancels it and sends nothing', async (_how, selector) => {
    const { r, onSend, onClose } = await recorded(2);
    fireEvent.click(sendButton(r));
    fireEvent.click(r.container.querySelector(selector)!);
    expect(onClose).toHaveBeenCalledOnce();
    expect(conversions[0].signal?.aborted).toBe(true);
    await act(async () => conversions[0].finish());
    expect(onSend).not.toHaveBeenCalled();
    expect(tracks.every((t) => t.stop.mock.calls.length > 0)).toBe(true);
  });

  it('the preview shows the recorded length when the recording states no duration', async () => {
    const { r } = await recorded(62.4);
    const audio = r.container.querySelector('audio')!;
    Object.defineProperty(audio, 'duration', { value: Infinity, configurable: true });
    fireEvent(audio, new Event('loadedmetadata'));
    const label = [...r.container.querySelectorAll('span')].find((s) =>
      s.textContent?.includes('/'),
    );
    expect(label?.textContent).toBe('0:00 / 1:02');
    const slider = r.container.querySelector<HTMLInputElement>('.voice-preview-slider')!;
    expect(Number(slider.max)).toBeCloseTo(62.4);
    Object.defineProperty(audio, 'currentTime', { value: 31.2, configurable: true });
    fireEvent(audio, new Event('timeupdate'));
    expect(label?.textContent).toBe('0:31 / 1:02');
    expect(slider.style.background).toContain('50%');
  });
});
