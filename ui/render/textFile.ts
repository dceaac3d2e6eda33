// What a text attachment's name and content say about how it is shown.
import type { FileData } from '../core/records';
import { cleanFileName, limitMarks } from '../core/userText';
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

/** The most of a file the views read and draw: its start, never the whole of a large file. */
export const PREVIEW_BYTES = 256 * 1024;
export const PREVIEW_LINES = 3000;
/** The lines a folded card draws: more than its height shows, far fewer than a long file has. */
export const CARD_LINES = 40;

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

/** The first `count` lines of a text, without the break after the last. */
export function firstLines(content: string, count: number): string {
  let end = -1;
  for (let n = 0; n < count; n++) {
    end = content.indexOf('\n', end + 1);
    if (end < 0) return content;
  }
  return content.slice(0, end);
}

export function isLongText(content: string): boolean {
  return content.split('\n').length > LONG_LINES || content.length > LONG_CHARACTERS;
}

/** The fields the text views read, by type; a link is kept only as a web address. */
export interface TextAttachment {
  name: string;
  link: string | null;
  hash: string | null;
  /** The size the sender gave: said to the reader, never trusted for how much is read. */
  size: number | null;
}

export function readTextAttachment(fileData: Partial<FileData> | null | undefined): TextAttachment {
  const data = (fileData && typeof fileData === 'object' ? fileData : {}) as Record<
    string,
    unknown
  >;
  return {
    name: cleanFileName(data.name),
    link: webAddress(data.link),
    hash: typeof data.hash === 'string' && data.hash ? data.hash : null,
    size:
      typeof data.size === 'number' && Number.isFinite(data.size) && data.size >= 0
        ? data.size
        : null,
  };
}

/** The start of a text file as the views show it; `cut` when the file goes on beyond it. */
export interface TextHead {
  text: string;
  cut: boolean;
}

/** Reads at most `limit` bytes of a body, then lets the rest go unread. */
async function readAtMost(response: Response, limit: number): Promise<Uint8Array> {
  const reader = response.body?.getReader();
  if (!reader) return new Uint8Array();
  const chunks: Uint8Array[] = [];
  let length = 0;
  while (length < limit) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    length += value.length;
  }
  if (length >= limit) void reader.cancel().catch(() => {});
  const bytes = new Uint8Array(Math.min(length, limit));
  let at = 0;
  for (const chunk of chunks) {
    const part = chunk.subarray(0, bytes.length - at);
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

/**
 * Fetches the start of a text file: `ranged` asks only for it (the media scheme serves ranges);
 * any answer is read no further than one byte past what is shown, which tells that there is more.
 */
export async function readTextHead(
  address: string,
  ranged: boolean,
  signal?: AbortSignal,
): Promise<TextHead> {
  const response = await fetch(address, {
    signal,
    ...(ranged ? { headers: { Range: `bytes=0-${PREVIEW_BYTES}` } } : {}),
  });
  // An empty file has no first byte to give.
  if (ranged && response.status === 416) return { text: '', cut: false };
  if (!response.ok) throw new Error('Failed to fetch');
  const bytes = await readAtMost(response, PREVIEW_BYTES + 1);
  let cut = bytes.length > PREVIEW_BYTES;
  // Streaming leaves out a character whose bytes the cut split.
  let text = limitMarks(
    new TextDecoder().decode(bytes.subarray(0, PREVIEW_BYTES), { stream: cut }),
  );
  const lines = firstLines(text, PREVIEW_LINES);
  if (lines.length < text.length - 1) {
    text = lines;
    cut = true;
  }
  return { text, cut };
}

const KIB = 1024;
const MIB = 1024 * KIB;

/** A size in bytes as the views say it: whole KB below a megabyte, else MB with one decimal. */
export function formatFileSize(bytes: number): string {
  if (bytes < MIB) return `${Math.max(1, Math.round(bytes / KIB))} KB`;
  return `${(bytes / MIB).toFixed(1)} MB`;
}
