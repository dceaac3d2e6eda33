// The block rules of the message dialect, in the order that decides every conflict between them.
// Each rule finds its matches in the working text left by the previous one; the caller replaces
// each match by a placeholder. Three patterns would backtrack quadratically on hostile text in a
// backtracking engine (the link, the coloured text and the timestamp), so they are scanners with
// exactly the patterns' matches, each linear in the text; so are the mention, the colour preview
// and the channel link, for speed.

export const PLACEHOLDER_MARK = '\u0001';
export const PLACEHOLDER_PREFIX = 'KOLV_';
/** Finds placeholders again; the capture keeps them when splitting. */
export const PLACEHOLDER_SPLIT = new RegExp(
  `(${PLACEHOLDER_MARK}${PLACEHOLDER_PREFIX}\\d+${PLACEHOLDER_MARK})`,
);

export function placeholder(n: number): string {
  return `${PLACEHOLDER_MARK}${PLACEHOLDER_PREFIX}${n}${PLACEHOLDER_MARK}`;
}

export type MarkdownToken =
  | { type: 'code_block'; language: string; content: string }
  | { type: 'code_inline'; content: string }
  | { type: 'colored_text'; color: string; content: string }
  | { type: 'hex_preview'; content: string }
  | { type: 'channel_link'; content: string }
  | { type: 'h1' | 'h2' | 'h3'; content: string }
  | { type: 'task_list'; checked: boolean; content: string; index: number }
  | { type: 'unordered_list'; content: string }
  | { type: 'ordered_list'; number: string; content: string }
  | { type: 'timestamp'; content: string; timestamp: number; format: string }
  | { type: 'mention'; content: string }
  | { type: 'invite_card'; content: string }
  | { type: 'link'; content: string; raw: string }
  | { type: 'url'; content: string }
  | { type: 'hr'; content: string }
  | { type: 'quote'; content: string };

/** One match of a rule: where it stands in the working text and the token it becomes. */
export interface RuleMatch {
  start: number;
  end: number;
  token: MarkdownToken;
}

/** A rule's matches in the working text, left to right, never overlapping. */
export type RuleFinder = (text: string) => RuleMatch[];

/**
 * A block rule. `needs` lists texts of which a match holds at least one, so that a text without
 * any of them skips the rule (most messages skip most rules).
 */
export interface BlockRule {
  needs: string[];
  find: RuleFinder;
}

function regexRule(
  pattern: RegExp,
  text: string,
  build: (m: RegExpExecArray) => MarkdownToken,
): RuleMatch[] {
  const out: RuleMatch[] = [];
  pattern.lastIndex = 0;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    out.push({ start: m.index, end: m.index + m[0].length, token: build(m) });
  }
  return out;
}

