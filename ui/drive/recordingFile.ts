// The file a recording is sent as. Its bytes must be in the container its name and type say:
// a WebM named .mp3 is a file other players refuse. A recording is converted to the chosen
// container; when that cannot be done it goes under its own container's extension and type.
import { VOICE_FORMATS, type VoiceFormat } from './fileNames';

const CONTAINERS = [
  { prefix: 'audio/webm', extension: '.webm', type: 'audio/webm', format: null },
  { prefix: 'audio/ogg', extension: '.ogg', type: 'audio/ogg', format: 'ogg' },
  { prefix: 'audio/mp4', extension: '.m4a', type: 'audio/mp4', format: 'm4a' },
  { prefix: 'audio/mpeg', extension: '.mp3', type: 'audio/mpeg', format: 'mp3' },
] as const;

/** The container of a recording by its type; WebM when the type says nothing known. */
export function containerOf(type: string) {
  return CONTAINERS.find((c) => type.startsWith(c.prefix)) ?? CONTAINERS[0];
}

/** The file to send; rejects with an AbortError when `signal` ends the conversion first. */
export async function recordingFile(
  data: Blob,
  base: string,
  format: VoiceFormat,
  signal?: AbortSignal,
): Promise<File> {
  const container = containerOf(data.type);
  const chosen = VOICE_FORMATS.find((f) => f.key === format) ?? VOICE_FORMATS[0];
  if (container.format === chosen.key) {
    return new File([data], `${base}${chosen.label}`, { type: chosen.type });
  }
  try {
    const { convertRecording } = await import('./convertRecording');
    const converted = await convertRecording(data, chosen.key, chosen.type, signal);
    if (signal?.aborted) throw new DOMException('conversion cancelled', 'AbortError');
    return new File([converted], `${base}${chosen.label}`, { type: chosen.type });
  } catch (error) {
    if (signal?.aborted) throw error;
    console.error('[VOICE] Konwersja nagrania nie powiodła się:', error);
    return new File([data], `${base}${container.extension}`, { type: container.type });
  }
}
