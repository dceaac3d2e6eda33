// What the Drive stand-in takes in: folders (search and create), resumable upload sessions and
// their transfers, the anyone-with-link permission and `about`; and the chat server's side of
// lent drives: cloud configs, `request-upload-url`, `make-file-public`, `personal-upload-done`.
// Who is asking comes from the access token or the socket's session, never from a payload field.
import { randomBytes } from 'node:crypto';
import { SYSTEM_GUILD_ID } from './ids.js';
import { isObject } from './chat.js';
import { parseFolderQuery } from './driveQuery.js';
import { readBody, sendJson } from './http.js';

export const FOLDER_MIME = 'application/vnd.google-apps.folder';
/** How long a lender's token handed to a borrower stays good for its one file. */
export const OWNER_TOKEN_MS = 5 * 60 * 1000;
const MAX_JSON_BYTES = 64 * 1024;
const MIB = 1024 * 1024;
const GIB = 1024 * MIB;
export const FRIEND_FILE_LIMIT = 5 * GIB;
export const GUILD_FILE_LIMIT_LARGE = 50 * MIB;
export const GUILD_FILE_LIMIT_SMALL = 25 * MIB;
const LARGE_DRIVE = 100 * GIB;
export const DEFAULT_DRIVE_LIMIT_BYTES = 15 * GIB;

const UNAUTHENTICATED = {
  error: {
    code: 401,
    message:
      'Request had invalid authentication credentials. Expected OAuth 2 access token, login ' +
      'cookie or other valid authentication credential.',
    status: 'UNAUTHENTICATED',
  },
};

const secret = () => randomBytes(32).toString('base64url');
const bearer = (req) => /^Bearer (.+)$/.exec(req.headers.authorization ?? '')?.[1] ?? null;
const isSize = (v) => Number.isSafeInteger(v) && v >= 0;
const driveError = (res, status, message) =>
  sendJson(res, status, { error: { code: status, message } });

async function readJson(req) {
  const body = await readBody(req, MAX_JSON_BYTES);
  if (body.length === 0) return {};
  const value = JSON.parse(body.toString('utf8'));
  if (!isObject(value)) throw new Error('JSON object expected');
  return value;
}

export class DriveUploads {
  constructor({ drive, chat }) {
    this.drive = drive;
    this.chat = chat;
    this.directory = chat.directory;
    this.limits = new Map(); // username -> drive limit in bytes
    this.sessions = new Map(); // upload id -> session
    this.ownerTokens = new Map(); // token -> { owner, sessionId, fileId, expires }
    /** Path kinds ('search', 'create', 'session', 'transfer', 'permission', 'about') -> status. */
    this.failures = new Map();
    /** Path kinds that are never answered while listed. */
    this.stalled = new Set();
    this.held = [];
    /** When set, transfer bodies are read one chunk every `delayMs`. */
    this.throttle = null;
    /** Transfers that came with an Authorization header (a client should send none). */
    this.authorizedTransfers = 0;
    /** A text: `make-file-public` answers it as its error. */
    this.refuseMakePublic = null;
  }

  install(app) {
    app.route('GET', '/drive/v3/files', (req, res, url) => this.search(req, res, url));
    app.route('POST', '/drive/v3/files', (req, res) => this.createFolder(req, res));
    app.routePrefix('POST', '/drive/v3/files/', (req, res, url) => this.permission(req, res, url));
    app.route('GET', '/drive/v3/about', (req, res) => this.about(req, res));
    app.route('POST', '/upload/drive/v3/files', (req, res, url) => this.openSession(req, res, url));
    app.route('PUT', '/upload/drive/v3/files', (req, res, url) => this.transfer(req, res, url));
    this.chat.use(this);
    this.chat.io.on('connection', (socket) => this.attach(socket));
  }

  // ---- seeding and hooks ----

  setLimit(username, bytes) {
    this.limits.set(username, bytes);
  }

  /** Seeds a user's cloud config as if he had sent it (shares sanitized, used bytes kept). */
  setCloudConfig(username, config) {
    this.storeConfig(username, config);
    this.chat.broadcastRoomUpdates();
  }

