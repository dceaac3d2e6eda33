// The server's message events: new, edited and deleted messages (live and replayed after a
// reconnection), unread counters and read markers, and the directory update.
import { createFrameCoalescer, equal, shareEqual, type FrameClock } from './directoryMerge';
import { invoke } from './host';
import {
  addId,
  deletedMessageIds,
  hasId,
  keepOwnDeleted,
  keptOwnCopy,
  purgedMessageIds,
} from './messageRegistries';
import { MessageEventQueue } from './messageEventQueue';
import { isIdNewer } from './ids';
import { insertSorted, positionsOfId, sortMessages } from './messageMerge';
import { newestReadable } from './readMarkers';
import {
  readGlobalRoomUpdate,
  toCacheRow,
  toSaveMessageArgs,
  type DispatchEvent,
  type GlobalRoomUpdate,
  type RoomMessage,
} from './records';
import type { ChatSocket } from './socket';
import type { AppStore, AppStoreState } from './store';

export interface MessageEventContext {
  socket: ChatSocket;
  store: AppStore;
  /** The signed-in user the handlers were registered for. */
  username: string;
  /** Pairs the two live reports of one new message; absent for replayed events. */
  news?: NewsPairing;
}

type NewsKind = 'dispatch' | 'notice';

/**
 * The server reports another user's new message twice: in `DISPATCH` and in
 * `notification:change`, in either order. Only the first of the two may count it as unread; the
 * second, from the same author in the same channel, is matched off against it.
 */
export class NewsPairing {
  // Per channel and author: reports of one kind still waiting for their other half; positive
  // for dispatches, negative for notices.
  private readonly waiting = new Map<string, number>();

  /** Whether this report is the first of its pair. */
  take(kind: NewsKind, channel: string, author: string): boolean {
    const key = `${channel}\u0000${author}`;
    const n = this.waiting.get(key) ?? 0;
    const step = kind === 'dispatch' ? 1 : -1;
    const first = n * step >= 0;
    const next = n + step;
    if (next === 0) this.waiting.delete(key);
    else this.waiting.set(key, next);
    return first;
  }

  /** What one connection reported; its missing halves will never come. */
  clear(): void {
    this.waiting.clear();
  }
}

const sameId = (a: RoomMessage['id'] | undefined, b: RoomMessage['id'] | undefined) =>
  a !== undefined && b !== undefined && String(a) === String(b);

/** Rows written to the cache by one command at most. */
export const CACHE_SLICE = 500;

const toCache: { message: RoomMessage; username: string }[] = [];
let cacheWritePlanned = false;

/**
 * Writes messages to the cache after the pass that applied them, a slice per task and in the
 * order they came: a burst's thousands of rows would otherwise hold the pass, and the window's
 * frame behind it, for as long as they take to hand to the host.
 */
function saveToCache(messages: RoomMessage[], username: string): void {
  for (const message of messages) toCache.push({ message, username });
  if (cacheWritePlanned || toCache.length === 0) return;
  cacheWritePlanned = true;
  setTimeout(writeCacheSlice, 0);
}

/** Messages waiting to be handed to the host's cache. */
export const cacheWritesWaiting = (): number => toCache.length;

function writeCacheSlice(): void {
  const { username } = toCache[0];
  let n = 0;
  while (n < toCache.length && n < CACHE_SLICE && toCache[n].username === username) n += 1;
  const messages = toCache.splice(0, n).map((e) => e.message);
  if (messages.length === 1) {
    invoke('save_message', toSaveMessageArgs(messages[0], username)).catch(() => {});
  } else {
    const rows = messages.map((m) => toCacheRow(m, username));
    invoke('save_messages_batch', { messages: rows }).catch(() => {});
  }
  if (toCache.length > 0) setTimeout(writeCacheSlice, 0);
  else cacheWritePlanned = false;
}

/** The newest shown message of a channel: the last one of the list that is not deleted. */
export function lastShownOf(list: RoomMessage[], channel: string): RoomMessage | undefined {
  for (let i = list.length - 1; i >= 0; i -= 1) {
    const m = list[i];
    if (m.channel === channel && m.status !== 0) return m;
  }
  return undefined;
}

