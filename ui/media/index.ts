export { default as AudioPlayer } from './AudioPlayer';
export { default as MediaAttachment } from './MediaAttachment';
export { downloadToPath } from './downloadToPath';
export { imageBlobCache } from './imageBlobCache';
export { mediaScheduler } from './mediaScheduler';
export { useMediaProxyUrl } from './useMediaProxyUrl';