  /** Ends every stalled request (with a dropped connection). */
  releaseStalled() {
    this.stalled.clear();
    for (const res of this.held.splice(0)) res.destroy();
  }

  /** A limit set here, else one a test wrote into the directory's entry, else 15 GiB. */
  limitOf(username) {
    return (
      this.limits.get(username) ??
      this.directory.users.get(username)?.driveQuota?.limitBytes ??
      DEFAULT_DRIVE_LIMIT_BYTES
    );
  }

  usageOf(username) {
    let sum = 0;
    for (const f of this.drive.files.values()) {
      if (f.owner === username && f.mimeType !== FOLDER_MIME) sum += f.bytes.length;
    }
    return sum;
  }

  quotaOf(username) {
    return { usageBytes: this.usageOf(username), limitBytes: this.limitOf(username) };
  }

  /** Folders and files of one user (tests look into a drive with it). */
  filesOf(username) {
    return [...this.drive.files.values()].filter((f) => f.owner === username);
  }

  // ---- HTTP paths ----

  /** True when the test hooks took the request (failed or held). */
  hooked(kind, res) {
    if (this.stalled.has(kind)) {
      this.held.push(res);
      return true;
    }
    const status = this.failures.get(kind);
    if (status === undefined) return false;
    driveError(res, status, `Stand-in failure of ${kind}`);
    return true;
  }

  /** The user of a directory-issued token, or null after answering 401. */
  user(req, res) {
    const user = this.drive.userOfToken(bearer(req));
    if (!user) sendJson(res, 401, UNAUTHENTICATED);
    return user ?? null;
  }

  log(kind, req, id, user, status) {
    this.drive.log(kind, req, id, user, status);
  }

  search(req, res, url) {
    const user = this.user(req, res);
    if (!user) return this.log('search', req, null, null, 401);
    if (this.hooked('search', res)) return;
    let query;
    try {
      query = parseFolderQuery(url.searchParams.get('q'));
    } catch (err) {
      this.log('search', req, null, user, 400);
      return driveError(res, 400, `Invalid Value: ${err.message}`);
    }
    const found = [...this.drive.files.values()].filter(
      (f) =>
        f.owner === user &&
        f.name === query.name &&
        (query.mimeType === undefined || f.mimeType === query.mimeType) &&
        (query.parent === undefined || f.parents.includes(query.parent)) &&
        (query.trashed === undefined || query.trashed === false),
    );
    this.log('search', req, null, user, 200);
    sendJson(res, 200, {
      files: found.map((f) => ({ id: f.id, name: f.name, mimeType: f.mimeType })),
    });
  }

  async createFolder(req, res) {
    const user = this.user(req, res);
    if (!user) return this.log('create', req, null, null, 401);
    if (this.hooked('create', res)) return;
    const body = await readJson(req);
    const parents = Array.isArray(body.parents) ? body.parents : [];
    const ownParents = parents.every((id) => this.drive.files.get(id)?.owner === user);
    if (typeof body.name !== 'string' || body.mimeType !== FOLDER_MIME || !ownParents) {
      this.log('create', req, null, user, 400);
      return driveError(res, 400, 'Only folders in own folders can be created here');
    }
    const folder = this.drive.addFile({
      owner: user,
      name: body.name,
      mimeType: FOLDER_MIME,
      bytes: Buffer.alloc(0),
      readableByLink: false,
      parents,
    });
    this.log('create', req, folder.id, user, 200);
    sendJson(res, 200, { id: folder.id, name: folder.name, mimeType: FOLDER_MIME });
  }

