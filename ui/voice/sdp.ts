// The Opus bitrate cap, set twice: in the session description the peer reads, and at our sender.

/** Opus at 64 kbit/s. */
export const VOICE_BITRATE = 64000;

const FMTP = /^(a=fmtp:\S+ )(.*)$/;
const MAX_AVERAGE = /maxaveragebitrate=\d+/;

/**
 * Caps the average bitrate on every fmtp line with in-band FEC on (Opus); other lines and the
 * line endings stay as they are.
 */
export function setOpusBitrate(sdp: string, bitrate: number = VOICE_BITRATE): string {
  return sdp
    .split('\n')
    .map((line) => {
      const ending = line.endsWith('\r') ? '\r' : '';
      const body = ending ? line.slice(0, -1) : line;
      const match = FMTP.exec(body);
      if (!match || !match[2].includes('useinbandfec=1')) return line;
      const params = MAX_AVERAGE.test(match[2])
        ? match[2].replace(MAX_AVERAGE, `maxaveragebitrate=${bitrate}`)
        : `${match[2]};maxaveragebitrate=${bitrate}`;
      return `${match[1]}${params}${ending}`;
    })
    .join('\n');
}

/** Caps the first encoding of the connection's audio sender; a failure is only logged. */
export async function capAudioSender(
  pc: RTCPeerConnection,
  bitrate: number = VOICE_BITRATE,
): Promise<void> {
  try {
    const sender = pc.getSenders().find((s) => s.track?.kind === 'audio');
    if (!sender) return;
    const params = sender.getParameters();
    if (!params.encodings || params.encodings.length === 0) return;
    params.encodings[0].maxBitrate = bitrate;
    await sender.setParameters(params);
  } catch (error) {
    console.warn('[WEBRTC] Nie udało się ograniczyć bitrate nadawcy', error);
  }
}

const ORIGIN = /^o=(\S+)( .*)$/m;
/** The longest user name a description may carry (longer ones are not read). */
const MAX_ORIGIN_NAME = 256;

/**
 * The description with the sender's user name in its origin line, so that the peer knows whose
 * connection it is before it connects (the server relays descriptions without saying whose).
 */
export function withOriginUser(sdp: string, username: string): string {
  if (!username) return sdp;
  return sdp.replace(ORIGIN, (_, _name: string, rest: string) => {
    return `o=${encodeURIComponent(username)}${rest}`;
  });
}

/** The user name in a description's origin line, or null when it names none. */
export function originUser(sdp: string): string | null {
  const name = ORIGIN.exec(sdp)?.[1];
  if (!name || name === '-' || name.length > MAX_ORIGIN_NAME) return null;
  try {
    return decodeURIComponent(name);
  } catch {
    return null;
  }
}
