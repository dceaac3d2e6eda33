// Syntax highlighting for code blocks and text files. The highlighter answers a token tree (hast);
// it is drawn here as spans coloured by the theme's table, taking nothing from the tree but the
// token kinds and the text.
import type { CSSProperties, ReactNode } from 'react';
import { refractor } from './grammars';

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

/**
 * Whether the highlighter knows the name (aliases included); "text" never highlights. The
 * grammar table also holds the highlighter's own helper functions, which are no grammars.
 */
export function knowsLanguage(name: string): boolean {
  const languages = refractor.languages as Record<string, unknown>;
  return (
    name !== PLAIN_LANGUAGE &&
    Object.hasOwn(languages, name) &&
    typeof languages[name] === 'object' &&
    languages[name] !== null
  );
}

/** The code as coloured runs; "text" and names the highlighter lacks give one plain run. */
export function highlightSegments(code: string, language: string): CodeSegment[] {
  if (!knowsLanguage(language)) return [{ text: code }];
  try {
    const out: CodeSegment[] = [];
    flatten(refractor.highlight(code, language).children, undefined, false, out);
    return out;
  } catch (error) {
    console.warn('Highlighting failed', error);
    return [{ text: code }];
  }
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
