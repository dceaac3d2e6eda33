// The chat server's events: sign-in, the directory update and messages. Who is speaking is
// always the socket's signed-in user; payload fields naming a user are never trusted.
import { MESSAGE_TYPES } from './directory.js';
import { parseId } from './ids.js';
import { MessageFeed } from './messages.js';

const MAX_TEXT = 20000;
const MAX_IDS = 200;
export const userRoom = (username) => `user:${username}`;
export const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

export class ChatService {
  constructor({ io, directory, google, hooks }) {
    this.io = io;
    this.directory = directory;
    this.google = google;
    this.hooks = hooks;
    this.feed = new MessageFeed({ io, directory });
    // Feature modules told of sign-ins and sign-outs: `signedIn(socket, user, options, payload)`
    // may add to login-success, `afterSignIn(socket, username)` may send what follows it,
    // `signedOut(socket, username)` runs before the room update, and `ownEntry(username)` adds
    // fields to the user's own directory entry.
    this.modules = [];
  }

  use(module) {
    this.modules.push(module);
  }

  install() {
    this.io.on('connection', (socket) => this.attach(socket));
  }

  /** Registers a handler that runs only for a signed-in socket; a refused ack answers {}. */
  onSigned(socket, event, handler) {
    socket.on(event, (payload, ack) => {
      const answer = typeof ack === 'function' ? ack : () => {};
      if (this.hooks.stalled.has(event)) return;
      const username = socket.data.username;
      if (!username) return answer({});
      if (this.hooks.cutOn.get(event) === username) {
        // The connection fails while the request is on its way: it is never answered.
        this.hooks.cutOn.delete(event);
        socket.conn.close();
        return;
      }
      handler(username, isObject(payload) ? payload : {}, answer, payload);
    });
  }

  attach(socket) {
    socket.on('session-login', (p) => {
      const user = this.directory.userBySessionToken(isObject(p) ? p.token : undefined);
      if (!user) return socket.emit('session-login-error');
      socket.data.sessionToken = p.token;
      this.signIn(socket, user, { resume: true });
    });
    socket.on('google-login', (p) => {
      const account = this.google.verifyIdToken(isObject(p) ? p.credential : undefined);
      if (!account) return socket.emit('login-error', { error: 'Invalid ID token' });
      const user = this.directory.userForAccount(account);
      this.signIn(socket, user, {
        status: p.status,
        customText: p.customText,
        newSession: true,
      });
    });
    socket.on('google-code-login', (p) => {
      const result = isObject(p)
        ? this.google.exchangeCode(p.code, p.redirectUri)
        : { error: 'invalid_request' };
      if (result.error) return socket.emit('login-error', { error: result.error });
      this.signIn(socket, this.directory.userForAccount(result.account), {
        newSession: true,
      });
    });
    socket.on('explicit-logout', () => this.signOut(socket));
    socket.on('disconnect', () => this.signOut(socket));

    this.onSigned(socket, 'request-room-state', (username) =>
      this.sendRoomUpdate(socket, username),
    );
    this.onSigned(socket, 'SYNC_CHANNELS', () => {});
    this.onSigned(socket, 'mark-channel-read', (username, p) => {
      this.directory.markRead(username, p.channelId, p.messageId);
      this.feed.readsUpdate(username);
    });
    this.onSigned(socket, 'chat-message', (username, p, ack) => this.chatMessage(username, p, ack));
    this.onSigned(socket, 'fetch-messages-meta', (username, p, ack) => {
      if (!this.directory.canUse(username, p.channel)) return ack({ meta: [] });
      ack({
        meta: this.directory.metaPage(p.channel, p.beforeId ?? null, p.limit),
      });
    });
    this.onSigned(socket, 'fetch-messages-payload', (username, p, ack) => {
      const ids = Array.isArray(p.ids) ? p.ids.slice(0, MAX_IDS) : [];
      ack({ messages: this.directory.readableMessages(username, ids) });
    });
    this.onSigned(socket, 'edit-message', (username, p) => {
      const m = this.directory.ownMessage(username, p.id, p.channel);
      if (!m || typeof p.newText !== 'string' || p.newText.length > MAX_TEXT) return;
      this.editMessage(m, p.newText);
    });
    this.onSigned(socket, 'delete-message', (username, p) => {
      const m = this.directory.ownMessage(username, p.id, p.channel);
      if (!m) return;
      this.deleteMessage(m);
    });
  }

  editMessage(m, newText) {
    m.text = newText;
    m.status += 1;
    this.dispatch(m.channel, 'MESSAGE_UPDATE', { ...m });
  }

