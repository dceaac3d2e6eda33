// Guilds, channels, direct-message rooms and friendships. The subject of every request is the
// socket's signed-in user; `targetUsername` and `guildId` only name the object acted on. A refused
// request changes nothing and tells nobody; a change sends `global-room-update` to those affected.
import { IdKind, SYSTEM_GUILD_ID } from './ids.js';
import { isShowableName } from './names.js';

export const MAX_OWNED_GUILDS = 5;
export const MAX_NAME_LENGTH = 100;
/** Socket.IO drops a connection whose packet passes this; a 1.5 MiB GIF icon is ~2.1 MB. */
export const MAX_PACKET_BYTES = 8 * 1024 * 1024;
export const PREVIEW_NOT_FOUND = 'Gildia nie istnieje.';
export const DEFAULT_CHANNELS = [
  { name: 'ogólny', type: 'text' },
  { name: 'Głosowy', type: 'voice' },
];
const EMOJI_MAX = 4;
const CHANNEL_TYPES = ['text', 'voice'];
const IMAGE_ICON = /^(data:image\/(png|gif|webp|jpeg);base64,[A-Za-z0-9+/]+=*|https:\/\/\S+)$/;

const text = (v) => (typeof v === 'string' ? v : null);

/** A trimmed, showable name of 1 to 100 code units, or null. */
function validName(v) {
  const name = text(v)?.trim();
  return name && isShowableName(name, MAX_NAME_LENGTH) ? name : null;
}

/** Empty, an emoji of at most 4 UTF-16 units, a Base64 image or an HTTPS address; else null. */
function validIcon(v) {
  if (v === undefined || v === null || v === '') return '';
  if (typeof v !== 'string') return null;
  if (v.length <= EMOJI_MAX) return v;
  return IMAGE_ICON.test(v) ? v : null;
}

const remove = (list, item) => {
  const i = list.indexOf(item);
  if (i >= 0) list.splice(i, 1);
  return i >= 0;
};

export class GuildService {
  constructor({ io, directory, chat }) {
    this.io = io;
    this.directory = directory;
    this.chat = chat;
  }

  install() {
    this.io.on('connection', (socket) => this.attach(socket));
  }

  attach(socket) {
    // Each change handler answers the users it affected, or null when it refused.
    const changes = {
      'create-guild': (u, p) => this.createGuild(u, p),
      'delete-guild': (u, p) => this.deleteGuild(u, p),
      'leave-guild': (u, p) => this.leaveGuild(u, p),
      'join-guild': (u, p) => this.joinGuild(u, p),
      'create-channel': (u, p) => this.createChannel(u, p),
      'update-channel': (u, p) => this.updateChannel(u, p),
      'send-friend-request': (u, p) => this.sendFriendRequest(u, p),
      'accept-friend-request': (u, p) => this.acceptFriendRequest(u, p),
      'remove-friend': (u, p) => this.removeFriend(u, p),
    };
    for (const [event, change] of Object.entries(changes)) {
      this.chat.onSigned(socket, event, (username, p) => this.notify(change(username, p)));
    }
    this.chat.onSigned(socket, 'get-guild-preview', (username, p) => this.sendPreview(socket, p));
    this.chat.onSigned(socket, 'get-or-create-dm', (username, p, ack) => {
      const target = text(p.targetUsername);
      if (target === null || !this.directory.users.has(target)) return ack({});
      const { room, created } = this.dmRoom(username, target);
      ack({ roomId: room.id });
      if (created) this.notify(room.participants);
    });
  }

  /** Sends the complete state to every signed-in socket of the named users. */
  notify(usernames) {
    if (!usernames) return;
    const affected = new Set(usernames);
    for (const s of this.io.of('/').sockets.values()) {
      if (affected.has(s.data.username)) this.chat.sendRoomUpdate(s, s.data.username);
    }
  }

  /** A guild that exists, is not the system guild and is not deleted; else null. */
  liveGuild(id) {
    const guild = typeof id === 'string' ? this.directory.guilds.get(id) : undefined;
    return guild && guild.id !== SYSTEM_GUILD_ID && guild.status !== 'deleted' ? guild : null;
  }

