import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type KeyboardEvent,
  type Ref,
} from 'react';
import { useTranslation } from 'react-i18next';
import { TargetCloudLine, UploadControls, useUploadState } from '../drive';
import { invoke } from '../core/host';
import type { ChatUser, RoomMessage, UserContextMenuState } from '../core/records';
import { directoryNames, isSystemAuthor } from '../core/records';
import { driveThumbnailUrl } from '../core/sharedHelpers';
import {
  FORCE_CLOSE_MENUS_EVENT,
  hideTooltip,
  PLACE_GONE_EVENT,
  showToast,
  type PlaceGone,
} from '../core/windowEvents';
import { IconCalendar } from '../resources/icons';
import { quickEmojis } from '../resources/quickEmojis';
import {
  appendApart,
  applyTypingRules,
  completeMention,
  correctionRequest,
  linkOverSelection,
  mentionCandidates,
  mentionQuery,
  quoteContinuation,
  replaceWordIfUnchanged,
  startsCorrection,
  withFinalStop,
} from './composerRules';
import { readDrafts, writeDrafts, type Drafts } from './drafts';
import { authorName, replySnippet } from './format';
import { findMessageElement, flashClass, scrollMessageIntoView } from './scrollMessageIntoView';
import { sendTextMessage } from './sendMessage';
import TimestampPicker from './TimestampPicker';

export const MAX_INPUT_HEIGHT = 300;
export const WAND_MS = 1000;
export const REPLY_STRIP_HIGHLIGHT_MS = 1200;

/** What the rest of the chat area may do with the composer. */
export interface ComposerApi {
  input: HTMLTextAreaElement | null;
  getText(): string;
  /** Sets the text and the open channel's draft; the caret goes to `caret` when given. */
  replaceText(text: string, caret?: number): void;
  focus(): void;
}

export interface ComposerProps {
  channel: string;
  username: string;
  userAvatar: string;
  allUsers: Record<string, ChatUser>;
  isAccessible: boolean;
  isAutocorrectEnabled: boolean;
  replyTo: RoomMessage | null;
  /** The reply target was deleted meanwhile: the strip says so and nothing replies to it. */
  replyDeleted?: boolean;
  setReplyTo: (message: RoomMessage | null) => void;
  setUserContextMenu: (menu: UserContextMenuState) => void;
  apiRef: Ref<ComposerApi>;
}

interface MentionState {
  query: string;
  candidates: string[];
  index: number;
}

