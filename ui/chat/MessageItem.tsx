import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type MouseEvent,
  type MutableRefObject,
  type ReactNode,
} from 'react';
import { deletedMessageIds, hasId, purgedMessageIds } from '../core/messageRegistries';
import {
  isSystemAuthor,
  type ChatUser,
  type RoomMessage,
  type UserContextMenuState,
} from '../core/records';
import { driveThumbnailUrl, formatTimestampToken, idToTimestamp } from '../core/sharedHelpers';
import { cleanFileName, nameTag } from '../core/userText';
import { AudioPlayer, MediaAttachment } from '../media';
import { MessageText, TextFilePreview } from '../render';
import i18n from '../resources/i18n';
import {
  IconCopy,
  IconCrown,
  IconEdit,
  IconFile,
  IconForward,
  IconIdBadge,
  IconMicSmall,
  IconReply,
  IconSmile,
  IconTrash,
} from '../resources/icons';
import {
  authorName,
  formatShortDateTime,
  kilobytes,
  mentions,
  replySnippet,
  safeWebUrl,
} from './format';
import { findMessageElement, flashClass, scrollMessageIntoView } from './scrollMessageIntoView';
import { isTextField } from './textFields';
import type { MessageMenuState, OpenLightbox } from './types';
import { showToast } from '../core/windowEvents';

const t = i18n.t.bind(i18n);

export const REPLY_WAIT_MS = 1500;
export const REPLY_HIGHLIGHT_MS = 1800;
/** The reply line's height: the author's avatar starts below it, beside the header. */
const REPLY_LINE_HEIGHT = 22;
const TEXT_FILE = /\.(txt|md)$/i;
const GIF = /\.gif$/i;

export interface MessageItemProps {
  msg: RoomMessage;
  username: string;
  allUsers: Record<string, ChatUser>;
  animateChatGifs: boolean;
  onExternalLink: (url: string) => void;
  onOpenLightbox: OpenLightbox;
  onRequestDownload: (fileHash: string) => void;
  setUserContextMenu: (menu: UserContextMenuState) => void;
  setMessageContextMenu: (menu: MessageMenuState) => void;
  onTaskToggle: (id: RoomMessage['id'], position: number, checked: boolean) => void;
  onDmClick: (username: string) => void;
  onDeleteMessage: (id: RoomMessage['id'], immediate: boolean) => void;
  onHideMessageTrace: (id: RoomMessage['id']) => void;
  onEditMessage: (id: RoomMessage['id'], text: string) => void;
  guildOwner?: string;
  onReply: (message: RoomMessage) => void;
  replyMessage?: RoomMessage;
  isBeingRepliedTo: boolean;
  isActiveContext: boolean;
  triggerEditId: string | null;
  onEditTriggered: () => void;
}

/** Whether an item may skip drawing again: only what it shows from outside its message. */
export function messageItemPropsEqual(prev: MessageItemProps, next: MessageItemProps): boolean {
  return (
    prev.msg === next.msg &&
    prev.username === next.username &&
    prev.allUsers[prev.msg.author]?.nickname === next.allUsers[next.msg.author]?.nickname &&
    nameTag(prev.allUsers, prev.msg.author) === nameTag(next.allUsers, next.msg.author) &&
    prev.replyMessage === next.replyMessage &&
    prev.setMessageContextMenu === next.setMessageContextMenu &&
    prev.isBeingRepliedTo === next.isBeingRepliedTo &&
    prev.isActiveContext === next.isActiveContext &&
    prev.triggerEditId === next.triggerEditId
  );
}

function avatarUrl(avatar: string): string {
  return driveThumbnailUrl(avatar, { size: 's128', isGif: GIF.test(avatar) });
}

const hideBroken = (e: { currentTarget: HTMLImageElement }) => {
  e.currentTarget.style.display = 'none';
};

function copyAndToast(text: string, toast: string): void {
  // The web view's own clipboard; the toast shows whether or not the write succeeds.
  navigator.clipboard?.writeText(text).catch(() => {});
  showToast(toast);
}

