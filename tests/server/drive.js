// The Drive stand-in, on the stand-in's own origin (it stands for the API host, the image host and
// the public download page at once): files kept in memory and served as Drive serves them, plus
// the host's own /media path for pages run in a plain browser. Who is asking comes from the
// access token alone (tokens the directory issued at sign-in), never from a query or message
// field such as `cloudOwner`.
import { randomBytes } from 'node:crypto';
import { escapeHtml, sendHtml, sendJson, sendText } from './http.js';

/** What the host's `media` scheme caps one ranged answer at. */
export const MEDIA_RANGE_BYTES = 3 * 1024 * 1024;
/** The public API key the stand-in accepts (the program takes it as KOLVANE_DRIVE_API_KEY). */
export const DRIVE_STAND_IN_API_KEY = 'AIzaStandInDriveKey_0123456789abcdefghi';

const API_PATH = '/drive/v3/files/';
const FILE_PATH = /^\/drive\/v3\/files\/([A-Za-z0-9_-]+)$/;
const IMAGE_PATH = /^\/d\/([A-Za-z0-9_-]+)(=[A-Za-z0-9-]*)?$/;
const ID_LENGTH = 33;

/**
 * A file's bytes made when asked: `length` bytes repeating `pattern`, so a test can serve a file
 * of any size without holding it. Answers to it are streamed a chunk at a time.
 */
export class GeneratedBytes {
  constructor(length, pattern = 'x', offset = 0) {
    this.length = length;
    this.pattern = Buffer.from(pattern);
    this.offset = offset;
  }

  subarray(start = 0, end = this.length) {
    const from = Math.min(Math.max(start, 0), this.length);
    const to = Math.min(Math.max(end, from), this.length);
    return new GeneratedBytes(to - from, this.pattern, this.offset + from);
  }

  toBuffer() {
    const shift = this.offset % this.pattern.length;
    const turned = Buffer.concat([this.pattern.subarray(shift), this.pattern.subarray(0, shift)]);
    return Buffer.alloc(this.length, turned);
  }
}

const GENERATED_CHUNK = 64 * 1024;

/** A Drive-shaped id: "1" and 32 characters of [A-Za-z0-9_-]. */
export function driveId() {
  return `1${randomBytes(24)
    .toString('base64url')
    .slice(0, ID_LENGTH - 1)}`;
}

/** The byte range a Range header asks of `size` bytes, null without one, 'bad' when unsatisfiable. */
export function parseRange(header, size) {
  if (header === undefined) return null;
  const match = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!match || (match[1] === '' && match[2] === '')) return null;
  let start;
  let end;
  if (match[1] === '') {
    start = Math.max(0, size - Number(match[2]));
    end = size - 1;
  } else {
    start = Number(match[1]);
    end = match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
  }
  return start >= size || end < start ? 'bad' : { start, end };
}

const bearer = (req) => /^Bearer (.+)$/.exec(req.headers.authorization ?? '')?.[1] ?? null;

export class DriveStandIn {
  constructor({ directory, io, apiKey = DRIVE_STAND_IN_API_KEY }) {
    this.directory = directory;
    this.io = io;
    this.apiKey = apiKey;
    this.files = new Map(); // id -> { id, owner, name, mimeType, bytes, readableByLink, createdTime }
    /**
     * Every request that reached a Drive path: { kind, id, range, user, status, at, done, bytes }
     * (times in ms; `done` once answered or cut, `aborted` when the client left before the body's
     * end; `bytes` the length of the body answered).
     */
    this.requests = [];
    this.offline = false;
    /** When set, bodies go out `chunkBytes` at a time, one chunk every `delayMs`. */
    this.slow = null;
    /** When set to a promise, file answers wait for it before they start. */
    this.hold = null;
    this.app = null;
  }

  install(app) {
    this.app = app;
    app.routePrefix('GET', API_PATH, (req, res, url) => this.apiDownload(req, res, url));
    app.routePrefix('GET', '/d/', (req, res, url) => this.imageHost(req, res, url));
    app.route('GET', '/uc', (req, res, url) => this.downloadPage(req, res, url));
    app.route('GET', '/media', (req, res, url) => this.media(req, res, url));
  }

