// Names of the files the recorder and the text file creator make.
import { textFileFormatLabels } from '../render';

/** The name fields' limit, in UTF-16 units as the inputs count. */
export const NAME_MAX = 60;

/** The first `max` UTF-16 units of a text, without leaving half a surrogate pair at the end. */
export function cutUnits(text: string, max: number): string {
  if (text.length <= max) return text;
  const cut = text.slice(0, max);
  const last = cut.charCodeAt(cut.length - 1);
  return last >= 0xd800 && last <= 0xdbff ? cut.slice(0, -1) : cut;
}

/** The creator's name from the composer's text: its first line, cut, spaces as "_". */
export function seededName(initialContent: string): string {
  if (!initialContent) return '';
  const firstLine = initialContent.split('\n', 1)[0];
  return cutUnits(firstLine, NAME_MAX).replace(/ /g, '_');
}

/** A created text file's name: the typed name or "message_<ms>", and the format's extension. */
export function textFileName(name: string, format: string, now: number): string {
  const base = name.trim() || `message_${now}`;
  const label = textFileFormatLabels.get(format) ?? textFileFormatLabels.get('text') ?? '.txt';
  return base + label.split(' ')[0];
}

export const VOICE_FORMATS = [
  { key: 'mp3', label: '.mp3', type: 'audio/mpeg' },
  { key: 'm4a', label: '.m4a', type: 'audio/mp4' },
  { key: 'ogg', label: '.ogg', type: 'audio/ogg' },
] as const;

export type VoiceFormat = (typeof VOICE_FORMATS)[number]['key'];

/** A recording's base name: the typed name or "voice-message-<ms>". */
export const voiceBaseName = (name: string, now: number) => name.trim() || `voice-message-${now}`;

/** Seconds as m:ss, rounded to whole seconds; "0:00" for anything not finite. */
export function formatClock(value: number): string {
  if (!Number.isFinite(value)) return '0:00';
  const whole = Math.round(value);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