function userMenuHandler(
  username: string,
  setUserContextMenu: MessageItemProps['setUserContextMenu'],
) {
  return (e: MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    setUserContextMenu({ x: e.pageX, y: e.pageY, username, isDMContext: false });
  };
}

/** An author's shown name, isolated, with the user name beside it when another's looks alike. */
function AuthorName({ author, allUsers }: { author: string; allUsers: Record<string, ChatUser> }) {
  const tag = nameTag(allUsers, author);
  return (
    <>
      <bdi>{authorName(author, allUsers)}</bdi>
      {tag && (
        <>
          {' '}
          <bdi className="author-tag">{tag}</bdi>
        </>
      )}
    </>
  );
}

interface ReplyReferenceProps {
  replyTo: string;
  target: RoomMessage | undefined;
  username: string;
  allUsers: Record<string, ChatUser>;
  setUserContextMenu: MessageItemProps['setUserContextMenu'];
}

const LETTER_CIRCLE: CSSProperties = {
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  flexShrink: 0,
  width: 16,
  height: 16,
  borderRadius: '50%',
  background: '#3f4147',
  fontSize: 10,
};

function ReplyReference({
  replyTo,
  target,
  username,
  allUsers,
  setUserContextMenu,
}: ReplyReferenceProps) {
  const [waitedFor, setWaitedFor] = useState<string | null>(null);
  useEffect(() => {
    if (target) return;
    const timer = setTimeout(() => setWaitedFor(replyTo), REPLY_WAIT_MS);
    return () => clearTimeout(timer);
  }, [replyTo, target]);
  const waitOver = waitedFor === replyTo;

  const shown =
    target !== undefined && (target.status !== 0 || (target.author === username && !!target.text));
  const waiting =
    !shown &&
    !waitOver &&
    (target === undefined || target.status !== 0) &&
    !hasId(deletedMessageIds, replyTo) &&
    !hasId(purgedMessageIds, replyTo);

  let content: ReactNode;
  if (shown && target) {
    const snippet = replySnippet(target);
    const deleted = target.status === 0;
    content = (
      <>
        {target.avatar ? (
          <img
            className="reply-avatar"
            src={avatarUrl(target.avatar)}
            alt=""
            referrerPolicy="no-referrer"
            onError={hideBroken}
            style={{ width: 16, height: 16, borderRadius: '50%' }}
          />
        ) : (
          <span className="reply-avatar" style={LETTER_CIRCLE}>
            {(target.author[0] ?? '?').toUpperCase()}
          </span>
        )}
        <strong className="reply-author" style={{ flexShrink: 0, whiteSpace: 'nowrap' }}>
          <AuthorName author={target.author} allUsers={allUsers} />
        </strong>
        <span
          className="reply-snippet-text"
          style={{
            overflow: 'hidden',
            textOverflow: 'ellipsis',
            whiteSpace: 'nowrap',
            color: deleted ? '#ff4d4f' : '#ffffff',
            fontStyle: deleted ? 'italic' : undefined,
          }}
        >
          {snippet.kind === 'media' && '🖼️ '}
          {snippet.kind === 'audio' && <IconMicSmall size={14} />}
          {snippet.kind === 'file' && <IconFile size={14} />}
          {snippet.text}
        </span>
      </>
    );
  } else if (waiting) {
    content = (
      <>
        <span className="reply-skeleton-item" style={LETTER_CIRCLE}>
          ⏳
        </span>
        <em>{t('chat_area.loading_reply')}</em>
      </>
    );
  } else {
    // Deleted only when known so; otherwise the reader may just not see it (another channel).
    const deleted =
      target?.status === 0 || hasId(deletedMessageIds, replyTo) || hasId(purgedMessageIds, replyTo);
    content = <em>{t(deleted ? 'chat_area.reply_deleted' : 'chat_area.reply_unavailable')}</em>;
  }

  const onClick = () => {
    const element = findMessageElement(replyTo);
    if (!element) return;
    scrollMessageIntoView(element);
    flashClass(element, 'highlighted-message', REPLY_HIGHLIGHT_MS);
  };
  const onContextMenu = (e: MouseEvent) => {
    if (!target || isSystemAuthor(target.author)) return;
    userMenuHandler(target.author, setUserContextMenu)(e);
  };
  return (
    <div
      className="reply-snippet-hover"
      onClick={onClick}
      onContextMenu={onContextMenu}
      style={{
        position: 'relative',
        display: 'flex',
        alignItems: 'center',
        gap: 4,
        height: REPLY_LINE_HEIGHT,
        fontSize: 13,
        color: '#949ba4',
      }}
    >
      <span
        className="reply-connector"
        style={{
          position: 'absolute',
          left: -38,
          top: 8,
          width: 32,
          height: 12,
          borderLeft: '2px solid #3f4147',
          borderTop: '2px solid #3f4147',
          borderTopLeftRadius: 6,
        }}
      />
      {content}
    </div>
  );
}

