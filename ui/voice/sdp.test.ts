import { describe, expect, test } from 'vitest';
import { FakePeerConnection, FakeTrack } from './testing/fakePlatform';
import { capAudioSender, originUser, setOpusBitrate, withOriginUser } from './sdp';

describe('setOpusBitrate', () => {
  test.each([
    [
      'in-band FEC without a cap gets one appended',
      'a=fmtp:111 minptime=10;useinbandfec=1',
      'a=fmtp:111 minptime=10;useinbandfec=1;maxaveragebitrate=64000',
    ],
    [
      'another cap is replaced',
      'a=fmtp:111 maxaveragebitrate=510000;useinbandfec=1',
      'a=fmtp:111 maxaveragebitrate=64000;useinbandfec=1',
    ],
    ['a line without in-band FEC stays', 'a=fmtp:111 minptime=10', 'a=fmtp:111 minptime=10'],
    ['other codecs stay', 'a=fmtp:96 apt=100', 'a=fmtp:96 apt=100'],
    ['in-band FEC off is not on', 'a=fmtp:111 useinbandfec=0', 'a=fmtp:111 useinbandfec=0'],
    [
      'lines that only mention FEC stay',
      'a=rtpmap:111 useinbandfec=1',
      'a=rtpmap:111 useinbandfec=1',
    ],
  ])('%s', (_, line, expected) => {
    expect(setOpusBitrate(`v=0\r\n${line}\r\nm=audio 9\r\n`)).toBe(
      `v=0\r\n${expected}\r\nm=audio 9\r\n`,
    );
  });

  test('line endings are kept as they are, CRLF or LF', () => {
    const mixed = 'v=0\na=fmtp:111 useinbandfec=1\r\na=fmtp:63 useinbandfec=1\n';
    expect(setOpusBitrate(mixed)).toBe(
      'v=0\na=fmtp:111 useinbandfec=1;maxaveragebitrate=64000\r\n' +
        'a=fmtp:63 useinbandfec=1;maxaveragebitrate=64000\n',
    );
  });
});

describe('capAudioSender', () => {
  test('caps the audio sender’s first encoding and survives a refusal', async () => {
    const pc = new FakePeerConnection({});
    pc.addTrack(new FakeTrack());
    await capAudioSender(pc as unknown as RTCPeerConnection);
    expect(pc.senders[0].params.encodings[0].maxBitrate).toBe(64000);

    const refusing = new FakePeerConnection({});
    refusing.addTrack(new FakeTrack());
    refusing.senders[0].setParameters = () => Promise.reject(new Error('InvalidModificationError'));
    await expect(capAudioSender(refusing as unknown as RTCPeerConnection)).resolves.toBeUndefined();
  });
});

describe('the owner in the origin line', () => {
  const sdp = (origin: string) => `v=0\r\n${origin}\r\ns=-\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n`;

  test.each([
    ['a plain name', 'alice'],
    ['spaces and letters beyond ASCII', 'Żaneta Ćwik'],
  ])('%s goes there and back, the rest of the line and the text unchanged', (_, name) => {
    const written = withOriginUser(sdp('o=- 4611 2 IN IP4 127.0.0.1'), name);
    expect(written.split('\r\n')[1]).toMatch(/^o=\S+ 4611 2 IN IP4 127\.0\.0\.1$/);
    expect(written.replace(/^o=\S+/m, 'o=-')).toBe(sdp('o=- 4611 2 IN IP4 127.0.0.1'));
    expect(originUser(written)).toBe(name);
  });

  test.each([
    ['no name', sdp('o=- 1 2 IN IP4 0.0.0.0')],
    ['no origin line', 'v=0\r\ns=-\r\n'],
    ['a name that does not decode', sdp('o=%E0%A4%A 1 2 IN IP4 0.0.0.0')],
    ['a name too long to be one', sdp(`o=${'a'.repeat(257)} 1 2 IN IP4 0.0.0.0`)],
  ])('%s names nobody', (_, text) => {
    expect(originUser(text)).toBeNull();
  });
});
