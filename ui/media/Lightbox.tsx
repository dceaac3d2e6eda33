import { useEffect, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { driveFileId, driveThumbnailUrl } from '../core/sharedHelpers';
import { cleanFileName } from '../core/userText';
import { IconAlert } from '../resources/icons';
import { LightboxMenu } from './LightboxMenu';
import { cssUrl, isGifName, mediaKind } from './mediaFile';
import { useMediaProxyUrl } from './useMediaProxyUrl';

export interface LightboxImage {
  url: string;
  downloadUrl: string;
  preview: string;
  type: string;
  name: string;
}

type Setter<T> = (value: T | ((previous: T) => T)) => void;

export interface LightboxProps {
  lightboxImage: LightboxImage | null;
  setLightboxImage: (image: LightboxImage | null) => void;
  lightboxBlobUrl: string | null;
  isLightboxLoading: boolean;
  lightboxError: boolean;
  setLightboxError: Setter<boolean>;
}

export const ZOOM_MIN = 1;
export const ZOOM_MAX = 5;
const WHEEL_ZOOM_PER_UNIT = 0.005;

/** The zoom after a wheel turn: scrolling up magnifies, 200 units per step of 1, within 1..5. */
export function zoomAfterWheel(zoom: number, deltaY: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom - deltaY * WHEEL_ZOOM_PER_UNIT));
}

export interface LensState {
  x: number;
  y: number;
  offsetX: number;
  offsetY: number;
  width: number;
  height: number;
}

/** The lens circle: centred on the pointer, its background putting the point under it centre. */
export function lensStyle(lens: LensState, size: number, zoom: number, source: string) {
  return {
    left: lens.x - size,
    top: lens.y - size,
    width: size * 2,
    height: size * 2,
    backgroundImage: cssUrl(source),
    backgroundSize: `${lens.width * zoom}px ${lens.height * zoom}px`,
    backgroundPosition: `${-(lens.offsetX * zoom - size)}px ${-(lens.offsetY * zoom - size)}px`,
  };
}

// Lens and zoom keep their values for the next opening while the interface runs.
const kept = {
  zoom: 2,
  lensSize: 200,
  lensOn: false,
  lens: { x: 0, y: 0, offsetX: 0, offsetY: 0, width: 0, height: 0 } as LensState,
};

const text = (value: unknown) => (typeof value === 'string' ? value : '');

const bannerStyle: CSSProperties = {
  position: 'absolute',
  top: 20,
  left: '50%',
  transform: 'translateX(-50%)',
  background: 'rgba(242, 63, 67, 0.9)',
  color: '#fff',
  fontWeight: 'bold',
  padding: '10px 20px',
  borderRadius: 8,
  zIndex: 20,
  display: 'flex',
  alignItems: 'center',
  gap: 8,
  whiteSpace: 'nowrap',
};

const spinnerStyle: CSSProperties = {
  position: 'absolute',
  top: '50%',
  left: '50%',
  transform: 'translate(-50%, -50%)',
  zIndex: 10,
};

