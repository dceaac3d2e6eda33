// The root's history concern: message events, the loads at sign-in and when a channel opens,
// the active channel's bookkeeping, read markers and the first-unread separator.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import {
  drawableFromCache,
  loadChannel,
  loadLastMessages,
  loadSignInHistory,
  signInChannels,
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

export function useHistorySync(options: HistorySyncOptions = {}): HistorySync {
  const socket = options.socket ?? sharedSocket;
  const store = options.store ?? appStore;
  const username = useStore(store, (s) => s.username);
  const activeChannel = useStore(store, (s) => s.activeChannel);
  const activeGuildId = useStore(store, (s) => s.activeGuildId);
  const messages = useStore(store, (s) => s.messages);
  const openUnread = useStore(
    store,
    (s) => (s.unreadMessages[s.activeChannel] ?? 0) + (s.unreadPings[s.activeChannel] ?? 0) > 0,
  );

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

  // The newest cached page of every channel, once per page life, as soon as there is a channel.
  // The directory is followed through the store, not drawn: it changes on every presence change
  // and every new conversation, and redrawing the root for each would cost the whole window.
  const signInLoaded = useRef(false);
  useEffect(() => {
    if (!username) return;
    const load = (s: AppStoreState) => {
      if (signInLoaded.current || Object.keys(s.guilds).length === 0) return;
      const channels = signInChannels(s);
      if (channels.length === 0) return;
      signInLoaded.current = true;
      void loadSignInHistory(store, channels, username, signInCopies, wholeCache);
    };
    load(store.getState());
    if (signInLoaded.current) return;
    return store.subscribe((s, previous) => {
      const changed =
        s.guilds !== previous.guilds ||
        s.dmRooms !== previous.dmRooms ||
        s.pinnedDMs !== previous.pinnedDMs;
      if (changed) load(s);
    });
  }, [username, store, signInCopies, wholeCache]);

  // Read markers and the separator of the open channel.
  const lastMarked = useRef<string | null>(null);
  useEffect(() => {
    if (!username) return;
    const channel = activeChannel;
    const list = messages.filter((m) => m.channel === channel);
    const state = store.getState();
    const snap = snapshot.current;
    if (snap && snap.channel === channel && list.length > 0 && mergedFor.current === channel) {
      const unreadNow =
        (state.unreadMessages[channel] ?? 0) > 0 || (state.unreadPings[channel] ?? 0) > 0;
      setFirstUnreadMessageId(separatorFor(snap, list, username, unreadNow));
      snapshot.current = null;
    }
    const markRead = (id: string) => {
      store.getState().setLastReads({ ...store.getState().lastReads, [channel]: id });
      socket.emit('mark-channel-read', { channelId: channel, messageId: id });
    };
    const newest = newestReadable(list);
    if (newest !== null && lastMarked.current !== channel) {
      lastMarked.current = channel;
      state.clearUnreadPings(channel);
      state.clearUnreadMessages(channel);
      markRead(newest);
    } else if (newest !== null) {
      if (isNewerRead(newest, state.lastReads[channel])) markRead(newest);
      // The open channel is read: counters that still come for it (those of a sign-in on a new
      // connection, say) name messages shown here already.
      if (openUnread) {
        state.clearUnreadPings(channel);
        state.clearUnreadMessages(channel);
      }
    } else if (lastMarked.current !== channel) {
      const timer = setTimeout(() => {
        const now = store.getState();
        if (now.activeChannel !== channel || lastMarked.current === channel) return;
        lastMarked.current = channel;
        setFirstUnreadMessageId(null);
        now.clearUnreadPings(channel);
        now.clearUnreadMessages(channel);
        const known = now.channelLastMessageIds[channel];
        if (known) markRead(known);
      }, EMPTY_CHANNEL_MARK_MS);
      return () => clearTimeout(timer);
    }
  }, [messages, activeChannel, username, socket, store, openUnread]);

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
