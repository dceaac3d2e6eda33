// The history sync of one channel: the server's list of ids and statuses is paged, reconciled
// with the host's cache, the missing messages fetched and cached, and the cached rows read back.
import { invoke } from './host';
import {
  fromCacheRow,
  toCacheRow,
  type ChatMessage,
  type HistoryBatch,
  type MessageMeta,
  type RoomMessage,
} from './records';
import { requestWithAck, socket as sharedSocket, type ChatSocket } from './socket';

/** What the server lists per meta request. */
export const META_PAGE = 20;
export const DEFAULT_BATCH = 20;

const live = (m: MessageMeta) => (m.status ?? 1) >= 1;

/** A list for the log: how many, and their ids; a person's messages do not belong in a log. */
const idsForLog = (items: readonly (string | { id?: unknown })[]): string =>
  `${items.length} [${items.map((x) => String(typeof x === 'object' ? x?.id : x)).join(', ')}]`;

/**
 * Copies of all that the cache holds of a channel, when the caller knows them (the cache's page
 * of it that the sign-in read was not full, and the channel was not loaded since): the page need
 * not wait for the host, which is reconciled behind it.
 */
export type KnownCache = ReadonlyMap<string, RoomMessage>;

/** What the reconciliation answers: ids the cache lacks, and cached ids edited since. */
interface SyncAnswer {
  missing_ids?: string[];
  edited_ids?: string[];
}

function reconcile(channel: string, accountOwner: string, meta: MessageMeta[]) {
  return invoke<SyncAnswer>('sync_messages_sqlite', { channel, accountOwner, meta });
}

/**
 * Entries of a page whose cached state the host must be told of when the caller knows what the
 * cache holds: a known message whose status changed, and a deletion. A live message the cache
 * lacks is fetched and saved whole instead; one whose status is unchanged needs nothing.
 */
function toReconcile(meta: MessageMeta[], known: KnownCache): MessageMeta[] {
  return meta.filter((m) => {
    const held = known.get(String(m.id));
    return held ? (held.status ?? 1) !== (m.status ?? 1) : !live(m);
  });
}

/**
 * Ids of one page to fetch: those the cache lacks, and those edited since they were cached (the
 * reconciliation only carries the status over, which would show the old text as edited; it
 * names them). When the cache cannot be reconciled it counts as empty: every live id is fetched.
 */
async function idsToFetch(
  channel: string,
  accountOwner: string,
  meta: MessageMeta[],
  known?: KnownCache,
): Promise<string[]> {
  const liveIds = meta.filter(live).map((m) => String(m.id));
  if (known) {
    return meta
      .filter((m) => live(m) && (m.status ?? 1) > (known.get(String(m.id))?.status ?? 0))
      .map((m) => String(m.id));
  }
  const wanted = await reconcile(channel, accountOwner, meta).then(
    (result) => [...(result?.missing_ids ?? []), ...(result?.edited_ids ?? [])].map(String),
    (error: unknown) => {
      console.error('fetchMessagesBatch: sync_messages_sqlite failed:', error);
      return liveIds;
    },
  );
  console.log('fetchMessagesBatch: sync_messages_sqlite returned missing_ids:', idsForLog(wanted));
  const asked = new Set(wanted);
  return liveIds.filter((id) => asked.has(id));
}

/**
 * Up to `count` live messages of `channel` older than `beforeId` (the newest without it), newest
 * first. Never fails: host errors count as an empty cache, so fetched messages are shown even
 * when they cannot be cached. Waits as long as the server does not acknowledge. A request cut by
 * a dropped connection ends the batch as `interrupted`, never as the end of the history; what it
 * holds then is what the cache already had.
 */
