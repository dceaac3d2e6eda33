import {
  Fragment,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from 'react';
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
import { useScrollAnchoring } from './useScrollAnchoring';

export const INITIAL_RENDERED = 75;
export const PAGE_STEP = 25;
export const PAGING_COOLDOWN_MS = 200;
const SENTINEL_MARGIN = '200px 0px 0px 0px';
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
  const [renderedCounts, setRenderedCounts] = useState<Record<string, number>>({});
  const [moreHistory, setMoreHistory] = useState(true);
  const [loadingOlder, setLoadingOlder] = useState(false);
  const cooldown = useRef(false);
  const requested = useRef(new Set<string>());

  const rendered = renderedCounts[channel] ?? INITIAL_RENDERED;
  const channelList = useMemo(() => channelMessages(messages, channel), [messages, channel]);
  const byId = useMemo(() => new Map(messages.map((m) => [String(m.id), m])), [messages]);

  const scroll = useScrollAnchoring({
    channel,
    username,
    isChatBlackout,
    sessionVisitedChannels: props.sessionVisitedChannels,
    firstUnreadMessageId: props.firstUnreadMessageId,
    messages,
    loadingOlder,
    renderedCount: rendered,
  });
  const { list } = scroll;

  // Every opening of a channel may page again.
  const [pagedChannel, setPagedChannel] = useState(channel);
  if (pagedChannel !== channel) {
    setPagedChannel(channel);
    setMoreHistory(true);
    setLoadingOlder(false);
  }

  useEffect(() => {
    const el = list.current;
    if (!el) return;
    return mediaScheduler.observeContainer(el);
  }, [channel, isChatBlackout, list]);

  const live = {
    channel,
    channelList,
    moreHistory,
    loadingOlder,
    rendered,
    isConnected,
    isChatBlackout,
  };
  const latest = useRef(live);
  useLayoutEffect(() => {
    latest.current = live;
  });

  const loadOlder = useCallback(async () => {
    const { channel: open, channelList: shown, isConnected: connected } = latest.current;
    // The flags belong to the open channel: a page of a channel left meanwhile only merges.
    const stillOpen = () => latest.current.channel === open;
    const noMore = () => stillOpen() && setMoreHistory(false);
    setLoadingOlder(true);
    try {
      const oldest = shown[0];
      if (!oldest) {
        noMore();
        return;
      }
      const store = appStore.getState();
      if (!connected) {
        const rows = await invoke<ChatMessage[]>('get_messages', {
          channel: open,
          accountOwner: store.username,
          limit: PAGE_STEP,
          beforeId: String(oldest.id),
        }).catch(() => [] as ChatMessage[]);
        if (rows.length === 0) noMore();
        else {
          const page = cachedPage(rows, store.username);
          appStore.getState().setMessages((l) => mergeKeepingLoaded(l, page));
        }
        return;
      }
      const batch = await fetchMessagesBatch(open, store.username, String(oldest.id), PAGE_STEP);
      if (batch.reachedEnd) noMore();
      if (batch.messages.length > 0) {
        appStore.getState().setMessages((l) => mergeKeepingLoaded(l, batch.messages));
      }
    } finally {
      if (stillOpen()) setLoadingOlder(false);
    }
  }, []);

  const pagingStep = useCallback(() => {
    const now = latest.current;
    // While the history loads the list is hidden: an empty list there says nothing of the end.
    if (now.loadingOlder || now.isChatBlackout || cooldown.current) return;
    scroll.recordAnchor();
    cooldown.current = true;
    setTimeout(() => (cooldown.current = false), PAGING_COOLDOWN_MS);
    const raised = now.rendered + PAGE_STEP;
    const open = now.channel;
    setRenderedCounts((counts) => ({ ...counts, [open]: raised }));
    if (raised + PAGE_STEP >= now.channelList.length && now.moreHistory) void loadOlder();
  }, [scroll, loadOlder]);

  const sentinelShown = channelList.length > rendered || moreHistory || loadingOlder;
  useEffect(() => {
    const el = sentinel.current;
    if (!sentinelShown || !el) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) pagingStep();
      },
      { root: null, rootMargin: SENTINEL_MARGIN, threshold: SENTINEL_THRESHOLD },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [
    sentinelShown,
    channel,
    rendered,
    loadingOlder,
    isChatBlackout,
    channelList.length,
    pagingStep,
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

  const visible = channelList.slice(-rendered).reverse();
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
            setRenderedCounts((counts) => ({ ...counts, [channel]: INITIAL_RENDERED }));
            scroll.scrollToBottom();
          }}
        >
          {t('chat_area.scroll_to_bottom')} ↓
        </button>
      )}
    </>
  );
}
