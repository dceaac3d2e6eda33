// Loads of cached and server history into the store: the newest cached page of every channel at
// sign-in, the newest message of every channel for the previews, and the history of the channel
// being opened.
import { fetchMessagesBatch } from './historySync';
import { invoke } from './host';
import { imageBlobCache } from './imageBlobCache';
import { isIdNewer } from './ids';
import { settleLostSends } from './sends';
import { loadedChannels, resumePoints, withKeptOwnCopy } from './messageRegistries';
import { mergeBatch, mergeKeepingLoaded } from './messageMerge';
import { fromCacheRow, type ChatMessage, type HistoryBatch, type RoomMessage } from './records';
import { driveFileId, findDmRoom, isUnsent } from './sharedHelpers';
import type { ChatSocket } from './socket';
import { MEDIA_CACHE_NAME } from '../resources/storageKeys';
import type { AppStore, AppStoreState } from './store';

export const HISTORY_PAGE = 25;
export const IMAGE_PRELOAD_DELAY_MS = 300;
export const BLACKOUT_SETTLE_MS = 800;
export const BLACKOUT_FAILURE_MS = 100;

/** A cache row as a message; an attachment that does not parse is logged and left out. */
function rowToMessage(row: ChatMessage): RoomMessage {
  const message = fromCacheRow(row);
  if (row.file_data && !message.fileData) {
    console.error('Błąd parsowania file_data (prefetch):', row.file_data);
  }
  return message;
}

/** The key of the pinned users' rooms among the sign-in read's groups. */
export const PINNED_ROOMS = 'pinned';

/**
 * What the sign-in reads, by group: the text channels of each guild (keyed by its id), then the
 * room of every pinned user not listed yet (keyed `PINNED_ROOMS`).
 */
export function signInGroups(state: AppStoreState): { key: string; channels: string[] }[] {
  const groups: { key: string; channels: string[] }[] = [];
  const listed = new Set<string>();
  for (const guild of Object.values(state.guilds)) {
    const channels = (guild.channels ?? []).filter((c) => c.type === 'text').map((c) => c.id);
    channels.forEach((c) => listed.add(c));
    groups.push({ key: guild.id, channels });
  }
  const rooms: string[] = [];
  for (const pinned of state.pinnedDMs) {
    const room = findDmRoom(state.dmRooms, state.username, pinned);
    if (room && !listed.has(room.id)) rooms.push(room.id);
  }
  groups.push({ key: PINNED_ROOMS, channels: rooms });
  return groups;
}

/**
 * The newest cached page of each channel, merged under what the store already holds. The copies
 * are remembered, so the first server load of a channel can tell them apart; so are the channels
 * whose cached page was not full (`whole`): the store then holds all the cache has of them.
 */
export async function loadSignInHistory(
  store: AppStore,
  channels: string[],
  accountOwner: string,
  copies: WeakSet<RoomMessage>,
  whole?: Set<string>,
): Promise<void> {
  // A channel loaded already has the newer truth in the store.
  const unloaded = channels.filter((c) => !loadedChannels.has(c));
  const pages = await Promise.all(
    unloaded.map((channel) =>
      invoke<ChatMessage[]>('get_messages', { channel, accountOwner, limit: HISTORY_PAGE }).then(
        (rows) => {
          if (rows.length < HISTORY_PAGE) whole?.add(channel);
          return rows;
        },
        () => [] as ChatMessage[],
      ),
    ),
  );
  // A channel whose server history arrived meanwhile already holds the newer truth.
  const cached = pages
    .flat()
    .map(rowToMessage)
    .filter((m) => !loadedChannels.has(m.channel));
  for (const m of cached) copies.add(m);
  if (cached.length > 0) store.getState().setMessages((list) => mergeKeepingLoaded(list, cached));
}

/** The newest cached message of every channel becomes the previews' map. */
export async function loadLastMessages(store: AppStore, accountOwner: string): Promise<void> {
  try {
    const rows = await invoke<ChatMessage[]>('get_all_last_messages', { accountOwner });
    const map: Record<string, RoomMessage> = {};
    for (const row of rows) map[row.channel] = rowToMessage(row);
    store.getState().setLastMessagesByChannel(map);
  } catch (error) {
    console.error('get_all_last_messages failed:', error);
  }
}

/**
 * Whether an unloaded channel can be drawn from its cached page at once, while the server is
 * asked: the sign-in load put the page in the store, and nothing unread waits there (unread
 * messages are newer than the cache, and the reader is to be placed at the first of them).
 */
