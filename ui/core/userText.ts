// Texts other users choose (names, file names) as the views show them: nothing in them may
// reorder what is drawn around them, draw outside their box or cost the page seconds of layout.
import { characters, type ChatUser } from './records';
import { skeleton, hasConfusableCapital } from './skeleton';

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
const keysOfNames = new Map<string, readonly string[]>();
const KEYS_KEPT = 100_000;

const FORMAT = /\p{Cf}/u;
const FORMATS = /\p{Cf}/gu;
// Spacing other than single spaces between words.
const LOOSE_SPACING = /^\s|\s$|\s\s|[^\S ]/;
// Upper case first, beyond ASCII: full case folding's ß to ss and ς to σ.
const fold = (text: string) =>
  PLAIN.test(text) ? text.toLowerCase() : text.toUpperCase().toLowerCase();

/**
 * What a name is compared by: its look (the skeleton of Unicode's confusable letters: Cyrillic
 * "а" for "a", "rn" for "m") with case, width forms, spacing and invisible characters aside.
 * Two keys, since the skeleton knows case: folded first, "ALICE" looks like "alice"; folded
 * after, "AIice" (a capital I) looks like "Alice". Names that share a key look alike.
 */
export function nameKeys(name: string): readonly string[] {
  let keys = keysOfNames.get(name);
  if (keys === undefined) {
    const shown = cleanName(name);
    // Decomposed with compatibility forms (NFKD: NFKC, then the skeleton's own decomposition);
    // plain ASCII has no width forms nor invisible characters and is its own decomposition.
    let plain = PLAIN.test(shown) ? shown : shown.normalize('NFKD');
    if (FORMAT.test(plain)) plain = plain.replace(FORMATS, '');
    if (LOOSE_SPACING.test(plain)) plain = plain.replace(/\s+/g, ' ').trim();
    const lower = fold(plain);
    const folded = fold(skeleton(lower));
    const cased = lower !== plain && hasConfusableCapital(plain) ? fold(skeleton(plain)) : folded;
    keys = !plain ? [] : folded === cased ? [folded] : [folded, cased];
    if (keysOfNames.size >= KEYS_KEPT) keysOfNames.clear();
    keysOfNames.set(name, keys);
  }
  return keys;
}

type NameRecord = Partial<Pick<ChatUser, 'username' | 'nickname'>>;
type Directory = Record<string, NameRecord | undefined>;

/** A name key more than one user could stand for. */
const SHARED = Symbol('shared');

/**
 * Who could be taken for whom among a directory's users: worked out once per set of names and
 * kept while nobody joins, leaves or is renamed, so a presence change indexes nothing again.
 */
export interface NameIndex {
  /** User name -> nickname ('' for none), each user once. */
  readonly nicknames: ReadonlyMap<string, string>;
  /** Name key -> the one user it could stand for (by shown name or user name), or SHARED. */
  readonly holders: ReadonlyMap<string, string | typeof SHARED>;
  /** User name -> the tag beside his name, as asked. */
  readonly tags: Map<string, string | null>;
}

const indexOfDirectory = new WeakMap<Directory, NameIndex>();
let lastIndex: NameIndex | null = null;

/** Whether the key is the user's own, not another under which his entry is also kept (his id). */
const ownKey = (key: string, record: NameRecord | undefined) =>
  record?.username === undefined || record.username === key;

function holdsSameNames(index: NameIndex, allUsers: Directory): boolean {
  let count = 0;
  for (const username in allUsers) {
    const record = allUsers[username];
    if (!ownKey(username, record)) continue;
    if (index.nicknames.get(username) !== (record?.nickname ?? '')) return false;
    count += 1;
  }
  return count === index.nicknames.size;
}

function buildIndex(allUsers: Directory): NameIndex {
  const nicknames = new Map<string, string>();
  const holders = new Map<string, string | typeof SHARED>();
  const add = (name: string, username: string) => {
    for (const key of nameKeys(name)) {
      const holder = holders.get(key);
      if (holder === undefined) holders.set(key, username);
      else if (holder !== username) holders.set(key, SHARED);
    }
  };
  for (const username in allUsers) {
    const record = allUsers[username];
    if (!ownKey(username, record)) continue;
    const nickname = record?.nickname ?? '';
    nicknames.set(username, nickname);
    add(username, username);
    if (nickname) add(nickname, username);
  }
  return { nicknames, holders, tags: new Map() };
}

/** The name index of a directory: the last one again while the names are the same. */
export function nameIndex(allUsers: Directory): NameIndex {
  let index = indexOfDirectory.get(allUsers);
  if (index) return index;
  index = lastIndex && holdsSameNames(lastIndex, allUsers) ? lastIndex : buildIndex(allUsers);
  indexOfDirectory.set(allUsers, index);
  lastIndex = index;
  return index;
}

function isShared(index: NameIndex, username: string): boolean {
  const shown = index.nicknames.get(username) || username;
  return nameKeys(shown).some((key) => {
    const holder = index.holders.get(key);
    return holder !== undefined && holder !== username;
  });
}

/**
 * Whether the name shown for `username` could be taken for someone else's (another user shows,
 * or is called, what looks the same): the views then show the unique user name beside it.
 */
export function nameIsShared(allUsers: Directory, username: string): boolean {
  return isShared(nameIndex(allUsers), username);
}

/**
 * The user name to show beside a shown name that another user's could be taken for (the
 * impostor's always differs from his user name), or null. One rule for every view of a name.
 */
export function tagOf(index: NameIndex, username: string): string | null {
  // Asked for every drawn message at every draw of the list: answered once per set of names.
  const known = index.tags.get(username);
  if (known !== undefined) return known;
  let tag: string | null = null;
  const nickname = index.nicknames.get(username);
  if (nickname && isShared(index, username) && cleanName(nickname) !== username) {
    tag = `@${cleanName(username)}`;
  }
  index.tags.set(username, tag);
  return tag;
}

/** `tagOf` a directory's index. */
export function nameTag(allUsers: Directory, username: string): string | null {
  return tagOf(nameIndex(allUsers), username);
}
