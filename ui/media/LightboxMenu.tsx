import type { CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { IconDownload, IconLink } from '../resources/icons';
import { copyAddress, saveWithToast } from './mediaActions';
import { downloadName, shareableAddress, type MediaKind } from './mediaFile';
import { MediaMenu } from './MediaMenu';
import { rangeFill } from './useVolume';

/** Pointers this close to the window's bottom open the menu upwards (it holds two sliders). */
const ROOM_BELOW = 300;
export const LENS_MIN = 100;
export const LENS_MAX = 350;
export const ZOOM_SLIDER_MAX = 3;
const TRACK_FILL = '#23a559';
const TRACK_REST = '#2b2d31';

export interface LightboxMenuProps {
  position: { x: number; y: number };
  kind: MediaKind;
  url: string;
  downloadUrl: string;
  name: string;
  lensSize: number;
  zoom: number;
  onLensSize: (size: number) => void;
  onZoom: (zoom: number) => void;
  onClose: () => void;
}

const section: CSSProperties = { padding: '8px 12px' };
const label: CSSProperties = {
  color: '#949ba4',
  fontSize: 11,
  textTransform: 'uppercase',
  fontWeight: 'bold',
  marginBottom: 8,
};
const slider = (fill: number): CSSProperties => ({
  width: '100%',
  background: rangeFill(fill, TRACK_REST, TRACK_FILL),
});

export function LightboxMenu({
  position,
  kind,
  url,
  downloadUrl,
  name,
  lensSize,
  zoom,
  onLensSize,
  onZoom,
  onClose,
}: LightboxMenuProps) {
  const { t } = useTranslation();
  return (
    <MediaMenu
      className="lightbox-menu"
      position={position}
      roomBelow={ROOM_BELOW}
      kind={kind}
      icons={{ copy: <IconLink size={16} />, download: <IconDownload size={16} /> }}
      onCopy={() => {
        onClose();
        copyAddress(downloadUrl ? shareableAddress(downloadUrl) : url, kind);
      }}
      onDownload={
        downloadUrl
          ? () => {
              onClose();
              void saveWithToast(downloadUrl, downloadName(name || undefined, kind));
            }
          : undefined
      }
    >
      <div className="status-divider" />
      <div style={section}>
        <div style={label}>{t('lightbox.lens_size')}</div>
        <input
          type="range"
          className="lightbox-lens-slider"
          min={LENS_MIN}
          max={LENS_MAX}
          step={1}
          value={lensSize}
          onChange={(e) => onLensSize(Number(e.target.value))}
          style={slider((lensSize - LENS_MIN) / (LENS_MAX - LENS_MIN))}
        />
      </div>
      <div style={section}>
        <div style={label}>{t('lightbox.zoom_power')}</div>
        <input
          type="range"
          className="lightbox-zoom-slider"
          min={1}
          max={ZOOM_SLIDER_MAX}
          step={0.1}
          value={Math.min(zoom, ZOOM_SLIDER_MAX)}
          onChange={(e) => onZoom(Number(e.target.value))}
          style={slider((zoom - 1) / (ZOOM_SLIDER_MAX - 1))}
        />
      </div>
    </MediaMenu>
  );
}
