// Texts other users choose (names, file names) as the views show them: nothing in them may
// reorder what is drawn around them, draw outside their box or cost the page seconds of layout.
import { characters, type ChatUser } from './records';

/** Combining marks kept on one character; more stack ever higher and cost layout dearly. */
export const MAX_MARKS_PER_CHARACTER = 8;
/** The longest name shown, in code units (a name's characters can hide any number of them). */
export const NAME_MAX_UNITS = 64;
/** The longest file name shown, in code units (what file systems allow). */
export const FILE_NAME_MAX_UNITS = 255;
/** An extension longer than this is no extension worth keeping whole when a name is cut. */
const EXTENSION_MAX_UNITS = 16;

// Marks, explicit direction marks, embeddings, overrides and isolates.
const BIDI_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
// eslint-disable-next-line no-control-regex -- controls are what it looks for
const CONTROLS = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]+/g;
const TOO_MANY_MARKS = new RegExp(`(\\p{M}{${MAX_MARKS_PER_CHARACTER}})\\p{M}+`, 'gu');
const PLAIN = /^[\x20-\x7e]*$/;

/** The text with at most `MAX_MARKS_PER_CHARACTER` combining marks on any one character. */
export function limitMarks(text: string): string {
  return text.replace(TOO_MANY_MARKS, '$1');
}

/** Drops direction controls, turns line breaks and other controls into spaces, limits marks. */
function tame(text: string): string {
  return limitMarks(text.replace(BIDI_CONTROLS, '').replace(CONTROLS, ' '));
}

/** The longest start of the text that fits `units` code units, cut between code points. */
function fitUnits(text: string, units: number): string {
  if (text.length <= units) return text;
  // A character takes a bounded number of units once marks are limited: segment only a prefix.
  let kept = '';
  for (const c of characters(text.slice(0, units + 1))) {
    if (kept.length + c.length > units) {
      // A character longer than what is left (a run of joiners) gives what fits of it.
      for (const point of c) {
        if (kept.length + point.length > units) break;
        kept += point;
      }
      break;
    }
    kept += c;
  }
  return kept;
}

/** A user's or guild's name as shown: one line, no direction controls, bounded. */
export function cleanName(name: unknown): string {
  if (typeof name !== 'string') return '';
  if (name.length <= NAME_MAX_UNITS && PLAIN.test(name)) return name;
  // Work on a bounded prefix: whatever follows would be cut anyway.
  const head = name.slice(0, NAME_MAX_UNITS * (MAX_MARKS_PER_CHARACTER + 2));
  return fitUnits(tame(head).replace(/ {2,}/g, ' ').trim(), NAME_MAX_UNITS);
}

/** Text set into a sentence, isolated so that its direction cannot reorder the sentence. */
export function isolate(text: string): string {
  return `\u2068${text}\u2069`;
}

/** A file name as shown: one line, no direction controls, bounded, its extension kept. */
export function cleanFileName(name: unknown): string {
  if (typeof name !== 'string') return '';
  if (name.length <= FILE_NAME_MAX_UNITS && PLAIN.test(name)) return name;
  const dot = name.lastIndexOf('.');
  const split = dot > 0 && name.length - dot <= EXTENSION_MAX_UNITS;
  const extension = split ? tame(name.slice(dot)).trimEnd() : '';
  // Work on a bounded prefix: whatever follows would be cut anyway.
  const base = tame(
    (split ? name.slice(0, dot) : name).slice(
      0,
      FILE_NAME_MAX_UNITS * (MAX_MARKS_PER_CHARACTER + 2),
    ),
  ).trimStart();
  if (base.length + extension.length <= FILE_NAME_MAX_UNITS) return base + extension;
  return `${fitUnits(base, FILE_NAME_MAX_UNITS - extension.length - 1)}…${extension}`;
}

// Every directory update asks again for the keys of thousands of names that rarely change.
const keysOfNames = new Map<string, string>();
const KEYS_KEPT = 100_000;

/** What two names are compared by: case, width forms, spacing and invisible characters aside. */
export function nameKey(name: string): string {
  let key = keysOfNames.get(name);
  if (key === undefined) {
    key = cleanName(name)
      .normalize('NFKC')
      .replace(/\p{Cf}/gu, '')
      .toLowerCase()
      .replace(/\s+/g, ' ')
      .trim();
    if (keysOfNames.size >= KEYS_KEPT) keysOfNames.clear();
    keysOfNames.set(name, key);
  }
  return key;
}

type Directory = Record<string, Pick<ChatUser, 'nickname'> | undefined>;

/** A name key more than one user could stand for. */
const SHARED = Symbol('shared');

/** Name key -> the one user it could stand for (by shown name or user name), or SHARED. */
const holdersByDirectory = new WeakMap<Directory, Map<string, string | typeof SHARED>>();

function holders(allUsers: Directory): Map<string, string | typeof SHARED> {
  let found = holdersByDirectory.get(allUsers);
  if (found) return found;
  const index = new Map<string, string | typeof SHARED>();
  const add = (key: string, username: string) => {
    if (!key) return;
    const holder = index.get(key);
    if (holder === undefined) index.set(key, username);
    else if (holder !== username) index.set(key, SHARED);
  };
  for (const username in allUsers) {
    add(nameKey(username), username);
    const nickname = allUsers[username]?.nickname;
    if (nickname) add(nameKey(nickname), username);
  }
  found = index;
  holdersByDirectory.set(allUsers, found);
  return found;
}

/**
 * Whether the name shown for `username` could be taken for someone else's (another user shows,
 * or is called, the same): the views then show the unique user name beside it.
 */
export function nameIsShared(allUsers: Directory, username: string): boolean {
  const shown = (Object.hasOwn(allUsers, username) && allUsers[username]?.nickname) || username;
  const holder = holders(allUsers).get(nameKey(shown));
  return holder !== undefined && holder !== username;
}

/**
 * The user name to show beside a shown name that another user's could be taken for (the
 * impostor's always differs from his user name), or null.
 */
export function nameTag(allUsers: Directory, username: string): string | null {
  // Asked for every drawn message at every draw of the list: answered once per directory.
  let tags = tagsByDirectory.get(allUsers);
  if (!tags) tagsByDirectory.set(allUsers, (tags = new Map()));
  const known = tags.get(username);
  if (known !== undefined) return known;
  let tag: string | null = null;
  if (nameIsShared(allUsers, username)) {
    const nickname = Object.hasOwn(allUsers, username) ? allUsers[username]?.nickname : undefined;
    if (nickname && cleanName(nickname) !== username) tag = `@${cleanName(username)}`;
  }
  tags.set(username, tag);
  return tag;
}

const tagsByDirectory = new WeakMap<Directory, Map<string, string | null>>();