  async openSession(req, res, url) {
    const user = this.user(req, res);
    if (!user) return this.log('session', req, null, null, 401);
    if (this.hooked('session', res)) return;
    const body = await readJson(req);
    const lengthHeader = req.headers['x-upload-content-length'];
    const length = lengthHeader === undefined ? null : Number(lengthHeader);
    const parents = Array.isArray(body.parents) ? body.parents : [];
    const valid =
      url.searchParams.get('uploadType') === 'resumable' &&
      typeof body.name === 'string' &&
      (length === null || isSize(length)) &&
      parents.every((id) => this.drive.files.get(id)?.owner === user);
    if (!valid) {
      this.log('session', req, null, user, 400);
      return driveError(res, 400, 'Invalid upload request');
    }
    if (length !== null && this.usageOf(user) + length > this.limitOf(user)) {
      this.log('session', req, null, user, 403);
      return driveError(res, 403, 'The user has exceeded their Drive storage quota');
    }
    const session = this.open({
      owner: user,
      openedBy: user,
      name: body.name,
      mimeType: String(req.headers['x-upload-content-type'] ?? body.mimeType ?? ''),
      length,
      parents,
    });
    this.log('session', req, null, user, 200);
    res.writeHead(200, { Location: session.url, 'Content-Length': 0 }).end();
  }

  /** A new resumable session; its address is its only credential. */
  open(fields) {
    const id = secret();
    const session = {
      id,
      url: `${this.drive.app.origin}/upload/drive/v3/files?uploadType=resumable&upload_id=${id}`,
      fileId: null,
      ...fields,
    };
    this.sessions.set(id, session);
    return session;
  }

  async transfer(req, res, url) {
    const session = this.sessions.get(url.searchParams.get('upload_id') ?? '');
    if (!session || session.fileId) {
      this.log('transfer', req, null, null, 404);
      return driveError(res, 404, 'No such upload session');
    }
    if (req.headers.authorization !== undefined) this.authorizedTransfers += 1;
    if (this.hooked('transfer', res)) return req.resume();
    const bound = session.length ?? this.limitOf(session.owner) - this.usageOf(session.owner);
    let bytes;
    try {
      bytes = await readBody(req, bound, this.throttle);
    } catch {
      this.log('transfer', req, null, session.openedBy, 400);
      if (!res.destroyed) driveError(res, 400, 'Upload longer than announced');
      return;
    }
    if (session.length !== null && bytes.length !== session.length) {
      this.log('transfer', req, null, session.openedBy, 400);
      return driveError(res, 400, 'Upload length does not match the session');
    }
    if (this.usageOf(session.owner) + bytes.length > this.limitOf(session.owner)) {
      this.log('transfer', req, null, session.openedBy, 403);
      return driveError(res, 403, 'The user has exceeded their Drive storage quota');
    }
    const file = this.drive.addFile({
      owner: session.owner,
      name: session.name,
      mimeType: session.mimeType || 'application/octet-stream',
      bytes,
      readableByLink: false,
      parents: session.parents,
    });
    session.fileId = file.id;
    for (const scoped of this.ownerTokens.values()) {
      if (scoped.sessionId === session.id) scoped.fileId = file.id;
    }
    if (session.lent) this.addUsed(session, bytes.length);
    this.log('transfer', req, file.id, session.openedBy, 200);
    sendJson(res, 200, {
      kind: 'drive#file',
      id: file.id,
      name: file.name,
      mimeType: file.mimeType,
      webContentLink: `${this.drive.app.origin}/uc?id=${file.id}&export=download`,
    });
  }

  async permission(req, res, url) {
    const id = /^\/drive\/v3\/files\/([A-Za-z0-9_-]+)\/permissions$/.exec(url.pathname)?.[1];
    if (!id) return driveError(res, 404, 'Not found');
    const token = bearer(req);
    const file = this.drive.files.get(id);
    const scoped = this.ownerTokens.get(token ?? '');
    let user = this.drive.userOfToken(token);
    if (!user && scoped && scoped.expires > Date.now() && scoped.fileId === id) user = scoped.owner;
    if (!user) {
      this.log('permission', req, id, null, 401);
      return sendJson(res, 401, UNAUTHENTICATED);
    }
    if (this.hooked('permission', res)) return;
    if (!file || file.owner !== user) {
      this.log('permission', req, id, user, 404);
      return driveError(res, 404, `File not found: ${id}`);
    }
    const body = await readJson(req);
    if (body.role !== 'reader' || body.type !== 'anyone') {
      this.log('permission', req, id, user, 400);
      return driveError(res, 400, 'Only reader permissions for anyone');
    }
    file.readableByLink = true;
    this.log('permission', req, id, user, 200);
    sendJson(res, 200, { kind: 'drive#permission', id: 'anyoneWithLink', type: 'anyone' });
  }

