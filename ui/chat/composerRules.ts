// The composer's text rules, free of the page: typing corrections, words, mentions, quotes,
// link pastes and the shape of a text before it is sent.
import { endsInSpoiler, MarkdownRenderer, type MarkdownToken } from '../render';

/** Longer texts (in UTF-16 code units) go out as a markdown file instead of a message. */
export const MAX_MESSAGE_LENGTH = 5000;
/** Context handed to the spell checker before the corrected word. */
export const CORRECTION_CONTEXT = 128;
const MIN_CORRECTED_WORD = 3;

const SEPARATORS = new Set([' ', '\t', '\n', '\r', '.', ',', '!', '?', ';', ':']);
const PUNCTUATION = '.,!?;:';
const SENTENCE_END = '.!?';
const LOWER = 'abcdefghijklmnopqrstuvwxyząćęłńóśźż';
const SENTENCE_START_LETTER = new RegExp(`(?:^|[.!?]\\s*)([${LOWER}${LOWER.toUpperCase()}])$`);
const ADDRESS_AT_END = /(?:https?:\/\/\S+|www\.\S+)$/i;
// An address being typed: spaces and capitals inside it would break the link.
const ADDRESS_BEING_TYPED = /(?:https?:\/*|www\.)\S*$/i;

const isSeparator = (ch: string | undefined) => ch !== undefined && SEPARATORS.has(ch);
const isSpace = (ch: string) => /\s/.test(ch);
const isLower = (ch: string) => LOWER.includes(ch);

export interface WordAt {
  word: string;
  start: number;
  end: number;
}

/** The word around a position; a position before the first character gives an empty word. */
export function wordAtCursor(text: string, position: number): WordAt {
  if (position < 0) return { word: '', start: 0, end: 0 };
  let start = Math.min(position, text.length);
  while (start > 0 && !isSeparator(text[start - 1])) start -= 1;
  let end = Math.min(position, text.length);
  while (end < text.length && !isSeparator(text[end])) end += 1;
  return { word: text.slice(start, end), start, end };
}

export interface Edit {
  text: string;
  caret: number;
}

/**
 * Spacing after punctuation and capitals at sentence starts, applied to one input event when
 * the text grew (or is a single character).
 */
export function applyTypingRules(previous: string, next: string, caret: number): Edit {
  if (!(next.length > previous.length || next.length === 1)) return { text: next, caret };
  if (ADDRESS_BEING_TYPED.test(next.slice(0, caret))) return { text: next, caret };
  let text = next;
  let c = caret;
  if (c > 1) {
    const x = text[c - 1];
    const p = text[c - 2];
    if (PUNCTUATION.includes(p) && !isSpace(x)) {
      const moved = SENTENCE_END.includes(p) && isLower(x) ? x.toUpperCase() : x;
      text = `${text.slice(0, c - 1)} ${moved}${text.slice(c)}`;
      c += 1;
    }
  }
  const head = text.slice(0, c);
  const match = SENTENCE_START_LETTER.exec(head);
  if (match && isLower(match[1])) {
    text = `${text.slice(0, c - 1)}${match[1].toUpperCase()}${text.slice(c)}`;
  }
  return { text, caret: c };
}

/** The mention being typed before the caret, or null when none is open. */
export function mentionQuery(head: string): string | null {
  const at = head.lastIndexOf('@');
  if (at < 0) return null;
  const query = head.slice(at + 1);
  return /\s/.test(query) ? null : query;
}

export function mentionCandidates(names: string[], query: string): string[] {
  const q = query.toLowerCase();
  return names.filter((name) => name.toLowerCase().startsWith(q));
}

/** Completes the mention before the caret with a name and a space. */
export function completeMention(text: string, caret: number, name: string): Edit {
  const at = text.slice(0, caret).lastIndexOf('@');
  if (at < 0) return { text, caret };
  const inserted = `@${name} `;
  return { text: text.slice(0, at) + inserted + text.slice(caret), caret: at + inserted.length };
}

/** Whether the separator just typed ends a word to correct. */
export function startsCorrection(previous: string, edit: Edit): boolean {
  if (edit.text.length <= previous.length || edit.caret < 1) return false;
  const ch = edit.text[edit.caret - 1];
  return ch === ' ' || '.,!?'.includes(ch);
}

export interface CorrectionRequest extends WordAt {
  /** What the spell checker gets: up to 128 characters before the word, then the word. */
  context: string;
}

/** The word before position `q` to correct, or null (an address, or a word of 1-2 letters). */
export function correctionRequest(text: string, q: number): CorrectionRequest | null {
  if (ADDRESS_AT_END.test(text.slice(0, q))) return null;
  const at = wordAtCursor(text, q - 1);
  if (at.word.length < MIN_CORRECTED_WORD) return null;
  return { ...at, context: text.slice(Math.max(0, at.start - CORRECTION_CONTEXT), at.end) };
}

/**
 * The correction applied where the word still stands; null when the text changed there meanwhile
 * (writing at the old positions would corrupt what the user typed since).
 */
export function replaceWordIfUnchanged(
  text: string,
  at: WordAt,
  replacement: string,
): string | null {
  if (text.slice(at.start, at.end) !== at.word) return null;
  if (at.start > 0 && !isSeparator(text[at.start - 1])) return null;
  if (at.end < text.length && !isSeparator(text[at.end])) return null;
  return text.slice(0, at.start) + replacement + text.slice(at.end);
}

/** A text as it goes out: trimmed, runs of three or more line breaks made two. */
export function normalizeOutgoing(text: string): string {
  return text.trim().replace(/\n{3,}/g, '\n\n');
}

// A stop after a code block stands on a line of its own, one after an address or an invite
// would be read as part of it, one after a drawn date or a mention stands apart from it, and one
// after a spoiler reads as its last character once it is revealed.
const NO_STOP_AFTER: ReadonlySet<MarkdownToken['type']> = new Set([
  'code_block',
  'link',
  'url',
  'invite_card',
  'timestamp',
  'mention',
]);

/**
 * The autocorrected send: a full stop unless the text already ends a sentence, or ends in a code
 * block, a link, an invite, a timestamp, a mention or a spoiler.
 */
export function withFinalStop(text: string): string {
  const trimmed = text.trim();
  if (trimmed === '' || SENTENCE_END.includes(trimmed[trimmed.length - 1])) return trimmed;
  const ending = new MarkdownRenderer().endingTokens(trimmed);
  if (ending.some((token) => NO_STOP_AFTER.has(token.type))) return trimmed;
  if (endsInSpoiler(trimmed)) return trimmed;
  return `${trimmed}.`;
}

/** A token added at the end of the text, a space apart from whatever stands before it. */
export function appendApart(text: string, addition: string): string {
  return text === '' || /\s$/.test(text) ? text + addition : `${text} ${addition}`;
}

/** Shift+Enter on a quoted line: the prefix that continues the quote, or null. */
export function quoteContinuation(text: string, caret: number): string | null {
  const lineStart = text.lastIndexOf('\n', caret - 1) + 1;
  const line = text.slice(lineStart, caret);
  if (!line.trimStart().startsWith('>')) return null;
  const match = /^(\s*> ?)/.exec(line);
  return match ? match[1] : null;
}

/** A web address pasted over a selection becomes a markdown link; null for any other paste. */
export function linkOverSelection(selection: string, pasted: string): string | null {
  if (selection === '' || !/^https?:\/\//.test(pasted)) return null;
  return `[${selection}](${pasted})`;
}
