import { useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import type { FileData } from '../core/records';
import { copyToClipboard, driveFileId } from '../core/sharedHelpers';
import { downloadToPath, useMediaProxyUrl } from '../media';
import { IconSearch } from '../resources/icons';
import { FileIcon } from './FileIcon';
import { findScrollParent } from './findScrollParent';
import { MarkdownRenderer } from './MarkdownRenderer';
import { BUTTON, TextFileActions } from './TextFileActions';
import { TextFileBody } from './TextFileBody';
import { TextFileViewer } from './TextFileViewer';
import {
  CARD_LINES,
  firstLines,
  formatFileSize,
  initialFormat,
  isLongText,
  PREVIEW_BYTES,
  readTextAttachment,
  readTextHead,
  splitFileName,
} from './textFile';
import { isolate } from '../core/userText';
import { showToast } from '../core/windowEvents';

export const CARD_BODY_HEIGHT = 250;

const CARD: CSSProperties = {
  display: 'flex',
  flexDirection: 'column',
  marginTop: 8,
  maxWidth: 800,
  background: '#2b2d31',
  borderRadius: 8,
  border: '1px solid #1e1f22',
  overflow: 'hidden',
};
const HEADER: CSSProperties = {
  display: 'flex',
  alignItems: 'center',
  gap: 4,
  padding: '8px 12px',
  background: '#1e1f22',
  borderBottom: '1px solid #2b2d31',
};
const FADE: CSSProperties = {
  position: 'absolute',
  left: 0,
  right: 0,
  bottom: 0,
  height: 60,
  background: 'linear-gradient(to bottom, transparent, #2b2d31)',
  pointerEvents: 'none',
};
const TOGGLE: CSSProperties = {
  width: '100%',
  padding: 8,
  border: 'none',
  borderTop: '1px solid #1e1f22',
  background: '#2b2d31',
  color: 'var(--accent-color)',
  fontWeight: 500,
  fontSize: 13,
  textAlign: 'center',
  cursor: 'pointer',
};
const CUT_NOTE: CSSProperties = {
  padding: '6px 12px',
  borderTop: '1px solid #1e1f22',
  color: '#949ba4',
  fontSize: 12,
};
const FAILED: CSSProperties = {
  display: 'flex',
  alignItems: 'center',
  gap: 8,
  marginTop: 4,
  maxWidth: 800,
  padding: 10,
  borderRadius: 8,
  background: '#2b2d31',
  color: '#f23f43',
};

interface TextFilePreviewProps {
  fileData: Partial<FileData> | null | undefined;
  /** Asks the peers for a file that has no link (by its hash). */
  onRequestDownload?: (hash: string) => void;
}

/** A text attachment's content in the chat, with a larger viewer, copy and download. */
export function TextFilePreview({ fileData, onRequestDownload }: TextFilePreviewProps) {
  const { t } = useTranslation();
  const { name, link, hash, size } = readTextAttachment(fileData);
  const { base } = splitFileName(name);
  const [content, setContent] = useState('');
  const [cut, setCut] = useState(false);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [viewerOpen, setViewerOpen] = useState(false);
  const [format, setFormat] = useState(() => initialFormat(name));
  const [renderer] = useState(() => new MarkdownRenderer());
  const cardRef = useRef<HTMLDivElement>(null);

  // The host's media address for a Drive file; any other web address is fetched as it is.
  const mediaUrl = useMediaProxyUrl(driveFileId(link) ?? '');
  const address = useRef<string | null>(null);
  useEffect(() => {
    address.current = link ? (mediaUrl ?? link) : null;
  });

  useEffect(() => {
    const from = address.current;
    if (!from) return undefined;
    const request = new AbortController();
    // Only the media scheme is asked for a range: another host could refuse the header.
    readTextHead(from, from !== link, request.signal).then(
      (head) => {
        if (request.signal.aborted) return;
        setContent(head.text);
        setCut(head.cut);
        setLoading(false);
      },
      (error: unknown) => {
        if (request.signal.aborted) return;
        console.error('Text fetch error:', error);
        setFailed(true);
        setLoading(false);
      },
    );
    // The answer for a link that is no longer the attachment's, or after the card went, is dropped.
    return () => request.abort();
  }, [link]);

  // Folded, the card shows a few lines: drawing thousands under its fold would hold the window up.
  const folded = useMemo(
    () => (expanded ? content : firstLines(content, CARD_LINES)),
    [content, expanded],
  );
  const markdown = useMemo(
    () => (format === 'md' ? renderer.parse(content) : null),
    [renderer, format, content],
  );

  const copy = () => {
    void copyToClipboard(content);
    showToast(t('common.copied', 'Skopiowano!'));
  };
  const download = () => {
    if (link) {
      void downloadToPath(link, name).then((saved) =>
        showToast(t(saved ? 'lightbox.download_finished' : 'lightbox.download_error')),
      );
    } else if (hash) {
      onRequestDownload?.(hash);
    }
  };
  const toggle = () => {
    const card = cardRef.current;
    if (!expanded || !card) {
      setExpanded(!expanded);
      return;
    }
    // Collapsing keeps the card's bottom edge where the reader sees it.
    const scroller = findScrollParent(card.parentElement);
    const before = card.getBoundingClientRect().bottom;
    setExpanded(false);
    setTimeout(() => {
      const moved = before - card.getBoundingClientRect().bottom;
      if (scroller instanceof Element) scroller.scrollTop -= moved;
      else scroller.scrollBy(0, -moved);
    }, 0);
  };

  if (!link || failed) {
    return (
      <div style={FAILED}>
        <span>Błąd pobierania</span>
        <FileIcon name={name} style={{ color: '#f23f43', flex: 1 }} />
        {link ? (
          <a href={link} target="_blank" rel="noreferrer" style={{ color: '#00a8fc' }}>
            Pobierz
          </a>
        ) : (
          <button
            type="button"
            className="text-action-btn"
            onClick={() => {
              if (hash) onRequestDownload?.(hash);
            }}
          >
            Pobierz
          </button>
        )}
      </div>
    );
  }

  const header = (actions: boolean) => (
    <div style={HEADER}>
      <FileIcon name={name} style={{ flex: 1 }} />
      {actions && (
        <>
          <button
            type="button"
            className="text-action-btn"
            style={BUTTON}
            onClick={() => setViewerOpen(true)}
          >
            <IconSearch size={14} style={{ color: '#8f9ba8' }} />
            {t('common.open', 'Otwórz')}
          </button>
          <TextFileActions onCopy={copy} onDownload={download} />
        </>
      )}
    </div>
  );

  if (loading) {
    return (
      <div style={CARD}>
        {header(false)}
        <div
          style={{
            height: CARD_BODY_HEIGHT,
            padding: 12,
            fontSize: 14,
            color: '#80848e',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
          }}
        >
          {t('chat_area.loading_file', { fileName: isolate(name) })}
        </div>
      </div>
    );
  }

  const long = isLongText(content);
  const note = cut && (
    <div className="text-file-cut" style={CUT_NOTE}>
      {size !== null && size > PREVIEW_BYTES
        ? t('chat_area.file_preview_cut', { size: formatFileSize(size) })
        : t('chat_area.file_preview_start')}
    </div>
  );
  return (
    <div ref={cardRef} style={CARD}>
      {header(true)}
      <div
        style={{
          position: 'relative',
          padding: 12,
          fontSize: 14,
          color: '#dbdee1',
          ...(expanded ? {} : { height: CARD_BODY_HEIGHT, overflow: 'hidden' }),
        }}
      >
        <TextFileBody content={folded} format={format} markdown={markdown} fontSize={13} />
        {long && !expanded && <div style={FADE} />}
      </div>
      {note}
      {long && (
        <button type="button" className="btn-hover-effect" style={TOGGLE} onClick={toggle}>
          {expanded ? 'Zwiń' : 'Rozwiń'}
        </button>
      )}
      {viewerOpen &&
        // Above the chat, whatever clips or transforms the message list.
        createPortal(
          <TextFileViewer
            baseName={base}
            content={content}
            format={format}
            onFormat={setFormat}
            markdown={markdown}
            onCopy={copy}
            onDownload={download}
            onClose={() => setViewerOpen(false)}
            note={note}
          />,
          document.body,
        )}
    </div>
  );
}
