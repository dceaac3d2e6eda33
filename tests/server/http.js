// A small router for the stand-in's plain HTTP paths; Socket.IO takes /socket.io/ before it.
const MAX_FORM_BYTES = 64 * 1024;

export function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

export function sendText(res, status, text) {
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
  res.end(text);
}

export function sendHtml(res, status, html) {
  res.writeHead(status, {
    'Content-Type': 'text/html; charset=utf-8',
    'Cache-Control': 'no-store',
  });
  res.end(html);
}

export function sendJson(res, status, value) {
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
  res.end(JSON.stringify(value));
}

/** Reads an application/x-www-form-urlencoded body as URLSearchParams. */
export function readForm(req) {
  return new Promise((resolve, reject) => {
    let size = 0;
    const chunks = [];
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_FORM_BYTES) {
        reject(new Error('form too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(new URLSearchParams(Buffer.concat(chunks).toString('utf8'))));
    req.on('error', reject);
  });
}

export class Router {
  constructor() {
    this.routes = new Map();
    this.prefixRoutes = [];
    this.origin = '';
  }

  /** Registers a handler (req, res, url) for one method and exact path. */
  route(method, path, handler) {
    this.routes.set(`${method} ${path}`, handler);
  }

  /** Registers a handler for one method and every path starting with `prefix`. */
  routePrefix(method, prefix, handler) {
    this.prefixRoutes.push({ method, prefix, handler });
  }

  async handle(req, res) {
    const url = new URL(req.url, this.origin);
    // Pages of the app's own origin fetch the JSON paths, so they answer any origin.
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Methods': 'GET, POST',
        'Access-Control-Allow-Headers': 'Content-Type',
      });
      return res.end();
    }
    const handler =
      this.routes.get(`${req.method} ${url.pathname}`) ??
      this.prefixRoutes.find((r) => r.method === req.method && url.pathname.startsWith(r.prefix))
        ?.handler;
    if (!handler) return sendText(res, 404, 'Not found');
    try {
      await handler(req, res, url);
    } catch (err) {
      if (!res.headersSent) sendText(res, 400, String(err?.message ?? err));
      else res.destroy();
    }
  }
}
