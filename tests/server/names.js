// What a name a user chooses (nickname, guild, channel) must be, as the server checks it: every
// reader's client draws it, so it holds no control or direction characters that would reorder or
// break what is drawn around it, no stack of combining marks that costs seconds of layout, and a
// bounded number of code units however few characters they make.
export const MAX_MARKS_PER_CHARACTER = 8;

// Controls, line and paragraph separators, direction marks, embeddings, overrides and isolates.
const UNSHOWABLE = /[\p{Cc}\u2028\u2029\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/u;
const TOO_MANY_MARKS = new RegExp(`\\p{M}{${MAX_MARKS_PER_CHARACTER + 1}}`, 'u');

/** Whether `name` may be shown to others as it is, in at most `maxUnits` UTF-16 code units. */
export function isShowableName(name, maxUnits) {
  return name.length <= maxUnits && !UNSHOWABLE.test(name) && !TOO_MANY_MARKS.test(name);
}

// Unicode's recommended scripts (UAX #31), by which a word's letters are told apart; a letter of
// any other script counts as of one script "other". Common and inherited characters (digits,
// punctuation, emoji, most marks) belong to every script.
const RECOMMENDED_SCRIPTS = (
  'Arab Armn Beng Bopo Cyrl Deva Ethi Geor Grek Gujr Guru Hang Hani Hebr Hira Kana Khmr Knda ' +
  'Laoo Latn Mlym Mymr Orya Sinh Taml Telu Thaa Thai Tibt'
).split(' ');
const IN_SCRIPT = RECOMMENDED_SCRIPTS.map((s) => [s, new RegExp(`\\p{scx=${s}}`, 'u')]);
const ANY_SCRIPT = /^[\p{scx=Zyyy}\p{scx=Zinh}]$/u;
// The scripts written together as one: Chinese, Japanese and Korean (UTS #39's augmented sets).
const WRITTEN_WITH = {
  Hani: ['Hanb', 'Jpan', 'Kore'],
  Hira: ['Jpan'],
  Kana: ['Jpan'],
  Hang: ['Kore'],
  Bopo: ['Hanb'],
};
// What a highly restrictive identifier may mix besides a single script.
const MIXES = [
  ['Latn', 'Hani', 'Hira', 'Kana'],
  ['Latn', 'Hani', 'Bopo'],
  ['Latn', 'Hani', 'Hang'],
];

function scriptsOf(character) {
  const scripts = IN_SCRIPT.filter(([, pattern]) => pattern.test(character)).map(([s]) => s);
  return scripts.length > 0 ? scripts : ['other'];
}

/** Whether one word's letters keep to one script, or to a mix Chinese, Japanese or Korean use. */
function keepsToOneScript(word) {
  const perLetter = [];
  for (const c of word) if (!ANY_SCRIPT.test(c)) perLetter.push(scriptsOf(c));
  let common = null;
  for (const scripts of perLetter) {
    const augmented = scripts.flatMap((s) => [s, ...(WRITTEN_WITH[s] ?? [])]);
    common = common === null ? augmented : common.filter((s) => augmented.includes(s));
  }
  if (common === null || common.length > 0) return true;
  return MIXES.some((mix) => perLetter.every((scripts) => scripts.some((s) => mix.includes(s))));
}

/**
 * Whether a word of `name` mixes scripts, as a Cyrillic "а" or a Greek "ο" among Latin letters
 * does to pass for another user's name. Each word must keep to one script (Unicode's highly
 * restrictive level, UTS #39), so words of different scripts side by side stay allowed.
 */
export function mixesScripts(name) {
  return name.split(/\s+/u).some((word) => !keepsToOneScript(word));
}

/** Whether `username` is a login id as the server issues them: plain ASCII, nothing to mistake. */
export function isLoginId(username) {
  return typeof username === 'string' && /^[a-z0-9][a-z0-9._-]{0,31}$/.test(username);
}