  about(req, res) {
    const user = this.user(req, res);
    if (!user) return;
    if (this.hooked('about', res)) return;
    const { usageBytes, limitBytes } = this.quotaOf(user);
    sendJson(res, 200, {
      storageQuota: { limit: String(limitBytes), usage: String(usageBytes) },
    });
  }

  // ---- the chat server's events ----

  attach(socket) {
    const on = (event, handler) => this.chat.onSigned(socket, event, handler);
    // A client that names the entries it changed has only those applied, so two devices
    // changing different entries at once both keep their change; otherwise the whole
    // configuration sent replaces the kept one. Answered once every directory shows it.
    on('update-cloud-config', (username, p, ack) => {
      if (isObject(p.changed)) this.mergeConfig(username, p.changed);
      else this.storeConfig(username, p.cloudConfig);
      this.chat.broadcastRoomUpdates();
      ack({});
    });
    on('request-upload-url', (username, p, ack) => ack(this.requestUploadUrl(username, p)));
    on('make-file-public', (username, p, ack) => {
      const id = typeof p.fileId === 'string' ? p.fileId : '';
      const opened = [...this.sessions.values()].some(
        (s) => s.fileId === id && s.openedBy === username,
      );
      const file = this.drive.files.get(id);
      if (this.refuseMakePublic !== null) return ack({ error: this.refuseMakePublic });
      if (!opened || !file) return ack({ error: 'Brak dostępu do pliku' });
      file.readableByLink = true;
      ack({});
    });
    // The figures the client sends are not believed: the usage is what the drive holds.
    const reportQuota = (username) => {
      this.directory.users.get(username).driveQuota = this.quotaOf(username);
      this.chat.sendRoomUpdate(socket, username);
    };
    on('personal-upload-done', reportQuota);
    on('request-drive-quota', reportQuota);
  }

  signedIn(socket, user, _options, payload) {
    user.cloudConfig ??= { sharedWith: {}, sharedGuilds: {} };
    user.driveQuota = this.quotaOf(user.username);
    payload.cloudConfig = structuredClone(user.cloudConfig);
    payload.driveQuota = { ...user.driveQuota };
  }

  /** Puts the entries of a change over the kept configuration. */
  mergeConfig(username, changed) {
    const kept = this.directory.users.get(username).cloudConfig ?? {};
    const over = (section) => ({
      ...kept[section],
      ...(isObject(changed[section]) ? changed[section] : {}),
    });
    this.storeConfig(username, {
      sharedWith: over('sharedWith'),
      sharedGuilds: over('sharedGuilds'),
    });
  }

  /** Keeps a user's shares: only other users and own guilds, well-typed, used bytes the server's. */
  storeConfig(username, config) {
    if (!isObject(config)) return;
    const user = this.directory.users.get(username);
    const previous = user.cloudConfig ?? { sharedWith: {}, sharedGuilds: {} };
    const ownGuild = (id) => {
      const g = this.directory.guilds.get(id);
      return !!g && id !== SYSTEM_GUILD_ID && g.owner === username && g.status !== 'deleted';
    };
    const otherUser = (name) => name !== username && this.directory.users.has(name);
    user.cloudConfig = {
      sharedWith: this.shares(config.sharedWith, otherUser, previous.sharedWith),
      sharedGuilds: this.shares(config.sharedGuilds, ownGuild, previous.sharedGuilds),
    };
  }

  shares(map, allowed, previous = {}) {
    const out = {};
    if (!isObject(map)) return { ...previous };
    for (const [key, share] of Object.entries(map)) {
      if (!allowed(key) || !isObject(share)) continue;
      const entry = {
        enabled: share.enabled !== false,
        quotaBytes: isSize(share.quotaBytes) ? share.quotaBytes : 0,
        usedBytes: previous[key]?.usedBytes ?? 0,
      };
      if (isSize(share.maxFileSizeBytes)) entry.maxFileSizeBytes = share.maxFileSizeBytes;
      out[key] = entry;
    }
    return out;
  }

