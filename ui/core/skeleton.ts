// What a text looks like, as Unicode's security mechanisms (UTS #39) compare texts: two texts
// that could be taken for each other have the same skeleton. A skeleton is for comparing only;
// it is no text to show.
import { CONFUSABLES } from './confusableTable';

const IGNORABLE = /\p{Default_Ignorable_Code_Point}/gu;

let prototypes: Map<number, string> | null = null;

/** Code point -> the prototype it could be taken for; read from the table at the first use. */
function prototypeTable(): Map<number, string> {
  if (prototypes) return prototypes;
  const table = new Map<number, string>();
  for (const entry of CONFUSABLES.split(',')) {
    const colon = entry.indexOf(':');
    const prototype = entry
      .slice(colon + 1)
      .split(' ')
      .map((hex) => String.fromCodePoint(parseInt(hex, 16)))
      .join('');
    table.set(parseInt(entry.slice(0, colon), 16), prototype);
  }
  prototypes = table;
  return table;
}

/** The text decomposed, without ignorable characters, each character replaced by its prototype. */
export function skeleton(text: string): string {
  const table = prototypeTable();
  let out = '';
  for (const c of text.normalize('NFD').replace(IGNORABLE, '')) {
    out += table.get(c.codePointAt(0)!) ?? c;
  }
  return out.normalize('NFD');
}
