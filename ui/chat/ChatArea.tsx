import {
  useCallback,
  useDeferredValue,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type MouseEvent,
} from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../core/host';
import {
  addId,
  deletedMessageIds,
  hasId,
  ownDeletedMessages,
  purgedMessageIds,
  removeId,
} from '../core/messageRegistries';
import {
  DM_GUILD_ID,
  FRIENDS_LIST_ID,
  INVITES_LIST_ID,
  SYSTEM_GUILD_ID,
  systemGuild,
  type ChatUser,
  type RoomMessage,
  type StatusConfig,
  type UserContextMenuState,
} from '../core/records';
import { newsBurst } from '../core/messageEventQueue';
import { getScrambledItem } from '../core/scrambledStorage';
import { copyToClipboard, driveThumbnailUrl, truncateName } from '../core/sharedHelpers';
import { cleanName, isolate } from '../core/userText';
import { socket } from '../core/socket';
import { StorageKeys } from '../resources/storageKeys';
import { appStore, useAppStore } from '../core/store';
import { useFileDrop } from '../drive';
import { FriendsPage } from '../navigation';
import { IconHash, IconNotes } from '../resources/icons';
import Composer, { type ComposerApi } from './Composer';
import { readClipboardText } from './clipboard';
import ComposerContextMenu, { FORMAT_MARKERS, type FormatType } from './ComposerContextMenu';
import { linkOverSelection, wordAtCursor } from './composerRules';
import DeleteMessageModal from './DeleteMessageModal';
import MessageContextMenu from './MessageContextMenu';
import MessageList, { type BeginningKind } from './MessageList';
import { isTextField } from './textFields';
import type { MessageMenuState, OpenLightbox } from './types';
import { showToast } from '../core/windowEvents';

export const QUOTA_REFRESH_DELAY_MS = 1500;
const FORMAT_FOCUS_DELAY_MS = 10;

export interface ChatAreaProps {
  isCurrentGuildAccessible: boolean;
  isChatBlackout: boolean;
  sessionVisitedChannels: Set<string>;
  setExternalLinkToOpen: (url: string | null) => void;
  handleOpenLightbox: OpenLightbox;
  setUserContextMenu: (menu: UserContextMenuState) => void;
  statusConfig: StatusConfig;
  setFriendToRemove: (user: ChatUser | { username: string }) => void;
  handleDmChannelSwitch: (roomId: string) => void;
  fetchDriveQuota: (accessToken: string) => void;
  animateChatGifs: boolean;
  requestDownload: (fileHash: string) => void;
  isAutocorrectEnabled: boolean;
  setIsAutocorrectEnabled: (value: boolean) => void;
  firstUnreadMessageId: string | number | null;
  activeContextUsername: string | null;
}

interface ComposerMenuState {
  x: number;
  y: number;
  show: boolean;
  suggestions: string[];
  hasSelection: boolean;
  hasText: boolean;
}

const sameText = (a: RoomMessage['id'], b: RoomMessage['id']) => String(a) === String(b);

/** Whether `target` was deleted since it was picked (the list holds its deleted form, or not it). */
function isDeleted(target: RoomMessage, messages: RoomMessage[]): boolean {
  if (hasId(purgedMessageIds, target.id) || hasId(deletedMessageIds, target.id)) return true;
  return messages.find((m) => sameText(m.id, target.id))?.status === 0;
}