  deleteMessage(m) {
    m.status = 0;
    m.text = '';
    delete m.fileData;
    this.dispatch(m.channel, 'MESSAGE_DELETE', { ...m });
    this.feed.lastMessagesUpdate(m.channel);
  }

  signIn(socket, user, { status, customText, newSession = false, resume = false }) {
    const previous = socket.data.username;
    if (previous && previous !== user.username) this.signOut(socket);
    socket.data.username = user.username;
    socket.join(userRoom(user.username));

    const payload = {
      id: user.id,
      username: user.username,
      nickname: user.nickname,
      registeredAt: user.registeredAt,
      avatar: user.avatar,
      accessToken: this.directory.issueAccessToken(user.username),
      lastReads: this.directory.lastReads.get(user.username) ?? {},
      channelLastMessageIds: this.directory.channelLastMessageIds(user.username),
      cloudConfig: { sharedWith: {}, sharedGuilds: {} },
    };
    for (const m of this.modules) m.signedIn?.(socket, user, { status, customText }, payload);
    if (newSession) {
      payload.sessionToken = this.directory.issueSessionToken(user.username);
      socket.data.sessionToken = payload.sessionToken;
    }
    socket.emit('login-success', payload);
    this.feed.afterSignIn(socket, user.username, { resume });
    for (const m of this.modules) m.afterSignIn?.(socket, user.username);
    this.broadcastRoomUpdates();
  }

  signOut(socket) {
    const username = socket.data.username;
    if (!username) return;
    socket.data.username = undefined;
    socket.leave(userRoom(username));
    this.feed.sessionEnded(socket.data.sessionToken);
    for (const m of this.modules) m.signedOut?.(socket, username);
    this.broadcastRoomUpdates();
  }

  chatMessage(username, p, ack) {
    const channel = typeof p.roomId === 'string' ? p.roomId : '';
    const type = p.type === undefined ? 'text' : p.type;
    const text = p.text === undefined ? '' : p.text;
    const valid =
      this.directory.canUse(username, channel) &&
      MESSAGE_TYPES.includes(type) &&
      typeof text === 'string' &&
      text.length <= MAX_TEXT &&
      (p.replyTo === undefined || p.replyTo === null || parseId(p.replyTo) !== null) &&
      (p.fileData === undefined || p.fileData === null || isObject(p.fileData));
    if (!valid || this.feed.refuseChatMessages) return ack({});
    const message = this.directory.addMessage(username, channel, {
      text,
      type,
      timestamp: typeof p.timestamp === 'string' ? p.timestamp : String(Date.now()),
      replyTo: p.replyTo ? String(p.replyTo) : undefined,
      fileData: p.fileData ?? undefined,
    });
    const tempId = typeof p.id === 'number' || typeof p.id === 'string' ? p.id : undefined;
    if (!this.feed.broadcastBeforeAck) ack({ id: message.id });
    this.dispatch(channel, 'MESSAGE_CREATE', { ...message, tempId });
    if (this.feed.broadcastBeforeAck) ack({ id: message.id });
    this.feed.lastMessagesUpdate(channel);
  }

  dispatch(channel, t, d) {
    const members = this.directory.channelMembers(channel);
    if (!members.length) return;
    const event = this.directory.nextDispatch(t, d);
    this.feed.record(event, channel);
    this.io.to(members.map(userRoom)).emit('DISPATCH', event);
    // Beside the dispatch, news of a new message for the others and a change's new state for
    // everyone; neither is replayed after a reconnection.
    if (t === 'MESSAGE_CREATE') {
      const others = members.filter((u) => u !== d.author).map(userRoom);
      if (others.length) {
        this.io.to(others).emit('notification:change', { author: d.author, channelId: channel });
      }
    } else {
      this.io.to(members.map(userRoom)).emit('message-updated', d);
    }
  }

  sendRoomUpdate(socket, username) {
    const update = this.directory.roomUpdateFor(username, this.hooks.voiceRooms(username));
    // What only the user himself is told in his own entry (his chosen status, say).
    const own = Object.assign({}, ...this.modules.map((m) => m.ownEntry?.(username)));
    if (update.users[username] && Object.keys(own).length) {
      update.users[username] = { ...update.users[username], ...own };
    }
    socket.emit('global-room-update', update);
  }

  broadcastRoomUpdates() {
    for (const s of this.io.of('/').sockets.values()) {
      if (s.data.username) this.sendRoomUpdate(s, s.data.username);
    }
  }
}
