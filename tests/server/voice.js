// Voice rooms of the stand-in: who is in which voice channel (one call per account: a join from
// another device moves it there), the relay of call signalling between members of one room, who
// speaks, round trips and the holders of peer-to-peer files. Identity is always the socket's
// session; a payload's user name or caller is never taken.
import { isObject } from './chat.js';
import { SYSTEM_GUILD_ID } from './ids.js';

export const VOICE_GRACE_MS = 60_000;
const MAX_SDP = 100_000;
const MAX_CANDIDATE = 4096;
const MAX_HASH = 256;
const voiceRoom = (roomId) => `voice:${roomId}`;
const isText = (v, max) => typeof v === 'string' && v.length > 0 && v.length <= max;

function validDescription(sdp, type) {
  return isObject(sdp) && sdp.type === type && isText(sdp.sdp, MAX_SDP);
}

function validCandidate(c) {
  if (!isObject(c) || typeof c.candidate !== 'string' || c.candidate.length > MAX_CANDIDATE)
    return false;
  const okMid = c.sdpMid === undefined || c.sdpMid === null || isText(c.sdpMid, 64);
  const okIndex =
    c.sdpMLineIndex === undefined || c.sdpMLineIndex === null || Number.isInteger(c.sdpMLineIndex);
  const okFrag =
    c.usernameFragment === undefined ||
    c.usernameFragment === null ||
    isText(c.usernameFragment, 256);
  return okMid && okIndex && okFrag;
}

/** The candidate as relayed: only its known fields. */
function cleanCandidate(c) {
  const out = { candidate: c.candidate };
  for (const key of ['sdpMid', 'sdpMLineIndex', 'usernameFragment']) {
    if (c[key] !== undefined) out[key] = c[key];
  }
  return out;
}

export class VoiceRooms {
  constructor({ io, directory, chat, hooks }, { graceMs = VOICE_GRACE_MS } = {}) {
    this.io = io;
    this.directory = directory;
    this.chat = chat;
    this.graceMs = graceMs;
    this.rooms = new Map(); // room id -> Map(username -> participant)
    this.holders = new Map(); // file hash -> Set(socket id)
    // Sessions whose call moved to another device while they were away: session token -> room.
    this.movedAway = new Map();
    hooks.voiceRooms = (username) => this.visibleRooms(username);
    chat.use({
      // A sign-in names the room the server still counts this session in (a device resuming
      // its own call), never one that another device of the account holds.
      signedIn: (socket, user, _options, payload) => {
        const found = this.roomOf(user.username);
        const session = socket.data.sessionToken;
        if (found && session && found.entry.sessionToken === session) {
          payload.voiceRoomId = found.roomId;
        }
      },
      // A device that was away when its call moved is told once it is back.
      afterSignIn: (socket) => {
        const session = socket.data.sessionToken;
        const roomId = session ? this.movedAway.get(session) : undefined;
        if (roomId === undefined) return;
        this.movedAway.delete(session);
        socket.emit('voice-moved', { roomId });
      },
    });
  }

  /** Forgets every room, holder and pending notice, as a restarted server would. */
  forget() {
    for (const members of this.rooms.values()) {
      for (const entry of members.values()) clearTimeout(entry.timer);
    }
    this.rooms.clear();
    this.holders.clear();
    this.movedAway.clear();
  }

  install() {
    this.io.on('connection', (socket) => this.attach(socket));
  }

  /** A voice channel the user may see: the system guild's, or one of a guild he is in. */
  canSee(username, roomId) {
    const home = typeof roomId === 'string' ? this.directory.channelHome(roomId) : null;
    if (!home?.channel || home.channel.type !== 'voice') return false;
    return home.guild.id === SYSTEM_GUILD_ID || home.guild.members.includes(username);
  }

  /** The room and entry of a user, or null. */
  roomOf(username) {
    for (const [roomId, members] of this.rooms) {
      const entry = members.get(username);
      if (entry) return { roomId, entry };
    }
    return null;
  }

  /** The live (not reconnecting) entry of a socket, or null. */
  memberOf(socket) {
    const found = socket.data.username ? this.roomOf(socket.data.username) : null;
    if (!found || found.entry.socketId !== socket.id || found.entry.reconnecting) return null;
    return found;
  }

