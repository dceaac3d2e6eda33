// The root's history concern: message events, the loads at sign-in and when a channel opens,
// the active channel's bookkeeping, read markers and the first-unread separator.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import {
  PINNED_ROOMS,
  drawableFromCache,
  loadChannel,
  loadLastMessages,
  loadSignInHistory,
  signInGroups,
} from './channelLoad';
import { registerGlobalRoomUpdate, registerMessageEvents } from './messageEvents';
import { clearConnectionRegistries, loadedChannels, markResumePoints } from './messageRegistries';
import {
  EMPTY_CHANNEL_MARK_MS,
  isNewerRead,
  newestReadable,
  separatorFor,
  type ReadSnapshot,
} from './readMarkers';
import { FRIENDS_LIST_ID, type RoomMessage } from './records';
import { followUnsentCopies } from './unsentCopies';
import type { SessionHooks } from './session';
import { socket as sharedSocket, type ChatSocket } from './socket';
import { PerUserKeys, StorageKeys } from '../resources/storageKeys';
import { appStore, type AppStore, type AppStoreState } from './store';

export const ROOM_STATE_INTERVAL_MS = 15000;

export interface HistorySyncOptions {
  /** The root's media fetch, used to preload a channel's images. */
  fetchMediaBlob?: (fileId: string) => Promise<string | null>;
  socket?: ChatSocket;
  store?: AppStore;
}

export interface HistorySync {
  isChatBlackout: boolean;
  sessionVisitedChannels: Set<string>;
  firstUnreadMessageId: string | number | null;
  lastDmEntry: string;
  handleTextChannelSwitch: (channel: string) => void;
  handleDmChannelSwitch: (roomId: string) => void;
  sessionHooks: Pick<SessionHooks, 'loadLastMessages' | 'onDisconnect' | 'restorePlaces'>;
}

const storage = () => window.localStorage;

/** How long a background read waits at most for the page to be idle. */
const IDLE_WAIT_MS = 2000;

/** Runs `fn` once the page is idle (or after a while, where idle time is not told). */
function whenIdle(fn: () => void): { cancel: () => void } {
  if (typeof window.requestIdleCallback === 'function') {
    const handle = window.requestIdleCallback(fn, { timeout: IDLE_WAIT_MS });
    return { cancel: () => window.cancelIdleCallback(handle) };
  }
  const timer = setTimeout(fn, IDLE_WAIT_MS / 10);
  return { cancel: () => clearTimeout(timer) };
}

