// The subset of Drive's search language the client writes for its folders:
//   name = '<text>' [and '<id>' in parents] and mimeType = '<text>' and trashed = false
// in any order, joined by `and`. Strings escape `\` and `'` with a backslash. Anything else is
// refused, so a client that quotes a hostile name badly gets a 400 instead of another folder.

/** Splits a query into tokens: strings (unescaped), words and `=`; throws on a bad string. */
function tokenize(q) {
  const tokens = [];
  let i = 0;
  while (i < q.length) {
    const c = q[i];
    if (c === ' ') {
      i += 1;
    } else if (c === "'") {
      let text = '';
      i += 1;
      for (;;) {
        if (i >= q.length) throw new Error('unterminated string');
        const d = q[i];
        if (d === '\\') {
          const next = q[i + 1];
          if (next !== '\\' && next !== "'") throw new Error('bad escape');
          text += next;
          i += 2;
        } else if (d === "'") {
          i += 1;
          break;
        } else {
          text += d;
          i += 1;
        }
      }
      tokens.push({ kind: 'string', text });
    } else if (c === '=') {
      tokens.push({ kind: 'eq' });
      i += 1;
    } else if (/[A-Za-z]/.test(c)) {
      const word = /^[A-Za-z]+/.exec(q.slice(i))[0];
      tokens.push({ kind: 'word', text: word });
      i += word.length;
    } else {
      throw new Error(`unexpected ${c}`);
    }
  }
  return tokens;
}

/**
 * Parses a query into { name, parent, mimeType, trashed }; throws with a reason when the query
 * leaves the subset.
 */
export function parseFolderQuery(q) {
  const tokens = tokenize(String(q ?? ''));
  const out = {};
  let i = 0;
  const take = () => tokens[i++];
  const set = (key, value) => {
    if (key in out) throw new Error(`${key} given twice`);
    out[key] = value;
  };
  for (;;) {
    const a = take();
    const b = take();
    const c = take();
    if (!a || !b || !c) throw new Error('incomplete term');
    if (a.kind === 'string' && b.kind === 'word' && b.text === 'in') {
      if (c.kind !== 'word' || c.text !== 'parents') throw new Error('only parents');
      set('parent', a.text);
    } else if (a.kind === 'word' && b.kind === 'eq') {
      if (a.text === 'trashed') {
        if (c.kind !== 'word' || (c.text !== 'false' && c.text !== 'true')) {
          throw new Error('trashed takes a boolean');
        }
        set('trashed', c.text === 'true');
      } else if (a.text === 'name' || a.text === 'mimeType') {
        if (c.kind !== 'string') throw new Error(`${a.text} takes a string`);
        set(a.text, c.text);
      } else {
        throw new Error(`unknown field ${a.text}`);
      }
    } else {
      throw new Error('unknown term');
    }
    const joiner = take();
    if (!joiner) break;
    if (joiner.kind !== 'word' || joiner.text !== 'and') throw new Error('only and');
  }
  if (!('name' in out)) throw new Error('name required');
  return out;
}