export async function fetchMessagesBatch(
  channel: string,
  accountOwner: string,
  beforeId: string | null = null,
  count: number = DEFAULT_BATCH,
  via: ChatSocket = sharedSocket,
  known?: KnownCache,
): Promise<HistoryBatch> {
  console.log(
    'fetchMessagesBatch: Starting sync for channel:',
    channel,
    'beforeId:',
    beforeId,
    'limit:',
    count,
  );
  const collected: string[] = [];
  const fetched = new Map<string, RoomMessage>();
  const toSave: ChatMessage[] = [];
  const told: MessageMeta[] = [];
  let cursor = beforeId;
  let reachedEnd = false;
  let interrupted = false;

  while (collected.length < count) {
    const asked = await requestWithAck(
      'fetch-messages-meta',
      { channel, beforeId: cursor, limit: META_PAGE },
      via,
    );
    if (asked.interrupted) {
      console.log('fetchMessagesBatch: meta request cut by a dropped connection.');
      interrupted = true;
      break;
    }
    const answer = asked.answer;
    const meta = answer?.meta;
    console.log(
      'fetchMessagesBatch: Received response for meta:',
      Array.isArray(meta) ? idsForLog(meta) : JSON.stringify(answer ?? null),
    );
    if (!Array.isArray(meta) || meta.length === 0) {
      console.log('fetchMessagesBatch: No meta returned or error, breaking loop.');
      reachedEnd = true;
      break;
    }
    // Only what the batch shows is fetched: ids past `count` are listed again by the next batch.
    const shown = new Set(
      meta
        .filter(live)
        .slice(0, count - collected.length)
        .map((m) => String(m.id)),
    );
    const missing = (await idsToFetch(channel, accountOwner, meta, known)).filter((id) =>
      shown.has(id),
    );
    if (known) told.push(...toReconcile(meta, known));
    for (const m of meta) if (live(m)) collected.push(String(m.id));

    if (missing.length > 0) {
      const fetchedPage = await requestWithAck('fetch-messages-payload', { ids: missing }, via);
      if (fetchedPage.interrupted) {
        // The ids not cached yet are asked for again by the next load.
        console.log('fetchMessagesBatch: payload request cut by a dropped connection.');
        interrupted = true;
        break;
      }
      const payload = fetchedPage.answer;
      const messages = Array.isArray(payload?.messages) ? payload.messages : [];
      console.log('fetchMessagesBatch: fetch-messages-payload returned:', idsForLog(messages));
      if (messages.length > 0) {
        const rows = messages.map((m) => toCacheRow(m, accountOwner, channel));
        for (const row of rows) fetched.set(row.id, fromCacheRow(row));
        toSave.push(...rows);
      }
    }
    cursor = String(meta[meta.length - 1].id);
  }

  console.log(
    'fetchMessagesBatch: Querying SQLite for collectedRenderableIds:',
    idsForLog(collected),
  );
  const ids = collected.slice(0, count);
  // Only what was not fetched is read back: a fetched copy is the server's current one.
  const uncached = ids.filter((id) => !fetched.has(id) && !known?.has(id));
  let rows: ChatMessage[] = [];
  if (uncached.length > 0) {
    try {
      rows = await invoke<ChatMessage[]>('get_messages_by_ids', {
        channel,
        accountOwner,
        ids: uncached,
      });
    } catch (error) {
      console.error('fetchMessagesBatch: get_messages_by_ids failed:', error);
    }
  }
  console.log('fetchMessagesBatch: get_messages_by_ids returned history:', idsForLog(rows));
  // The host is told what changed of a known cache once a batch, and waited for by nothing.
  if (told.length > 0) {
    reconcile(channel, accountOwner, told).catch((error: unknown) =>
      console.error('fetchMessagesBatch: sync_messages_sqlite failed:', error),
    );
  }
  if (toSave.length > 0) {
    // The fetched copies are what the batch shows, so the cache is written last and nothing waits
    // for it: the host runs the write before the reads of any later batch.
    console.log('fetchMessagesBatch: Saving messages to SQLite batch:', idsForLog(toSave));
    invoke('save_messages_batch', { messages: toSave }).catch((error: unknown) =>
      console.error('fetchMessagesBatch: save_messages_batch failed:', error),
    );
  }
  const cached = new Map(rows.map((r) => [String(r.id), r]));
  const messages: RoomMessage[] = [];
  for (const id of ids) {
    // A fetched copy stands also when caching it failed.
    const row = cached.get(id);
    const message = fetched.get(id) ?? known?.get(id) ?? (row ? fromCacheRow(row) : undefined);
    if (message) messages.push(message);
  }
  return { messages, reachedEnd, interrupted };
}