export function useHistorySync(options: HistorySyncOptions = {}): HistorySync {
  const socket = options.socket ?? sharedSocket;
  const store = options.store ?? appStore;
  const username = useStore(store, (s) => s.username);
  const activeChannel = useStore(store, (s) => s.activeChannel);
  const activeGuildId = useStore(store, (s) => s.activeGuildId);

  const [isChatBlackout, setIsChatBlackout] = useState(true);
  const [firstUnreadMessageId, setFirstUnreadMessageId] = useState<string | number | null>(null);
  const [lastDmEntry, setLastDmEntry] = useState<string>(FRIENDS_LIST_ID);
  const [sessionVisitedChannels] = useState(() => new Set<string>());
  const [signInCopies] = useState(() => new WeakSet<RoomMessage>());
  const [wholeCache] = useState(() => new Set<string>());
  const fetchMediaBlob = useRef(options.fetchMediaBlob);
  useEffect(() => {
    fetchMediaBlob.current = options.fetchMediaBlob;
  });

  // The message events must be in place before the packet after `login-success` is handled, so
  // they follow the store's user synchronously rather than a render.
  useEffect(() => {
    let current = '';
    let remove = () => {};
    const follow = (name: string) => {
      if (name === current) return;
      remove();
      remove = () => {};
      current = name;
      if (name) remove = registerMessageEvents({ socket, store, username: name });
    };
    follow(store.getState().username);
    const unsubscribe = store.subscribe((s) => follow(s.username));
    return () => {
      unsubscribe();
      remove();
    };
  }, [socket, store]);

  useEffect(() => registerGlobalRoomUpdate(socket, { store }), [socket, store]);
  useEffect(() => followUnsentCopies(store), [store]);

  const switchChannel = useCallback(
    (channel: string) => {
      // A channel loaded before, or whose cached page is in the store, is drawn at once.
      const cached = drawableFromCache(store.getState(), channel, signInCopies);
      setIsChatBlackout(!loadedChannels.has(channel) && !cached);
      store.getState().setActiveChannel(channel);
    },
    [store, signInCopies],
  );
  const handleTextChannelSwitch = useCallback(
    (channel: string) => {
      if (channel !== store.getState().activeChannel) switchChannel(channel);
    },
    [store, switchChannel],
  );
  const handleDmChannelSwitch = useCallback(
    (roomId: string) => {
      if (roomId === store.getState().activeChannel) return;
      switchChannel(roomId);
      setLastDmEntry(roomId);
    },
    [store, switchChannel],
  );

  // Bookkeeping of the active channel, guild and direct-message entry.
  const previousChannel = useRef<string | undefined>(undefined);
  const firstChosen = useRef(false);
  const snapshot = useRef<ReadSnapshot | null>(null);
  useEffect(() => {
    if (previousChannel.current === activeChannel) return;
    const initial = previousChannel.current === undefined;
    // The channel the root starts in is nobody's choice: storing it would replace the place
    // that the first identify sends.
    if (!initial) {
      storage().setItem(StorageKeys.lastActiveChannel, activeChannel);
      const user = store.getState().username;
      if (user) storage().setItem(PerUserKeys.lastActiveChannel(user), activeChannel);
    }
    previousChannel.current = activeChannel;
    setFirstUnreadMessageId(null);
    snapshot.current = null;
    // The starting channel and the first one chosen after start (the restored one) get no
    // separator.
    if (initial) return;
    if (!firstChosen.current) {
      firstChosen.current = true;
      return;
    }
    const s = store.getState();
    snapshot.current = {
      channel: activeChannel,
      lastReadId: s.lastReads[activeChannel] ?? '0',
      hadUnread:
        (s.unreadMessages[activeChannel] ?? 0) > 0 || (s.unreadPings[activeChannel] ?? 0) > 0,
    };
  }, [activeChannel, store]);
  useEffect(() => {
    const user = store.getState().username;
    if (user) storage().setItem(PerUserKeys.lastActiveGuild(user), activeGuildId);
  }, [activeGuildId, store]);
  useEffect(() => {
    const user = store.getState().username;
    if (user) storage().setItem(PerUserKeys.lastDm(user), lastDmEntry);
  }, [lastDmEntry, store]);

  // The open channel's history; a newer run cancels the previous one. The next sign-in on a new
  // connection loads it again: a load the drop cut, and what the server took meanwhile that its
  // replay may lack (messages dispatched to the dying connection, sends cut on their way).
  const mergedFor = useRef<string | null>(null);
  const [reloads, setReloads] = useState(0);
  useEffect(() => {
    if (!username) return;
    const run = { cancelled: false };
    const again = () => {
      if (!run.cancelled) setReloads((n) => n + 1);
    };
    mergedFor.current = null;
    void loadChannel(activeChannel, username, run, {
      socket,
      store,
      setIsChatBlackout,
      signInCopies,
      wholeCache,
      onMerged: (channel) => (mergedFor.current = channel),
      fetchMediaBlob: fetchMediaBlob.current,
    }).then((outcome) => {
      if (run.cancelled) return;
      if (outcome === 'interrupted' && socket.isIdentified) again();
      else socket.on('login-success', again);
    });
    return () => {
      run.cancelled = true;
      socket.off('login-success', again);
    };
  }, [activeChannel, username, socket, store, signInCopies, wholeCache, reloads]);

  // The newest cached page of every channel, once per page life: the open guild's and the
  // pinned conversations' as soon as there are any, any other guild's as it is opened or, a
  // guild at a time, when the page is idle. The sign-in reads no more than its first screen
  // needs, and the restored channel's own load does not queue behind the whole cache. The
  // directory is followed through the store, not drawn: it changes on every presence change and
  // every new conversation, and redrawing the root for each would cost the whole window.
  const signInRead = useRef(new Set<string>());
  useEffect(() => {
    if (!username) return;
    // A group with nothing to read yet (rooms not known yet, say) is read at a later change.
    const read = (group: { key: string; channels: string[] }) => {
      if (group.channels.length === 0) return;
      signInRead.current.add(group.key);
      void loadSignInHistory(store, group.channels, username, signInCopies, wholeCache);
    };
    let pending: ReturnType<typeof whenIdle> | null = null;
    const start = (state: AppStoreState) => {
      if (Object.keys(state.guilds).length === 0) return;
      pending?.cancel();
      const groups = signInGroups(state).filter((g) => !signInRead.current.has(g.key));
      const now = (g: { key: string }) => g.key === state.activeGuildId || g.key === PINNED_ROOMS;
      groups.filter(now).forEach(read);
      const rest = groups.filter((g) => !now(g));
      const next = () => {
        const group = rest.shift();
        if (!group) return;
        if (!signInRead.current.has(group.key)) read(group);
        pending = whenIdle(next);
      };
      pending = whenIdle(next);
    };
    start(store.getState());
    const unsubscribe = store.subscribe((state, previous) => {
      const changed =
        state.guilds !== previous.guilds ||
        state.dmRooms !== previous.dmRooms ||
        state.pinnedDMs !== previous.pinnedDMs ||
        state.activeGuildId !== previous.activeGuildId;
      if (changed) start(state);
    });
    return () => {
      unsubscribe();
      pending?.cancel();
    };
  }, [username, store, signInCopies, wholeCache]);

  // Read markers and the separator of the open channel. They follow the store's messages and
  // the open channel's counters through a subscription, not a render: news must not draw the
  // root again. A change of channel runs them after the render that took its read snapshot.
  const lastMarked = useRef<string | null>(null);
  useEffect(() => {
    if (!username) return;
    const channel = activeChannel;
    let seen: { messages: RoomMessage[]; unread: boolean } | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const unreadIn = (s: AppStoreState) =>
      (s.unreadMessages[channel] ?? 0) + (s.unreadPings[channel] ?? 0) > 0;
    const markRead = (id: string) => {
      store.getState().setLastReads({ ...store.getState().lastReads, [channel]: id });
      socket.emit('mark-channel-read', { channelId: channel, messageId: id });
    };
    const check = (state: AppStoreState) => {
      const unreadNow = unreadIn(state);
      clearTimeout(timer);
      const list = state.messages.filter((m) => m.channel === channel);
      const snap = snapshot.current;
      if (snap && snap.channel === channel && list.length > 0 && mergedFor.current === channel) {
        setFirstUnreadMessageId(separatorFor(snap, list, username, unreadNow));
        snapshot.current = null;
      }
      const newest = newestReadable(list);
      if (newest !== null && lastMarked.current !== channel) {
        lastMarked.current = channel;
        state.clearUnreadPings(channel);
        state.clearUnreadMessages(channel);
        markRead(newest);
      } else if (newest !== null) {
        if (isNewerRead(newest, store.getState().lastReads[channel])) markRead(newest);
        // The open channel is read: counters that still come for it (those of a sign-in on a
        // new connection, say) name messages shown here already.
        if (unreadNow) {
          state.clearUnreadPings(channel);
          state.clearUnreadMessages(channel);
        }
      } else if (lastMarked.current !== channel) {
        timer = setTimeout(() => {
          const now = store.getState();
          if (now.activeChannel !== channel || lastMarked.current === channel) return;
          lastMarked.current = channel;
          setFirstUnreadMessageId(null);
          now.clearUnreadPings(channel);
          now.clearUnreadMessages(channel);
          const known = now.channelLastMessageIds[channel];
          if (known) markRead(known);
        }, EMPTY_CHANNEL_MARK_MS);
      }
    };
    // What a check itself changes (counters, read ids) needs no check of its own.
    let checking = false;
    const run = (state: AppStoreState) => {
      checking = true;
      try {
        check(state);
      } finally {
        checking = false;
      }
      const after = store.getState();
      seen = { messages: after.messages, unread: unreadIn(after) };
    };
    run(store.getState());
    const unsubscribe = store.subscribe((state) => {
      if (checking || state.activeChannel !== channel || !seen) return;
      if (state.messages === seen.messages && unreadIn(state) === seen.unread) return;
      run(state);
    });
    return () => {
      unsubscribe();
      clearTimeout(timer);
    };
  }, [activeChannel, username, socket, store]);

  useEffect(() => {
    if (!username) return;
    const timer = setInterval(() => socket.emit('request-room-state'), ROOM_STATE_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [username, socket]);

  const sessionHooks = useMemo<HistorySync['sessionHooks']>(
    () => ({
      onDisconnect: () => {
        clearConnectionRegistries();
        // Copies read from the cache at sign-in are no server truth to resume from.
        markResumePoints(store.getState().messages, (m) => !signInCopies.has(m));
      },
      loadLastMessages: (user) => void loadLastMessages(store, user),
      restorePlaces: (user) => {
        sessionVisitedChannels.clear();
        const guild = storage().getItem(PerUserKeys.lastActiveGuild(user));
        const channel = storage().getItem(PerUserKeys.lastActiveChannel(user));
        const dm = storage().getItem(PerUserKeys.lastDm(user));
        if (guild) store.getState().setActiveGuildId(guild);
        if (channel && channel !== store.getState().activeChannel) switchChannel(channel);
        if (dm) setLastDmEntry(dm);
      },
    }),
    [store, sessionVisitedChannels, switchChannel, signInCopies],
  );

  return {
    isChatBlackout,
    sessionVisitedChannels,
    firstUnreadMessageId,
    lastDmEntry,
    handleTextChannelSwitch,
    handleDmChannelSwitch,
    sessionHooks,
  };
}
