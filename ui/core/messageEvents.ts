// The server's message events: new, edited and deleted messages (live and replayed after a
// reconnection), unread counters and read markers, and the directory update.
import { createFrameCoalescer, shareEqual, type FrameClock } from './directoryMerge';
import { invoke } from './host';
import {
  addId,
  deletedMessageIds,
  hasId,
  keepOwnDeleted,
  keptOwnCopy,
  purgedMessageIds,
} from './messageRegistries';
import { sortMessages } from './messageMerge';
import {
  readGlobalRoomUpdate,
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

function saveToCache(message: RoomMessage, username: string): void {
  invoke('save_message', toSaveMessageArgs(message, username)).catch(() => {});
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
 * A new message. A pending copy is replaced by its temporary id only when the message is the
 * user's own and the copy still carries that id: the sender's client picks `tempId`, so another
 * user's message must never replace one of ours.
 */
export function applyCreate(d: RoomMessage, ctx: MessageEventContext): void {
  const { store, socket, username } = ctx;
  const own = d.author === username;
  const matches = (m: RoomMessage) =>
    sameId(m.id, d.id) || (own && m.author === username && sameId(m.id, d.tempId));
  let merged: RoomMessage = { ...d, pending: false };
  store.getState().setMessages((list) => {
    let found = false;
    const next: RoomMessage[] = [];
    for (const m of list) {
      if (!matches(m)) next.push(m);
      else if (!found) {
        found = true;
        merged = { ...m, ...d, pending: false };
        // The server has it after all: a refused-send mark no longer holds.
        delete merged.failed;
        next.push(merged);
      }
    }
    if (!found) next.push(merged);
    return next;
  });

  const state = store.getState();
  // Counted by whichever of its two reports comes first: this one, or its notice.
  const counts = !own && (ctx.news?.take('dispatch', d.channel, d.author) ?? true);
  if (d.channel !== state.activeChannel) {
    if (counts) state.addUnreadMessage(d.channel);
  } else {
    socket.emit('mark-channel-read', { channelId: d.channel, messageId: String(d.id) });
  }
  state.setLastMessagesByChannel((map) => ({ ...map, [d.channel]: merged }));
  saveToCache(d, username);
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
  saveToCache(d, username);
}

export function applyDispatch(event: DispatchEvent, ctx: MessageEventContext): void {
  if (!event || !event.d) return;
  if (event.t === 'MESSAGE_CREATE') applyCreate(event.d, ctx);
  else if (event.t === 'MESSAGE_UPDATE' || event.t === 'MESSAGE_DELETE') applyChange(event.d, ctx);
}

export function applyResume(events: DispatchEvent[], ctx: MessageEventContext): void {
  const list = Array.isArray(events) ? events : [];
  console.log(`[GATEWAY] Resumed ${list.length} missed events`);
  // Missed events come without their notices.
  const replay = { ...ctx, news: undefined };
  for (const event of list) applyDispatch(event, replay);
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
 * Registers the message-event handlers for one signed-in user; answers their removal. Called
 * synchronously when the user is set, so nothing the server sends right after `login-success`
 * reaches the connection before its handler.
 */
export function registerMessageEvents(context: MessageEventContext): () => void {
  const news = new NewsPairing();
  const ctx = { ...context, news };
  const { socket, store, username } = ctx;
  const handlers = {
    DISPATCH: (e: DispatchEvent) => applyDispatch(e, ctx),
    DISPATCH_RESUME: (list: DispatchEvent[]) => applyResume(list, ctx),
    'message-updated': (d: RoomMessage) => applyMessageUpdated(d, ctx),
    'reads-update': (map: Record<string, string>) => store.getState().setLastReads(map ?? {}),
    'channel-last-messages-update': (map: Record<string, string>) =>
      store.getState().setChannelLastMessageIds(map ?? {}),
    'notifications-init': (p: {
      unreadMessages?: Record<string, number>;
      unreadPings?: Record<string, number>;
    }) => {
      store.getState().setUnreadMessages(p?.unreadMessages ?? {});
      store.getState().setUnreadPings(p?.unreadPings ?? {});
    },
    'notification:change': (p: { author: string; channelId: string }) => {
      if (!p || p.author === username) return;
      const first = news.take('notice', p.channelId, p.author);
      if (first && p.channelId !== store.getState().activeChannel) {
        store.getState().addUnreadMessage(p.channelId);
      }
    },
    disconnect: () => news.clear(),
  } as const;
  const on = socket.on.bind(socket) as (event: string, handler: (...args: never[]) => void) => void;
  const off = socket.off.bind(socket) as (
    event: string,
    handler: (...args: never[]) => void,
  ) => void;
  for (const [event, handler] of Object.entries(handlers)) on(event, handler);
  return () => {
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
 * before a frame, the latest only, at most every MIN_APPLY_INTERVAL_MS.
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
  const handler = (update: GlobalRoomUpdate) => coalescer.push(update);
  socket.on('global-room-update', handler);
  return () => {
    socket.off('global-room-update', handler);
    coalescer.cancel();
  };
}