const CODE_BLOCK = /```([a-zA-Z0-9_+\-#]+)?[ \r\t]*\n([\s\S]*?)(?:\n[ \r\t]*)?```/g;
const CODE_INLINE = /`([^`\n]+)`/g;
const HEADING = /^(#{1,3})\s+(.+)$/gm;
const TASK = /^(?:-|\*)\s+\[( |x)\]\s+(.+)$/gm;
const BULLET = /^(?:-|\*)\s+(.+)$/gm;
const NUMBERED = /^(\d+)\.\s+(.+)$/gm;
// An address ends before "||", so that a spoiler closes after it; a single "|" stays in it.
const BARE_URL = new RegExp(
  `(?<!\\]\\()(https?:\\/\\/(?:[^\\s|${PLACEHOLDER_MARK}]|\\|(?!\\|))+)`,
  'g',
);
const TRAILING_PUNCTUATION = /[.,;:!?]+$/;
const RULE_LINE = /^---$/gm;
const QUOTE = /^>\s+(.+)$/gm;

const HEADINGS = ['h1', 'h2', 'h3'] as const;

/** For each position, where the run of characters that `inRun` accepts starting there ends. */
function runEnds(text: string, inRun: (code: number) => boolean): Int32Array {
  const ends = new Int32Array(text.length + 1);
  ends[text.length] = text.length;
  for (let i = text.length - 1; i >= 0; i--) {
    ends[i] = inRun(text.charCodeAt(i)) ? ends[i + 1] : i;
  }
  return ends;
}

const isAlnum = (c: number) =>
  (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
const HASH = 35;
const COLON = 58;
const NEWLINE = 10;
const isColorChar = (c: number) => isAlnum(c) || c === HASH || c === 95 || c === 45;
const isColoredContent = (c: number) => c !== HASH && c !== NEWLINE;

/**
 * The matches of a scanner: `matchAt` is asked at each place where `marker` starts, from left to
 * right; after a match the search goes on behind it, as a global pattern's does.
 */
function scan(text: string, marker: string, matchAt: (i: number) => RuleMatch | null) {
  const out: RuleMatch[] = [];
  for (let i = text.indexOf(marker); i !== -1;) {
    const match = matchAt(i);
    if (match) out.push(match);
    i = text.indexOf(marker, match ? match.end : i + 1);
  }
  return out;
}

/** `#([a-zA-Z0-9#_-]+):([^#\n]+)#` */
function coloredText(text: string): RuleMatch[] {
  const colorEnd = runEnds(text, isColorChar);
  const contentEnd = runEnds(text, isColoredContent);
  return scan(text, '#', (i) => {
    // A colour run stops only before a character it cannot hold, so ":" must follow its end.
    const colorStop = colorEnd[i + 1];
    const contentStop = colorStop < text.length ? contentEnd[colorStop + 1] : 0;
    if (
      colorStop <= i + 1 ||
      text.charCodeAt(colorStop) !== COLON ||
      contentStop <= colorStop + 1 ||
      text.charCodeAt(contentStop) !== HASH
    ) {
      return null;
    }
    return {
      start: i,
      end: contentStop + 1,
      token: {
        type: 'colored_text',
        color: text.slice(i + 1, colorStop),
        content: text.slice(colorStop + 1, contentStop),
      },
    };
  });
}

/** The next index of `char` at or after `from`, remembered while the search moves forward. */
function forwardFinder(text: string, char: string): (from: number) => number {
  let found = -2;
  return (from) => {
    if (found !== -1 && found < from) found = text.indexOf(char, from);
    return found;
  };
}

const isDigit = (c: number) => c >= 48 && c <= 57;

/** `<t:(\d+):([^>]+)>` */
function timestamps(text: string): RuleMatch[] {
  const nextClose = forwardFinder(text, '>');
  return scan(text, '<t:', (i) => {
    let digitsEnd = i + 3;
    while (digitsEnd < text.length && isDigit(text.charCodeAt(digitsEnd))) digitsEnd++;
    const close =
      digitsEnd > i + 3 && text.charCodeAt(digitsEnd) === COLON ? nextClose(digitsEnd + 1) : -1;
    if (close <= digitsEnd + 1) return null;
    const digits = text.slice(i + 3, digitsEnd);
    return {
      start: i,
      end: close + 1,
      token: {
        type: 'timestamp',
        content: digits,
        timestamp: Number(digits),
        format: text.slice(digitsEnd + 1, close),
      },
    };
  });
}

const isWordChar = (c: number) => isAlnum(c) || c === 95;

/**
 * `@(\w+|everyone)`: "everyone" is a run of word characters itself. A text of many at signs
 * would cost the pattern a match record each; the scanner only reads the run.
 */
function mentions(text: string): RuleMatch[] {
  return scan(text, '@', (i) => {
    let end = i + 1;
    while (end < text.length && isWordChar(text.charCodeAt(end))) end++;
    if (end === i + 1) return null;
    return { start: i, end, token: { type: 'mention', content: text.slice(i + 1, end) } };
  });
}