export function drawableFromCache(
  state: AppStoreState,
  channel: string,
  copies: WeakSet<RoomMessage>,
): boolean {
  if ((state.unreadMessages[channel] ?? 0) > 0 || (state.unreadPings[channel] ?? 0) > 0) {
    return false;
  }
  return state.messages.some((m) => m.channel === channel && copies.has(m));
}

export interface LoadRun {
  cancelled: boolean;
}

export interface ChannelLoadDeps {
  socket: ChatSocket;
  store: AppStore;
  setIsChatBlackout: (value: boolean) => void;
  /** Copies that the sign-in load put into the store. */
  signInCopies: WeakSet<RoomMessage>;
  /** Channels of which the store holds all that the cache has (`loadSignInHistory`). */
  wholeCache?: Set<string>;
  /** Called once the channel's first batch is in the store. */
  onMerged?: (channel: string) => void;
  fetchMediaBlob?: (fileId: string) => Promise<string | null>;
  fetchBatch?: typeof fetchMessagesBatch;
}

async function preloadImages(
  messages: RoomMessage[],
  fetchMediaBlob: ChannelLoadDeps['fetchMediaBlob'],
): Promise<void> {
  if (!fetchMediaBlob) return;
  try {
    await caches.open(MEDIA_CACHE_NAME);
  } catch {
    return;
  }
  const ids = new Set<string>();
  for (const m of messages) {
    if (m.type !== 'image' && m.type !== 'gif') continue;
    const id = driveFileId(m.fileData?.link);
    if (id && !imageBlobCache.has(id)) ids.add(id);
  }
  await Promise.all(
    [...ids].map(async (id) => {
      try {
        const url = await fetchMediaBlob(id);
        if (url) imageBlobCache.set(id, url);
      } catch (error) {
        console.error('[FETCH] Blob error through proxy:', error);
      }
    }),
  );
}

// What a message shows: a fetched copy alike in these is the same message to the list.
const SHOWN_FIELDS = [
  'author',
  'avatar',
  'text',
  'channel',
  'type',
  'timestamp',
  'replyTo',
] as const;

function showsAlike(a: RoomMessage, b: RoomMessage): boolean {
  return (
    SHOWN_FIELDS.every((k) => a[k] === b[k]) &&
    (a.status ?? 1) === (b.status ?? 1) &&
    Boolean(a.pending) === Boolean(b.pending) &&
    Boolean(a.failed) === Boolean(b.failed) &&
    JSON.stringify(a.fileData ?? null) === JSON.stringify(b.fileData ?? null)
  );
}

/**
 * The batch, each message that the list already holds alike replaced by the list's own object:
 * a channel opened again is synced without drawing again what did not change.
 */
export function keepUnchanged(list: RoomMessage[], batch: RoomMessage[]): RoomMessage[] {
  const wanted = new Set(batch.map((m) => String(m.id)));
  const held = new Map<string, RoomMessage>();
  for (const m of list) if (wanted.has(String(m.id))) held.set(String(m.id), m);
  return batch.map((m) => {
    const had = held.get(String(m.id));
    return had && showsAlike(had, m) ? had : m;
  });
}

/** The store's messages of `channel`, by id. */
function storeCopies(store: AppStore, channel: string): Map<string, RoomMessage> {
  const copies = new Map<string, RoomMessage>();
  for (const m of store.getState().messages) if (m.channel === channel) copies.set(String(m.id), m);
  return copies;
}

function oldestOf(messages: RoomMessage[]): RoomMessage | undefined {
  return messages[messages.length - 1];
}

/** Messages fetched at most to close the gap a dropped connection left in one channel. */
export const GAP_FILL_LIMIT = 5000;
/** Messages per request while closing such a gap. */
export const GAP_PAGE = 100;

/**
 * The pages below a channel's newest one, merged as they come: the one page before it, or, when
 * the channel's messages stopped at a dropped connection, every page down to where they stopped.
 * A gap longer than the limit is given up: what lies beyond it leaves the list (paging brings it
 * back in order), so nothing stands above a gap as if nothing were missing.
 */