export default function ChatArea(props: ChatAreaProps) {
  const { t } = useTranslation();
  const username = useAppStore((s) => s.username);
  const userAvatar = useAppStore((s) => s.userAvatar);
  const activeChannel = useAppStore((s) => s.activeChannel);
  const activeGuildId = useAppStore((s) => s.activeGuildId);
  const messages = useAppStore((s) => s.messages);
  // During a burst of news the list draws in a render React can spread over several tasks, and
  // catches up the same way once it ends: the burst's passes then leave the window its frames.
  // Any other change (an opening, a page of history, one message) is drawn at once.
  const burst = useSyncExternalStore(newsBurst.subscribe, newsBurst.get);
  const deferred = useDeferredValue(messages);
  const [catchingUp, setCatchingUp] = useState(false);
  if (burst && !catchingUp) setCatchingUp(true);
  if (!burst && catchingUp && deferred === messages) setCatchingUp(false);
  const listed = burst || catchingUp ? deferred : messages;
  // The open place's records only: others' conversations and guilds change without it.
  const guild = useAppStore((s) => s.guilds[s.activeGuildId]);
  const room = useAppStore((s) => s.dmRooms[s.activeChannel]);
  const allUsers = useAppStore((s) => s.allUsers);
  const isConnected = useAppStore((s) => s.isConnected);

  const [replyTo, setReplyTo] = useState<RoomMessage | null>(null);
  const [messageMenu, setMessageMenu] = useState<MessageMenuState | null>(null);
  const [deleting, setDeleting] = useState<RoomMessage | null>(null);
  const [editTrigger, setEditTrigger] = useState<string | null>(null);
  const [composerMenu, setComposerMenu] = useState<ComposerMenuState | null>(null);
  const composer = useRef<ComposerApi | null>(null);
  const replyDeleted = useMemo(
    () => replyTo !== null && isDeleted(replyTo, messages),
    [replyTo, messages],
  );
  const drop = useFileDrop({ channel: activeChannel, replyTo: replyDeleted ? null : replyTo });

  // Handlers handed to every message item stay the same functions for the list's life.
  const live = useRef({ props, activeChannel });
  useEffect(() => {
    live.current = { props, activeChannel };
  });

  const deleteNow = useCallback((id: RoomMessage['id']) => {
    // A copy the server never took has nothing to delete there: it leaves the list and its kept
    // text with it.
    const copy = appStore.getState().messages.find((m) => sameText(m.id, id));
    if (copy?.failed) {
      appStore.getState().setMessages((list) => list.filter((m) => m !== copy));
      return;
    }
    addId(deletedMessageIds, id);
    appStore
      .getState()
      .setMessages((list) => list.map((m) => (sameText(m.id, id) ? { ...m, status: 0 } : m)));
    socket.emit('delete-message', { id: String(id), channel: live.current.activeChannel });
    setTimeout(() => {
      const token = getScrambledItem(StorageKeys.googleAccessToken);
      if (token) live.current.props.fetchDriveQuota(token);
    }, QUOTA_REFRESH_DELAY_MS);
  }, []);

  const requestDelete = useCallback(
    (id: RoomMessage['id'], immediate: boolean) => {
      if (immediate) return deleteNow(id);
      const found = appStore.getState().messages.find((m) => sameText(m.id, id));
      if (found) setDeleting(found);
    },
    [deleteNow],
  );

  const focusComposer = () => composer.current?.focus();
  const reply = useCallback((message: RoomMessage) => {
    setReplyTo(message);
    focusComposer();
  }, []);

  const callbacks = useMemo(
    () => ({
      onExternalLink: (url: string) => live.current.props.setExternalLinkToOpen(url),
      onOpenLightbox: ((...args) => live.current.props.handleOpenLightbox(...args)) as OpenLightbox,
      onRequestDownload: (hash: string) => live.current.props.requestDownload(hash),
      setUserContextMenu: (menu: UserContextMenuState) =>
        live.current.props.setUserContextMenu(menu),
      setMessageContextMenu: (menu: MessageMenuState) => setMessageMenu(menu),
      onTaskToggle: (id: RoomMessage['id']) => {
        const m = appStore.getState().messages.find((x) => sameText(x.id, id));
        if (m)
          console.log(`[TASK-DEBUG] Wiadomość ${id} powinna zostać zaktualizowana na:\n${m.text}`);
      },
      onDmClick: (target: string) => {
        appStore.getState().setActiveGuildId(DM_GUILD_ID);
        socket.emit('get-or-create-dm', { targetUsername: target }, (answer) => {
          if (answer?.roomId) live.current.props.handleDmChannelSwitch(answer.roomId);
        });
      },
      onDeleteMessage: requestDelete,
      onHideMessageTrace: (id: RoomMessage['id']) => {
        removeId(deletedMessageIds, id);
        removeId(ownDeletedMessages, id);
        addId(purgedMessageIds, id);
        appStore.getState().setMessages((list) => list.filter((m) => m.id !== id));
      },
      onEditMessage: (id: RoomMessage['id'], newText: string) => {
        appStore
          .getState()
          .setMessages((list) =>
            list.map((m) =>
              m.id === id ? { ...m, text: newText, status: (m.status || 1) + 1 } : m,
            ),
          );
        socket.emit('edit-message', {
          id: String(id),
          channel: live.current.activeChannel,
          newText,
        });
      },
      onReply: reply,
      onEditTriggered: () => setEditTrigger(null),
    }),
    [requestDelete, reply],
  );

  // The message menu closes on any press outside it, except a right press on another message.
  useEffect(() => {
    if (!messageMenu) return;
    const onDown = (e: globalThis.MouseEvent) => {
      const target = e.target as Element | null;
      if (target?.closest('.guild-context-menu')) return;
      if (e.button === 2 && target?.closest('.message') && !isTextField(target)) return;
      setMessageMenu(null);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [messageMenu]);

  // Our own menu replaces the web view's on every text field while the chat area is shown.
  useEffect(() => {
    const onContextMenu = async (e: globalThis.MouseEvent) => {
      if (!isTextField(e.target)) {
        setComposerMenu(null);
        return;
      }
      e.preventDefault();
      const api = composer.current;
      const input = api?.input;
      const text = api?.getText() ?? '';
      const hasSelection = !!input && input.selectionEnd > input.selectionStart;
      let suggestions: string[] = [];
      if (live.current.props.isAutocorrectEnabled && input && !hasSelection) {
        const { word } = wordAtCursor(text, input.selectionStart);
        if (word.length > 2) {
          try {
            const answer = await invoke<{ suggestions?: unknown }>('get_spell_suggestions', {
              word,
            });
            if (Array.isArray(answer?.suggestions)) suggestions = answer.suggestions.map(String);
          } catch {
            suggestions = [];
          }
        }
      }
      setComposerMenu({
        x: e.pageX,
        y: e.pageY,
        show: true,
        suggestions,
        hasSelection,
        hasText: text.trim() !== '',
      });
    };
    const listener = (e: globalThis.MouseEvent) => void onContextMenu(e);
    window.addEventListener('contextmenu', listener);
    return () => window.removeEventListener('contextmenu', listener);
  }, []);

  const closeComposerMenu = useCallback(() => setComposerMenu(null), []);

  const onFormat = async (type: FormatType) => {
    const api = composer.current;
    const input = api?.input;
    if (!api || !input) return;
    const text = api.getText();
    const s = input.selectionStart;
    const e = input.selectionEnd;
    const selected = text.slice(s, e);
    const copied = async () => {
      if (await copyToClipboard(selected)) showToast(t('common.copied', 'Skopiowano!'));
    };
    if (type === 'copy') return copied();
    if (type === 'cut') {
      await copied();
      api.replaceText(api.getText().slice(0, s) + api.getText().slice(e), s);
      return;
    }
    if (type === 'paste') {
      let clip: string;
      try {
        clip = await readClipboardText();
      } catch (error) {
        console.error('Clipboard error:', error);
        return;
      }
      const current = api.getText();
      const from = input.selectionStart;
      const to = input.selectionEnd;
      const inserted = linkOverSelection(current.slice(from, to), clip) ?? clip;
      api.replaceText(
        current.slice(0, from) + inserted + current.slice(to),
        from + inserted.length,
      );
      setTimeout(() => api.focus());
      return;
    }
    const [open, close] = FORMAT_MARKERS[type];
    const next = text.slice(0, s) + open + selected + close + text.slice(e);
    const caret = s + open.length + selected.length + close.length;
    api.replaceText(next);
    setTimeout(() => {
      api.focus();
      api.input?.setSelectionRange(caret, caret);
    }, FORMAT_FOCUS_DELAY_MS);
  };

  const onSuggestion = (suggestion: string) => {
    const api = composer.current;
    const input = api?.input;
    if (!api || !input) return;
    const text = api.getText();
    const at = wordAtCursor(text, input.selectionStart);
    api.replaceText(
      text.slice(0, at.start) + suggestion + text.slice(at.end),
      at.start + suggestion.length,
    );
    setComposerMenu(null);
  };

  const activeGuild =
    guild ?? (activeGuildId === SYSTEM_GUILD_ID ? systemGuild(allUsers) : undefined);
  const inDmView = activeGuildId === DM_GUILD_ID;

  if (inDmView && (activeChannel === FRIENDS_LIST_ID || activeChannel === INVITES_LIST_ID)) {
    return (
      <div className="chat-area">
        <FriendsPage
          activeChannel={activeChannel}
          allUsers={allUsers}
          username={username}
          statusConfig={props.statusConfig}
          handleDmChannelSwitch={props.handleDmChannelSwitch}
          setUserContextMenu={props.setUserContextMenu}
          activeContextUsername={props.activeContextUsername}
          onRemoveFriend={(name) => props.setFriendToRemove(allUsers[name] ?? { username: name })}
          onAcceptFriendRequest={(name) =>
            socket.emit('accept-friend-request', { targetUsername: name })
          }
        />
      </div>
    );
  }

  const others = room ? room.participants.filter((p) => p !== username) : [];
  const isNotes = !!room && others.length === 0;
  const partner = room ? (isNotes ? username : others[0]) : undefined;
  const partnerUser = partner ? allUsers[partner] : undefined;

  let beginningKind: BeginningKind = '';
  // An id is no name: a place the directory does not know (yet) shows none.
  let beginningName = '';
  if (isNotes) beginningKind = '_notepad';
  else if (inDmView) beginningKind = '_dm';
  if (inDmView) {
    // The partner as the header shows him: his chosen name before the login name.
    beginningName = room ? partnerUser?.nickname || (partner ?? username) : 'Unknown User';
  } else if (activeGuild) {
    beginningName = activeGuild.channels.find((c) => c.id === activeChannel)?.name ?? '';
  }

  const openPartnerMenu = (e: MouseEvent<HTMLButtonElement>, atPointer: boolean) => {
    if (!partner) return;
    e.preventDefault();
    e.stopPropagation();
    const box = e.currentTarget.getBoundingClientRect();
    props.setUserContextMenu({
      x: atPointer ? e.pageX : box.left,
      y: atPointer ? e.pageY : box.bottom + 8,
      username: partner,
      isDMContext: true,
    });
  };

  let header;
  if (inDmView && isNotes) {
    header = (
      <>
        <span
          style={{
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            width: 24,
            height: 24,
            borderRadius: '50%',
            background: 'var(--accent-color)',
          }}
        >
          <IconNotes size={12} />
        </span>
        <span>{t('chat_area.notes_title')}</span>
      </>
    );
  } else if (inDmView && partner && partnerUser) {
    const shown = truncateName(partnerUser.nickname || partner);
    const avatar = partnerUser.avatar;
    header = (
      <button
        className={`dm-header-profile-btn${props.activeContextUsername === partner ? ' context-active' : ''}`}
        onClick={(e) => openPartnerMenu(e, false)}
        onContextMenu={(e) => openPartnerMenu(e, true)}
      >
        {avatar ? (
          <img
            src={driveThumbnailUrl(avatar, { size: 's128', isGif: /\.gif$/i.test(avatar) })}
            alt=""
            referrerPolicy="no-referrer"
            style={{ width: 24, height: 24, borderRadius: '50%' }}
          />
        ) : (
          <span
            style={{
              display: 'flex',
              alignItems: 'center',
              justifyContent: 'center',
              flexShrink: 0,
              width: 24,
              height: 24,
              borderRadius: '50%',
              background: 'var(--accent-color)',
              fontSize: 14,
            }}
          >
            {(shown[0] ?? '').toUpperCase()}
          </span>
        )}
        <span style={{ fontSize: 20, fontWeight: 700 }}>{shown}</span>
      </button>
    );
  } else if (inDmView) {
    header = <IconHash size={24} style={{ color: '#80848e' }} />;
  } else {
    header = (
      <>
        <IconHash size={24} style={{ color: '#80848e' }} />
        <span>{cleanName(activeGuild?.channels.find((c) => c.id === activeChannel)?.name)}</span>
      </>
    );
  }

  return (
    <div
      className={`chat-area${drop.dragOver ? ' drag-over' : ''}`}
      onClick={() => setComposerMenu(null)}
      {...drop.handlers}
    >
      <div className="chat-header">{header}</div>
      <MessageList
        channel={activeChannel}
        username={username}
        messages={listed}
        allUsers={allUsers}
        isConnected={isConnected}
        isChatBlackout={props.isChatBlackout}
        isAccessible={props.isCurrentGuildAccessible}
        sessionVisitedChannels={props.sessionVisitedChannels}
        firstUnreadMessageId={props.firstUnreadMessageId}
        animateChatGifs={props.animateChatGifs}
        guildOwner={activeGuild?.owner}
        replyTargetId={replyTo ? String(replyTo.id) : null}
        activeMenuId={messageMenu ? messageMenu.message.id : null}
        triggerEditId={editTrigger}
        beginningKind={beginningKind}
        beginningName={isolate(cleanName(beginningName))}
        callbacks={callbacks}
      />
      <Composer
        channel={activeChannel}
        username={username}
        userAvatar={userAvatar}
        allUsers={allUsers}
        isAccessible={props.isCurrentGuildAccessible}
        isAutocorrectEnabled={props.isAutocorrectEnabled}
        replyTo={replyTo}
        replyDeleted={replyDeleted}
        setReplyTo={setReplyTo}
        setUserContextMenu={props.setUserContextMenu}
        apiRef={composer}
      />
      {composerMenu?.show && (
        <ComposerContextMenu
          x={composerMenu.x}
          y={composerMenu.y}
          onClose={closeComposerMenu}
          onFormat={(type) => void onFormat(type)}
          suggestions={composerMenu.suggestions}
          onSuggestionClick={onSuggestion}
          hasSelection={composerMenu.hasSelection}
          hasText={composerMenu.hasText}
          isAutocorrectEnabled={props.isAutocorrectEnabled}
          onToggleAutocorrect={() => props.setIsAutocorrectEnabled(!props.isAutocorrectEnabled)}
        />
      )}
      {messageMenu && (
        <MessageContextMenu
          menu={messageMenu}
          username={username}
          onClose={() => setMessageMenu(null)}
          onReply={reply}
          onEdit={(id) => setEditTrigger(id)}
          onDelete={requestDelete}
          onCopy={(text) =>
            void copyToClipboard(text).then(
              (ok) => ok && showToast(t('common.copied', 'Skopiowano!')),
            )
          }
        />
      )}
      <DeleteMessageModal
        message={deleting}
        isOpen={deleting !== null}
        onClose={() => setDeleting(null)}
        onConfirm={() => {
          if (deleting) deleteNow(deleting.id);
          setDeleting(null);
        }}
      />
    </div>
  );
}
