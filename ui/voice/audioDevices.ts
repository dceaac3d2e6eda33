// The system's audio inputs and outputs, with their labels.
import { stopTracks } from './audioLevel';
import type { VoicePlatform } from './platform';

export interface AudioDeviceLists {
  inputs: MediaDeviceInfo[];
  outputs: MediaDeviceInfo[];
}

/**
 * Captures the default microphone once (devices carry labels only after a capture) and lists the
 * devices; a failed capture still lists them. Answers null when the listing fails.
 */
export async function listAudioDevices(platform: VoicePlatform): Promise<AudioDeviceLists | null> {
  try {
    stopTracks(await platform.getUserMedia({ audio: true }));
  } catch (error) {
    console.warn('[VOICE] Brak dostępu do mikrofonu przy odświeżaniu urządzeń:', error);
  }
  try {
    const devices = await platform.enumerateDevices();
    return {
      inputs: devices.filter((d) => d.kind === 'audioinput'),
      outputs: devices.filter((d) => d.kind === 'audiooutput'),
    };
  } catch (error) {
    console.error('[VOICE] Nie udało się pobrać listy urządzeń audio:', error);
    return null;
  }
}
