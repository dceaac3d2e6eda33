import {
  Fragment,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from 'react';
import { flushSync } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { fetchMessagesBatch } from '../core/historySync';
import { invoke } from '../core/host';
import { mergeKeepingLoaded } from '../core/messageMerge';
import {
  deletedMessageIds,
  hasId,
  ownDeletedMessages,
  withKeptOwnCopy,
} from '../core/messageRegistries';
import {
  fromCacheRow,
  toSaveMessageArgs,
  type ChatMessage,
  type ChatUser,
  type RoomMessage,
} from '../core/records';
import { socket } from '../core/socket';
import { appStore } from '../core/store';
import { mediaScheduler } from '../media';
import { IconChatLarge } from '../resources/icons';
import ChatErrorBoundary from './ChatErrorBoundary';
import MessageItem, { type MessageItemProps } from './MessageItem';
import {
  INITIAL_RENDERED,
  INITIAL_WINDOW,
  PAGE_STEP,
  nearOldest,
  newerStep,
  olderStep,
  setRevealer,
  windowAround,
  windowRange,
  type ListWindow,
} from './messageWindow';
import { useScrollAnchoring } from './useScrollAnchoring';

export { INITIAL_RENDERED, PAGE_STEP };
export const PAGING_COOLDOWN_MS = 200;
const SENTINEL_MARGIN = '200px 0px 0px 0px';
const NEWER_SENTINEL_MARGIN = '0px 0px 200px 0px';
// An opened channel draws what fits on the screen first (no message is lower than this) and the
// rest of its window a slice a frame after, so the click is answered by the first frame.
const MIN_MESSAGE_PX = 40;
const SLICE_PER_FRAME = 25;
const GROWTH_PER_FRAME = 10;
const NEWS_QUIET_MS = 100;
const SENTINEL_THRESHOLD = 0.1;
const SKELETON_ROWS = 6;
const MANY_MESSAGES = 50;

/** The open channel's messages: live ones, and those deleted while this connection is up. */
export function channelMessages(messages: RoomMessage[], channel: string): RoomMessage[] {
  return messages.filter(
    (m) =>
      m.channel === channel &&
      (m.status !== 0 || hasId(deletedMessageIds, m.id) || hasId(ownDeletedMessages, m.id)),
  );
}

export type BeginningKind = '' | '_dm' | '_notepad';

/** The key of the text at the top of a conversation. */
export function beginningKey(count: number, kind: BeginningKind): string {
  const size = count === 0 ? 'empty' : count < MANY_MESSAGES ? 'few' : 'many';
  return `chat_area.beginning_${size}${kind}`;
}

type ItemCallbacks = Pick<
  MessageItemProps,
  | 'onExternalLink'
  | 'onOpenLightbox'
  | 'onRequestDownload'
  | 'setUserContextMenu'
  | 'setMessageContextMenu'
  | 'onTaskToggle'
  | 'onDmClick'
  | 'onDeleteMessage'
  | 'onHideMessageTrace'
  | 'onEditMessage'
  | 'onReply'
  | 'onEditTriggered'
>;

export interface MessageListProps {
  channel: string;
  username: string;
  messages: RoomMessage[];
  allUsers: Record<string, ChatUser>;
  isConnected: boolean;
  isChatBlackout: boolean;
  isAccessible: boolean;
  sessionVisitedChannels: Set<string>;
  firstUnreadMessageId: string | number | null;
  animateChatGifs: boolean;
  guildOwner?: string;
  replyTargetId: string | null;
  activeMenuId: RoomMessage['id'] | null;
  triggerEditId: string | null;
  beginningKind: BeginningKind;
  beginningName: string;
  callbacks: ItemCallbacks;
}

function Skeleton() {
  return (
    <div className="chat-skeleton animate-pulse" style={{ position: 'absolute', inset: 0 }}>
      {Array.from({ length: SKELETON_ROWS }, (_, i) => (
        <div className="skeleton-message" key={i}>
          <div className="skeleton-avatar" />
          <div className="skeleton-content">
            <div className="skeleton-header" />
            <div className="skeleton-text" />
            {(i === 2 || i === 5) && <div className="skeleton-text" />}
          </div>
        </div>
      ))}
    </div>
  );
}

/** Cached rows of an older page, as messages the author sees. */
function cachedPage(rows: ChatMessage[], username: string): RoomMessage[] {
  return rows.map((row) => withKeptOwnCopy(fromCacheRow(row), username));
}

export default function MessageList(props: MessageListProps) {
  const { t, i18n } = useTranslation();
  const { channel, username, messages, isChatBlackout, isConnected } = props;
  const sentinel = useRef<HTMLDivElement>(null);
  const newerSentinel = useRef<HTMLDivElement>(null);
  const [windows, setWindows] = useState<Record<string, ListWindow>>({});
  const [moreHistory, setMoreHistory] = useState(true);
  const [loadingOlder, setLoadingOlder] = useState(false);
  // While a channel opens: how many of its newest messages are drawn so far (null: all).
  const [drawnLimit, setDrawnLimit] = useState<number | null>(null);
  const [topGate, setTopGate] = useState<{ channel: string; id: string } | null>(null);
  const cooldown = useRef(false);
  // Whether each sentinel is in view now: one still in view when the cooldown ends steps again,
  // as no new report would come while it stays there.
  const inView = useRef({ older: false, newer: false });
  const stepAgain = useRef<(towards: 'older' | 'newer') => void>(() => {});
  const requested = useRef(new Set<string>());

  const shownWindow = windows[channel] ?? INITIAL_WINDOW;
  const channelList = useMemo(() => channelMessages(messages, channel), [messages, channel]);
  const byId = useMemo(() => new Map(messages.map((m) => [String(m.id), m])), [messages]);
  const range = windowRange(channelList, shownWindow);
  const windowed = channelList.slice(range.start, range.end);
  const newestDrawn = drawnLimit === null ? windowed : windowed.slice(-drawnLimit);
  const opening = newestDrawn.length < windowed.length;
  // Older messages that join the top of the window come a slice a frame after the message that
  // was the oldest drawn (the gate), so no frame waits for a whole page of them.
  const gateAt =
    topGate?.channel === channel ? newestDrawn.findIndex((m) => String(m.id) === topGate.id) : -1;
  const heldAbove = Math.max(0, gateAt - GROWTH_PER_FRAME);
  const drawn = newestDrawn.slice(heldAbove);
  const atNewest = range.end >= channelList.length;

  const scroll = useScrollAnchoring({
    channel,
    username,
    isChatBlackout,
    sessionVisitedChannels: props.sessionVisitedChannels,
    firstUnreadMessageId: props.firstUnreadMessageId,
    messages,
    loadingOlder,
    windowKey: `${range.start}:${range.end}:${drawn.length}`,
  });
  const { list } = scroll;

  // What fits on the screen first: the rest of the window follows a slice a frame. A channel
  // left away from its newest message is drawn whole, so its place can be restored; a fraction
  // of a pixel away (where a smooth scroll may end) is at it.
  const screenful = () => Math.ceil(window.innerHeight / MIN_MESSAGE_PX) + 1;
  const openAtNewest = () => {
    const visited = props.sessionVisitedChannels.has(channel);
    const away = Math.abs(scroll.savedOffset(channel) ?? 0) >= 1;
    if (!atNewest || (visited && away)) return null;
    return screenful();
  };

  // Every opening of a channel may page again.
  const [pagedChannel, setPagedChannel] = useState(channel);
  const [wasBlackout, setWasBlackout] = useState(isChatBlackout);
  if (pagedChannel !== channel) {
    setPagedChannel(channel);
    setMoreHistory(true);
    setLoadingOlder(false);
    setDrawnLimit(openAtNewest());
  }
  if (wasBlackout !== isChatBlackout) {
    setWasBlackout(isChatBlackout);
    if (!isChatBlackout) setDrawnLimit(openAtNewest());
  }
  // News (a new newest message of the channel; the window stepping back to it is none) that
  // would replace more than a screenful of what is drawn, a burst, is drawn as an opening is
  // while the reader follows it: what fits first, the rest once the news stops, so no frame
  // waits for a whole window of new messages.
  const newestId = channelList.length > 0 ? String(channelList[channelList.length - 1].id) : null;
  const [followed, setFollowed] = useState({ channel, id: newestId, news: false });
  if (followed.channel !== channel || followed.id !== newestId) {
    setFollowed({ channel, id: newestId, news: followed.channel === channel });
    const following = atNewest && shownWindow.newest === null && !scroll.buttonShown;
    if (followed.channel === channel && followed.id !== null && following) {
      let arrived = 0;
      while (
        arrived < windowed.length &&
        String(windowed[windowed.length - 1 - arrived].id) !== followed.id
      ) {
        arrived += 1;
      }
      const fit = screenful();
      if (arrived > fit && (drawnLimit === null || drawnLimit > fit)) setDrawnLimit(fit);
    }
  }
  const total = windowed.length;
  const quietAfter = useRef<typeof followed | null>(null);
  useEffect(() => {
    if (drawnLimit === null) return;
    let frame = 0;
    const grow = () =>
      (frame = requestAnimationFrame(() =>
        setDrawnLimit((n) =>
          n === null || n + SLICE_PER_FRAME >= total ? null : n + SLICE_PER_FRAME,
        ),
      ));
    // Right after news the rest waits for a quiet moment: more news would replace what it drew
    // above the screen before anyone saw it.
    const waited = !followed.news || quietAfter.current === followed;
    const quiet = waited
      ? (grow(), undefined)
      : setTimeout(() => {
          quietAfter.current = followed;
          grow();
        }, NEWS_QUIET_MS);
    return () => {
      clearTimeout(quiet);
      cancelAnimationFrame(frame);
    };
  }, [drawnLimit, total, followed]);
  const drawnOldest = drawn.length > 0 ? String(drawn[0].id) : null;
  useEffect(() => {
    if (topGate === null) return;
    const frame = requestAnimationFrame(() =>
      setTopGate(heldAbove > 0 && drawnOldest !== null ? { channel, id: drawnOldest } : null),
    );
    return () => cancelAnimationFrame(frame);
  }, [topGate, heldAbove, drawnOldest, channel]);

  useEffect(() => {
    const el = list.current;
    if (!el) return;
    return mediaScheduler.observeContainer(el);
  }, [channel, isChatBlackout, list]);

  const live = {
    channel,
    channelList,
    drawnOldest,
    moreHistory,
    loadingOlder,
    shownWindow,
    isConnected,
    isChatBlackout,
  };
  const latest = useRef(live);
  useLayoutEffect(() => {
    latest.current = live;
  });

  const gateTop = useCallback(() => {
    const { channel: open, drawnOldest: id } = latest.current;
    if (id !== null) setTopGate({ channel: open, id });
  }, []);

  /** One older page before `oldest`, merged into the store; answers whether more may exist. */
  const loadPage = useCallback(
    async (open: string, oldest: RoomMessage, connected: boolean): Promise<boolean> => {
      const stillOpen = () => latest.current.channel === open;
      const username = appStore.getState().username;
      if (!connected) {
        const rows = await invoke<ChatMessage[]>('get_messages', {
          channel: open,
          accountOwner: username,
          limit: PAGE_STEP,
          beforeId: String(oldest.id),
        }).catch(() => [] as ChatMessage[]);
        if (rows.length === 0) return false;
        const page = cachedPage(rows, username);
        if (stillOpen()) gateTop();
        appStore.getState().setMessages((l) => mergeKeepingLoaded(l, page));
        return true;
      }
      const batch = await fetchMessagesBatch(open, username, String(oldest.id), PAGE_STEP);
      if (batch.messages.length > 0) {
        if (stillOpen()) gateTop();
        appStore.getState().setMessages((l) => mergeKeepingLoaded(l, batch.messages));
      }
      return !batch.reachedEnd;
    },
    [gateTop],
  );

  // Older pages are read until one is in hand beyond what the window shows, so the next step
  // back draws at once instead of waiting for the server and the cache. One load at a time.
  const loading = useRef(false);
  const loadOlder = useCallback(async () => {
    if (loading.current) return;
    loading.current = true;
    const open = latest.current.channel;
    // The flags belong to the open channel: a page of a channel left meanwhile only merges.
    const stillOpen = () => latest.current.channel === open;
    setLoadingOlder(true);
    try {
      for (;;) {
        const shown = channelMessages(appStore.getState().messages, open);
        if (!shown[0]) {
          if (stillOpen()) setMoreHistory(false);
          return;
        }
        const more = await loadPage(open, shown[0], latest.current.isConnected);
        if (!more) {
          if (stillOpen()) setMoreHistory(false);
          return;
        }
        const now = channelMessages(appStore.getState().messages, open);
        if (!stillOpen() || !nearOldest(now, latest.current.shownWindow)) return;
      }
    } finally {
      loading.current = false;
      if (stillOpen()) setLoadingOlder(false);
    }
  }, [loadPage]);

  const step = useCallback(
    (towards: 'older' | 'newer') => {
      const now = latest.current;
      // While the history loads the list is hidden: an empty list there says nothing of the end.
      // Older pages may be loading meanwhile: the window takes what is in hand.
      if (now.isChatBlackout || cooldown.current) return;
      scroll.recordAnchor();
      cooldown.current = true;
      setTimeout(() => {
        cooldown.current = false;
        if (inView.current.older) stepAgain.current('older');
        else if (inView.current.newer) stepAgain.current('newer');
      }, PAGING_COOLDOWN_MS);
      const open = now.channel;
      const next =
        towards === 'older'
          ? olderStep(now.channelList, now.shownWindow)
          : newerStep(now.channelList, now.shownWindow);
      if (towards === 'older') gateTop();
      setWindows((all) => ({ ...all, [open]: next }));
      if (towards === 'older' && now.moreHistory && nearOldest(now.channelList, next)) {
        void loadOlder();
      }
    },
    [scroll, loadOlder, gateTop],
  );
  useLayoutEffect(() => {
    stepAgain.current = step;
  });

  // A jump to a message outside the window brings it in at once, so its element can be found.
  useEffect(
    () =>
      setRevealer((id) => {
        const { channel: open, channelList: shown } = latest.current;
        const index = shown.findIndex((m) => String(m.id) === id);
        if (index < 0) return false;
        flushSync(() => {
          setDrawnLimit(null);
          setTopGate(null);
          setWindows((all) => ({ ...all, [open]: windowAround(shown, index) }));
        });
        return true;
      }),
    [],
  );

  // While an opening or a page is still being drawn, more is above: the sentinel shows, but only
  // a list drawn whole pages on.
  const settled = !opening && heldAbove === 0;
  const sentinelShown = !settled || range.start > 0 || moreHistory || loadingOlder;
  const newerShown = !opening && !atNewest;
  useEffect(() => {
    const watched: [HTMLDivElement | null, boolean, string, 'older' | 'newer'][] = [
      [newerSentinel.current, newerShown, NEWER_SENTINEL_MARGIN, 'newer'],
      [sentinel.current, settled && sentinelShown, SENTINEL_MARGIN, 'older'],
    ];
    const observers: IntersectionObserver[] = [];
    for (const [el, shown, margin, towards] of watched) {
      if (!shown || !el) continue;
      const observer = new IntersectionObserver(
        (entries) => {
          inView.current[towards] = entries[entries.length - 1].isIntersecting;
          if (inView.current[towards]) step(towards);
        },
        { root: null, rootMargin: margin, threshold: SENTINEL_THRESHOLD },
      );
      observer.observe(el);
      observers.push(observer);
    }
    const seen = inView.current;
    return () => {
      observers.forEach((o) => o.disconnect());
      seen.older = false;
      seen.newer = false;
    };
  }, [
    sentinelShown,
    settled,
    newerShown,
    channel,
    range.start,
    range.end,
    loadingOlder,
    isChatBlackout,
    channelList.length,
    step,
  ]);

  // Reply targets that are not loaded are asked for once each, in one request per pass.
  useEffect(() => {
    if (!isConnected || messages.length === 0 || !channel) return;
    const open = channel.toLowerCase();
    const missing: string[] = [];
    for (const m of messages) {
      if (m.channel !== channel && m.channel?.toLowerCase() !== open) continue;
      if (!m.replyTo) continue;
      const id = String(m.replyTo);
      if (byId.has(id) || requested.current.has(id)) continue;
      requested.current.add(id);
      missing.push(id);
    }
    if (missing.length === 0) return;
    socket.emit('fetch-messages-payload', { ids: missing }, (answer) => {
      const found = Array.isArray(answer?.messages) ? answer.messages : [];
      if (found.length === 0) return;
      const owner = appStore.getState().username;
      for (const m of found) invoke('save_message', toSaveMessageArgs(m, owner)).catch(() => {});
      const prepared = found.map((m) => withKeptOwnCopy({ ...m, pending: false }, owner));
      appStore.getState().setMessages((l) => mergeKeepingLoaded(l, prepared));
    });
  }, [messages, channel, isConnected, byId]);

  const visible = drawn.slice().reverse();
  const { callbacks } = props;
  return (
    <>
      <div
        className="chat-messages-column"
        style={{ position: 'relative', flex: 1, minHeight: 0, display: 'flex' }}
      >
        {!props.isAccessible && (
          <div
            className="no-access-overlay"
            style={{
              position: 'absolute',
              inset: 0,
              zIndex: 10,
              display: 'flex',
              flexDirection: 'column',
              alignItems: 'center',
              justifyContent: 'center',
            }}
          >
            <div style={{ fontSize: 64 }}>🛡️</div>
            <h2>{t('chat_area.no_access_title')}</h2>
            <p style={{ maxWidth: 400, textAlign: 'center' }}>{t('chat_area.no_access_desc')}</p>
          </div>
        )}
        <div
          ref={list}
          className="chat-messages"
          data-channel={channel}
          onScroll={scroll.onScroll}
          style={{
            pointerEvents: isChatBlackout || !props.isAccessible ? 'none' : undefined,
            filter: props.isAccessible ? undefined : 'blur(4px)',
          }}
        >
          {isChatBlackout && <Skeleton />}
          <div
            className="messages-wrapper"
            style={isChatBlackout ? { visibility: 'hidden' } : undefined}
          >
            <ChatErrorBoundary>
              {newerShown && (
                <div ref={newerSentinel} className="loading-newer-sentinel" style={{ height: 1 }} />
              )}
              {visible.map((m) => (
                <Fragment key={`${String(m.id)}|${i18n.language}`}>
                  <MessageItem
                    msg={m}
                    username={username}
                    allUsers={props.allUsers}
                    animateChatGifs={props.animateChatGifs}
                    guildOwner={props.guildOwner}
                    replyMessage={m.replyTo ? byId.get(String(m.replyTo)) : undefined}
                    isBeingRepliedTo={props.replyTargetId === String(m.id)}
                    isActiveContext={props.activeMenuId === m.id}
                    triggerEditId={props.triggerEditId}
                    {...callbacks}
                  />
                  {m.id === props.firstUnreadMessageId && (
                    <div className="unread-separator">
                      <span>{t('chat_area.stay_updated')}</span>
                    </div>
                  )}
                </Fragment>
              ))}
              {sentinelShown ? (
                <div
                  ref={sentinel}
                  className="loading-older-sentinel"
                  style={{
                    display: 'flex',
                    alignItems: 'center',
                    justifyContent: 'center',
                    gap: 8,
                    height: 40,
                    flexShrink: 0,
                    color: '#949ba4',
                    fontSize: 12,
                  }}
                >
                  <span className="spinner" />
                  {t('chat_area.loading_older_messages')}
                </div>
              ) : (
                <div className="chat-beginning">
                  <IconChatLarge size={48} />
                  {props.beginningName && (
                    <h2>
                      {t(beginningKey(channelList.length, props.beginningKind), {
                        channel: props.beginningName,
                      })}
                    </h2>
                  )}
                </div>
              )}
            </ChatErrorBoundary>
          </div>
        </div>
      </div>
      {scroll.buttonShown && (
        <button
          className="scroll-to-bottom-btn"
          onClick={() => {
            setWindows((all) => ({ ...all, [channel]: INITIAL_WINDOW }));
            scroll.scrollToBottom();
          }}
        >
          {t('chat_area.scroll_to_bottom')} ↓
        </button>
      )}
    </>
  );
}
