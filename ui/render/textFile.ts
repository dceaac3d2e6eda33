// What a text attachment's name and content say about how it is shown.
import type { FileData } from '../core/records';
import { webAddress } from './linkTarget';

/** The formats of the text-file views, in menu order, with their labels. */
export const textFileFormatLabels = new Map([
  ['text', '.txt (text)'],
  ['md', '.md (markdown)'],
  ['js', '.js (javascript)'],
  ['ts', '.ts (typescript)'],
  ['py', '.py (python)'],
  ['html', '.html (html)'],
  ['css', '.css (css)'],
  ['json', '.json (json)'],
  ['cpp', '.cpp (c++)'],
  ['java', '.java (java)'],
]);

export const LONG_LINES = 10;
export const LONG_CHARACTERS = 1000;

/** Base name and extension (with its dot); a dot first or last splits nothing. */
export function splitFileName(name: string): { base: string; extension: string } {
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || dot === name.length - 1) return { base: name, extension: '' };
  return { base: name.slice(0, dot), extension: name.slice(dot) };
}

/** The format a file opens in: its extension when the views know it ("txt" is "text"). */
export function initialFormat(name: string): string {
  const after = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  const format = after === 'txt' ? 'text' : after;
  return textFileFormatLabels.has(format) ? format : 'text';
}

export function isLongText(content: string): boolean {
  return content.split('\n').length > LONG_LINES || content.length > LONG_CHARACTERS;
}

/** The fields the text views read, by type; a link is kept only as a web address. */
export interface TextAttachment {
  name: string;
  link: string | null;
  hash: string | null;
}

export function readTextAttachment(fileData: Partial<FileData> | null | undefined): TextAttachment {
  const data = (fileData && typeof fileData === 'object' ? fileData : {}) as Record<
    string,
    unknown
  >;
  return {
    name: typeof data.name === 'string' ? data.name : '',
    link: webAddress(data.link),
    hash: typeof data.hash === 'string' && data.hash ? data.hash : null,
  };
}
