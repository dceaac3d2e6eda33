// What a text looks like, as Unicode's security mechanisms (UTS #39) compare texts: two texts
// that could be taken for each other have the same skeleton. A skeleton is for comparing only;
// it is no text to show.
import { CONFUSABLE_PROTOTYPES, CONFUSABLE_SOURCES } from './confusableTable';

const IGNORABLE = /\p{Default_Ignorable_Code_Point}/gu;
// eslint-disable-next-line no-control-regex -- the plain range is what it looks for
const ASCII = /^[\u0000-\u007f]*$/;

interface Prototypes {
  /** Character -> the prototype it could be taken for. */
  all: Map<string, string>;
  /** The same for the ASCII characters, by code: most names are ASCII and need no more. */
  ascii: string[];
}

let prototypes: Prototypes | null = null;

/** The table, read at the first use. */
function prototypeTable(): Prototypes {
  if (prototypes) return prototypes;
  const all = new Map<string, string>();
  const targets = CONFUSABLE_PROTOTYPES.split('\u0000');
  let i = 0;
  for (const source of CONFUSABLE_SOURCES) all.set(source, targets[i++]);
  const ascii = Array.from({ length: 0x80 }, (_, code) => {
    const c = String.fromCharCode(code);
    return all.get(c) ?? c;
  });
  prototypes = { all, ascii };
  return prototypes;
}

/** The text decomposed, without ignorable characters, each character replaced by its prototype. */
export function skeleton(text: string): string {
  const table = prototypeTable();
  let out = '';
  // ASCII is its own decomposition and holds nothing ignorable; its prototypes need no reordering.
  if (ASCII.test(text)) {
    for (let i = 0; i < text.length; i += 1) out += table.ascii[text.charCodeAt(i)];
    return out;
  }
  for (const c of text.normalize('NFD').replace(IGNORABLE, '')) out += table.all.get(c) ?? c;
  return out.normalize('NFD');
}