  ownedGuild(username, id) {
    const guild = this.liveGuild(id);
    return guild?.owner === username ? guild : null;
  }

  ownedActiveCount(username) {
    let n = 0;
    for (const g of this.directory.guilds.values()) {
      if (g.owner === username && g.status !== 'deleted') n += 1;
    }
    return n;
  }

  makeGuild({ name, icon = '', owner, members = [owner], channels = DEFAULT_CHANNELS, ...rest }) {
    const now = this.directory.now();
    const guild = {
      id: this.directory.nextId(IdKind.guild),
      name,
      icon,
      owner,
      members: [...members],
      memberMetadata: Object.fromEntries(members.map((m) => [m, { firstJoinedAt: now }])),
      channels: channels.map((c) => ({
        id: c.id ?? this.directory.nextId(IdKind.channel),
        name: c.name,
        type: c.type,
      })),
      createdAt: now,
      ...rest,
    };
    this.directory.guilds.set(guild.id, guild);
    return guild;
  }

  createGuild(username, p) {
    const name = validName(p.name);
    const icon = validIcon(p.icon);
    if (name === null || icon === null) return null;
    if (this.ownedActiveCount(username) >= MAX_OWNED_GUILDS) return null;
    this.makeGuild({ name, icon, owner: username });
    return [username];
  }

  deleteGuild(username, p) {
    const guild = this.ownedGuild(username, p.guildId);
    if (!guild) return null;
    guild.status = 'deleted';
    return guild.members;
  }

  leaveGuild(username, p) {
    const guild = this.liveGuild(p.guildId);
    if (!guild || guild.owner === username || !remove(guild.members, username)) return null;
    // memberMetadata keeps the first join for a later return.
    return [...guild.members, username];
  }

  joinGuild(username, p) {
    const guild = this.liveGuild(p.guildId);
    if (!guild || guild.members.includes(username)) return null;
    guild.members.push(username);
    guild.memberMetadata ??= {};
    guild.memberMetadata[username] ??= { firstJoinedAt: this.directory.now() };
    return guild.members;
  }

  createChannel(username, p) {
    const guild = this.ownedGuild(username, p.guildId);
    const name = validName(p.name);
    if (!guild || name === null || !CHANNEL_TYPES.includes(p.type)) return null;
    guild.channels.push({ id: this.directory.nextId(IdKind.channel), name, type: p.type });
    return guild.members;
  }

  updateChannel(username, p) {
    const guild = this.ownedGuild(username, p.guildId);
    const channel = guild?.channels.find((c) => c.id === p.channelId);
    if (!channel) return null;
    if (p.deleteChannel === true) {
      remove(guild.channels, channel);
      return guild.members;
    }
    // An absent flag is a rename.
    const name = validName(p.newName);
    if ((p.deleteChannel !== undefined && p.deleteChannel !== false) || name === null) return null;
    channel.name = name;
    return guild.members;
  }

  sendPreview(socket, p) {
    const id = text(p.guildId);
    const guild = id === null ? undefined : this.directory.guilds.get(id);
    if (!guild || guild.status === 'deleted') {
      socket.emit('guild-preview-error', { guildId: id ?? '', error: PREVIEW_NOT_FOUND });
      return;
    }
    const members = guild.id === SYSTEM_GUILD_ID ? [...this.directory.users.keys()] : guild.members;
    const active = members.filter((m) => {
      const status = this.directory.users.get(m)?.status;
      return status !== undefined && status !== 'offline';
    }).length;
    socket.emit('guild-preview', {
      id: guild.id,
      name: guild.name,
      icon: guild.icon ?? '',
      owner: guild.owner,
      memberCount: members.length,
      activeCount: active,
      inactiveCount: members.length - active,
    });
  }

  /** The room of two users, or a user's notes room when both are one; created when missing. */
  dmRoom(a, b) {
    const wanted = a === b ? [a] : [a, b];
    for (const room of this.directory.dmRooms.values()) {
      const p = room.participants;
      if (p.length === wanted.length && wanted.every((u) => p.includes(u))) {
        return { room, created: false };
      }
    }
    return { room: this.directory.createDmRoom(wanted), created: true };
  }