interface EditorProps {
  initial: string;
  onSave: (text: string) => void;
  onCancel: () => void;
}

function fitHeight(area: HTMLTextAreaElement): void {
  area.style.height = 'auto';
  area.style.height = `${area.scrollHeight}px`;
}

function MessageEditor({ initial, onSave, onCancel }: EditorProps) {
  const [text, setText] = useState(initial);
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => area.current?.focus(), []);
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      onSave(text);
    } else if (e.key === 'Escape') {
      onCancel();
    }
  };
  const link = { color: '#00a8fc', cursor: 'pointer' };
  return (
    <div className="edit-message-container">
      <textarea
        ref={area}
        className="edit-message-input"
        value={text}
        rows={1}
        style={{ minHeight: 40 }}
        onChange={(e) => {
          setText(e.target.value);
          fitHeight(e.target);
        }}
        onFocus={(e) => {
          const end = e.target.value.length;
          e.target.setSelectionRange(end, end);
          fitHeight(e.target);
        }}
        onKeyDown={onKeyDown}
      />
      <div style={{ fontSize: 10, color: '#949ba4' }}>
        {t('chat_area.escape_to_cancel')}{' '}
        <span style={link} onClick={onCancel}>
          {t('chat_area.cancel_edit')}
        </span>
        {' • '}
        {t('chat_area.enter_to_save')}{' '}
        <span style={link} onClick={() => onSave(text)}>
          {t('chat_area.save_edit')}
        </span>
      </div>
    </div>
  );
}

function FileBox({ msg, onRequestDownload }: Pick<MessageItemProps, 'msg' | 'onRequestDownload'>) {
  const file = msg.fileData!;
  // Another user's message names the link: only a web address becomes a link.
  const href = safeWebUrl(file.link);
  return (
    <div
      className="file-box"
      style={{
        display: 'inline-block',
        marginTop: 5,
        padding: 10,
        borderRadius: 8,
        background: '#2b2d31',
      }}
    >
      <IconFile size={14} style={{ display: 'inline' }} /> <bdi>{cleanFileName(file.name)}</bdi> (
      {kilobytes(file.size)} KB){' '}
      {file.link ? (
        href && (
          <a className="download-btn" href={href} target="_blank" rel="noopener noreferrer">
            {t('chat_area.download')}
          </a>
        )
      ) : (
        <button className="download-btn" onClick={() => onRequestDownload(file.hash)}>
          {t('chat_area.download_p2p')}
        </button>
      )}
    </div>
  );
}

function Attachment(props: MessageItemProps) {
  const { msg } = props;
  const file = msg.fileData;
  if (!file) return null;
  const type = msg.type ?? 'text';
  if (type === 'image' || type === 'video') {
    return (
      <MediaAttachment
        fileData={file}
        msgType={type}
        onOpenLightbox={props.onOpenLightbox}
        animateChatGifs={props.animateChatGifs}
      />
    );
  }
  if (type === 'audio') return <AudioPlayer fileData={file} msgType={type} />;
  if (type !== 'file') return null;
  if (TEXT_FILE.test(file.name ?? '')) {
    return <TextFilePreview fileData={file} onRequestDownload={props.onRequestDownload} />;
  }
  return <FileBox msg={msg} onRequestDownload={props.onRequestDownload} />;
}

type PointerReport = (pointed: boolean) => void;

interface MessageActionsProps extends MessageItemProps {
  own: boolean;
  /** The item reports the pointer entering and leaving it through this. */
  pointer: MutableRefObject<PointerReport | null>;
  onStartEditing: () => void;
}