function ReplyStrip({
  target,
  deleted,
  allUsers,
  onClose,
  setUserContextMenu,
}: {
  target: RoomMessage;
  deleted: boolean;
  allUsers: Record<string, ChatUser>;
  onClose: () => void;
  setUserContextMenu: ComposerProps['setUserContextMenu'];
}) {
  const { t } = useTranslation();
  const snippet = replySnippet(target);
  const prefix = { media: '🖼️ ', audio: '🎤 ', file: '📄 ', text: '' }[snippet.kind];
  const onClick = () => {
    const element = findMessageElement(target.id);
    if (!element) return;
    scrollMessageIntoView(element);
    flashClass(element, 'highlighted-active-reply', REPLY_STRIP_HIGHLIGHT_MS);
  };
  return (
    <div
      className="reply-strip"
      onClick={onClick}
      onContextMenu={(e) => {
        if (isSystemAuthor(target.author)) return;
        e.preventDefault();
        e.stopPropagation();
        setUserContextMenu({ x: e.pageX, y: e.pageY, username: target.author, isDMContext: false });
      }}
      style={{
        position: 'absolute',
        left: 0,
        right: 0,
        bottom: '100%',
        display: 'flex',
        alignItems: 'center',
        gap: 6,
        padding: '6px 12px',
        borderRadius: '8px 8px 0 0',
        background: '#383a40',
        fontSize: 13,
      }}
    >
      {t('chat_area.replying_to')}
      {target.avatar ? (
        <img
          src={driveThumbnailUrl(target.avatar, { size: 's128' })}
          alt=""
          referrerPolicy="no-referrer"
          style={{ width: 16, height: 16, borderRadius: '50%' }}
        />
      ) : (
        <span style={{ width: 16, height: 16, borderRadius: '50%', background: '#1e1f22' }}>
          {(target.author[0] ?? '?').toUpperCase()}
        </span>
      )}
      <strong>
        <bdi>{authorName(target.author, allUsers)}</bdi>
      </strong>
      {deleted ? (
        <em className="reply-strip-deleted" style={{ color: '#ff4d4f' }}>
          {t('chat_area.reply_deleted')}
        </em>
      ) : (
        <span style={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
          {prefix}
          {snippet.text}
        </span>
      )}
      <button
        className="close-reply-btn"
        onClick={(e) => {
          e.stopPropagation();
          onClose();
        }}
      >
        ✕
      </button>
    </div>
  );
}

export default function Composer(props: ComposerProps) {
  const { t } = useTranslation();
  const { channel, username, isAutocorrectEnabled, replyTo, setReplyTo } = props;
  // What a send or an upload replies to: never a message deleted meanwhile.
  const replyTarget = props.replyDeleted ? null : replyTo;
  const input = useRef<HTMLTextAreaElement>(null);
  const [text, setText] = useState('');
  const [drafts, setDrafts] = useState<{ user: string; map: Drafts }>(() => ({
    user: username,
    map: readDrafts(username),
  }));
  const [mention, setMention] = useState<MentionState | null>(null);
  const [emojiOpen, setEmojiOpen] = useState(false);
  const [emojiFace, setEmojiFace] = useState<string | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [timestampStyle, setTimestampStyle] = useState('f');
  const [wand, setWand] = useState<{ x: number; y: number } | null>(null);
  const emojiPanel = useRef<HTMLDivElement>(null);
  const emojiButton = useRef<HTMLButtonElement>(null);
  const pendingCaret = useRef<number | null>(null);
  const sending = useRef(false);

  // The latest values for handlers that finish after awaits.
  const latest = useRef({ text, channel, drafts, isAutocorrectEnabled, username });
  useLayoutEffect(() => {
    latest.current = { text, channel, drafts, isAutocorrectEnabled, username };
  });

  // Drafts belong to one user: another user's drafts are read, never overwritten with these.
  if (drafts.user !== username) setDrafts({ user: username, map: readDrafts(username) });
  useEffect(() => writeDrafts(drafts.user, drafts.map), [drafts]);

  const setDraft = useCallback((forChannel: string, value: string) => {
    setDrafts((d) => {
      if ((d.map[forChannel] ?? '') === value) return d;
      const map = { ...d.map };
      if (value) map[forChannel] = value;
      else delete map[forChannel];
      return { user: d.user, map };
    });
  }, []);

  const setTextAndDraft = useCallback(
    (value: string, caret?: number) => {
      setText(value);
      setDraft(latest.current.channel, value);
      if (caret !== undefined) pendingCaret.current = caret;
    },
    [setDraft],
  );

  // A channel that went while open hands its draft to the channel the reader was moved to.
  const carried = useRef<{ to: string; text: string } | null>(null);
  useEffect(() => {
    const onGone = (event: Event) => {
      const { from, to } = (event as CustomEvent<PlaceGone>).detail;
      const map = latest.current.drafts.map;
      const moving = map[from];
      if (!moving || from === to) return;
      const text = joinDrafts(map[to], moving);
      carried.current = { to, text };
      setDrafts((d) => {
        const next = { ...d.map, [to]: joinDrafts(d.map[to], d.map[from] ?? '') };
        delete next[from];
        return { user: d.user, map: next };
      });
    };
    window.addEventListener(PLACE_GONE_EVENT, onGone);
    return () => window.removeEventListener(PLACE_GONE_EVENT, onGone);
  }, []);

  // A channel opens with its own draft.
  useLayoutEffect(() => {
    const moved = carried.current;
    carried.current = null;
    setText(moved?.to === channel ? moved.text : readDraftOf(latest.current.drafts.map, channel));
  }, [channel]);

  useLayoutEffect(() => {
    const area = input.current;
    if (!area) return;
    fitHeight(area);
    if (pendingCaret.current !== null) {
      area.setSelectionRange(pendingCaret.current, pendingCaret.current);
      pendingCaret.current = null;
    }
  }, [text]);

  // A height measured before the window had its size (a hidden window's view is 100 px wide and
  // wraps the placeholder over many lines) or before the fonts came is measured again when the
  // width changes or a font arrives, not only when the text does.
  useEffect(() => {
    const area = input.current;
    if (!area) return;
    let width = area.clientWidth;
    const refit = () => fitHeight(area);
    const observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            if (area.clientWidth === width) return;
            width = area.clientWidth;
            refit();
          });
    observer?.observe(area);
    document.fonts?.addEventListener('loadingdone', refit);
    return () => {
      observer?.disconnect();
      document.fonts?.removeEventListener('loadingdone', refit);
    };
  }, []);

  useImperativeHandle(
    props.apiRef,
    () => ({
      get input() {
        return input.current;
      },
      getText: () => latest.current.text,
      replaceText: (value, caret) => setTextAndDraft(value, caret),
      focus: () => input.current?.focus(),
    }),
    [setTextAndDraft],
  );

  const showWand = () => {
    const box = input.current?.getBoundingClientRect();
    if (!box) return;
    setWand({ x: box.left + 50, y: box.top - 20 });
    setTimeout(() => setWand(null), WAND_MS);
  };

  /**
   * Corrects the word before position `q`; answers the given text with the correction. The
   * correction reaches the composer and the draft only where the word still stands.
   */
  const correctWord = async (given: string, q: number, forChannel: string): Promise<string> => {
    if (!latest.current.isAutocorrectEnabled) return given;
    const request = correctionRequest(given, q);
    if (!request) return given;
    let answer: string | null;
    try {
      answer = await invoke<string | null>('check_autocorrect', { text: request.context });
    } catch (error) {
      console.error('[SPELL] Invoke error:', error);
      return given;
    }
    if (!answer) return given;
    const now = latest.current;
    if (now.channel === forChannel) {
      const current = replaceWordIfUnchanged(now.text, request, answer);
      if (current !== null) {
        const caret = input.current?.selectionStart ?? current.length;
        const shift = caret >= request.end ? answer.length - request.word.length : 0;
        setTextAndDraft(current, caret + shift);
      }
    } else {
      const draft = replaceWordIfUnchanged(
        readDraftOf(now.drafts.map, forChannel),
        request,
        answer,
      );
      if (draft !== null) setDraft(forChannel, draft);
    }
    showWand();
    return replaceWordIfUnchanged(given, request, answer) ?? given;
  };

  const clearAfterSend = (forChannel: string) => {
    if (latest.current.channel === forChannel) setText('');
    setDraft(forChannel, '');
    setEmojiOpen(false);
    if (input.current) input.current.style.height = 'auto';
  };

  const sendText = (raw: string, forChannel: string, target: RoomMessage | null) => {
    const outcome = sendTextMessage(raw, {
      channel: forChannel,
      replyTo: target,
      onRefused: () => showToast(`❌ ${t('chat_area.send_refused')}`),
    });
    if (outcome === 'empty') return;
    clearAfterSend(forChannel);
    if (outcome === 'message') setReplyTo(null);
  };

  const send = async () => {
    // A send waiting for its correction: a held Enter must not send twice.
    if (sending.current) return;
    const forChannel = channel;
    const target = replyTarget;
    if (!isAutocorrectEnabled) {
      sendText(text, forChannel, target);
      return;
    }
    sending.current = true;
    try {
      const corrected = await correctWord(text, text.length, forChannel);
      sendText(withFinalStop(corrected), forChannel, target);
    } finally {
      sending.current = false;
    }
  };

  const updateMention = (value: string, caret: number) => {
    const query = mentionQuery(value.slice(0, caret));
    if (query === null) return setMention(null);
    const candidates = mentionCandidates(directoryNames(props.allUsers), query);
    setMention({ query, candidates, index: 0 });
  };

  const onChange = (value: string, caret: number) => {
    const previous = text;
    const edit = isAutocorrectEnabled
      ? applyTypingRules(previous, value, caret)
      : { text: value, caret };
    setTextAndDraft(edit.text, edit.text !== value ? edit.caret : undefined);
    updateMention(edit.text, edit.caret);
    if (startsCorrection(previous, edit)) void correctWord(edit.text, edit.caret - 1, channel);
  };

  const chooseMention = (name: string) => {
    const caret = input.current?.selectionStart ?? text.length;
    const edit = completeMention(text, caret, name);
    setTextAndDraft(edit.text, edit.caret);
    setMention(null);
  };

  const mentionShown = mention !== null && mention.candidates.length > 0;
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (mentionShown && mention) {
      const n = mention.candidates.length;
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const step = e.key === 'ArrowDown' ? 1 : -1;
        setMention({ ...mention, index: (mention.index + step + n) % n });
        return;
      }
      if (e.key === 'Enter' || e.key === 'Tab') {
        e.preventDefault();
        chooseMention(mention.candidates[mention.index]);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setMention(null);
        return;
      }
    }
    if (e.key !== 'Enter') return;
    if (e.shiftKey) {
      const caret = e.currentTarget.selectionStart;
      const prefix = quoteContinuation(text, caret);
      if (prefix === null) return;
      e.preventDefault();
      const inserted = `\n${prefix}`;
      const rest = text.slice(e.currentTarget.selectionEnd);
      setTextAndDraft(text.slice(0, caret) + inserted + rest, caret + inserted.length);
      return;
    }
    e.preventDefault();
    void send();
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const area = e.currentTarget;
    const { selectionStart: s, selectionEnd: end } = area;
    const link = linkOverSelection(text.slice(s, end), e.clipboardData.getData('text'));
    if (link === null) return;
    e.preventDefault();
    setTextAndDraft(text.slice(0, s) + link + text.slice(end), s + link.length);
  };

  // The emoji panel closes on a press outside it and its button, and with every other menu.
  useEffect(() => {
    if (!emojiOpen) return;
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node;
      if (emojiPanel.current?.contains(target) || emojiButton.current?.contains(target)) return;
      setEmojiOpen(false);
    };
    const close = () => setEmojiOpen(false);
    document.addEventListener('mousedown', onDown);
    window.addEventListener(FORCE_CLOSE_MENUS_EVENT, close);
    return () => {
      document.removeEventListener('mousedown', onDown);
      window.removeEventListener(FORCE_CLOSE_MENUS_EVENT, close);
    };
  }, [emojiOpen]);

  // A pick from the emoji panel or the timestamp picker leaves the focus where it was pressed;
  // typing goes on in the composer, after the insertion. A timestamp stands apart from the word
  // before it, or the two would be drawn as one.
  const append = (addition: string, apart = false) => {
    const now = latest.current.text;
    const value = apart ? appendApart(now, addition) : now + addition;
    setTextAndDraft(value, value.length);
    input.current?.focus();
  };
  // The upload strip takes the reply strip's place while a file goes.
  const uploading = useUploadState((s) => s.uploading);
  const replyShown = replyTo !== null && !uploading;
  return (
    <div
      className="chat-input-container"
      style={props.isAccessible ? undefined : { pointerEvents: 'none', opacity: 0.5 }}
    >
      {emojiOpen && (
        <div className="emoji-panel" ref={emojiPanel}>
          {quickEmojis.map((emoji, i) => (
            <span
              key={i}
              onClick={() => {
                append(emoji);
                setEmojiOpen(false);
              }}
            >
              {emoji}
            </span>
          ))}
        </div>
      )}
      <div
        className="chat-input-area"
        style={
          replyShown || uploading ? { borderTopLeftRadius: 0, borderTopRightRadius: 0 } : undefined
        }
      >
        {mentionShown && mention && (
          <div className="mention-autocomplete">
            {mention.candidates.map((name, i) => (
              <div
                key={name}
                className={`mention-item${i === mention.index ? ' active' : ''}`}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => {
                  chooseMention(name);
                  input.current?.focus();
                }}
              >
                <span
                  className="mention-avatar"
                  style={{ background: `hsl(${[...name].length * 40}, 60%, 50%)` }}
                >
                  {props.allUsers[name]?.avatar ? (
                    <img
                      src={props.allUsers[name].avatar}
                      alt=""
                      referrerPolicy="no-referrer"
                      style={{ width: '100%', height: '100%', objectFit: 'cover' }}
                    />
                  ) : (
                    (name[0] ?? '').toUpperCase()
                  )}
                </span>
                <span className="mention-name">{name}</span>
              </div>
            ))}
          </div>
        )}
        {replyTo && replyShown && (
          <ReplyStrip
            target={replyTo}
            deleted={props.replyDeleted ?? false}
            allUsers={props.allUsers}
            onClose={() => setReplyTo(null)}
            setUserContextMenu={props.setUserContextMenu}
          />
        )}
        <UploadControls
          channel={channel}
          replyTo={replyTarget}
          setReplyTo={setReplyTo}
          getComposerText={() => latest.current.text}
        />
        <textarea
          ref={input}
          className="custom-green-scrollbar"
          rows={1}
          value={text}
          disabled={!props.isAccessible}
          placeholder={t('chat_area.write_message_placeholder')}
          onChange={(e) => onChange(e.target.value, e.target.selectionStart)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
        />
        <div className="input-extra-icons">
          <button
            className="input-icon"
            data-tooltip={t('chat_area.time_selector_tooltip')}
            data-position="top"
            onClick={() => setPickerOpen(true)}
          >
            <IconCalendar size={22} />
          </button>
          <button
            ref={emojiButton}
            className="input-icon"
            data-tooltip={t('chat_area.select_emoji_tooltip')}
            data-position="top"
            onMouseEnter={() =>
              setEmojiFace(quickEmojis[Math.floor(Math.random() * quickEmojis.length)])
            }
            onMouseLeave={() => setEmojiFace(null)}
            onClick={() => {
              setEmojiOpen((open) => !open);
              hideTooltip();
            }}
          >
            {emojiFace ?? '😀'}
          </button>
        </div>
      </div>
      <TargetCloudLine />
      {pickerOpen && (
        <TimestampPicker
          style={timestampStyle}
          setStyle={setTimestampStyle}
          onClose={() => setPickerOpen(false)}
          onInsert={(token) => {
            append(token, true);
            setPickerOpen(false);
          }}
        />
      )}
      {wand && (
        <span
          className="magic-wand-effect"
          style={{
            position: 'fixed',
            left: wand.x,
            top: wand.y,
            fontSize: 16,
            zIndex: 100000,
            pointerEvents: 'none',
          }}
        >
          🪄
        </span>
      )}
    </div>
  );
}

/** The text area as tall as its text, up to the limit. */
function fitHeight(area: HTMLTextAreaElement): void {
  area.style.height = 'auto';
  area.style.height = `${Math.min(area.scrollHeight, MAX_INPUT_HEIGHT)}px`;
}

/** A draft joined to the one a channel already holds, a line apart. */
function joinDrafts(held: string | undefined, moving: string): string {
  if (!held || held === moving) return moving;
  return moving ? `${held}\n${moving}` : held;
}

function readDraftOf(map: Drafts, channel: string): string {
  return map[channel] ?? '';
}
