// What a text looks like, as Unicode's security mechanisms (UTS #39) compare texts: two texts
// that could be taken for each other have the same skeleton. A skeleton is for comparing only;
// it is no text to show.
import { CONFUSABLE_PROTOTYPES, CONFUSABLE_SOURCES } from './confusableTable';

const IGNORABLE = /\p{Default_Ignorable_Code_Point}/u;
const IGNORABLES = /\p{Default_Ignorable_Code_Point}/gu;
// eslint-disable-next-line no-control-regex -- the plain range is what it looks for
const ASCII = /^[\u0000-\u007f]*$/;

interface Prototypes {
  /** Code point -> the prototype it could be taken for. */
  all: Map<number, string>;
  /** The capital letters among them: "I" for "l", where its small letter is taken for "i". */
  capitals: Set<number>;
}

let prototypes: Prototypes | null = null;

/** The table, read at the first use. */
function prototypeTable(): Prototypes {
  if (prototypes) return prototypes;
  const all = new Map<number, string>();
  const capitals = new Set<number>();
  const targets = CONFUSABLE_PROTOTYPES.split('\u0000');
  let n = 0;
  for (let i = 0; i < CONFUSABLE_SOURCES.length; n += 1) {
    const codePoint = CONFUSABLE_SOURCES.codePointAt(i)!;
    const units = codePoint > 0xffff ? 2 : 1;
    all.set(codePoint, targets[n]);
    const c = CONFUSABLE_SOURCES.slice(i, i + units);
    if (c !== c.toLowerCase()) capitals.add(codePoint);
    i += units;
  }
  prototypes = { all, capitals };
  return prototypes;
}

/**
 * The text with each character replaced by its prototype, or null when none has one.
 * Names are compared by thousands at a time: the loop makes no string for a character it keeps.
 */
function replaced(text: string, table: Map<number, string>): string | null {
  let out: string | null = null;
  let from = 0;
  for (let i = 0; i < text.length;) {
    const codePoint = text.codePointAt(i)!;
    const units = codePoint > 0xffff ? 2 : 1;
    const prototype = table.get(codePoint);
    if (prototype !== undefined) {
      out = (out ?? '') + text.slice(from, i) + prototype;
      from = i + units;
    }
    i += units;
  }
  return out === null ? null : out + text.slice(from);
}

/**
 * A decomposed text (NFD or NFKD) without ignorable characters, each character replaced by its
 * prototype, decomposed again.
 */
export function skeleton(decomposed: string): string {
  const table = prototypeTable().all;
  // ASCII holds nothing ignorable, and its prototypes need no reordering.
  if (ASCII.test(decomposed)) return replaced(decomposed, table) ?? decomposed;
  const visible = IGNORABLE.test(decomposed) ? decomposed.replace(IGNORABLES, '') : decomposed;
  return replaced(visible, table)?.normalize('NFD') ?? visible;
}

/**
 * Whether a capital letter of a decomposed text could be taken for something other than its
 * small letter ("I" for "l"): only then may the skeleton of the text before case folding differ
 * in what it could be taken for from the skeleton after.
 */
export function hasConfusableCapital(decomposed: string): boolean {
  const { capitals } = prototypeTable();
  for (let i = 0; i < decomposed.length;) {
    const codePoint = decomposed.codePointAt(i)!;
    if (capitals.has(codePoint)) return true;
    i += codePoint > 0xffff ? 2 : 1;
  }
  return false;
}
