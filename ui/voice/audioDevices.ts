// The system's audio inputs and outputs, with their labels.
import { stopTracks } from './audioLevel';
import { micProblem, type MicProblem } from './micProblems';
import type { VoicePlatform } from './platform';

export interface AudioDeviceLists {
  inputs: MediaDeviceInfo[];
  outputs: MediaDeviceInfo[];
  /** Why the microphone could not be captured, or null when it could. */
  inputProblem: MicProblem | null;
}

/**
 * Captures the default microphone once (devices carry labels only after a capture) and lists the
 * devices; a failed capture still lists them. Answers null when the listing fails.
 */
export async function listAudioDevices(platform: VoicePlatform): Promise<AudioDeviceLists | null> {
  let inputProblem: MicProblem | null = null;
  try {
    stopTracks(await platform.getUserMedia({ audio: true }));
  } catch (error) {
    console.warn('[VOICE] Brak dostępu do mikrofonu przy odświeżaniu urządzeń:', error);
    inputProblem = micProblem(error);
  }
  try {
    const devices = await platform.enumerateDevices();
    return {
      inputs: devices.filter((d) => d.kind === 'audioinput'),
      outputs: devices.filter((d) => d.kind === 'audiooutput'),
      inputProblem,
    };
  } catch (error) {
    console.error('[VOICE] Nie udało się pobrać listy urządzeń audio:', error);
    return null;
  }
}