  visibleRooms(username) {
    const out = {};
    for (const [roomId, members] of this.rooms) {
      if (!this.canSee(username, roomId) || members.size === 0) continue;
      out[roomId] = [...members.values()].map((e) => {
        const user = this.directory.users.get(e.username);
        const entry = { username: e.username, mic: e.mic, deaf: e.deaf };
        if (user?.nickname) entry.nickname = user.nickname;
        if (user?.avatar) entry.avatar = user.avatar;
        if (user?.status) entry.status = user.status;
        if (e.reconnecting) entry.reconnecting = true;
        return entry;
      });
    }
    return out;
  }

  remove(username) {
    const found = this.roomOf(username);
    if (!found) return;
    clearTimeout(found.entry.timer);
    this.rooms.get(found.roomId).delete(username);
    if (this.rooms.get(found.roomId).size === 0) this.rooms.delete(found.roomId);
    const socket = this.io.of('/').sockets.get(found.entry.socketId);
    socket?.leave(voiceRoom(found.roomId));
    // Whoever leaves a room no longer speaks in it, whatever his client last said.
    this.announceSpeaking(found.roomId, username, false, found.entry.socketId);
  }

  /** Tells everyone else who sees the room whether `username` speaks. */
  announceSpeaking(roomId, username, speaking, fromSocketId) {
    for (const s of this.io.of('/').sockets.values()) {
      if (s.id !== fromSocketId && s.data.username && this.canSee(s.data.username, roomId)) {
        s.emit('user-speaking', { username, speaking });
      }
    }
  }

  attach(socket) {
    const on = (event, handler) => this.chat.onSigned(socket, event, handler);
    on('join-room', (username, p) => this.join(socket, username, p.roomId));
    on('leave-room', (username, p) => {
      const found = this.memberOf(socket);
      if (!found || found.roomId !== p.roomId) return;
      this.remove(username);
      this.chat.broadcastRoomUpdates();
    });
    on('update-mute-status', (username, p) => {
      const found = this.memberOf(socket);
      if (!found || typeof p.mic !== 'boolean' || typeof p.deaf !== 'boolean') return;
      found.entry.mic = p.mic;
      found.entry.deaf = p.deaf;
      this.chat.broadcastRoomUpdates();
    });
    on('speaking', (username, p) => {
      const found = this.memberOf(socket);
      if (!found || found.roomId !== p.roomId || typeof p.speaking !== 'boolean') return;
      this.announceSpeaking(found.roomId, username, p.speaking, socket.id);
    });
    on('offer', (_, p) => {
      if (validDescription(p.sdp, 'offer'))
        this.relay(socket, p.target, 'offer', { sdp: { type: 'offer', sdp: p.sdp.sdp } });
    });
    on('answer', (_, p) => {
      if (validDescription(p.sdp, 'answer'))
        this.relay(socket, p.target, 'answer', { sdp: { type: 'answer', sdp: p.sdp.sdp } });
    });
    on('ice-candidate', (_, p) => {
      if (validCandidate(p.candidate))
        this.relay(socket, p.target, 'ice-candidate', { candidate: cleanCandidate(p.candidate) });
    });
    // Sent with nothing but the acknowledgement.
    socket.on('ping-server', (...args) => {
      const ack = args.find((a) => typeof a === 'function');
      if (ack && socket.data.username && !this.chat.hooks.stalled.has('ping-server')) ack();
    });
    on('register-file-owner', (_, p) => {
      if (isText(p.fileHash, MAX_HASH)) this.addHolder(p.fileHash, socket.id);
    });
    on('request-file-sources', (username, p) => {
      if (!isText(p.fileHash, MAX_HASH)) return;
      socket.emit('file-sources', {
        sources: this.sources(socket, p.fileHash),
        fileHash: p.fileHash,
      });
    });
    socket.on('explicit-logout', () => this.leaveOnSignOut(socket, true));
    socket.on('disconnect', () => {
      for (const set of this.holders.values()) set.delete(socket.id);
      this.leaveOnSignOut(socket, false);
    });
  }

