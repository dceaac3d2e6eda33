import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { FORCE_CLOSE_MENUS_EVENT, hideTooltip } from '../core/windowEvents';
import type { RoomMessage } from '../core/records';
import { IconFileText, IconImage, IconMicSmall, IconPlus } from '../resources/icons';
import TextFileCreator from './TextFileCreator';
import { uploadAttachment } from './uploadAttachment';
import { setReplyClearer, useUploadState } from './uploadState';
import UploadStrip from './UploadStrip';
import VoiceMessageRecorder from './VoiceMessageRecorder';
import { useEscapeClose } from '../core/useEscapeClose';

export interface UploadControlsProps {
  channel: string;
  replyTo: RoomMessage | null;
  setReplyTo: (message: RoomMessage | null) => void;
  /** The composer's text now (the text file creator starts from it). */
  getComposerText: () => string;
}

/**
 * The plus button with its upload menu and hidden file input, the progress strip, the drop hint,
 * and the voice recorder and text file creator they open; drawn inside the composer's input area.
 */
export default function UploadControls(props: UploadControlsProps) {
  const { t } = useTranslation();
  const { channel, replyTo, setReplyTo } = props;
  const input = useRef<HTMLInputElement>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const [recorderOpen, setRecorderOpen] = useState(false);
  const [creator, setCreator] = useState<string | null>(null);
  const uploading = useUploadState((s) => s.uploading);
  const dragOver = useUploadState((s) => s.dragOver);
  useEscapeClose(() => setMenuOpen(false), menuOpen);

  useEffect(() => {
    setReplyClearer(() => setReplyTo(null));
    return () => setReplyClearer(null);
  }, [setReplyTo]);

  useEffect(() => {
    if (!menuOpen) return;
    const close = () => setMenuOpen(false);
    window.addEventListener('click', close);
    window.addEventListener(FORCE_CLOSE_MENUS_EVENT, close);
    return () => {
      window.removeEventListener('click', close);
      window.removeEventListener(FORCE_CLOSE_MENUS_EVENT, close);
    };
  }, [menuOpen]);

  const upload = (file: File) => void uploadAttachment(file, { channel, replyTo });
  // The dialogs keep the same handlers while open, so the chat's updates do not redraw them.
  const latest = useRef({ upload });
  useEffect(() => {
    latest.current = { upload };
  });
  const sendFromDialog = useCallback((file: File) => latest.current.upload(file), []);
  const closeRecorder = useCallback(() => setRecorderOpen(false), []);
  const closeCreator = useCallback(() => setCreator(null), []);
  const pickFile = () => {
    hideTooltip();
    input.current?.click();
  };
  const openCreator = (e: MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    setMenuOpen(false);
    setCreator(props.getComposerText());
  };

  return (
    <>
      {uploading ? (
        <UploadStrip />
      ) : (
        dragOver && (
          <div
            className="drop-file-hint"
            style={{
              position: 'absolute',
              top: -25,
              left: 10,
              color: 'var(--accent-color)',
              fontSize: 12,
              fontWeight: 700,
              pointerEvents: 'none',
            }}
          >
            <span style={{ fontSize: 14 }}>📥</span>{' '}
            {t('chat_area.drop_file_to_upload_small', 'Upuść plik, aby dodać załącznik')}
          </div>
        )
      )}
      <span style={{ position: 'relative', display: 'flex' }}>
        <button
          className="input-icon-plus"
          data-tooltip={menuOpen ? undefined : t('chat_area.upload_drive_tooltip')}
          data-position="top"
          onClick={() => {
            if (!menuOpen) pickFile();
          }}
          onContextMenu={(e) => {
            e.preventDefault();
            e.stopPropagation();
            hideTooltip();
            setMenuOpen(true);
          }}
        >
          <IconPlus size={24} style={{ color: 'var(--accent-color)' }} />
        </button>
        {menuOpen && (
          <div
            className="upload-context-menu"
            style={{ bottom: 45, left: -10 }}
            onClick={(e) => e.stopPropagation()}
          >
            <div
              className="upload-context-menu-item"
              onClick={() => {
                setMenuOpen(false);
                pickFile();
              }}
            >
              <IconImage size={16} />
              {t('chat_area.context_send_file')}
            </div>
            <div
              className="upload-context-menu-item"
              onClick={() => {
                setMenuOpen(false);
                setRecorderOpen(true);
              }}
            >
              <IconMicSmall size={16} />
              {t('chat_area.context_send_voice')}
            </div>
            <div
              className="upload-context-menu-item"
              onClick={openCreator}
              onContextMenu={openCreator}
              onAuxClick={openCreator}
            >
              <IconFileText size={16} />
              {t('chat_area.context_create_text_file')}
            </div>
          </div>
        )}
      </span>
      <input
        ref={input}
        type="file"
        style={{ display: 'none' }}
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file) upload(file);
        }}
      />
      {recorderOpen &&
        createPortal(
          <VoiceMessageRecorder isOpen onClose={closeRecorder} onSend={sendFromDialog} />,
          document.body,
        )}
      {creator !== null &&
        createPortal(
          <TextFileCreator
            isOpen
            initialContent={creator}
            onClose={closeCreator}
            onSend={sendFromDialog}
          />,
          document.body,
        )}
    </>
  );
}