async function fetchOlder(
  channel: string,
  username: string,
  run: LoadRun,
  deps: ChannelLoadDeps,
  below: string,
  whole: boolean,
): Promise<void> {
  const fetchBatch = deps.fetchBatch ?? fetchMessagesBatch;
  // What the store holds is all the cache has when `whole`: the host is not waited for.
  const known = () => (whole ? storeCopies(deps.store, channel) : undefined);
  const merge = (page: HistoryBatch, drop?: (m: RoomMessage) => boolean) => {
    const copies = page.messages.map((m) => withKeptOwnCopy(m, username));
    deps.store.getState().setMessages((list) => {
      const settled = settleLostSends(list, copies, username);
      return mergeBatch(settled, keepUnchanged(settled, copies), drop);
    });
  };
  const point = resumePoints.get(channel);
  if (point === undefined || !isIdNewer(below, point)) {
    // The newest page reaches where the messages stopped: one page more, as at any opening.
    resumePoints.delete(channel);
    const older = await fetchBatch(channel, username, below, HISTORY_PAGE, deps.socket, known());
    if (!run.cancelled && older.messages.length > 0) merge(older);
    return;
  }
  let cursor = below;
  let fetched = 0;
  for (;;) {
    const page = await fetchBatch(channel, username, cursor, GAP_PAGE, deps.socket, known());
    // Cut short, the point stays: the next load of the channel goes on from it.
    if (run.cancelled || page.interrupted) return;
    const last = oldestOf(page.messages);
    fetched += page.messages.length;
    if (page.reachedEnd || !last || !isIdNewer(last.id, point)) {
      merge(page);
      resumePoints.delete(channel);
      return;
    }
    if (fetched >= GAP_FILL_LIMIT) {
      merge(page, (m) => m.channel === channel && !isUnsent(m) && !isIdNewer(m.id, last.id));
      resumePoints.delete(channel);
      return;
    }
    merge(page);
    cursor = String(last.id);
  }
}

/**
 * What a channel load came to. `interrupted`: a dropped connection cut the history request, so
 * nothing was changed and the load is to run again once the session is identified anew.
 */
export type LoadOutcome = 'done' | 'interrupted';

/**
 * Opens a channel's history: the newest page from the server, merged over what the store holds
 * (own sends that a dropped connection cut are settled against it), then the older pages of
 * `fetchOlder` in the background. A newer run cancels this one: after each wait a cancelled run
 * changes nothing.
 */
export async function loadChannel(
  channel: string,
  username: string,
  run: LoadRun,
  deps: ChannelLoadDeps,
): Promise<LoadOutcome> {
  const { socket, store, setIsChatBlackout } = deps;
  const fetchBatch = deps.fetchBatch ?? fetchMessagesBatch;
  try {
    if (socket.connected) socket.emit('join-room', { roomId: channel, username });
    const firstLoad = !loadedChannels.has(channel);
    setIsChatBlackout(
      firstLoad && !drawableFromCache(store.getState(), channel, deps.signInCopies),
    );
    const known = storeCopies(store, channel);
    // The store holds all the cache has of a channel loaded before (every event since reached
    // both) and of one the sign-in read whole, and the cache's newest page of one it read at
    // sign-in: the opening need not wait for the host to say what is missing, only to be told.
    const whole = !firstLoad || deps.wholeCache?.has(channel) === true;
    const batch = await fetchBatch(
      channel,
      username,
      null,
      HISTORY_PAGE,
      socket,
      whole || known.size > 0 ? known : undefined,
    );
    if (run.cancelled) return 'done';
    // A cut answer is no empty history: the channel stays unloaded and its cached copies stay.
    if (batch.interrupted) return 'interrupted';
    loadedChannels.add(channel);
    const messages = batch.messages.map((m) => withKeptOwnCopy(m, username));

    setTimeout(() => {
      if (!run.cancelled) void preloadImages(messages, deps.fetchMediaBlob);
    }, IMAGE_PRELOAD_DELAY_MS);

    // The first server load replaces the cached page read at sign-in: a cached copy the batch
    // lacks was deleted on the server, or lies beyond a gap that paging would never fill.
    const stale = (m: RoomMessage) =>
      firstLoad && m.channel === channel && deps.signInCopies.has(m);
    deps.onMerged?.(channel);
    store.getState().setMessages((list) => {
      const settled = settleLostSends(list, messages, username);
      return mergeBatch(settled, keepUnchanged(settled, messages), stale);
    });
    setIsChatBlackout(false);

    const oldest = oldestOf(batch.messages);
    if (batch.messages.length >= HISTORY_PAGE && oldest) {
      fetchOlder(channel, username, run, deps, String(oldest.id), whole).catch((error: unknown) =>
        console.error('Prefetch next batch error:', error),
      );
    } else {
      resumePoints.delete(channel);
    }
    setTimeout(() => {
      if (!run.cancelled) setIsChatBlackout(false);
    }, BLACKOUT_SETTLE_MS);
  } catch (error) {
    console.error('Błąd koordynatora ładowania historii:', error);
    setTimeout(() => {
      if (!run.cancelled) setIsChatBlackout(false);
    }, BLACKOUT_FAILURE_MS);
  }
  return 'done';
}
