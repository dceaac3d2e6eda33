export { default as AudioPlayer } from './AudioPlayer';
export { default as MediaAttachment } from './MediaAttachment';
export { imageBlobCache } from './imageBlobCache';
export { mediaScheduler } from './mediaScheduler';
