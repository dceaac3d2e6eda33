// Presence, idleness, nicknames, synced and per-device settings, and the Drive token.
// Every handler acts for the socket's signed-in user; payload fields naming a user are ignored,
// and a field of the wrong type is dropped rather than stored.
import { STATUSES } from './directory.js';
import { isObject, userRoom } from './chat.js';
import { isShowableName, mixesScripts } from './names.js';

const CUSTOM_TEXT_MAX = 32;
const NICKNAME_MIN = 3;
const NICKNAME_MAX = 24;
/** However few characters a nickname makes, it takes no more code units than this. */
export const NICKNAME_MAX_UNITS = 64;
const MAX_RECORD_BYTES = 64 * 1024;
const MAX_DEVICE_ID = 256;

const isText = (v) => typeof v === 'string';
const isBool = (v) => typeof v === 'boolean';
const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const isTextList = (v) => Array.isArray(v) && v.every(isText);
const isTextMap = (v) => isObject(v) && Object.values(v).every(isText);

/** The synced settings a user keeps, with the check each field must pass. */
export const SYNCED_FIELDS = {
  pinnedDMs: isTextList,
  isAutocorrectEnabled: isBool,
  animateChatGifs: isBool,
  animateGuildGifs: isBool,
  channelsWidth: isNumber,
  autoBuffer: isBool,
  hiresThumbnails: isBool,
  playbackVolume: isNumber,
  targetCloudDM: isText,
  targetCloudGuilds: isTextMap,
};

/** The audio settings a device keeps. */
export const DEVICE_FIELDS = {
  micVolume: isNumber,
  playbackVolume: isNumber,
  echoCancellation: isBool,
  noiseSuppression: isBool,
  autoGainControl: isBool,
  isAutoSensitivity: isBool,
  sensitivityThreshold: isNumber,
};

/** The well-typed fields of a record, or null when it is no object or too large. */
function wellTyped(record, fields) {
  if (!isObject(record)) return null;
  if (Buffer.byteLength(JSON.stringify(record)) > MAX_RECORD_BYTES) return null;
  const out = {};
  for (const [key, check] of Object.entries(fields)) {
    if (Object.hasOwn(record, key) && check(record[key])) out[key] = record[key];
  }
  return out;
}

// Characters as users see them, so an emoji made of several code points is never split.
const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
const characters = (text) => Array.from(graphemes.segment(text), (g) => g.segment);
const firstChars = (text, n) => characters(text).slice(0, n).join('');

export class PresenceService {
  constructor(chat) {
    this.chat = chat;
    this.directory = chat.directory;
    this.choices = new Map(); // username -> { status, customText } as the user chose them
    this.idle = new Map(); // socket id -> the connection's last update-afk
    this.settings = new Map(); // username -> synced settings
    this.devices = new Map(); // username -> Map(device id -> audio settings)
    this.driveTokenError = null; // a text: refresh-drive-token answers drive-token-error
  }

  install() {
    this.chat.use(this);
    this.chat.io.on('connection', (socket) => this.attach(socket));
  }

