import { useEffect, type MouseEvent as ReactMouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { copyAddress, saveWithToast } from './mediaActions';
import { downloadName, shareableAddress, type MediaKind } from './mediaFile';
import { MediaMenu } from './MediaMenu';
import { useEscapeClose } from '../core/useEscapeClose';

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

/** The menu of an image, GIF or video attachment; any click or right-click elsewhere closes it. */
export function AttachmentMenu({
  position,
  kind,
  link,
  name,
  fallbackAddress,
  onClose,
}: AttachmentMenuProps) {
  useEscapeClose(onClose);
  useEffect(() => {
    window.addEventListener('click', onClose);
    window.addEventListener('contextmenu', onClose);
    return () => {
      window.removeEventListener('click', onClose);
      window.removeEventListener('contextmenu', onClose);
    };
  }, [onClose]);

  return createPortal(
    <MediaMenu
      className="media-context-menu"
      position={position}
      roomBelow={ROOM_BELOW}
      kind={kind}
      icons={{ copy: '🔗', download: '📥' }}
      onCopy={() => {
        onClose();
        copyAddress(link ? shareableAddress(link) : fallbackAddress, kind);
      }}
      onDownload={
        link
          ? () => {
              onClose();
              void saveWithToast(link, downloadName(name, kind));
            }
          : undefined
      }
    />,
    document.body,
  );
}
