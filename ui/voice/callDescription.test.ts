import { describe, expect, test } from 'vitest';
import {
  MAX_DESCRIPTION_CHARS,
  answerFault,
  candidateFault,
  descriptionFault,
} from './callDescription';
import { setOpusBitrate, withOriginUser } from './sdp';
import { CHROMIUM_102, CHROMIUM_156 } from './testing/descriptions';

const ENGINES = { 'Chromium 102': CHROMIUM_102, 'Chromium 156': CHROMIUM_156 };

/** As a peer of ours sends it: 64 kbit/s and its user name in the origin line. */
const asSent = (sdp: string) => withOriginUser(setOpusBitrate(sdp), 'Bobby <h1>Tables</h1> ł');

const lines = (sdp: string) => sdp.split('\r\n').slice(0, -1);
/** The description with `from` replaced by `to`: every occurrence of a text. */
const edit = (sdp: string, from: string | RegExp, to: string) =>
  typeof from === 'string' ? sdp.replaceAll(from, to) : sdp.replace(from, to);

/**
 * The attack: hundreds of small audio sections (about 110 characters each), within the server's
 * limit of 100,000 characters.
 */
function manySections(count: number): string {
  const head = CHROMIUM_102.offer.split('m=audio')[0].replace('a=group:BUNDLE 0 1\r\n', '');
  const session = lines(CHROMIUM_102.offer)
    .filter((l) => /^a=(ice-ufrag|ice-pwd|fingerprint):/.test(l))
    .slice(0, 3)
    .map((l) => `${l}\r\n`)
    .join('');
  const section = (i: number) =>
    `m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:${i}\r\na=rtcp-mux\r\n` +
    'a=rtpmap:111 opus/48000/2\r\n';
  return head + session + Array.from({ length: count }, (_, i) => section(i)).join('');
}

describe('what our peers send passes', () => {
  for (const [engine, d] of Object.entries(ENGINES)) {
    test.each([
      ['offer', d.offer],
      ['offer', d.offerGathered],
      ['offer', asSent(d.offer)],
      ['answer', d.answer],
      ['answer', d.answerGathered],
      ['answer', asSent(d.answer)],
    ] as const)(`${engine}: %s`, (type, sdp) => {
      expect(descriptionFault(type, sdp)).toBeNull();
    });
  }

  test('an answer of either engine fits an offer of the other', () => {
    expect(answerFault(CHROMIUM_156.answer, CHROMIUM_102.offer)).toBeNull();
    expect(answerFault(CHROMIUM_102.answer, CHROMIUM_156.offer)).toBeNull();
  });

  test("the candidates in either engine's gathered description pass", () => {
    for (const d of Object.values(ENGINES)) {
      const found = lines(d.answerGathered).filter((l) => l.startsWith('a=candidate:'));
      expect(found.length).toBeGreaterThan(0);
      for (const line of found) {
        const candidate = { candidate: line.slice(2), sdpMid: '0', sdpMLineIndex: 0 };
        expect(candidateFault(candidate, d.answerGathered)).toBeNull();
      }
      const ended = { candidate: '', sdpMid: '1' };
      expect(candidateFault(ended, d.answerGathered)).toBeNull();
    }
  });
});

