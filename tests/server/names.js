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