  /**
   * Adds a file as a test upload would; `owner` is a user name, `bytes` anything `Buffer.from`
   * takes or `GeneratedBytes`. Answers the stored record.
   */
  addFile({
    owner,
    name,
    mimeType = 'application/octet-stream',
    bytes,
    readableByLink = true,
    id = driveId(),
    parents = [],
  }) {
    const file = {
      id,
      owner,
      parents,
      name,
      mimeType,
      bytes: bytes instanceof GeneratedBytes ? bytes : Buffer.from(bytes),
      readableByLink,
      createdTime: new Date().toISOString(),
    };
    this.files.set(id, file);
    return file;
  }

  /** The file's download link on the drive's web host, as messages carry it. */
  linkFor(id) {
    return `${this.app.origin}/uc?export=download&id=${id}`;
  }

  /** The user a token names: undefined for a token the directory never issued or took back. */
  userOfToken(token) {
    return token ? this.directory.accessTokens.get(token) : undefined;
  }

  canRead(username, file) {
    return Boolean(file) && (file.readableByLink || file.owner === username);
  }

  /**
   * Takes back every access token of `username` (Drive then answers them 401), issues a new one
   * and pushes it to the user's connections as the server does on a refresh. Answers the new one.
   */
  expireToken(username) {
    for (const [token, user] of this.directory.accessTokens) {
      if (user === username) this.directory.accessTokens.delete(token);
    }
    const accessToken = this.directory.issueAccessToken(username);
    for (const socket of this.io.of('/').sockets.values()) {
      if (socket.data.username === username) socket.emit('drive-token-update', { accessToken });
    }
    return accessToken;
  }

  /** Requests of one file id, optionally of one kind. */
  requestsFor(id, kind) {
    return this.requests.filter((r) => r.id === id && (!kind || r.kind === kind));
  }

  /** Drops the connection as a network failure would, when the switch is on (logged, status 0). */
  cutWhenOffline(req, kind, id) {
    if (!this.offline) return false;
    this.log(kind, req, id, null, 0);
    req.socket.destroy();
    return true;
  }

  log(kind, req, id, user, status) {
    const entry = {
      kind,
      id,
      range: req.headers.range ?? null,
      user: user ?? null,
      status,
      at: Date.now(),
      // Answers without a body are done at once; a file's when it is sent or cut.
      done: Date.now(),
    };
    this.requests.push(entry);
    return entry;
  }

  // GET /drive/v3/files/<id>?alt=media with a Bearer token, or with the public key.
  apiDownload(req, res, url) {
    const id = FILE_PATH.exec(url.pathname)?.[1];
    if (this.cutWhenOffline(req, 'api', id ?? null)) return;
    const file = id ? this.files.get(id) : undefined;
    const token = bearer(req);
    const key = url.searchParams.get('key');
    const refuse = (kind, user, status, reason) => {
      this.log(kind, req, id ?? null, user, status);
      sendJson(res, status, { error: { code: status, message: reason } });
    };
    if (url.searchParams.get('alt') !== 'media') return refuse('api', null, 400, 'alt=media only');
    if (token !== null) {
      const user = this.userOfToken(token);
      if (!user) return refuse('api', null, 401, 'Request had invalid authentication credentials.');
      if (!this.canRead(user, file)) return refuse('api', user, 404, 'File not found');
      return this.sendFile(req, res, 'api', file, user);
    }
    if (key !== null) {
      if (!this.apiKey || key !== this.apiKey) return refuse('key', null, 400, 'API key not valid');
      if (!file?.readableByLink) return refuse('key', null, 404, 'File not found');
      return this.sendFile(req, res, 'key', file, null);
    }
    refuse('api', null, 403, 'The request is missing a valid API key.');
  }

  // GET /d/<id>=s0 (any size suffix): the full image, for files readable by link.
  imageHost(req, res, url) {
    const id = IMAGE_PATH.exec(url.pathname)?.[1] ?? null;
    if (this.cutWhenOffline(req, 'image', id)) return;
    const file = id ? this.files.get(id) : undefined;
    if (!file?.readableByLink) {
      this.log('image', req, id, null, 404);
      return sendText(res, 404, 'Not found');
    }
    this.sendFile(req, res, 'image', file, null);
  }

