import { useTranslation } from 'react-i18next';
import type { RoomMessage } from '../core/records';
import { useEscapeClose } from '../core/useEscapeClose';
import { driveThumbnailUrl, formatTimestampToken, idToTimestamp } from '../core/sharedHelpers';
import { useAppStore } from '../core/store';
import { AudioPlayer, MediaAttachment } from '../media';
import { TextFilePreview } from '../render';
import { IconFile } from '../resources/icons';
import { authorName, formatShortDateTime, kilobytes } from './format';
import { cleanFileName } from '../core/userText';

export interface DeleteMessageModalProps {
  message: RoomMessage | null;
  isOpen: boolean;
  onClose: () => void;
  onConfirm: () => void;
}

const TEXT_FILE = /\.(txt|md)$/i;
const nothing = () => {};

function Preview({ message }: { message: RoomMessage }) {
  const file = message.fileData;
  const type = message.type ?? 'text';
  if (!file) return null;
  if (type === 'image' || type === 'video') {
    return (
      <MediaAttachment
        fileData={file}
        msgType={type}
        onOpenLightbox={nothing}
        animateChatGifs
        preview
      />
    );
  }
  if (type === 'audio' || type === 'voice') return <AudioPlayer fileData={file} msgType={type} />;
  if (type !== 'file') return null;
  if (TEXT_FILE.test(file.name ?? '')) {
    return <TextFilePreview fileData={file} onRequestDownload={nothing} />;
  }
  return (
    <div>
      <IconFile size={14} style={{ display: 'inline' }} /> <bdi>{cleanFileName(file.name)}</bdi> (
      {kilobytes(file.size)} KB)
    </div>
  );
}

export default function DeleteMessageModal({
  message,
  isOpen,
  onClose,
  onConfirm,
}: DeleteMessageModalProps) {
  const { t } = useTranslation();
  const allUsers = useAppStore((s) => s.allUsers);
  useEscapeClose(onClose, isOpen && message !== null);
  if (!isOpen || !message) return null;
  const time = idToTimestamp(message.id);
  return (
    <div className="settings-overlay" style={{ zIndex: 99999 }} onClick={onClose}>
      <div
        className="settings-modal server-modal logout-confirm-modal delete-message-modal"
        onClick={(e) => e.stopPropagation()}
        style={{
          position: 'relative',
          border: '1px solid #da373c',
          background: '#313338',
          minWidth: 450,
          maxWidth: '75vw',
          maxHeight: '90vh',
        }}
      >
        <button className="close-modal-btn" onClick={onClose}>
          ✕
        </button>
        <h2>{t('chat_area.delete_message_title', 'Usuń wiadomość')}</h2>
        <p>{t('chat_area.delete_message_prompt')}</p>
        <div className="message-preview-container" style={{ overflowY: 'auto' }}>
          <div style={{ display: 'flex', gap: 12 }}>
            {message.avatar ? (
              <img
                className="delete-preview-avatar"
                src={driveThumbnailUrl(message.avatar, { size: 's128' })}
                alt=""
                referrerPolicy="no-referrer"
                style={{ opacity: 0.8 }}
              />
            ) : (
              <div className="delete-preview-avatar" style={{ background: '#5865F2' }}>
                {(message.author[0] ?? '').toUpperCase()}
              </div>
            )}
            <div style={{ minWidth: 0 }}>
              <strong className="delete-preview-author">
                {authorName(message.author, allUsers)}
              </strong>{' '}
              <span
                className="message-time"
                data-tooltip={formatTimestampToken(Math.floor(time / 1000), 'F')}
              >
                {formatShortDateTime(time)}
              </span>
              <div style={{ whiteSpace: 'pre-wrap' }}>{message.text}</div>
              <div style={{ pointerEvents: 'none' }}>
                <Preview message={message} />
              </div>
            </div>
          </div>
        </div>
        <div
          className="modal-footer"
          style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}
        >
          <button className="cancel-modal-btn" onClick={onClose}>
            {t('chat_area.cancel')}
          </button>
          <button
            className="modal-btn-primary"
            style={{ background: '#da373c' }}
            onClick={onConfirm}
          >
            {t('chat_area.delete')}
          </button>
        </div>
      </div>
    </div>
  );
}