function recomputeLastMessage(store: AppStore, channel: string): void {
  const last = lastShownOf(store.getState().messages, channel);
  store.getState().setLastMessagesByChannel((map) => {
    if (last) return map[channel] === last ? map : { ...map, [channel]: last };
    if (!(channel in map)) return map;
    const next = { ...map };
    delete next[channel];
    return next;
  });
}

/**
 * Where the list holds the message that `d` brings: its copies by id, else the user's own copy
 * still carrying `d`'s temporary id. The sender's client picks `tempId`, so another user's
 * message must never replace one of ours.
 */
function presentCopies(list: RoomMessage[], d: RoomMessage, username: string): number[] {
  const byId = positionsOfId(list, d.id);
  if (byId.length > 0 || d.author !== username || d.tempId === undefined) return byId;
  const found: number[] = [];
  for (let i = list.length - 1; i >= 0; i -= 1) {
    const m = list[i];
    if (m.author === username && sameId(m.id, d.tempId)) found.unshift(i);
  }
  return found;
}

/**
 * New messages, as one change of the store however many there are. Each takes the place its id
 * gives it in the list (the server's order, the same on every client); a copy already present is
 * overlaid and no longer pending or marked not sent.
 */
export function applyCreates(batch: RoomMessage[], ctx: MessageEventContext): void {
  const { store, socket, username } = ctx;
  const list = store.getState().messages;
  const drop = new Set<number>();
  const finals = new Map<string, RoomMessage>();
  for (const d of batch) {
    const key = String(d.id);
    let base = finals.get(key);
    if (!base) {
      for (const i of presentCopies(list, d, username)) {
        if (drop.has(i)) continue;
        base ??= list[i];
        drop.add(i);
      }
    }
    const merged: RoomMessage = { ...base, ...d, pending: false };
    // The server has it after all: a not-sent mark no longer holds.
    delete merged.failed;
    delete merged.lost;
    finals.set(key, merged);
  }
  const added = [...finals.values()];
  const next = insertSorted(list, added, drop);
  store.getState().setMessages(next);

  const state = store.getState();
  for (const d of batch) {
    if (d.author === username) continue;
    // Counted by whichever of its two reports comes first: this one, or its notice.
    const first = ctx.news?.take('dispatch', d.channel, d.author) ?? true;
    // Read already, on another device of the account say: news to nobody.
    const read = !isIdNewer(d.id, state.lastReads[d.channel]);
    if (first && !read && d.channel !== state.activeChannel) state.addUnreadMessage(d.channel);
  }
  const channels = new Set(added.map((m) => m.channel));
  if (channels.has(state.activeChannel)) {
    const newest = newestReadable(next, state.activeChannel);
    if (newest)
      socket.emit('mark-channel-read', { channelId: state.activeChannel, messageId: newest });
  }
  state.setLastMessagesByChannel((map) => {
    const updated = { ...map };
    for (const channel of channels) {
      const last = lastShownOf(next, channel);
      if (last) updated[channel] = last;
    }
    return updated;
  });
  saveToCache(batch, username);
}

/** A new message. */
export function applyCreate(d: RoomMessage, ctx: MessageEventContext): void {
  applyCreates([d], ctx);
}

/**
 * Puts a changed message in place of its present copy; an own deleted message keeps its text for
 * its author. Answers whether the list held it.
 */
function replaceChanged(d: RoomMessage, ctx: MessageEventContext): boolean {
  const { store, username } = ctx;
  const deleted = d.status === 0;
  if (deleted) addId(deletedMessageIds, d.id);
  const ownDeletion = deleted && d.author === username;
  const list = store.getState().messages;
  const index = list.findIndex((m) => sameId(m.id, d.id));
  if (index < 0) return false;
  const old = list[index];
  let replacement: RoomMessage = d;
  if (ownDeletion) {
    replacement = { ...d, text: old.text, fileData: old.fileData };
    keepOwnDeleted(replacement);
  }
  const next = list.slice();
  next[index] = replacement;
  store.getState().setMessages(next);
  return true;
}

/** An edit or a deletion; an own deleted message keeps its text for its author. */
export function applyChange(d: RoomMessage, ctx: MessageEventContext): void {
  const { store, username } = ctx;
  if (hasId(purgedMessageIds, d.id)) return;
  if (!replaceChanged(d, ctx)) {
    const kept = d.status === 0 && d.author === username ? keptOwnCopy(d.id) : undefined;
    if (kept) store.getState().setMessages((list) => sortMessages([...list, kept]));
  }
  recomputeLastMessage(store, d.channel);
  saveToCache([d], username);
}

