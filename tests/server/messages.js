// The stand-in's message feed: counters and read markers at sign-in, the events a session missed
// while it was away, read and newest-message maps, and the handles tests use to shape messages.
import { parseId } from './ids.js';

const userRoom = (username) => `user:${username}`;

export class MessageFeed {
  constructor({ io, directory }) {
    this.io = io;
    this.directory = directory;
    /** Every dispatched event, in order: { s, t, d, channel }. */
    this.log = [];
    /** Session token -> the last sequence number sent while one of its connections was up. */
    this.sessionEnds = new Map();
    this.broadcastBeforeAck = false;
    this.refuseChatMessages = false;
  }

  record(event, channel) {
    this.log.push({ ...event, channel });
  }

  /** A connection of a session ended: what follows is what that session misses. */
  sessionEnded(sessionToken) {
    if (sessionToken) this.sessionEnds.set(sessionToken, this.directory.dispatchSeq);
  }

  /** The events a session missed since its last connection ended, in readable channels only. */
  missedBy(sessionToken, username) {
    const since = this.sessionEnds.get(sessionToken);
    if (since === undefined) return [];
    return this.log
      .filter((e) => e.s > since && this.directory.canUse(username, e.channel))
      .map(({ s, t, d }) => ({ s, t, d }));
  }

  /** Others' live messages after the user's read marker; pings are those naming the user. */
  notificationsFor(username, excludedIds) {
    const reads = this.directory.lastReads.get(username) ?? {};
    const unreadMessages = {};
    const unreadPings = {};
    for (const [channel, list] of this.directory.messages) {
      if (!this.directory.canUse(username, channel)) continue;
      const read = parseId(reads[channel] ?? '0') ?? 0n;
      for (const m of list) {
        if (m.author === username || m.status === 0 || excludedIds.has(m.id)) continue;
        if (BigInt(m.id) <= read) continue;
        unreadMessages[channel] = (unreadMessages[channel] ?? 0) + 1;
        if (m.text.includes(`@${username}`)) unreadPings[channel] = (unreadPings[channel] ?? 0) + 1;
      }
    }
    return { unreadMessages, unreadPings };
  }

  /**
   * Right behind `login-success`: the counters, then (for a session sign-in) the missed events.
   * A message replayed there is not counted in the counters too: the client counts it itself.
   */
  afterSignIn(socket, username, { resume }) {
    const missed = resume ? this.missedBy(socket.data.sessionToken, username) : [];
    const replayed = new Set(missed.filter((e) => e.t === 'MESSAGE_CREATE').map((e) => e.d.id));
    socket.emit('notifications-init', this.notificationsFor(username, replayed));
    if (resume) socket.emit('DISPATCH_RESUME', missed);
  }

  readsUpdate(username) {
    this.io
      .to(userRoom(username))
      .emit('reads-update', this.directory.lastReads.get(username) ?? {});
  }

  lastMessagesUpdate(channel) {
    for (const member of this.directory.channelMembers(channel)) {
      this.io
        .to(userRoom(member))
        .emit('channel-last-messages-update', this.directory.channelLastMessageIds(member));
    }
  }

  /** Cuts every connection of one user, as a network failure would. */
  dropUser(username) {
    for (const s of this.io.of('/').sockets.values()) {
      if (s.data.username === username) s.conn.close();
    }
  }
}

/**
 * Seeds messages straight into the world, as if sent earlier. Each entry: { author, text,
 * type, replyTo, fileData, edits (times edited), deleted }; answers the stored messages.
 */
export function seedMessages(directory, channel, entries) {
  return entries.map((e) => {
    const m = directory.addMessage(e.author, channel, {
      text: e.text ?? '',
      type: e.type ?? 'text',
      timestamp: String(Date.now()),
      replyTo: e.replyTo,
      fileData: e.fileData,
    });
    if (e.edits) m.status += e.edits;
    if (e.deleted) {
      m.status = 0;
      m.text = '';
      delete m.fileData;
    }
    return m;
  });
}
