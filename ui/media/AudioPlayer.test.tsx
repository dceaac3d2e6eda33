import { cleanup, fireEvent, render, type RenderResult } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import '../resources/i18n';
import type { FileData } from '../core/records';
import { installFakeHost } from '../core/testing/fakeHost';
import { AudioPlayer } from './AudioPlayer';
import { setMediaState, stubMediaElements } from './testing/mediaStubs';

const VOICE = {
  name: 'notatka.webm',
  link: 'https://drive.google.com/uc?export=download&id=A1',
} as FileData;

beforeEach(() => {
  stubMediaElements();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const audioOf = (r: RenderResult) => r.container.querySelector('audio')!;
const playButton = (r: RenderResult) => r.container.querySelector('.chat-audio-btn')!;
const time = (r: RenderResult) => r.container.querySelector('.chat-audio-time')!.textContent;
const mute = (r: RenderResult) => r.container.querySelector('.chat-audio-volume-icon')!;
const volumeSlider = (r: RenderResult) =>
  r.container.querySelector<HTMLInputElement>('.chat-audio-volume-container input')!;

describe('audio player', () => {
  it('a recording whose duration is infinite reads 0:00', () => {
    const r = render(<AudioPlayer fileData={VOICE} />);
    expect(audioOf(r).getAttribute('src')).toBe('http://media.localhost/media?fileId=A1&token=');
    expect(audioOf(r).getAttribute('preload')).toBe('metadata');
    setMediaState(audioOf(r), { duration: Infinity });
    fireEvent(audioOf(r), new Event('loadedmetadata'));
    expect(time(r)).toBe('0:00 / 0:00');
  });

  it('at the end goes back to 0 and to the play button', () => {
    const r = render(<AudioPlayer fileData={VOICE} />);
    fireEvent.click(playButton(r));
    expect(playButton(r).getAttribute('data-tooltip')).toBe('WYŁ');
    setMediaState(audioOf(r), { currentTime: 5, duration: 5 });
    fireEvent(audioOf(r), new Event('timeupdate'));
    fireEvent(audioOf(r), new Event('ended'));
    expect(audioOf(r).currentTime).toBe(0);
    expect(time(r)).toBe('0:00 / 0:00');
    expect(playButton(r).getAttribute('data-tooltip')).toBe('WŁ');
  });

  it('unmuting restores the volume of the last mute, else full volume', () => {
    const r = render(<AudioPlayer fileData={VOICE} />);
    fireEvent.change(volumeSlider(r), { target: { value: '0.7' } });
    fireEvent.click(mute(r));
    expect(audioOf(r).volume).toBe(0);
    fireEvent.click(mute(r));
    expect(audioOf(r).volume).toBe(0.7);
    fireEvent.change(volumeSlider(r), { target: { value: '0' } });
    fireEvent.click(mute(r));
    expect(audioOf(r).volume).toBe(0.7);
    const fresh = render(<AudioPlayer fileData={{ ...VOICE, name: 'b' }} />);
    fireEvent.change(volumeSlider(fresh), { target: { value: '0' } });
    fireEvent.click(mute(fresh));
    expect(audioOf(fresh).volume).toBe(1);
  });

  it('without a link: no source, no download button, the name still shows', () => {
    const r = render(<AudioPlayer fileData={{ name: 'stare.mp3' } as FileData} />);
    expect(audioOf(r).hasAttribute('src')).toBe(false);
    expect(r.container.querySelector('.chat-audio-action-btn')).toBeNull();
    expect(r.container.querySelector('.chat-audio-title')!.textContent).toBe('stare.mp3');
  });

  it('a nameless file shows "Audio", downloads as audio.mp3, and shows the error text', async () => {
    const host = installFakeHost({ 'plugin:dialog|save': () => null });
    const r = render(<AudioPlayer fileData={{ link: VOICE.link } as FileData} />);
    expect(r.container.querySelector('.chat-audio-title')!.textContent).toBe('Audio');
    fireEvent.click(r.container.querySelector('.chat-audio-action-btn')!);
    await vi.waitFor(() => expect(host.calls.length).toBe(1), { timeout: 10000 });
    expect(host.calls[0].args).toEqual({
      options: { defaultPath: 'audio.mp3', title: 'Pobierz plik' },
    });
    fireEvent(audioOf(r), new Event('error'));
    expect(r.container.querySelector('.chat-audio-title')!.textContent).toBe(
      '⚠️ Plik nie został znaleziony w chmurze właściciela',
    );
  });
});