export function applyDispatch(event: DispatchEvent, ctx: MessageEventContext): void {
  if (!event || !event.d) return;
  if (event.t === 'MESSAGE_CREATE') applyCreate(event.d, ctx);
  else if (event.t === 'MESSAGE_UPDATE' || event.t === 'MESSAGE_DELETE') applyChange(event.d, ctx);
}

export function applyResume(
  events: DispatchEvent[],
  ctx: MessageEventContext,
  apply: (event: DispatchEvent, ctx: MessageEventContext) => void = applyDispatch,
): void {
  const list = Array.isArray(events) ? events : [];
  console.log(`[GATEWAY] Resumed ${list.length} missed events`);
  // Missed events come without their notices.
  const replay = { ...ctx, news: undefined };
  for (const event of list) apply(event, replay);
}

/**
 * A message's new state, which the server sends beside the dispatched change: replaced where
 * present by the same rule, so the two land as one (a hidden message stays hidden, an own
 * deleted one keeps its text); never added. No cache save.
 */
export function applyMessageUpdated(d: RoomMessage, ctx: MessageEventContext): void {
  if (!d || hasId(purgedMessageIds, d.id)) return;
  replaceChanged(d, ctx);
  recomputeLastMessage(ctx.store, d.channel);
}

/**
 * Clears the counters of every channel that `reads` marks read up to its newest message, as far
 * as this client knows it: the account read it on another device.
 */
export function applyReads(reads: Record<string, string>, store: AppStore): void {
  const state = store.getState();
  state.setLastReads(reads);
  const counted = new Set([
    ...Object.keys(state.unreadMessages),
    ...Object.keys(state.unreadPings),
  ]);
  for (const channel of counted) {
    const read = reads[channel];
    if (read === undefined) continue;
    const newest = [state.channelLastMessageIds[channel], newestReadable(state.messages, channel)];
    if (newest.some((id) => isIdNewer(id, read))) continue;
    state.clearUnreadMessages(channel);
    state.clearUnreadPings(channel);
  }
}

/**
 * Registers the message-event handlers for one signed-in user; answers their removal. Called
 * synchronously when the user is set, so nothing the server sends right after `login-success`
 * reaches the connection before its handler. The events go through one queue in the order they
 * came (`schedule` runs its passes; a test may run them at once).
 */
export function registerMessageEvents(
  context: MessageEventContext & { schedule?: (pass: () => void, delayMs: number) => void },
): () => void {
  const news = new NewsPairing();
  const ctx = { ...context, news };
  const { socket, store, username } = ctx;
  const queue = new MessageEventQueue<MessageEventContext>(applyCreates, context.schedule);
  const later = (run: () => void) => queue.push({ run });
  const dispatch = (event: DispatchEvent, via: MessageEventContext) => {
    if (!event || !event.d) return;
    if (event.t === 'MESSAGE_CREATE') queue.push({ create: event.d, ctx: via });
    else later(() => applyDispatch(event, via));
  };
  const handlers = {
    DISPATCH: (e: DispatchEvent) => dispatch(e, ctx),
    DISPATCH_RESUME: (list: DispatchEvent[]) => applyResume(list, ctx, dispatch),
    'message-updated': (d: RoomMessage) => later(() => applyMessageUpdated(d, ctx)),
    'reads-update': (map: Record<string, string>) =>
      queue.push({ run: () => applyReads(map ?? {}, store), aside: true, latest: 'reads' }),
    'channel-last-messages-update': (map: Record<string, string>) =>
      queue.push({
        run: () => store.getState().setChannelLastMessageIds(map ?? {}),
        aside: true,
        latest: 'newest',
      }),
    'notifications-init': (p: {
      unreadMessages?: Record<string, number>;
      unreadPings?: Record<string, number>;
    }) =>
      later(() => {
        store.getState().setUnreadMessages(p?.unreadMessages ?? {});
        store.getState().setUnreadPings(p?.unreadPings ?? {});
      }),
    // Its dispatch pairs with it in either order.
    'notification:change': (p: { author: string; channelId: string }) =>
      queue.push({
        run: () => {
          if (!p || p.author === username) return;
          const first = news.take('notice', p.channelId, p.author);
          if (first && p.channelId !== store.getState().activeChannel) {
            store.getState().addUnreadMessage(p.channelId);
          }
        },
        aside: true,
      }),
    disconnect: () => later(() => news.clear()),
  } as const;
  const on = socket.on.bind(socket) as (event: string, handler: (...args: never[]) => void) => void;
  const off = socket.off.bind(socket) as (
    event: string,
    handler: (...args: never[]) => void,
  ) => void;
  for (const [event, handler] of Object.entries(handlers)) on(event, handler);
  return () => {
    queue.close();
    for (const [event, handler] of Object.entries(handlers)) off(event, handler);
  };
}

