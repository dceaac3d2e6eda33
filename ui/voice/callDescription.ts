// What a peer's session description may be before the web view sees it. A call of ours is one
// audio section and one data section of a couple of kilobytes; the web view takes whatever the
// far side sends: hundreds of sections freeze the page for seconds, and every description it
// cannot parse or apply is written to the program's output as an error of its own. So a peer's
// description is read here first, against the form our calls have, and refused when it is not.

/** Far beyond any description of our calls (2-3 KB, a few more with many network candidates). */
export const MAX_DESCRIPTION_CHARS = 16_384;
/** The sections a call has: its audio and its data channel, at most once each. */
const SECTION_KINDS = ['audio', 'application'];

const INTEGER = /^\d{1,10}$/;
const TOKEN = /^[!#$%&'*+\-.0-9A-Z^_`a-z{|}~]+$/;
const ICE_CHARS = /^[A-Za-z0-9+/]+$/;
const VISIBLE = /^[\x21-\x7e]+$/;
const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;
const IPV6 = /^[0-9A-Fa-f:.]{2,45}$/;
const LABEL = /^[A-Za-z0-9-]{1,63}$/;
const AUDIO_PROTOCOLS = ['UDP/TLS/RTP/SAVPF', 'RTP/SAVPF', 'TCP/TLS/RTP/SAVPF'];
const DATA_PROTOCOLS = ['UDP/DTLS/SCTP', 'TCP/DTLS/SCTP'];
const DIGEST_BYTES: Record<string, number> = {
  'sha-1': 20,
  'sha-224': 28,
  'sha-256': 32,
  'sha-384': 48,
  'sha-512': 64,
};
const DIRECTIONS = ['sendrecv', 'sendonly', 'recvonly', 'inactive'];
/** Attributes of a section's codecs (or header extensions, `extmap`), never of the session. */
const CODEC_ATTRIBUTES = ['rtpmap', 'fmtp', 'rtcp-fb'];
const CANDIDATE_TYPES = ['host', 'srflx', 'prflx', 'relay'];
/** Attributes the web view acts on that no call of ours carries. */
const FOREIGN_ATTRIBUTES = [
  'crypto',
  'rid',
  'simulcast',
  'sctpmap',
  'ssrc-group',
  'packetization',
  'x-google-flag',
  'bundle-only',
  'ice-lite',
];

/** A host name such as the `.local` names that stand for a peer's address (labels by dots). */
const hostname = (text: string) =>
  text.length <= 253 &&
  text
    .replace(/\.$/, '')
    .split('.')
    .every((label) => LABEL.test(label));

const integer = (text: string, max: number, min = 0) =>
  INTEGER.test(text) && Number(text) >= min && Number(text) <= max;
const payloadType = (text: string) => integer(text, 127);
const port = (text: string) => integer(text, 65535);

function ipAddress(text: string, family?: string): boolean {
  const v4 = IPV4.exec(text);
  if (v4) return family !== 'IP6' && v4.slice(1).every((part) => Number(part) <= 255);
  return family !== 'IP4' && IPV6.test(text) && text.includes(':');
}

/** `IN IP4 <address>` or `IN IP6 <address>`, as in connection lines. */
function connectionAddress(text: string): boolean {
  const [net, family, address, ...rest] = text.split(' ');
  return (
    rest.length === 0 &&
    net === 'IN' &&
    (family === 'IP4' || family === 'IP6') &&
    address !== undefined &&
    ipAddress(address, family)
  );
}

function fingerprint(value: string): boolean {
  const [algorithm, digest, ...rest] = value.split(' ');
  const bytes = DIGEST_BYTES[algorithm?.toLowerCase() ?? ''];
  if (rest.length || !bytes || !digest) return false;
  const pairs = digest.split(':');
  return pairs.length === bytes && pairs.every((pair) => /^[0-9A-Fa-f]{2}$/.test(pair));
}

/** One ICE candidate line's value (after `candidate:`). */
export function candidateLine(value: string): boolean {
  const f = value.split(' ');
  if (f.length < 8 || f.length % 2 !== 0) return false;
  const [foundation, component, transport, priority, address, portText, typ, type] = f;
  if (!/^[A-Za-z0-9+/]{1,32}$/.test(foundation) || !integer(component, 256, 1)) return false;
  if (!['udp', 'tcp'].includes(transport.toLowerCase()) || !integer(priority, 0xffffffff))
    return false;
  if (!(ipAddress(address) || hostname(address))) return false;
  if (!port(portText) || typ !== 'typ' || !CANDIDATE_TYPES.includes(type)) return false;
  // Then pairs of a name and a value (raddr, rport, tcptype, generation, ufrag, network-id...).
  for (let i = 8; i < f.length; i += 2) {
    const [name, v] = [f[i], f[i + 1]];
    if (!TOKEN.test(name) || !VISIBLE.test(v)) return false;
    if (
      (name === 'rport' || name === 'generation' || name === 'network-id') &&
      !integer(v, 0xffffffff)
    )
      return false;
    if (name === 'raddr' && !(ipAddress(v) || hostname(v))) return false;
  }
  return true;
}

/** Whether an attribute's value is of the form the web view parses it in (else it refuses). */
const ATTRIBUTE_FORMS: Record<string, (value: string) => boolean> = {
  group: (v) =>
    /^BUNDLE( [^\s]+)*$/.test(v) &&
    v
      .split(' ')
      .slice(1)
      .every((m) => TOKEN.test(m)),
  'msid-semantic': (v) => v.trim() !== '',
  'ice-options': (v) => v !== '',
  'ice-ufrag': (v) => ICE_CHARS.test(v) && v.length >= 4 && v.length <= 256,
  'ice-pwd': (v) => ICE_CHARS.test(v) && v.length >= 22 && v.length <= 256,
  fingerprint,
  setup: (v) => ['actpass', 'active', 'passive'].includes(v),
  mid: (v) => TOKEN.test(v) && v.length <= 16,
  msid: (v) => /^\S+ \S+$/.test(v),
  rtcp: (v) => {
    const [p, ...address] = v.split(' ');
    return port(p) && (address.length === 0 || connectionAddress(address.join(' ')));
  },
  rtpmap: (v) => {
    const m = /^(\d+) ([^\s/]+)\/(\d+)(?:\/(\d+))?$/.exec(v);
    return !!m && payloadType(m[1]) && integer(m[3], 0xffffffff) && (!m[4] || integer(m[4], 255));
  },
  fmtp: (v) => {
    const m = /^(\d+) (\S.*)$/.exec(v);
    return !!m && payloadType(m[1]) && /^[\x20-\x7e]+$/.test(m[2]);
  },
  'rtcp-fb': (v) => {
    const m = /^(\d+|\*) (\S+)( \S+)*$/.exec(v);
    return !!m && (m[1] === '*' || payloadType(m[1]));
  },
  extmap: (v) => {
    const m = /^(\d+)(?:\/(\w+))? (\S+)( .*)?$/.exec(v);
    return !!m && integer(m[1], 255, 1) && (!m[2] || DIRECTIONS.includes(m[2]));
  },
  ssrc: (v) => {
    const m = /^(\d+) ([^\s:]+):(\S.*)$/.exec(v);
    return !!m && integer(m[1], 0xffffffff);
  },
  candidate: candidateLine,
  'sctp-port': port,
  'max-message-size': (v) => integer(v, 0xffffffff),
  ptime: (v) => integer(v, 100_000, 1),
  maxptime: (v) => integer(v, 100_000, 1),
};

interface Section {
  kind: string;
  formats: string[];
  mid?: string;
  /** The sources and track ids its lines name: a section of ours sends one track at most. */
  ssrcs: Set<string>;
  tracks: Set<string>;
  ufrag: boolean;
  pwd: boolean;
  fingerprint: boolean;
  rtcpMux: boolean;
  setup?: string;
}

/** The sections of a description that passed `descriptionFault`: their kinds and mids, in order. */
export function sectionsOf(sdp: string): { kind: string; mid?: string }[] {
  return sdp.split('\n').reduce<{ kind: string; mid?: string }[]>((out, raw) => {
    const line = raw.replace(/\r$/, '');
    if (line.startsWith('m=')) out.push({ kind: line.slice(2).split(' ')[0] });
    else if (line.startsWith('a=mid:') && out.length) out[out.length - 1].mid = line.slice(6);
    return out;
  }, []);
}

/**
 * Why a peer's description is not one our calls send, or null when it is. Only the form is read
 * here; whether it fits the connection (an answer to our offer) is `answerFault`'s.
 */
export function descriptionFault(type: 'offer' | 'answer', sdp: string): string | null {
  if (sdp.length > MAX_DESCRIPTION_CHARS) return `za długi (${sdp.length} znaków)`;
  const lines = sdp.split('\n').map((line) => line.replace(/\r$/, ''));
  if (lines.at(-1) === '') lines.pop();
  if (lines[0] !== 'v=0') return 'nie zaczyna się od v=0';
  const sections: Section[] = [];
  const session: Omit<Section, 'kind' | 'formats' | 'ssrcs' | 'tracks'> = {
    ufrag: false,
    pwd: false,
    fingerprint: false,
    rtcpMux: false,
  };
  // The session's lines come in this order: o=, s=, c= and b=, t=, then its attributes.
  let step = 0;
  let bundle: string[] | null = null;
  const payloads: string[] = [];
  const mapped = new Set<string>();
  const kinds = lines.filter((line) => line.startsWith('m=')).length;
  if (kinds > SECTION_KINDS.length) return `za wiele sekcji (${kinds})`;

  for (const line of lines.slice(1)) {
    const bad = `błędna linia: ${line.slice(0, 60)}`;
    const kind = line[0];
    if (line[1] !== '=') return bad;
    const value = line.slice(2);
    const current = sections.at(-1);
    if (kind === 'm') {
      const [media, p, protocol, ...formats] = value.split(' ');
      if (!SECTION_KINDS.includes(media)) return `sekcja ${media.slice(0, 20)}`;
      if (sections.some((s) => s.kind === media)) return `druga sekcja ${media}`;
      if (step < 3) return 'brak o=, s= lub t= przed sekcjami';
      if (!/^\d{1,5}$/.test(p ?? '') || !port(p) || formats.length === 0) return bad;
      const fits =
        media === 'audio'
          ? AUDIO_PROTOCOLS.includes(protocol) && formats.every(payloadType)
          : (DATA_PROTOCOLS.includes(protocol) && formats.join(' ') === 'webrtc-datachannel') ||
            (protocol === 'DTLS/SCTP' && formats.length === 1 && port(formats[0]));
      if (!fits) return bad;
      if (media === 'audio') payloads.push(...formats);
      sections.push({
        kind: media,
        formats,
        ssrcs: new Set(),
        tracks: new Set(),
        ufrag: false,
        pwd: false,
        fingerprint: false,
        rtcpMux: false,
      });
      continue;
    }
    if (!current && kind !== 'a') {
      const fields = value.split(' ');
      if (kind === 'o' && step === 0 && fields.length === 6 && fields.every((f) => f)) step = 1;
      else if (kind === 's' && step === 1 && value !== '') step = 2;
      else if (kind === 't' && step >= 2 && /^\d{1,20} \d{1,20}$/.test(value)) step = 3;
      else if (!((kind === 'c' || kind === 'b') && step === 2)) return bad;
    }
    if (!current && kind === 'a' && step < 3) return bad;
    if (kind === 'o' || kind === 's' || kind === 't') continue;
    if (kind === 'c') {
      if (!connectionAddress(value)) return bad;
      continue;
    }
    if (kind === 'b') {
      if (!/^[A-Z]{1,8}:\d{1,10}$/.test(value)) return bad;
      continue;
    }
    if (kind !== 'a' || value === '') return bad;
    const colon = value.indexOf(':');
    const attribute = colon < 0 ? value : value.slice(0, colon);
    const attributeValue = colon < 0 ? '' : value.slice(colon + 1);
    if (!TOKEN.test(attribute) || (attribute === 'extmap' && !current)) return bad;
    if (FOREIGN_ATTRIBUTES.includes(attribute)) return `atrybut ${attribute}`;
    const form = ATTRIBUTE_FORMS[attribute];
    if (form && !form(attributeValue)) return bad;
    if (CODEC_ATTRIBUTES.includes(attribute)) {
      const pt = attributeValue.split(' ')[0];
      // Codec lines belong to a section and name one of its formats (or all, `*`).
      if (!current || !(current.formats.includes(pt) || (pt === '*' && attribute === 'rtcp-fb')))
        return bad;
    }
    if (attribute === 'ssrc' && current) {
      const [ssrc, rest] = [attributeValue.split(' ')[0], attributeValue.split(' ').slice(1)];
      current.ssrcs.add(ssrc);
      if (rest[0]?.startsWith('msid:')) current.tracks.add(rest[1] ?? '');
      if (current.ssrcs.size > 1) return 'więcej niż jedno źródło w sekcji';
    }
    if (attribute === 'msid' && current) current.tracks.add(attributeValue.split(' ')[1]);
    if (current && current.tracks.size > 1) return 'więcej niż jedna ścieżka w sekcji';
    const where = current ?? session;
    if (attribute === 'ice-ufrag') where.ufrag = true;
    else if (attribute === 'ice-pwd') where.pwd = true;
    else if (attribute === 'fingerprint') where.fingerprint = true;
    else if (attribute === 'rtcp-mux') where.rtcpMux = true;
    else if (attribute === 'setup') where.setup = attributeValue;
    else if (attribute === 'mid' && current) {
      if (current.mid !== undefined) return bad;
      current.mid = attributeValue;
    } else if (attribute === 'group') {
      if (current || bundle) return bad;
      bundle = attributeValue.split(' ').slice(1);
    } else if (attribute === 'rtpmap' && current?.kind === 'audio') {
      mapped.add(attributeValue.split(' ')[0]);
    }
  }

  if (step < 3) return 'brak o=, s= lub t=';
  // The web view knows only the static payload types without a map.
  if (payloads.some((pt) => Number(pt) >= 35 && !mapped.has(pt))) return 'kodek bez rtpmap';
  bundle ??= [];
  if (new Set(bundle).size !== bundle.length) return 'powtórzony mid w BUNDLE';
  const mids = sections.map((s) => s.mid).filter((mid) => mid !== undefined);
  if (new Set(mids).size !== mids.length) return 'powtórzony mid';
  if (bundle.some((mid) => !mids.includes(mid))) return 'BUNDLE z nieznanym mid';
  for (const s of sections) {
    if (!(s.ufrag || session.ufrag) || !(s.pwd || session.pwd)) return 'brak ice-ufrag lub ice-pwd';
    if (!(s.fingerprint || session.fingerprint)) return 'brak odcisku DTLS';
    if (s.kind === 'audio' && bundle.includes(s.mid ?? '') && !s.rtcpMux) return 'brak rtcp-mux';
    const setup = s.setup ?? session.setup;
    if (type === 'answer' && setup === 'actpass') return 'odpowiedź z setup:actpass';
  }
  return null;
}

/** Why an answer does not answer our offer (its sections, in kind and order), or null. */
export function answerFault(answer: string, offer: string): string | null {
  const ours = sectionsOf(offer);
  const theirs = sectionsOf(answer);
  const same =
    ours.length === theirs.length &&
    ours.every((s, i) => s.kind === theirs[i].kind && s.mid === theirs[i].mid);
  return same ? null : 'sekcje inne niż w ofercie';
}

/**
 * Why a peer's ICE candidate cannot be the connection's, or null: its line must be one, and it
 * must name a section of the peer's description, which must have come first.
 */
export function candidateFault(candidate: RTCIceCandidateInit, remoteSdp?: string): string | null {
  if (!remoteSdp) return 'przed opisem połączenia';
  const text = candidate.candidate ?? '';
  // An empty candidate says the peer has found all of its own.
  if (text !== '' && !(text.startsWith('candidate:') && candidateLine(text.slice(10))))
    return `błędny kandydat: ${text.slice(0, 60)}`;
  const sections = sectionsOf(remoteSdp);
  const { sdpMid, sdpMLineIndex } = candidate;
  const byMid = sdpMid === undefined || sdpMid === null || sections.some((s) => s.mid === sdpMid);
  const byIndex =
    sdpMLineIndex === undefined ||
    sdpMLineIndex === null ||
    (Number.isInteger(sdpMLineIndex) && sdpMLineIndex >= 0 && sdpMLineIndex < sections.length);
  if ((sdpMid ?? sdpMLineIndex ?? null) === null) return 'kandydat bez sekcji';
  return byMid && byIndex ? null : 'kandydat nieznanej sekcji';
}
