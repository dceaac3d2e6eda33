// Own copies the server has not taken: marked not sent, or still waiting for its answer. Their
// text is the person's own, so they are kept per user in local storage and come back after a
// restart, marked not sent, until the person deletes them or the server turns out to hold them
// (`settleLostSends`). Nothing sends them again by itself.
import { sortMessages } from './messageMerge';
import type { FileData, RoomMessage } from './records';
import { isUnsent } from './sharedHelpers';
import type { AppStore } from './store';
import { PerUserKeys } from '../resources/storageKeys';

/** What is kept of one copy; `lost`: the server may have taken it after all. */
interface KeptCopy {
  id: string | number;
  channel: string;
  text: string;
  type?: string;
  timestamp?: string;
  avatar?: string | null;
  replyTo?: string;
  fileData?: FileData;
  lost?: boolean;
}

/**
 * The user's copies worth keeping: not taken by the server and not deleted. They sort below
 * everything the server took (`compareMessages`), so they are the list's tail.
 */
export function unsentCopiesOf(list: RoomMessage[], username: string): RoomMessage[] {
  const copies: RoomMessage[] = [];
  for (let i = list.length - 1; i >= 0 && isUnsent(list[i]); i -= 1) {
    const m = list[i];
    if (m.author === username && m.status !== 0) copies.unshift(m);
  }
  return copies;
}

function keptOf(m: RoomMessage): KeptCopy {
  return {
    id: m.id,
    channel: m.channel,
    text: m.text,
    type: m.type,
    timestamp: m.timestamp,
    avatar: m.avatar,
    ...(m.replyTo ? { replyTo: m.replyTo } : {}),
    ...(m.fileData ? { fileData: m.fileData } : {}),
    // A copy still waiting when the page goes may have reached the server.
    ...(m.lost || m.pending ? { lost: true } : {}),
  };
}

const isKept = (v: unknown): v is KeptCopy => {
  if (!v || typeof v !== 'object') return false;
  const c = v as Record<string, unknown>;
  return (
    (typeof c.id === 'string' || typeof c.id === 'number') &&
    typeof c.channel === 'string' &&
    typeof c.text === 'string'
  );
};

/** The kept copies of `username` as the list shows them: not sent, never pending. */
export function readUnsentCopies(username: string, storage: Storage): RoomMessage[] {
  let value: unknown;
  try {
    value = JSON.parse(storage.getItem(PerUserKeys.unsentCopies(username)) ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.filter(isKept).map(({ lost, ...kept }) => ({
    ...kept,
    author: username,
    failed: true,
    ...(lost === true ? { lost } : {}),
  }));
}

/** Keeps `copies` as the user's not-sent copies; answers what was written. */
export function writeUnsentCopies(
  username: string,
  copies: RoomMessage[],
  storage: Storage,
): string {
  const text = JSON.stringify(copies.map(keptOf));
  try {
    if (copies.length === 0) storage.removeItem(PerUserKeys.unsentCopies(username));
    else storage.setItem(PerUserKeys.unsentCopies(username), text);
  } catch (error) {
    console.error('Nie udało się zachować niewysłanych wiadomości:', error);
  }
  return text;
}

/**
 * Brings the kept copies back when a user signs in, and keeps what the list holds of them from
 * then on. Answers the unsubscription.
 */
export function followUnsentCopies(
  store: AppStore,
  storage: Storage = window.localStorage,
): () => void {
  let user = '';
  let written: string | null = null;
  const keep = () => {
    const state = store.getState();
    if (!user || state.username !== user) return;
    const copies = unsentCopiesOf(state.messages, user);
    const text = JSON.stringify(copies.map(keptOf));
    if (text !== written) written = writeUnsentCopies(user, copies, storage);
  };
  const restore = (name: string) => {
    const kept = readUnsentCopies(name, storage);
    const state = store.getState();
    if (state.username !== name) return;
    user = name;
    written = null;
    if (kept.length > 0) {
      state.setMessages((list) => {
        const held = new Set(list.map((m) => String(m.id)));
        const missing = kept.filter((m) => !held.has(String(m.id)));
        return missing.length > 0 ? sortMessages([...list, ...missing]) : list;
      });
    }
    keep();
  };
  // After the sign-in's own handlers: a copy is back before the first history arrives.
  const signedIn = (name: string) => {
    user = '';
    if (name) queueMicrotask(() => restore(name));
  };
  signedIn(store.getState().username);
  return store.subscribe((state, previous) => {
    if (state.username !== previous.username) signedIn(state.username);
    else if (state.messages !== previous.messages) keep();
  });
}