/** One image or video over the whole window, with a magnifying lens and a menu. */
export function Lightbox({
  lightboxImage,
  setLightboxImage,
  lightboxBlobUrl,
  isLightboxLoading,
  lightboxError,
  setLightboxError,
}: LightboxProps) {
  const { t } = useTranslation();
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [zoom, setZoom] = useState(kept.zoom);
  const [lensSize, setLensSize] = useState(kept.lensSize);
  const [lensOn, setLensOn] = useState(kept.lensOn);
  const [lens, setLens] = useState(kept.lens);
  useEffect(() => {
    Object.assign(kept, { zoom, lensSize, lensOn, lens });
  }, [zoom, lensSize, lensOn, lens]);

  const url = text(lightboxImage?.url);
  const downloadUrl = text(lightboxImage?.downloadUrl);
  const fileId = driveFileId(downloadUrl) ?? driveFileId(url) ?? '';
  const mediaUrl = useMediaProxyUrl(fileId);
  if (!lightboxImage) return null;

  const preview = text(lightboxImage.preview);
  const name = cleanFileName(lightboxImage.name);
  const isVideo = lightboxImage.type === 'video';
  // By address, not by name: a Drive file keeps the image wording.
  const kind = mediaKind(isVideo, isGifName(downloadUrl || url));
  const shown = mediaUrl || lightboxBlobUrl || url;
  const lensSource =
    lightboxBlobUrl || (lightboxError ? driveThumbnailUrl(downloadUrl, { size: 's0' }) : url);
  const loading = isLightboxLoading && !lightboxBlobUrl;
  // A failure is told once the file's fetch has answered: bytes that came but do not show are an
  // image that cannot be shown (too large, broken), not a file missing from the owner's drive.
  const failure = lightboxError && !loading;
  const failureText =
    lightboxBlobUrl && !isVideo
      ? t('chat_area.image_cannot_be_shown')
      : t('chat_area.file_not_found_in_cloud');

  const close = () => {
    setLightboxImage(null);
    setMenu(null);
  };

  const imageStyle: CSSProperties = loading
    ? {
        opacity: 0.3,
        filter: 'blur(10px)',
        minWidth: 200,
        minHeight: 200,
        ...(preview
          ? {
              backgroundImage: cssUrl(preview),
              backgroundPosition: 'center',
              backgroundSize: 'contain',
              backgroundRepeat: 'no-repeat',
            }
          : {}),
      }
    : {};

  const trackPointer = (e: ReactMouseEvent<HTMLImageElement>) => {
    const rect = e.currentTarget.getBoundingClientRect();
    setLens({
      x: e.clientX,
      y: e.clientY,
      offsetX: e.nativeEvent.offsetX,
      offsetY: e.nativeEvent.offsetY,
      width: rect.width,
      height: rect.height,
    });
    if (e.buttons === 0) setLensOn(false);
  };

  return (
    <div
      className="settings-overlay lightbox-overlay"
      onMouseDown={() => {
        setLightboxImage(null);
        setLightboxError(false);
        setMenu(null);
      }}
      onMouseUp={() => setLensOn(false)}
      onWheel={(e) => {
        if (!menu) setZoom((z) => zoomAfterWheel(z, e.deltaY));
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        setMenu(null);
      }}
    >
      <div
        className="lightbox-container"
        style={{ position: 'relative' }}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={(e) => e.stopPropagation()}
      >
        <div className="lightbox-content">
          {loading && (
            <div className="lightbox-spinner" style={spinnerStyle}>
              <div className="spinner" />
            </div>
          )}
          {failure && (
            <div className="lightbox-error-banner" style={bannerStyle}>
              <IconAlert size={20} />
              {failureText}
            </div>
          )}
          {isVideo ? (
            <video
              className="lightbox-video"
              src={shown}
              controls
              autoPlay
              style={{
                maxWidth: '90vw',
                maxHeight: '80vh',
                borderRadius: 8,
                ...(loading ? { display: 'none' } : {}),
              }}
              onError={() => {
                if (!lightboxError) setLightboxError(true);
              }}
              onClick={(e) => e.stopPropagation()}
            />
          ) : (
            <img
              className={`lightbox-image${loading ? ' loading' : ''}`}
              src={shown}
              alt={t('lightbox.alt_zoom')}
              draggable={false}
              style={imageStyle}
              onError={() => {
                if (!lightboxError) setLightboxError(true);
              }}
              onMouseDown={(e) => {
                if (e.button === 0) setLensOn(true);
              }}
              onMouseUp={() => setLensOn(false)}
              onMouseMove={trackPointer}
              onMouseLeave={() => setLens((l) => ({ ...l, offsetX: 0, offsetY: 0 }))}
              onClick={() => setMenu(null)}
              onContextMenu={(e) => {
                e.preventDefault();
                e.stopPropagation();
                setMenu({ x: e.clientX, y: e.clientY });
              }}
            />
          )}
        </div>
        {menu && (
          <LightboxMenu
            position={menu}
            kind={kind}
            url={url}
            downloadUrl={downloadUrl}
            name={name}
            lensSize={lensSize}
            zoom={zoom}
            onLensSize={setLensSize}
            onZoom={setZoom}
            onClose={() => setMenu(null)}
          />
        )}
        <button type="button" className="lightbox-close" onClick={close}>
          X
        </button>
      </div>
      {!isVideo && lensOn && lens.offsetX > 0 && lens.offsetY > 0 && (
        <div
          className="lightbox-zoom-layer"
          style={{
            position: 'fixed',
            borderRadius: '50%',
            zIndex: 30000,
            pointerEvents: 'none',
            backgroundColor: '#111214',
            backgroundRepeat: 'no-repeat',
            boxShadow: '0 0 0 2px rgba(255,255,255,0.1), 0 8px 32px rgba(0,0,0,0.5)',
            ...lensStyle(lens, lensSize, zoom, lensSource),
          }}
        />
      )}
    </div>
  );
}