describe('what a call of ours never is, is refused', () => {
  const offer = CHROMIUM_102.offer;
  test.each([
    ['875 audio sections', manySections(875), /za długi|za wiele sekcji/],
    ['3 audio sections (small)', manySections(3), /za wiele sekcji \(3\)/],
    ['a video section', edit(offer, 'm=application', 'm=video'), /sekcja video/],
    ['two audio sections', manySections(2), /druga sekcja audio/],
    ['padding over the size', offer + 'a=x-pad:y\r\n'.repeat(2000), /za długi/],
    ['junk', 'junk', /v=0/],
    ['nothing', '', /v=0/],
    ['only a version', 'v=0\r\n', /brak o=/],
    ['a line without a type', edit(offer, 's=-', 's=-\r\nhello'), /błędna linia/],
    ['an empty attribute', edit(offer, 'a=rtcp-mux', 'a='), /błędna linia/],
    ['a session line out of order', edit(offer, 's=-\r\nt=0 0', 't=0 0\r\ns=-'), /błędna/],
    ['a bad rtpmap', edit(offer, 'a=rtpmap:111 opus/48000/2', 'a=rtpmap:x'), /błędna/],
    ['a payload type over 127', edit(offer, 'a=rtpmap:0 ', 'a=rtpmap:999 '), /błędna/],
    ['a codec without its map', edit(offer, 'a=rtpmap:111 opus/48000/2\r\n', ''), /rtpmap/],
    ['a bad extension map', edit(offer, 'a=extmap:1 ', 'a=extmap:x '), /błędna/],
    ['an ssrc of one field', edit(offer, /a=ssrc:\d+ cname:/, 'a=ssrc:'), /błędna/],
    ['a stream id of one field', edit(offer, /a=msid:\S+ /, 'a=msid:'), /błędna/],
    ['a BUNDLE of an unknown mid', edit(offer, 'BUNDLE 0 1', 'BUNDLE 0 1 7'), /BUNDLE/],
    [
      'two BUNDLE groups',
      edit(offer, 'a=group:BUNDLE 0 1', 'a=group:BUNDLE 0 1\r\na=group:BUNDLE 0'),
      /błędna/,
    ],
    ['a mid twice', edit(offer, 'a=mid:1', 'a=mid:0'), /mid/],
    ['no ICE password', edit(offer, /a=ice-pwd:.*\r\n/g, ''), /ice-pwd/],
    ['a short ICE password', edit(offer, /a=ice-pwd:.*\r\n/g, 'a=ice-pwd:abc\r\n'), /błędna/],
    ['a short ICE user', edit(offer, /a=ice-ufrag:.*\r\n/g, 'a=ice-ufrag:a\r\n'), /błędna/],
    ['no DTLS fingerprint', edit(offer, /a=fingerprint:.*\r\n/g, ''), /odcisku/],
    ['a short fingerprint', edit(offer, /(a=fingerprint:sha-256 )\S+/g, '$1AB:CD'), /błędna/],
    ['audio in BUNDLE without rtcp-mux', edit(offer, 'a=rtcp-mux\r\n', ''), /rtcp-mux/],
    ['a key line of plain RTP', edit(offer, 'a=rtcp-mux', 'a=crypto:1 AES x'), /crypto/],
    ['a bad candidate', edit(offer, 'a=rtcp-mux', 'a=rtcp-mux\r\na=candidate:x'), /błędna/],
  ])('%s', (_, sdp, fault) => {
    expect(descriptionFault('offer', sdp)).toMatch(fault);
  });

  test('the attack fits the server’s limit; sections alone are refused below our size limit', () => {
    expect(manySections(875).length).toBeLessThan(100_000);
    expect(manySections(3).length).toBeLessThan(MAX_DESCRIPTION_CHARS);
  });

  test('an answer that offers again, or whose sections differ from our offer', () => {
    expect(descriptionFault('answer', CHROMIUM_102.offer)).toMatch(/actpass/);
    const audioOnly = CHROMIUM_102.answer.split('m=application')[0].replace(' 0 1', ' 0');
    expect(descriptionFault('answer', audioOnly)).toBeNull();
    expect(answerFault(audioOnly, CHROMIUM_102.offer)).toMatch(/sekcje/);
    const renamed = edit(CHROMIUM_102.answer, /([ :])1\r\n/g, '$1data\r\n');
    expect(answerFault(renamed, CHROMIUM_102.offer)).toMatch(/sekcje/);
  });

  test.each([
    ['junk', { candidate: 'x', sdpMid: '0' }, /błędny/],
    ['a foundation of junk', { candidate: 'candidate:x', sdpMid: '0' }, /błędny/],
    [
      'a port over 65535',
      { candidate: 'candidate:1 1 udp 1 1.2.3.4 70000 typ host', sdpMid: '0' },
      /błędny/,
    ],
    [
      'an unknown type',
      { candidate: 'candidate:1 1 udp 1 1.2.3.4 9 typ magic', sdpMid: '0' },
      /błędny/,
    ],
    [
      'an unknown section',
      { candidate: 'candidate:1 1 udp 1 1.2.3.4 9 typ host', sdpMid: '7' },
      /nieznanej/,
    ],
    [
      'an index past the sections',
      { candidate: 'candidate:1 1 udp 1 1.2.3.4 9 typ host', sdpMLineIndex: 2 },
      /nieznanej/,
    ],
    ['no section at all', { candidate: 'candidate:1 1 udp 1 1.2.3.4 9 typ host' }, /bez sekcji/],
  ])('a candidate: %s', (_, candidate, fault) => {
    expect(candidateFault(candidate, CHROMIUM_102.answer)).toMatch(fault);
  });

  test('a candidate before the description it belongs to', () => {
    const candidate = { candidate: 'candidate:1 1 udp 1 1.2.3.4 9 typ host', sdpMid: '0' };
    expect(candidateFault(candidate, undefined)).toMatch(/przed opisem/);
  });
});
