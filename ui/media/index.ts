// Media in messages: images, GIFs, videos and audio, the lightbox, and saving a file.
export { default as AudioPlayer, type AudioPlayerProps } from './AudioPlayer';
export {
  default as MediaAttachment,
  type MediaAttachmentProps,
  type OpenLightbox,
} from './MediaAttachment';
export { Lightbox, type LightboxImage, type LightboxProps } from './Lightbox';
export { VideoPlayer } from './VideoPlayer';
export { mediaScheduler, MediaLoadScheduler } from './mediaScheduler';
export { videoPool, VideoElementPool } from './videoPool';
export { downloadToPath } from './downloadToPath';
export { useMediaProxyUrl, DRIVE_TOKEN_UPDATE_EVENT } from './useMediaProxyUrl';
export { makeImagePreview, isMostlyDark, captureVideoPoster } from './previews';
export type { ImagePreview, VideoPoster } from './previews';
export { mediaCacheKey } from './mediaCache';
