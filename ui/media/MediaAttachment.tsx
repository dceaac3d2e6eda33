import {
  memo,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import { useTranslation } from 'react-i18next';
import type { FileData } from '../core/records';
import { driveFileId } from '../core/sharedHelpers';
import { useAppStore } from '../core/store';
import { AttachmentMenu, openMenuLater, type MenuPosition } from './AttachmentMenu';
import { aspectRatio, hasValidDimensions, isGifName, mediaKind, readMediaFile } from './mediaFile';
import { mediaScheduler } from './mediaScheduler';
import { useImageLoad } from './useImageLoad';
import { useMediaProxyUrl } from './useMediaProxyUrl';
import { VideoPlayer } from './VideoPlayer';
import { videoPool } from './videoPool';

export type OpenLightbox = (
  url: string,
  downloadUrl: string,
  preview: string,
  type: string,
  name: string,
) => void;

export interface MediaAttachmentProps {
  /** The attachment as a message carries it: read field by field, whatever its shape. */
  fileData: FileData | null | undefined;
  /** "image", "gif" or "video". */
  msgType: string;
  onOpenLightbox?: OpenLightbox;
  animateChatGifs?: boolean;
  /**
   * Shown inside a dialog (the delete confirmation): it shows what is at hand and loads nothing,
   * so the list keeps its scheduler turn and its video element.
   */
  preview?: boolean;
}

const MAX_SIDE = 480;

const imageBoxStyle: CSSProperties = {
  borderRadius: 8,
  overflow: 'hidden',
  cursor: 'pointer',
  background: '#2b2d31',
  position: 'relative',
};

function MediaAttachmentView({
  fileData,
  msgType,
  onOpenLightbox,
  animateChatGifs = true,
  preview = false,
}: MediaAttachmentProps) {
  const { t } = useTranslation();
  const file = useMemo(() => readMediaFile(fileData), [fileData]);
  const fileId = driveFileId(file.link) ?? '';
  const mediaUrl = useMediaProxyUrl(fileId);
  const autoBuffer = useAppStore((s) => s.autoBuffer);
  const hiresThumbnails = useAppStore((s) => s.hiresThumbnails);
  const isVideo = msgType === 'video';
  const isGif = isGifName(file.name);
  const kind = mediaKind(isVideo, isGif);

  const [loadThumbnail, setLoadThumbnail] = useState(false);
  const [menu, setMenu] = useState<MenuPosition | null>(null);
  const [hovered, setHovered] = useState(false);
  const [animationMounted, setAnimationMounted] = useState(animateChatGifs);
  const [animationLoaded, setAnimationLoaded] = useState(false);
  const [brokenPreview, setBrokenPreview] = useState<string | null>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const image = useImageLoad({ fileId, mediaUrl, msgType, loadThumbnail, hiresThumbnails });
  const { blobUrl, lookupDone } = image;
  const shownBlob = image.gaveUp ? null : blobUrl;
  const blobShown = useRef(false);
  useEffect(() => {
    blobShown.current = Boolean(shownBlob) && !image.error;
  });

  useEffect(() => {
    const box = boxRef.current;
    if (preview || !lookupDone || !box || !fileId) return;
    mediaScheduler.register(fileId, msgType, box, setLoadThumbnail);
    // A copy found in the Cache API before registering needs no turn of its own.
    if (!isVideo && blobShown.current) mediaScheduler.markThumbnailLoaded(fileId);
    return () => mediaScheduler.unregister(fileId, setLoadThumbnail);
  }, [fileId, msgType, lookupDone, isVideo, preview]);

  // Once the animation layer has been asked for it stays, so it need not load again.
  if (animateChatGifs && !animationMounted) setAnimationMounted(true);

  const closeMenu = useCallback(() => setMenu(null), []);
  const onContextMenu = (event: ReactMouseEvent) => openMenuLater(event, setMenu);

  const maxWidth = Math.min(file.width ?? MAX_SIDE, MAX_SIDE);
  const outer: CSSProperties = { marginTop: 5, width: '100%', maxWidth, minHeight: 60 };

  let body;
  if (isVideo) {
    body = (
      <VideoPlayer
        fileId={fileId}
        fileData={file}
        mediaProxyUrl={mediaUrl}
        placeholderUrl={file.preview ?? null}
        hasValidDimensions={hasValidDimensions(file)}
        playingVideoManager={videoPool}
        mediaQueue={mediaScheduler}
        autoBuffer={autoBuffer}
        onContextMenu={onContextMenu}
        loadThumbnail={loadThumbnail}
        preview={preview}
      />
    );
  } else {
    const base =
      (hiresThumbnails ? shownBlob : null) || file.preview || shownBlob || mediaUrl || undefined;
    const layerSource = shownBlob || mediaUrl;
    const showLayer = isGif && animationMounted && Boolean(layerSource) && autoBuffer;
    const animating = showLayer && animationLoaded && (animateChatGifs || hovered);
    const cover: CSSProperties = {
      display: 'block',
      width: '100%',
      height: 'auto',
      aspectRatio: aspectRatio(file),
      maxHeight: MAX_SIDE,
      objectFit: 'cover',
      borderRadius: 8,
    };
    body = (
      <div
        style={imageBoxStyle}
        onClick={() =>
          onOpenLightbox?.(
            shownBlob || mediaUrl || file.link || '',
            file.link ?? '',
            file.preview ?? '',
            msgType,
            file.name ?? '',
          )
        }
        onMouseEnter={() => {
          if (!isGif) return;
          setHovered(true);
          setAnimationMounted(true);
        }}
        onMouseLeave={() => isGif && setHovered(false)}
      >
        {base && base !== brokenPreview && (
          <img
            className="media-preview-image"
            src={base}
            alt={t('common.preview')}
            draggable={false}
            style={{ ...cover, opacity: animating ? 0 : 1 }}
            onError={() =>
              base.startsWith('data:') ? setBrokenPreview(base) : image.onDisplayError()
            }
          />
        )}
        {showLayer && (
          <img
            className="media-gif-layer"
            src={layerSource ?? undefined}
            alt={t('common.animation', 'Animacja')}
            draggable={false}
            onLoad={() => setAnimationLoaded(true)}
            style={{
              position: 'absolute',
              inset: 0,
              width: '100%',
              height: '100%',
              objectFit: 'cover',
              borderRadius: 8,
              pointerEvents: 'none',
              opacity: animating ? 1 : 0,
              transition: 'opacity 0.2s',
            }}
          />
        )}
      </div>
    );
  }

  return (
    <div
      ref={boxRef}
      className="media-preview-container"
      style={outer}
      onContextMenu={onContextMenu}
    >
      {body}
      {menu && (
        <AttachmentMenu
          position={menu}
          kind={kind}
          link={file.link}
          name={file.name}
          fallbackAddress={shownBlob || mediaUrl || ''}
          onClose={closeMenu}
        />
      )}
    </div>
  );
}

/** An image, GIF or video of a message; re-renders only when its props change. */
export const MediaAttachment = memo(MediaAttachmentView);
export default MediaAttachment;