  attach(socket) {
    const on = (event, handler) => this.chat.onSigned(socket, event, handler);
    on('update-status', (username, p) => {
      if (!STATUSES.includes(p.status)) return;
      if (p.customText !== undefined && !isText(p.customText)) return;
      const before = this.choices.get(username)?.status;
      this.choose(username, p.status, p.customText);
      // The user's other devices follow his choice even where others see no change.
      this.refresh(username, { force: before !== p.status });
    });
    on('update-afk', (username, _p, _ack, idle) => {
      if (!isBool(idle)) return;
      this.idle.set(socket.id, idle);
      this.refresh(username);
    });
    on('update-nickname', (username, p) => {
      if (!isText(p.nickname)) return;
      const nickname = p.nickname.trim();
      if (!isShowableName(nickname, NICKNAME_MAX_UNITS) || mixesScripts(nickname)) return;
      const length = characters(nickname).length;
      if (length < NICKNAME_MIN || length > NICKNAME_MAX) return;
      this.directory.users.get(username).nickname = nickname;
      this.chat.broadcastRoomUpdates();
    });
    on('update-settings', (username, p) => this.updateSettings(socket, username, p.settings));
    on('device-settings:get', (username, p) => {
      if (!this.isDeviceId(p.deviceId)) return;
      const stored = this.devices.get(username)?.get(p.deviceId);
      socket.emit('device-settings:update', { ...stored });
    });
    on('device-settings:save', (username, p) => {
      const record = wellTyped(p.settings, DEVICE_FIELDS);
      if (!this.isDeviceId(p.deviceId) || !record) return;
      if (!this.devices.has(username)) this.devices.set(username, new Map());
      const devices = this.devices.get(username);
      devices.set(p.deviceId, { ...devices.get(p.deviceId), ...record });
    });
    on('refresh-drive-token', (username) => {
      if (this.driveTokenError !== null) {
        socket.emit('drive-token-error', { error: this.driveTokenError });
        return;
      }
      socket.emit('drive-token-update', {
        accessToken: this.directory.issueAccessToken(username),
      });
    });
  }

  isDeviceId(value) {
    return isText(value) && value.length > 0 && value.length <= MAX_DEVICE_ID;
  }

  choose(username, status, customText) {
    const previous = this.choices.get(username) ?? { status: 'online', customText: '' };
    this.choices.set(username, {
      status: STATUSES.includes(status) ? status : previous.status,
      customText: isText(customText)
        ? firstChars(customText, CUSTOM_TEXT_MAX)
        : previous.customText,
    });
  }

  /** What others see: offline with no connection, away while every connection idles. */
  shownStatus(username) {
    const sockets = this.chat.io.of('/').adapter.rooms.get(userRoom(username));
    if (!sockets?.size) return 'offline';
    const { status } = this.choices.get(username);
    if (status === 'online' && [...sockets].every((id) => this.idle.get(id) === true)) {
      return 'away';
    }
    return status;
  }

  /** The chosen status, in the user's own entry only: others see just the shown one. */
  ownEntry(username) {
    const choice = this.choices.get(username);
    return choice ? { manualStatus: choice.status } : {};
  }

  /** Writes the shown presence into the directory; broadcasts when asked and it changed. */
  refresh(username, { broadcast = true, force = false } = {}) {
    const user = this.directory.users.get(username);
    const choice = this.choices.get(username);
    const status = this.shownStatus(username);
    const changed = user.status !== status || user.customText !== choice.customText;
    user.status = status;
    user.customText = choice.customText;
    user.lastSeen = this.directory.now();
    if ((changed || force) && broadcast) this.chat.broadcastRoomUpdates();
  }

  updateSettings(socket, username, settings) {
    const record = wellTyped(settings, SYNCED_FIELDS);
    if (!record) return;
    const before = this.settings.get(username) ?? {};
    const after = { ...before, ...record };
    this.settings.set(username, after);
    if (JSON.stringify(before) === JSON.stringify(after)) return;
    // Named, so a client can tell the record is its own user's.
    socket.to(userRoom(username)).emit('settings-updated', { ...after, username });
  }

  signedIn(socket, user, { status, customText }, payload) {
    this.idle.set(socket.id, false);
    this.choose(user.username, status, customText);
    this.refresh(user.username, { broadcast: false });
    const choice = this.choices.get(user.username);
    payload.status = choice.status;
    payload.customText = choice.customText;
    payload.settings = { ...this.settings.get(user.username) };
  }

  signedOut(socket, username) {
    this.idle.delete(socket.id);
    this.refresh(username, { broadcast: false });
  }
}

export function installPresence(chat) {
  const presence = new PresenceService(chat);
  presence.install();
  return presence;
}
