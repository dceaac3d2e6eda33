import { useEffect, type CSSProperties, type MouseEvent as ReactMouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { copyToClipboard } from '../core/sharedHelpers';
import { downloadToPath } from './downloadToPath';
import {
  downloadName,
  menuPlacement,
  shareableAddress,
  UNPLACED_EDGES,
  type MediaKind,
} from './mediaFile';
import { showToast } from '../app';

/** Pointers this close to the window's bottom open the menu upwards. */
const ROOM_BELOW = 100;
const OPEN_DELAY_MS = 10;

export interface MenuPosition {
  x: number;
  y: number;
}

export interface AttachmentMenuProps {
  position: MenuPosition;
  kind: MediaKind;
  link?: string;
  name?: string;
  /** What is copied when there is no link. */
  fallbackAddress: string;
  onClose: () => void;
}

const menuStyle: CSSProperties = {
  position: 'fixed',
  width: 220,
  zIndex: 35000,
  background: '#111214',
  boxShadow: '0 8px 24px rgba(0,0,0,0.5)',
  borderRadius: 8,
};
const itemStyle: CSSProperties = { color: '#dbdee1' };
const mutedStyle: CSSProperties = { ...itemStyle, opacity: 0.5, cursor: 'not-allowed' };

/** Opens a menu 10 ms after a right-click, so the root's close-all on that click passes first. */
export function openMenuLater(
  event: ReactMouseEvent,
  open: (position: MenuPosition) => void,
): void {
  event.preventDefault();
  event.stopPropagation();
  const position = { x: event.clientX, y: event.clientY };
  setTimeout(() => open(position), OPEN_DELAY_MS);
}

/** The copy-address and download menu of an image, GIF or video attachment. */
export function AttachmentMenu({
  position,
  kind,
  link,
  name,
  fallbackAddress,
  onClose,
}: AttachmentMenuProps) {
  const { t } = useTranslation();

  useEffect(() => {
    window.addEventListener('click', onClose);
    window.addEventListener('contextmenu', onClose);
    return () => {
      window.removeEventListener('click', onClose);
      window.removeEventListener('contextmenu', onClose);
    };
  }, [onClose]);

  const copy = () => {
    void copyToClipboard(link ? shareableAddress(link) : fallbackAddress);
    onClose();
    showToast(t(`lightbox.copied_alert${kind}`));
  };
  const download = async () => {
    onClose();
    if (!link) return;
    const saved = await downloadToPath(link, downloadName(name, kind));
    showToast(t(saved ? 'lightbox.download_finished' : 'lightbox.download_error'));
  };

  return createPortal(
    <div
      className="status-menu media-context-menu"
      style={{
        ...menuStyle,
        ...UNPLACED_EDGES,
        ...menuPlacement(position.x, position.y, ROOM_BELOW),
      }}
      onClick={(e) => e.stopPropagation()}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      <div className="status-menu-item" style={itemStyle} onClick={copy}>
        🔗 {t(`lightbox.copy_address${kind}`)}
      </div>
      {link ? (
        <div className="status-menu-item" style={itemStyle} onClick={() => void download()}>
          📥 {t(`lightbox.download${kind}`)}
        </div>
      ) : (
        <div className="status-menu-item muted" style={mutedStyle}>
          📥 {t('lightbox.download_no_link')}
        </div>
      )}
    </div>,
    document.body,
  );
}