// A channel name takes letters (with their marks) and digits of any script, "_" and "-"; a colour
// ends where no name character follows, so "#bad" is a colour and "#badź" a channel. Both are
// scanners: the patterns would need Unicode classes, which are slow on text full of "#".
const NON_ASCII_NAME = /[\p{L}\p{M}\p{Nd}]/u;
const isHexDigit = (c: number) => isAlnum(c) && (c <= 57 || (c | 32) <= 102);

/** The length of the name character (a letter, mark or digit of any script, or "_") at `i`, or 0. */
function nameCharLength(text: string, i: number): number {
  if (i >= text.length) return 0;
  const c = text.charCodeAt(i);
  if (c < 128) return isAlnum(c) || c === 95 ? 1 : 0;
  const point = text.codePointAt(i)!;
  return NON_ASCII_NAME.test(String.fromCodePoint(point)) ? (point > 0xffff ? 2 : 1) : 0;
}

/** `#(?:[0-9a-fA-F]{3}){1,2}(?![\p{L}\p{M}\p{Nd}_])` */
function hexPreviews(text: string): RuleMatch[] {
  return scan(text, '#', (i) => {
    let digits = 0;
    while (digits < 6 && isHexDigit(text.charCodeAt(i + 1 + digits))) digits++;
    // Six digits first, then three, as the pattern tries them.
    let length = digits >= 6 && nameCharLength(text, i + 7) === 0 ? 6 : 0;
    if (length === 0 && digits >= 3 && nameCharLength(text, i + 4) === 0) length = 3;
    if (length === 0) return null;
    const end = i + 1 + length;
    return { start: i, end, token: { type: 'hex_preview', content: text.slice(i, end) } };
  });
}

/** `#([\p{L}\p{M}\p{Nd}_-]+)` */
function channelLinks(text: string): RuleMatch[] {
  return scan(text, '#', (i) => {
    let end = i + 1;
    for (;;) {
      const step = text.charCodeAt(end) === 45 ? 1 : nameCharLength(text, end);
      if (step === 0) break;
      end += step;
    }
    if (end === i + 1) return null;
    return { start: i, end, token: { type: 'channel_link', content: text.slice(i + 1, end) } };
  });
}

/** `\[([^\]]+)\]\(([^)]+)\)`: a label may hold "[" and line breaks, a target anything but ")". */
function links(text: string): RuleMatch[] {
  const nextBracket = forwardFinder(text, ']');
  const nextParen = forwardFinder(text, ')');
  return scan(text, '[', (i) => {
    const labelEnd = nextBracket(i + 1);
    const targetEnd =
      labelEnd > i + 1 && text.charCodeAt(labelEnd + 1) === 40 ? nextParen(labelEnd + 2) : -1;
    if (targetEnd <= labelEnd + 2) return null;
    return {
      start: i,
      end: targetEnd + 1,
      token: {
        type: 'link',
        content: text.slice(i + 1, labelEnd),
        raw: text.slice(labelEnd + 2, targetEnd),
      },
    };
  });
}

/** A text as a pattern that matches exactly it (a host's dots stand for dots). */
export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** The web form on the product site's own host (no other host, no subdomain) or the deep link. */
export function invitePattern(siteHost: string, deepLinkScheme: string): RegExp {
  return new RegExp(
    `(?:https?:\\/\\/${escapeRegExp(siteHost)}\\/invite\\/|${escapeRegExp(deepLinkScheme)}:\\/\\/join\\/)([a-zA-Z0-9-]+)`,
    'g',
  );
}

/** Trailing punctuation stays in the text after the address's placeholder. */
function bareUrls(text: string): RuleMatch[] {
  return regexRule(BARE_URL, text, (m) => ({
    type: 'url',
    content: m[0].replace(TRAILING_PUNCTUATION, ''),
  })).map((match) => ({
    ...match,
    end: match.start + (match.token as { content: string }).content.length,
  }));
}