/**
 * The action row. It shows only under the pointer, and only it draws when the pointer comes and
 * goes: drawing the rows of every message would multiply the list's elements, and drawing the
 * whole item on every hover would parse its text again.
 */
function MessageActions(props: MessageActionsProps) {
  const { msg, own, pointer } = props;
  const [pointed, setPointed] = useState(false);
  useLayoutEffect(() => {
    pointer.current = setPointed;
    return () => {
      pointer.current = null;
    };
  }, [pointer]);
  if (!pointed) return null;
  const deleted = msg.status === 0;
  const button = (
    key: string,
    tooltip: string,
    icon: ReactNode,
    onClick: (e: MouseEvent) => void,
    className = '',
  ) => (
    <button
      key={key}
      className={`msg-action-btn ${className}`.trim()}
      data-tooltip={tooltip}
      data-position="top"
      onClick={onClick}
    >
      {icon}
    </button>
  );
  const actions = deleted
    ? [
        button(
          'hide',
          t('chat_area.delete', 'Usuń'),
          <IconTrash size={16} />,
          () => props.onHideMessageTrace(msg.id),
          'delete-action',
        ),
      ]
    : [
        button(
          'copy-id',
          t('chat_area.copy_id'),
          <IconIdBadge size={16} />,
          () => copyAndToast(String(msg.id), 'Skopiowano ID'),
          'shift-only',
        ),
        (msg.type ?? 'text') === 'text' &&
          button(
            'copy-text',
            t('chat_area.copy_content', 'Kopiuj wiadomość'),
            <IconCopy size={16} style={{ color: '#d4a373' }} />,
            () => copyAndToast(msg.text, 'Skopiowano wiadomość'),
            'shift-only',
          ),
        button('reply', t('chat_area.reply'), <IconReply size={16} />, () => props.onReply(msg)),
        button('react', t('chat_area.add_reaction'), <IconSmile size={16} />, () => {}),
        own &&
          (msg.type ?? 'text') === 'text' &&
          button(
            'edit',
            t('chat_area.edit'),
            <IconEdit size={16} />,
            props.onStartEditing,
            'edit-action',
          ),
        button('forward', t('chat_area.forward'), <IconForward size={16} />, () => {}),
        own &&
          button(
            'delete',
            t('chat_area.delete'),
            <IconTrash size={16} />,
            (e) => props.onDeleteMessage(msg.id, e.shiftKey),
            'delete-action',
          ),
      ];

  return <div className="message-actions">{actions}</div>;
}

