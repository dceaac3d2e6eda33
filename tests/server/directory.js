// The stand-in's in-memory world: accounts, users, guilds, direct-message rooms, messages and
// the tokens it has issued. Nothing is written to disk; a restart starts from the seed.
import { randomBytes } from 'node:crypto';
import {
  IdKind,
  SYSTEM_GUILD_ID,
  SYSTEM_TEXT_CHANNEL_ID,
  SYSTEM_VOICE_CHANNEL_ID,
  createIdGenerator,
  parseId,
} from './ids.js';
import { isLoginId } from './names.js';

export const STATUSES = ['online', 'dnd', 'away', 'offline'];
export const MESSAGE_TYPES = ['text', 'image', 'gif', 'video', 'audio', 'voice', 'file'];
const MAX_META_PAGE = 100;

/** Google test accounts that the stand-in's sign-in page offers. Names are hostile on purpose. */
export const DEFAULT_ACCOUNTS = [
  {
    sub: '100000000000000000001',
    email: 'alice@example.test',
    name: 'Alice Nowak',
    username: 'alice',
  },
  {
    sub: '100000000000000000002',
    email: 'bob@example.test',
    name: 'Bobby <h1>Tables</h1>',
    username: 'bob',
  },
  {
    sub: '100000000000000000003',
    email: 'karolina@example.test',
    name: '& & &amp;',
    username: 'karolina',
  },
];

const token = () => randomBytes(32).toString('hex');

export class Directory {
  constructor({ accounts = DEFAULT_ACCOUNTS, now = () => Date.now() } = {}) {
    this.now = now;
    this.nextId = createIdGenerator(now);
    this.accounts = new Map(accounts.map((a) => [a.sub, { ...a }]));
    this.users = new Map();
    this.guilds = new Map();
    this.dmRooms = new Map();
    this.messages = new Map(); // channel id -> messages in id order
    this.messageById = new Map();
    this.sessions = new Map(); // session token -> username
    this.accessTokens = new Map(); // provider access token -> username
    this.lastReads = new Map(); // username -> { channel id: message id }
    this.dispatchSeq = 0;

    for (const account of this.accounts.values()) this.userForAccount(account);
    this.guilds.set(SYSTEM_GUILD_ID, {
      id: SYSTEM_GUILD_ID,
      name: 'Kolvane',
      owner: 'system',
      members: [],
      channels: [
        { id: SYSTEM_TEXT_CHANNEL_ID, name: 'Ogólny', type: 'text' },
        { id: SYSTEM_VOICE_CHANNEL_ID, name: 'Lobby', type: 'voice' },
      ],
    });
    const names = [...this.users.keys()];
    if (names.length >= 2) this.createDmRoom([names[0], names[1]]);
  }

  accountByUsername(username) {
    for (const a of this.accounts.values()) if (a.username === username) return a;
    return null;
  }

  /** The chat user of a Google account, created at its first sign-in. */
  userForAccount(account) {
    let user = this.users.get(account.username);
    if (!user) {
      // Shown beside a name others could take for it, so it must hold nothing to mistake.
      if (!isLoginId(account.username)) throw new Error(`not a login id: ${account.username}`);
      user = {
        id: this.nextId(IdKind.user),
        username: account.username,
        nickname: account.name,
        avatar: '',
        status: 'offline',
        customText: '',
        lastSeen: 0,
        registeredAt: this.now(),
        friends: [],
        friendRequests: [],
        friendsSince: {},
      };
      this.users.set(user.username, user);
    }
    return user;
  }

  createDmRoom(participants) {
    const room = {
      id: this.nextId(IdKind.dmChannel),
      participants: [...participants],
    };
    this.dmRooms.set(room.id, room);
    return room;
  }

  issueSessionToken(username) {
    const t = token();
    this.sessions.set(t, username);
    return t;
  }

  issueAccessToken(username) {
    const t = token();
    this.accessTokens.set(t, username);
    return t;
  }

  userBySessionToken(t) {
    if (typeof t !== 'string') return null;
    const name = this.sessions.get(t);
    return name ? this.users.get(name) : null;
  }

