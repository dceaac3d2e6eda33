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

/** A body of at most `max` bytes; with `throttle`, each chunk waits `delayMs` for the next. */
export function readBody(req, max, throttle = null) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > max) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
      if (throttle) {
        req.pause();
        setTimeout(() => req.resume(), throttle.delayMs);
      }
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
    req.on('close', () => reject(new Error('closed')));
  });
}

/** Reads an application/x-www-form-urlencoded body as URLSearchParams. */
export async function readForm(req) {
  return new URLSearchParams((await readBody(req, MAX_FORM_BYTES)).toString('utf8'));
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
    // Drive's upload answers name the session in Location and ranges in Content-Range.
    res.setHeader('Access-Control-Expose-Headers', 'Location, Content-Range');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Methods': 'GET, POST, PUT',
        'Access-Control-Allow-Headers':
          'Authorization, Content-Type, X-Upload-Content-Type, X-Upload-Content-Length, Range',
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