  /** Both users when `target` names another existing user than `username`; else null. */
  pair(username, target) {
    const me = this.directory.users.get(username);
    const other = typeof target === 'string' ? this.directory.users.get(target) : undefined;
    return me && other && other !== me ? [me, other] : null;
  }

  sendFriendRequest(username, p) {
    const pair = this.pair(username, p.targetUsername);
    if (!pair) return null;
    const [me, other] = pair;
    if (me.friends.includes(other.username) || other.friendRequests.includes(username)) return null;
    other.friendRequests.push(username);
    return [username, other.username];
  }

  acceptFriendRequest(username, p) {
    const pair = this.pair(username, p.targetUsername);
    if (!pair || !pair[0].friendRequests.includes(pair[1].username)) return null;
    this.befriend(...pair, this.directory.now());
    return [username, pair[1].username];
  }

  befriend(a, b, since) {
    remove(a.friendRequests, b.username);
    remove(b.friendRequests, a.username);
    if (!a.friends.includes(b.username)) a.friends.push(b.username);
    if (!b.friends.includes(a.username)) b.friends.push(a.username);
    a.friendsSince[b.username] = since;
    b.friendsSince[a.username] = since;
  }

  /** Ends a friendship, rejects the other's request and withdraws one's own, whichever exist. */
  removeFriend(username, p) {
    const pair = this.pair(username, p.targetUsername);
    if (!pair) return null;
    const [me, other] = pair;
    let changed = false;
    if (remove(me.friends, other.username)) {
      remove(other.friends, username);
      delete me.friendsSince[other.username];
      delete other.friendsSince[username];
      changed = true;
    }
    changed = remove(me.friendRequests, other.username) || changed;
    changed = remove(other.friendRequests, username) || changed;
    return changed ? [username, other.username] : null;
  }

  /**
   * Fills the world for a test and sends everyone the new state. `users` is a count (names
   * "user0001"...) or a list of names or records (`username`, `nickname`, `avatar`, `status`,
   * `customText`, `lastSeen`); `guilds` records as the server keeps them (only `name` and
   * `owner` needed); `friends` pairs [a, b, since?]; `requests` pairs [from, to]; `lastSeen` a
   * map username -> ms; `dmRooms` pairs [a, b]. Answers the names, guilds and rooms made.
   */
  seed({ users = [], guilds = [], friends = [], requests = [], lastSeen = {}, dmRooms = [] } = {}) {
    const specs =
      typeof users === 'number'
        ? Array.from({ length: users }, (_, i) => `user${String(i + 1).padStart(4, '0')}`)
        : users;
    const names = specs.map((spec) =>
      this.seedUser(typeof spec === 'string' ? { username: spec } : spec),
    );
    const made = guilds.map((g) => this.makeGuild(g));
    for (const [a, b, since = this.directory.now()] of friends) {
      this.befriend(this.user(a), this.user(b), since);
    }
    for (const [from, to] of requests) {
      const target = this.user(to);
      if (!target.friendRequests.includes(from)) target.friendRequests.push(from);
    }
    for (const [name, ms] of Object.entries(lastSeen)) this.user(name).lastSeen = ms;
    const rooms = dmRooms.map(([a, b]) => this.dmRoom(a, b).room.id);
    this.chat.broadcastRoomUpdates();
    return { users: names, guilds: made, dmRooms: rooms };
  }

  seedUser({ username, nickname = username, ...fields }) {
    const user = this.directory.userForAccount({
      sub: `seed-${username}`,
      email: `${username}@example.test`,
      name: nickname,
      username,
    });
    Object.assign(user, fields);
    return username;
  }

  user(name) {
    const user = this.directory.users.get(name);
    if (!user) throw new Error(`no user ${name}`);
    return user;
  }
}

/** Installs the guild and friendship events; answers the service, whose `seed` tests call. */
export function installGuilds(deps) {
  const service = new GuildService(deps);
  service.install();
  return service;
}