  /** Where a channel lives, or null for an unknown channel. */
  channelHome(channelId) {
    for (const guild of this.guilds.values()) {
      const channel = guild.channels.find((c) => c.id === channelId);
      if (channel) return { guild, channel };
    }
    const room = this.dmRooms.get(channelId);
    return room ? { room } : null;
  }

  /** Usernames allowed to read and write a text channel or direct-message room. */
  channelMembers(channelId) {
    const home = this.channelHome(channelId);
    if (!home) return [];
    if (home.room) return home.room.participants;
    if (home.channel.type !== 'text' || home.guild.status === 'deleted') return [];
    return home.guild.id === SYSTEM_GUILD_ID ? [...this.users.keys()] : home.guild.members;
  }

  canUse(username, channelId) {
    return this.channelMembers(channelId).includes(username);
  }

  /** The state one user may see: every user, his guilds, his direct-message rooms. */
  roomUpdateFor(username, rooms = {}) {
    const users = Object.fromEntries(this.users);
    const guilds = {};
    for (const g of this.guilds.values()) {
      if (g.id === SYSTEM_GUILD_ID) guilds[g.id] = { ...g, members: [...this.users.keys()] };
      else if (g.members.includes(username)) guilds[g.id] = g;
    }
    const dmRooms = {};
    for (const r of this.dmRooms.values()) if (r.participants.includes(username)) dmRooms[r.id] = r;
    return { rooms, users, guilds, dmRooms };
  }

  addMessage(author, channel, fields) {
    const user = this.users.get(author);
    const message = {
      id: this.nextId(IdKind.message),
      author,
      avatar: user?.avatar || null,
      text: fields.text,
      channel,
      type: fields.type,
      timestamp: fields.timestamp,
      status: 1,
    };
    if (fields.replyTo) message.replyTo = fields.replyTo;
    if (fields.fileData) message.fileData = fields.fileData;
    if (!this.messages.has(channel)) this.messages.set(channel, []);
    this.messages.get(channel).push(message);
    this.messageById.set(message.id, message);
    return message;
  }

  /** Message metadata newest first, older than `beforeId` when given. */
  metaPage(channel, beforeId, limit) {
    const list = this.messages.get(channel) ?? [];
    const before = beforeId === null || beforeId === undefined ? null : parseId(beforeId);
    if (beforeId !== null && beforeId !== undefined && before === null) return [];
    const n = Math.min(Math.max(Number.isInteger(limit) ? limit : 20, 1), MAX_META_PAGE);
    const out = [];
    for (let i = list.length - 1; i >= 0 && out.length < n; i -= 1) {
      if (before !== null && BigInt(list[i].id) >= before) continue;
      out.push({ id: list[i].id, status: list[i].status });
    }
    return out;
  }

  /** The messages of `ids` that `username` may read, in the order asked. */
  readableMessages(username, ids) {
    const out = [];
    for (const id of ids) {
      const m = this.messageById.get(String(id));
      if (m && this.canUse(username, m.channel)) out.push(m);
    }
    return out;
  }

  /** An own, live message of a channel, or null. */
  ownMessage(username, id, channel) {
    const m = this.messageById.get(String(id));
    if (!m || m.author !== username || m.status === 0) return null;
    if (channel !== undefined && m.channel !== channel) return null;
    return m;
  }

  channelLastMessageIds(username) {
    const out = {};
    for (const [channel, list] of this.messages) {
      if (list.length && this.canUse(username, channel)) out[channel] = list[list.length - 1].id;
    }
    return out;
  }

  /** Moves a user's read position forward only: a device that shows less reads nothing back. */
  markRead(username, channelId, messageId) {
    const id = parseId(messageId);
    if (!this.canUse(username, channelId) || id === null) return;
    const reads = this.lastReads.get(username) ?? {};
    if (id > (parseId(reads[channelId]) ?? -1n)) reads[channelId] = String(messageId);
    this.lastReads.set(username, reads);
  }

  nextDispatch(t, d) {
    this.dispatchSeq += 1;
    return { s: this.dispatchSeq, t, d };
  }
}
