// How the link confirmation shows an address: escaped letters of the path, query and fragment
// read as the letters they stand for, as a browser's address bar shows them. The host stays as
// the parser writes it (punycode stays punycode, so a look-alike host is not hidden), and only
// letters, marks and digits are read: an escaped space, slash, control or direction mark stays
// escaped, so the text shown never reads as another address. The address opened is the one given.

const ESCAPE_RUN = /(?:%[0-9A-Fa-f]{2})+/g;
const READABLE = /^[\p{L}\p{M}\p{N}]$/u;
const WEB = new Set(['http:', 'https:']);

/** The length of a UTF-8 sequence by its lead byte, or 0 for a byte that cannot lead one. */
function sequenceLength(lead: number): number {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

const decoder = new TextDecoder('utf-8', { fatal: true });

/** One character from `bytes` at `at` when it is a readable non-ASCII one, with its length. */
function readableAt(bytes: number[], at: number): { text: string; length: number } | null {
  const length = sequenceLength(bytes[at]);
  if (length === 0 || at + length > bytes.length) return null;
  let text: string;
  try {
    text = decoder.decode(new Uint8Array(bytes.slice(at, at + length)));
  } catch {
    return null;
  }
  return READABLE.test(text) ? { text, length } : null;
}

function readEscapes(run: string): string {
  const bytes: number[] = [];
  for (let i = 0; i < run.length; i += 3) bytes.push(parseInt(run.slice(i + 1, i + 3), 16));
  let out = '';
  for (let at = 0; at < bytes.length;) {
    const readable = readableAt(bytes, at);
    if (readable) {
      out += readable.text;
      at += readable.length;
    } else {
      out += run.slice(at * 3, at * 3 + 3);
      at += 1;
    }
  }
  return out;
}

export function displayAddress(address: string): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return address;
  }
  if (!WEB.has(url.protocol) || url.href !== address) return address;
  const userinfo = url.username ? `${url.username}${url.password ? `:${url.password}` : ''}@` : '';
  const hostEnd = url.protocol.length + 2 + userinfo.length + url.host.length;
  return address.slice(0, hostEnd) + address.slice(hostEnd).replace(ESCAPE_RUN, readEscapes);
}