  join(socket, username, roomId) {
    // Text channels are the messages' business; only voice channels are rooms here.
    if (!this.canSee(username, roomId)) return;
    const previous = this.roomOf(username);
    if (previous && (previous.roomId !== roomId || previous.entry.socketId !== socket.id)) {
      this.remove(username);
      // One call per account: a join from another connection moves the call there.
      if (previous.entry.socketId !== socket.id) this.tellMoved(previous, socket);
    }
    if (!this.rooms.has(roomId)) this.rooms.set(roomId, new Map());
    const members = this.rooms.get(roomId);
    const kept = members.get(username);
    members.set(username, {
      username,
      socketId: socket.id,
      sessionToken: socket.data.sessionToken,
      mic: kept?.mic ?? false,
      deaf: kept?.deaf ?? false,
      reconnecting: false,
      timer: undefined,
    });
    socket.join(voiceRoom(roomId));
    // A repeat join (a forced rejoin) announces the member again: the others offer anew.
    socket.to(voiceRoom(roomId)).emit('user-connected', socket.id);
    this.chat.broadcastRoomUpdates();
  }

  /**
   * Tells the connection that held the account's call that it moved: at once when it is still
   * connected, else when its session signs in again (unless that is the session joining now).
   */
  tellMoved(previous, joining) {
    const { socketId, sessionToken } = previous.entry;
    const earlier = this.io.of('/').sockets.get(socketId);
    if (earlier?.data.username === previous.entry.username) {
      earlier.emit('voice-moved', { roomId: previous.roomId });
    } else if (sessionToken && sessionToken !== joining.data.sessionToken) {
      this.movedAway.set(sessionToken, previous.roomId);
    }
  }

  /** Sends to `target` only when sender and target are live members of one room. */
  relay(socket, target, event, body) {
    const from = this.memberOf(socket);
    if (!from || typeof target !== 'string' || target === socket.id) return;
    const to = this.io.of('/').sockets.get(target);
    const toMember = to ? this.memberOf(to) : null;
    if (!toMember || toMember.roomId !== from.roomId) return;
    to.emit(event, { caller: socket.id, ...body });
  }

  addHolder(fileHash, socketId) {
    if (!this.holders.has(fileHash)) this.holders.set(fileHash, new Set());
    this.holders.get(fileHash).add(socketId);
  }

  sources(socket, fileHash) {
    const own = this.memberOf(socket)?.roomId;
    const all = [...(this.holders.get(fileHash) ?? [])].filter((id) => id !== socket.id);
    const inRoom = (id) => {
      const s = this.io.of('/').sockets.get(id);
      return own !== undefined && s && this.memberOf(s)?.roomId === own;
    };
    return [...all.filter(inRoom), ...all.filter((id) => !inRoom(id))];
  }

  /** The room and entry held by a socket, whoever is signed in on it now. */
  entryOfSocket(socketId) {
    for (const [roomId, members] of this.rooms) {
      for (const entry of members.values())
        if (entry.socketId === socketId) return { roomId, entry };
    }
    return null;
  }

  /** Signing out leaves at once; a dropped connection keeps the member for the grace. */
  leaveOnSignOut(socket, signedOut) {
    // The session may already be gone from the socket; the entry remembers whose it was.
    const found = this.entryOfSocket(socket.id);
    if (!found) return;
    const { username } = found.entry;
    if (signedOut) {
      this.remove(username);
    } else if (!found.entry.reconnecting) {
      found.entry.reconnecting = true;
      found.entry.timer = setTimeout(() => {
        const still = this.roomOf(username);
        if (still?.entry === found.entry) {
          this.remove(username);
          this.chat.broadcastRoomUpdates();
        }
      }, this.graceMs);
      found.entry.timer.unref?.();
    }
    this.chat.broadcastRoomUpdates();
  }

  // --- test handles ---

  /** Counts a socket (by id, or the first socket of a user) as holding a file. */
  registerHolder(socketIdOrUsername, fileHash) {
    const sockets = [...this.io.of('/').sockets.values()];
    const socket =
      sockets.find((s) => s.id === socketIdOrUsername) ??
      sockets.find((s) => s.data.username === socketIdOrUsername);
    if (!socket) throw new Error(`no socket ${socketIdOrUsername}`);
    this.addHolder(fileHash, socket.id);
    return socket.id;
  }

  /** Emits a server event to one socket, as a misbehaving server or a test would. */
  emitTo(socketId, event, payload) {
    this.io.of('/').sockets.get(socketId)?.emit(event, payload);
  }

  /** The members of a room as the directory shows them. */
  participants(roomId) {
    return [...(this.rooms.get(roomId)?.values() ?? [])].map(
      ({ username, socketId, mic, deaf, reconnecting }) => ({
        username,
        socketId,
        mic,
        deaf,
        reconnecting,
      }),
    );
  }
}

export function installVoice(service, options) {
  const voice = new VoiceRooms(service, options);
  voice.install();
  return voice;
}
