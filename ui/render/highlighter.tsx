// Syntax highlighting for code blocks and text files. The highlighter answers a token tree (hast);
// it is drawn here as spans coloured by the theme's table, taking nothing from the tree but the
// token kinds and the text. Results are kept per language and code, so a block drawn again (a
// list rebuilt, the same snippet in many messages) costs a look-up.
import type { CSSProperties, ReactNode } from 'react';
import { grammarFile, refractor } from './grammars';

type HastNode = ReturnType<typeof refractor.highlight>['children'][number];

/** Fence names as people write them, to the highlighter's names. */
const ALIASES = new Map([
  ['js', 'javascript'],
  ['ts', 'typescript'],
  ['py', 'python'],
  ['cs', 'csharp'],
  ['cpp', 'cpp'],
  ['c++', 'cpp'],
  ['html', 'html'],
  ['css', 'css'],
  ['json', 'json'],
  ['sh', 'bash'],
  ['yml', 'yaml'],
]);

export const PLAIN_LANGUAGE = 'text';

/** The name the highlighter is given for a written language; absent or empty is "text". */
export function highlighterLanguage(language: string | undefined | null): string {
  const lower = (language || PLAIN_LANGUAGE).toLowerCase();
  return ALIASES.get(lower) ?? lower;
}

export const CODE_BASE_COLOR = '#d4d4d4';
export const CODE_FONT_FAMILY =
  'Menlo, Monaco, Consolas, "Andale Mono", "Ubuntu Mono", "Courier New", monospace';

/** The dark theme: token kinds to colours. */
export const CODE_THEME = new Map([
  ['comment', '#6a9955'],
  ['prolog', '#6a9955'],
  ['doctype', '#6a9955'],
  ['cdata', '#6a9955'],
  ['keyword', '#569cd6'],
  ['tag', '#569cd6'],
  ['boolean', '#569cd6'],
  ['entity', '#569cd6'],
  ['control-flow', '#c586c0'],
  ['module', '#c586c0'],
  ['atrule', '#c586c0'],
  ['string', '#ce9178'],
  ['char', '#ce9178'],
  ['attr-value', '#ce9178'],
  ['number', '#b5cea8'],
  ['symbol', '#b5cea8'],
  ['function', '#dcdcaa'],
  ['class-name', '#4ec9b0'],
  ['namespace', '#4ec9b0'],
  ['property', '#9cdcfe'],
  ['variable', '#9cdcfe'],
  ['parameter', '#9cdcfe'],
  ['constant', '#9cdcfe'],
  ['attr-name', '#9cdcfe'],
  ['regex', '#d16969'],
  ['selector', '#d7ba7d'],
  ['escape', '#d7ba7d'],
  ['punctuation', CODE_BASE_COLOR],
  ['operator', CODE_BASE_COLOR],
]);
const TAG_PUNCTUATION = '#808080';

/** Shared by the code block and the text-file views. */
export const CODE_TEXT_STYLE: CSSProperties = {
  color: CODE_BASE_COLOR,
  fontFamily: CODE_FONT_FAMILY,
  tabSize: 4,
};

/** A token's colour: its aliases (the more specific kinds) first, then its kind. */
function tokenColor(kinds: string[], insideTag: boolean): string | undefined {
  if (insideTag && kinds.includes('punctuation')) return TAG_PUNCTUATION;
  for (let i = kinds.length - 1; i >= 1; i--) {
    const color = CODE_THEME.get(kinds[i]);
    if (color) return color;
  }
  return undefined;
}

/** A run of code in one colour (none: the surrounding base colour). */
export interface CodeSegment {
  text: string;
  color?: string;
}

function flatten(
  nodes: HastNode[],
  color: string | undefined,
  insideTag: boolean,
  out: CodeSegment[],
) {
  for (const node of nodes) {
    if (node.type === 'text') {
      out.push({ text: node.value, color });
    } else if (node.type === 'element') {
      const className = node.properties?.className;
      const kinds = Array.isArray(className) ? className.map(String) : [];
      flatten(
        node.children as HastNode[],
        tokenColor(kinds, insideTag) ?? color,
        insideTag || kinds.includes('tag'),
        out,
      );
    }
  }
}

/** Whether the highlighter ships a grammar for the name (aliases included); "text" never highlights. */
export function knowsLanguage(name: string): boolean {
  return name !== PLAIN_LANGUAGE && grammarFile(name) !== undefined;
}

/** The key under which the loaded grammar of a known name is registered, if it is loaded. */
function loadedName(name: string): string | undefined {
  const languages = refractor.languages as Record<string, unknown>;
  const loaded = (key: string) =>
    Object.hasOwn(languages, key) && typeof languages[key] === 'object';
  if (loaded(name)) return name;
  const file = grammarFile(name);
  return file !== undefined && loaded(file) ? file : undefined;
}

// Enough for every code block of a long channel; texts longer than a message are not kept.
const CACHE_ENTRIES = 500;
const CACHED_CODE_LENGTH = 20000;
const cache = new Map<string, CodeSegment[]>();

const cacheKey = (code: string, language: string) => `${language}\u0000${code}`;

/**
 * The runs of the code when they need no highlighting now: one plain run for "text" and names
 * without a grammar, the kept result otherwise; undefined when the code still has to be highlighted.
 */
export function readySegments(code: string, language: string): CodeSegment[] | undefined {
  if (!knowsLanguage(language)) return [{ text: code }];
  const key = cacheKey(code, language);
  const kept = cache.get(key);
  if (kept) {
    // The most recently used stay longest.
    cache.delete(key);
    cache.set(key, kept);
  }
  return kept;
}

/**
 * The code as coloured runs; "text", names the highlighter lacks and grammars not loaded yet give
 * one plain run.
 */
export function highlightSegments(code: string, language: string): CodeSegment[] {
  const ready = readySegments(code, language);
  if (ready) return ready;
  const name = loadedName(language);
  if (name === undefined) return [{ text: code }];
  let out: CodeSegment[] = [];
  try {
    flatten(refractor.highlight(code, name).children, undefined, false, out);
  } catch (error) {
    console.warn('Highlighting failed', error);
    out = [{ text: code }];
  }
  if (code.length <= CACHED_CODE_LENGTH) {
    cache.set(cacheKey(code, language), out);
    if (cache.size > CACHE_ENTRIES) cache.delete(cache.keys().next().value as string);
  }
  return out;
}

/** The runs split at line feeds: one list of runs a line. */
export function segmentLines(segments: CodeSegment[]): CodeSegment[][] {
  const lines: CodeSegment[][] = [[]];
  for (const { text, color } of segments) {
    const parts = text.split('\n');
    parts.forEach((part, i) => {
      if (i > 0) lines.push([]);
      if (part) lines[lines.length - 1].push({ text: part, color });
    });
  }
  return lines;
}

/** Runs as elements, keyed by position. */
export function drawSegments(segments: CodeSegment[]): ReactNode[] {
  return segments.map(({ text, color }, i) =>
    color ? (
      <span key={i} style={{ color }}>
        {text}
      </span>
    ) : (
      text
    ),
  );
}