export interface DirectoryContext {
  store: AppStore;
}

/**
 * The complete directory state: users, guilds, rooms and who is in which voice channel. What did
 * not change keeps its object, and a map with nothing changed is not replaced, so an update
 * costs the readers of what changed only.
 */
export function applyGlobalRoomUpdate(update: GlobalRoomUpdate, { store }: DirectoryContext): void {
  const { rooms, users, guilds, dmRooms } = readGlobalRoomUpdate(update ?? {});
  const state = store.getState();
  // The own entry also under the own id, put into the fresh update before it is shared.
  if (state.myId && users[state.username] && !Object.hasOwn(users, state.myId)) {
    Object.defineProperty(users, state.myId, {
      value: users[state.username],
      writable: true,
      enumerable: true,
      configurable: true,
    });
  }
  const directory = shareEqual(state.allUsers, users);
  const next: Partial<AppStoreState> = {};
  const changed = <K extends 'roomUsersMap' | 'allUsers' | 'guilds' | 'dmRooms'>(
    key: K,
    value: AppStoreState[K],
  ) => {
    if (value !== state[key]) next[key] = value;
  };
  changed('roomUsersMap', shareEqual(state.roomUsersMap, rooms));
  changed('allUsers', directory);
  changed('guilds', shareEqual(state.guilds, guilds));
  changed('dmRooms', shareEqual(state.dmRooms, dmRooms));
  if (Object.keys(next).length > 0) store.setState(next);
  const voice = state.activeVoiceChannel;
  const joined = voice && (rooms[voice] ?? []).some((p) => p.username === state.username);
  if (joined && state.isVoiceConnecting) {
    state.setIsVoiceConnecting(false);
  }
  const own = state.username ? directory[state.username] : undefined;
  // Anyone's presence change sends the directory; it must not undo a name being typed.
  const now = store.getState();
  if (own?.nickname && own.nickname !== now.nickname && !now.isEditingNickname) {
    state.setNickname(own.nickname);
  }
}

/**
 * One directory handler for the root's whole life; answers its removal. Updates are applied
 * before a frame, the latest only, at most every MIN_APPLY_INTERVAL_MS; the first after a
 * sign-in, and one that changes who is in a voice channel, at once; one that changes the user's
 * own entry right after the next frame, so that its parse and its drawing are not one long task.
 */
export function registerGlobalRoomUpdate(
  socket: ChatSocket,
  ctx: DirectoryContext,
  clock?: FrameClock,
): () => void {
  const coalescer = createFrameCoalescer<GlobalRoomUpdate>(
    (update) => applyGlobalRoomUpdate(update, ctx),
    clock,
  );
  // The first directory after a sign-in is what the places to open are checked against, and who
  // is in which voice channel steers the calls being set up: neither waits. The user's own entry
  // answers what was just done to him (a friend request, say): it shows in the frame after.
  let signedIn = false;
  const onLogin = () => (signedIn = true);
  const handler = (update: GlobalRoomUpdate) => {
    const state = ctx.store.getState();
    const now = signedIn || !equal(update?.rooms ?? {}, state.roomUsersMap);
    signedIn = false;
    if (now) {
      coalescer.cancel();
      applyGlobalRoomUpdate(update, ctx);
    } else if (!equal(update?.users?.[state.username], state.allUsers[state.username])) {
      coalescer.pushSoon(update);
    } else coalescer.push(update);
  };
  socket.on('login-success', onLogin);
  socket.on('global-room-update', handler);
  return () => {
    socket.off('login-success', onLogin);
    socket.off('global-room-update', handler);
    coalescer.cancel();
  };
}