function MessageItemView(props: MessageItemProps) {
  const { msg, username, allUsers, setUserContextMenu, onDmClick } = props;
  const [editing, setEditing] = useState(false);
  const [editText, setEditText] = useState('');
  const pointer = useRef<PointerReport | null>(null);

  const time = idToTimestamp(msg.id);
  const deleted = msg.status === 0;
  const edited = (msg.status ?? 1) > 1;
  const own = msg.author === username;
  const mentioned = !deleted && mentions(msg.text, username);

  const startEditing = () => {
    setEditText(msg.text);
    setEditing(true);
  };
  const { triggerEditId, onEditTriggered } = props;
  useEffect(() => {
    if (triggerEditId && triggerEditId === String(msg.id) && (msg.type ?? 'text') === 'text') {
      if (!editing) {
        // The chat area asks from its menu; the item opens its own editor and says so.
        // eslint-disable-next-line react-hooks/set-state-in-effect
        startEditing();
        onEditTriggered();
      }
    }
    // Only a new request or another message starts an edit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [triggerEditId, msg.id]);

  // A new function on every drawing would make the text parse again whenever the item draws.
  const { onTaskToggle: toggleTask } = props;
  const onTaskToggle = useCallback(
    (position: number, checked: boolean) => toggleTask(msg.id, position, checked),
    [toggleTask, msg.id],
  );

  const save = (text: string) => {
    if (text.trim() !== msg.text) props.onEditMessage(msg.id, text);
    setEditing(false);
  };

  const classes = ['message'];
  if (mentioned) classes.push('mentioned-message');
  if (msg.pending) classes.push('pending');
  if (deleted) classes.push('deleted-message');
  if (props.isActiveContext) classes.push('active-context');
  if (msg.failed) classes.push('message-failed');

  const onContextMenu = (e: MouseEvent) => {
    // In the editor the composer's menu opens, as in any text field.
    if (deleted || isTextField(e.target)) return;
    e.preventDefault();
    e.stopPropagation();
    props.setMessageContextMenu({ x: e.pageX, y: e.pageY, message: msg });
  };
  const openDm = () => onDmClick(msg.author);
  // The reply line and its connector run above the avatar, not across it.
  const avatarPlace = msg.replyTo ? { marginTop: REPLY_LINE_HEIGHT } : undefined;
  const authorMenu = userMenuHandler(msg.author, setUserContextMenu);

  return (
    <div
      className={classes.join(' ')}
      data-id={String(msg.id)}
      onContextMenu={onContextMenu}
      onMouseEnter={() => pointer.current?.(true)}
      onMouseLeave={() => pointer.current?.(false)}
      style={{
        opacity: msg.pending ? 0.5 : 1,
        transition: 'opacity 0.2s, background-color 0.2s',
        background: props.isBeingRepliedTo ? 'rgba(35, 165, 89, 0.25)' : undefined,
      }}
    >
      <MessageActions {...props} own={own} pointer={pointer} onStartEditing={startEditing} />
      {msg.avatar ? (
        <img
          className="avatar-chat"
          src={avatarUrl(msg.avatar)}
          alt="av"
          referrerPolicy="no-referrer"
          onError={hideBroken}
          onClick={openDm}
          onContextMenu={authorMenu}
          style={avatarPlace}
        />
      ) : (
        <div
          className="avatar-placeholder-chat"
          onClick={openDm}
          onContextMenu={authorMenu}
          style={avatarPlace}
        >
          {(msg.author[0] ?? '').toUpperCase()}
        </div>
      )}
      <div className="message-content-group">
        {msg.replyTo && (
          <ReplyReference
            replyTo={String(msg.replyTo)}
            target={props.replyMessage}
            username={username}
            allUsers={allUsers}
            setUserContextMenu={setUserContextMenu}
          />
        )}
        <div className="message-header">
          <span className="message-author" onClick={openDm} onContextMenu={authorMenu}>
            <AuthorName author={msg.author} allUsers={allUsers} />
          </span>
          {props.guildOwner !== undefined && msg.author === props.guildOwner && (
            <span data-tooltip={t('roles.guild_owner')} data-position="top">
              <IconCrown size={14} style={{ color: '#f0b132' }} />
            </span>
          )}
          <span
            className="message-time"
            data-tooltip={formatTimestampToken(Math.floor(time / 1000), 'F')}
            data-position="top"
          >
            {formatShortDateTime(time)}
            {edited && !deleted && (
              <span style={{ fontSize: 10, marginLeft: 4 }}>{t('chat_area.edited_info')}</span>
            )}
          </span>
          {msg.failed && <span className="message-failed-mark">{t('chat_area.send_failed')}</span>}
        </div>
        <div className="message-text" style={{ marginTop: 2 }}>
          {deleted && !own ? (
            <em>{t('chat_area.deleted_info')}</em>
          ) : editing ? (
            <MessageEditor initial={editText} onSave={save} onCancel={() => setEditing(false)} />
          ) : (
            <>
              <MessageText
                text={msg.text}
                onUrlClick={props.onExternalLink}
                authorId={msg.author}
                onTaskToggle={onTaskToggle}
                setUserContextMenu={setUserContextMenu}
                onDmClick={onDmClick}
                onOpenLightbox={props.onOpenLightbox}
              />
              <Attachment {...props} />
            </>
          )}
        </div>
      </div>
    </div>
  );
}

/**
 * One message of the list; drawn again only when `messageItemPropsEqual` sees a change. Its
 * texts come from the translation tables directly (a translation hook per message costs more
 * than the message); the list draws its items anew when the language changes.
 */
export const MessageItem = memo(MessageItemView, messageItemPropsEqual);
export default MessageItem;