/** The sixteen rules in order, the invite rule bound to the product's site and link scheme. */
export function blockRules(invite: RegExp): BlockRule[] {
  return [
    {
      needs: ['```'],
      find: (t) =>
        regexRule(CODE_BLOCK, t, (m) => ({
          type: 'code_block',
          language: m[1] || 'text',
          content: m[2],
        })),
    },
    {
      needs: ['`'],
      find: (t) => regexRule(CODE_INLINE, t, (m) => ({ type: 'code_inline', content: m[1] })),
    },
    { needs: ['#'], find: coloredText },
    { needs: ['#'], find: hexPreviews },
    { needs: ['#'], find: channelLinks },
    {
      needs: ['#'],
      find: (t) =>
        regexRule(HEADING, t, (m) => ({ type: HEADINGS[m[1].length - 1], content: m[2] })),
    },
    {
      needs: ['['],
      find: (t) =>
        regexRule(TASK, t, (m) => ({
          type: 'task_list',
          checked: m[1] === 'x',
          content: m[2],
          index: m.index,
        })),
    },
    {
      needs: ['-', '*'],
      find: (t) => regexRule(BULLET, t, (m) => ({ type: 'unordered_list', content: m[1] })),
    },
    {
      needs: ['.'],
      find: (t) =>
        regexRule(NUMBERED, t, (m) => ({ type: 'ordered_list', number: m[1], content: m[2] })),
    },
    { needs: ['<t:'], find: timestamps },
    { needs: ['@'], find: mentions },
    {
      needs: ['/invite/', '://join/'],
      find: (t) => regexRule(invite, t, (m) => ({ type: 'invite_card', content: m[1] })),
    },
    { needs: [']('], find: links },
    { needs: ['://'], find: bareUrls },
    { needs: ['---'], find: (t) => regexRule(RULE_LINE, t, () => ({ type: 'hr', content: '' })) },
    {
      needs: ['>'],
      find: (t) => regexRule(QUOTE, t, (m) => ({ type: 'quote', content: m[1] })),
    },
  ];
}

/** The inline markings, in the order that breaks ties between matches at one place. */
export const INLINE_RULES = [
  { type: 'bold_italic', pattern: /\*\*\*([^*]+)\*\*\*/g },
  { type: 'bold', pattern: /\*\*([^*]+)\*\*/g },
  { type: 'italic', pattern: /\*([^*]+)\*/g },
  { type: 'strike', pattern: /~~([^~]+)~~/g },
  { type: 'underline', pattern: /__([^_]+)__/g },
  { type: 'spoiler', pattern: /\|\|([^|]+)\|\|/g },
  { type: 'highlight', pattern: /==([^=]+)==/g },
] as const;

export type InlineType = (typeof INLINE_RULES)[number]['type'];

/** Patterns of the three scanners, for tests that check the scanners against them. */
export const SCANNED_PATTERNS = {
  coloredText: /#([a-zA-Z0-9#_-]+):([^#\n]+)#/g,
  timestamp: /<t:(\d+):([^>]+)>/g,
  link: /\[([^\]]+)\]\(([^)]+)\)/g,
  mention: /@(\w+|everyone)/g,
  hexPreview: /#(?:[0-9a-fA-F]{3}){1,2}(?![\p{L}\p{M}\p{Nd}_])/gu,
  channelLink: /#([\p{L}\p{M}\p{Nd}_-]+)/gu,
};
export const SCANNERS = {
  coloredText,
  timestamp: timestamps,
  link: links,
  mention: mentions,
  hexPreview: hexPreviews,
  channelLink: channelLinks,
};

const SPOILERS = new RegExp(
  INLINE_RULES.find((rule) => rule.type === 'spoiler')!.pattern.source,
  'g',
);
/** Where a message shows as one plain line (a reply, a conversation's last message), a spoiler's
 * words stay hidden as they are in the message itself. */
export const SPOILER_MASK = '▒▒▒▒▒';
export const hideSpoilers = (text: string): string => text.replace(SPOILERS, SPOILER_MASK);
/** Whether a spoiler is the last thing of the text, read left to right as the dialect reads. */
export const endsInSpoiler = (text: string): boolean => hideSpoilers(text).endsWith(SPOILER_MASK);