  /** The lender, his share and the default file limit of a target, or an error text. */
  lentShare(username, target) {
    const users = this.directory.users;
    if (target.type === 'guild') {
      const guild = this.directory.guilds.get(target.id);
      if (!guild || guild.id === SYSTEM_GUILD_ID || guild.status === 'deleted') {
        return { error: 'Gildia nie istnieje.' };
      }
      if (!guild.members.includes(username)) return { error: 'Nie należysz do tej gildii.' };
      const channel = guild.channels.find((c) => c.id === target.channelId && c.type === 'text');
      if (!channel) return { error: 'Kanał nie należy do tej gildii.' };
      const owner = users.get(guild.owner);
      return {
        lender: guild.owner,
        kind: 'sharedGuilds',
        key: guild.id,
        share: owner?.cloudConfig?.sharedGuilds?.[guild.id],
        defaultLimit:
          this.limitOf(guild.owner) >= LARGE_DRIVE
            ? GUILD_FILE_LIMIT_LARGE
            : GUILD_FILE_LIMIT_SMALL,
      };
    }
    if (target.type === 'personal') {
      if (target.id === username || !users.has(target.id)) {
        return { error: 'Ten użytkownik nie udostępnia Ci chmury.' };
      }
      if (target.channelId !== undefined && !this.directory.canUse(username, target.channelId)) {
        return { error: 'Brak dostępu do kanału.' };
      }
      return {
        lender: target.id,
        kind: 'sharedWith',
        key: username,
        share: users.get(target.id).cloudConfig?.sharedWith?.[username],
        defaultLimit: FRIEND_FILE_LIMIT,
      };
    }
    return { error: 'Nieznany rodzaj chmury.' };
  }

  requestUploadUrl(username, p) {
    const target = p.targetCloud;
    const meta = p.fileMetadata;
    if (!isObject(target) || !isObject(meta) || !isSize(meta.size)) {
      return { error: 'Nieprawidłowe żądanie.' };
    }
    if (typeof meta.name !== 'string' || typeof (meta.mimeType ?? '') !== 'string') {
      return { error: 'Nieprawidłowe żądanie.' };
    }
    const found = this.lentShare(username, target);
    if (found.error) return found;
    const { lender, share, defaultLimit } = found;
    if (!share || share.enabled === false || !(share.quotaBytes > 0)) {
      return { error: 'Udostępnianie chmury jest wyłączone.' };
    }
    const fileLimit = share.maxFileSizeBytes ?? defaultLimit;
    if (fileLimit > 0 && meta.size > fileLimit) return { error: 'Plik przekracza limit.' };
    if ((share.usedBytes ?? 0) + meta.size > share.quotaBytes) {
      return { error: 'Brak miejsca w udostępnionej chmurze.' };
    }
    if (this.usageOf(lender) + meta.size > this.limitOf(lender)) {
      return { error: 'Brak miejsca na dysku właściciela.' };
    }
    const session = this.open({
      owner: lender,
      openedBy: username,
      name: meta.name,
      mimeType: meta.mimeType ?? '',
      length: meta.size,
      parents: [],
      lent: { kind: found.kind, key: found.key },
    });
    const ownerAccessToken = secret();
    this.ownerTokens.set(ownerAccessToken, {
      owner: lender,
      sessionId: session.id,
      fileId: null,
      expires: Date.now() + OWNER_TOKEN_MS,
    });
    return { uploadUrl: session.url, ownerAccessToken, ownerUsername: lender };
  }

  addUsed(session, bytes) {
    const lender = this.directory.users.get(session.owner);
    const share = lender?.cloudConfig?.[session.lent.kind]?.[session.lent.key];
    if (share) share.usedBytes = (share.usedBytes ?? 0) + bytes;
    lender.driveQuota = this.quotaOf(session.owner);
    this.chat.broadcastRoomUpdates();
  }
}

export function installDriveUploads({ app, chat, drive }) {
  const uploads = new DriveUploads({ drive, chat });
  uploads.install(app);
  return uploads;
}