  // GET /uc?export=download&id=<id>: the file for those readable by link; otherwise a sign-in
  // page (HTML the download-page fallback finds no way on from, so the host gives up).
  downloadPage(req, res, url) {
    const id = url.searchParams.get('id');
    if (this.cutWhenOffline(req, 'uc', id)) return;
    const file = id ? this.files.get(id) : undefined;
    if (url.searchParams.get('export') !== 'download' || !file?.readableByLink) {
      this.log('uc', req, id, null, 403);
      return sendHtml(
        res,
        403,
        `<!doctype html><meta charset="utf-8"><title>Drive (stand-in)</title>` +
          `<p>You need access to ${escapeHtml(id ?? 'this file')}. Sign in to continue.</p>`,
      );
    }
    this.sendFile(req, res, 'uc', file, null, {
      'Content-Disposition': `attachment; filename="${encodeURIComponent(file.name ?? id)}"`,
    });
  }

  // GET /media?fileId=&token=: what the host's media scheme answers, for pages run in a plain
  // browser. No cache behind it: a missing or unknown token gets 404, as the host with nothing
  // cached. Answers are not cacheable so that the log sees every load a page makes.
  media(req, res, url) {
    const id = url.searchParams.get('fileId') ?? '';
    if (this.cutWhenOffline(req, 'media', id)) return;
    const user = this.userOfToken(url.searchParams.get('token') ?? '');
    const file = this.files.get(id);
    if (!user || !this.canRead(user, file)) {
      this.log('media', req, id, user, 404);
      res.writeHead(404).end();
      return;
    }
    this.sendFile(req, res, 'media', file, user, {}, MEDIA_RANGE_BYTES);
  }

  async sendFile(req, res, kind, file, user, extra = {}, rangeCap = Infinity) {
    const size = file.bytes.length;
    const range = parseRange(req.headers.range, size);
    if (range === 'bad') {
      this.log(kind, req, file.id, user, 416);
      res.writeHead(416, { 'Content-Range': `bytes */${size}` }).end();
      return;
    }
    const headers = {
      'Content-Type': file.mimeType,
      'Accept-Ranges': 'bytes',
      'Cache-Control': 'no-store',
      ...extra,
    };
    let body = file.bytes;
    let status = 200;
    if (range) {
      const end = Math.min(range.end, range.start + rangeCap - 1);
      body = file.bytes.subarray(range.start, end + 1);
      status = 206;
      headers['Content-Range'] = `bytes ${range.start}-${end}/${size}`;
    }
    headers['Content-Length'] = body.length;
    const entry = this.log(kind, req, file.id, user, status);
    entry.done = null;
    entry.bytes = body.length;
    res.once('close', () => {
      entry.done ??= Date.now();
      if (!res.writableFinished) entry.aborted = true;
    });
    if (this.hold) await this.hold;
    if (res.destroyed) return;
    res.writeHead(status, headers);
    this.writeBody(res, body);
  }

  writeBody(res, body) {
    if (body instanceof GeneratedBytes) return this.writeGenerated(res, body);
    if (!this.slow) return res.end(body);
    const { chunkBytes = 16 * 1024, delayMs = 50 } = this.slow;
    let offset = 0;
    const next = () => {
      if (res.destroyed) return;
      const chunk = body.subarray(offset, offset + chunkBytes);
      offset += chunk.length;
      if (offset >= body.length) return res.end(chunk);
      res.write(chunk);
      setTimeout(next, delayMs);
    };
    next();
  }

  // Makes and sends one chunk at a time, as fast as the client takes them.
  writeGenerated(res, body) {
    let offset = 0;
    const next = () => {
      while (!res.destroyed) {
        const chunk = body.subarray(offset, offset + GENERATED_CHUNK).toBuffer();
        offset += chunk.length;
        if (offset >= body.length) return res.end(chunk);
        if (!res.write(chunk)) return res.once('drain', next);
      }
    };
    next();
  }
}

/** Adds the Drive stand-in to a stand-in's router; answers it as the stand-in's `drive`. */
export function installDrive({ app, io, directory }) {
  const drive = new DriveStandIn({ directory, io });
  drive.install(app);
  return drive;
}
