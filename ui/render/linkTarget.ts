// Link targets come from other users' text. A target is kept only when the URL parser reads it as
// an absolute address of a scheme that the opener may open; anything else (other schemes,
// relative paths that would name the app's own pages, text the parser turns into "javascript:"
// by dropping a tab) points nowhere.

export const NO_TARGET = '#';

const OPENABLE = new Set(['http:', 'https:', 'mailto:', 'tel:']);
const WEB = new Set(['http:', 'https:']);

function parsed(target: string, schemes: Set<string>): URL | null {
  try {
    const url = new URL(target.trim());
    return schemes.has(url.protocol) ? url : null;
  } catch {
    return null;
  }
}

/** The target in the parser's own form when it may be opened, else "#". */
export function isUnsafeLink(target: string): string {
  return parsed(target, OPENABLE)?.href ?? NO_TARGET;
}

/** The address in the parser's form when it is an absolute http or https address, else null. */
export function webAddress(target: unknown): string | null {
  return typeof target === 'string' ? (parsed(target, WEB)?.href ?? null) : null;
}
