import type { CSSProperties, ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { menuPlacement, UNPLACED_EDGES, type MediaKind } from './mediaFile';

const frame: CSSProperties = {
  position: 'fixed',
  width: 220,
  zIndex: 35000,
  background: '#111214',
  boxShadow: '0 8px 24px rgba(0,0,0,0.5)',
  borderRadius: 8,
};
const item: CSSProperties = { color: '#dbdee1' };
const disabled: CSSProperties = { ...item, opacity: 0.5, cursor: 'not-allowed' };

export interface MediaMenuProps {
  /** Added to `status-menu`. */
  className: string;
  position: { x: number; y: number };
  /** Pointers closer than this to the window's bottom open the menu upwards. */
  roomBelow: number;
  kind: MediaKind;
  icons: { copy: ReactNode; download: ReactNode };
  onCopy: () => void;
  /** Absent without a link: the download item is then shown disabled. */
  onDownload?: () => void;
  /** Further sections below the two items. */
  children?: ReactNode;
}

/** The copy-address and download menu of a media file; clicks inside stay inside. */
export function MediaMenu({
  className,
  position,
  roomBelow,
  kind,
  icons,
  onCopy,
  onDownload,
  children,
}: MediaMenuProps) {
  const { t } = useTranslation();
  return (
    <div
      className={`status-menu ${className}`}
      style={{ ...frame, ...UNPLACED_EDGES, ...menuPlacement(position.x, position.y, roomBelow) }}
      onClick={(e) => e.stopPropagation()}
      onContextMenu={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      <div className="status-menu-item" style={item} onClick={onCopy}>
        {icons.copy} {t(`lightbox.copy_address${kind}`)}
      </div>
      {onDownload ? (
        <div className="status-menu-item" style={item} onClick={onDownload}>
          {icons.download} {t(`lightbox.download${kind}`)}
        </div>
      ) : (
        <div className="status-menu-item muted" style={disabled}>
          {icons.download} {t('lightbox.download_no_link')}
        </div>
      )}
      {children}
    </div>
  );
}
