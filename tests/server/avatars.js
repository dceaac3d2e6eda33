// Stand-in of the generated-avatar service: GET /api/?name=...&background=... answers a picture
// of the name's initial. Every query is recorded, so tests can check which keys a client sent.
import { escapeHtml } from './http.js';

export const AVATAR_PATH = '/api/';
const SIZE = 64;

/** Installs the path; answers the list of recorded queries ({ search, query: [[key, value]] }). */
export function installAvatars(app) {
  const requests = [];
  app.route('GET', AVATAR_PATH, (req, res, url) => {
    requests.push({ search: url.search, query: [...url.searchParams] });
    const initial = [...(url.searchParams.get('name') ?? '').trim()][0]?.toUpperCase() ?? '?';
    res.writeHead(200, { 'Content-Type': 'image/svg+xml', 'Cache-Control': 'no-store' });
    res.end(
      `<svg xmlns="http://www.w3.org/2000/svg" width="${SIZE}" height="${SIZE}">` +
        `<rect width="${SIZE}" height="${SIZE}" fill="#5865f2"/>` +
        `<text x="50%" y="50%" dy=".35em" text-anchor="middle" font-size="32" fill="#fff">` +
        `${escapeHtml(initial)}</text></svg>`,
    );
  });
  return requests;
}
