export { default as UploadControls } from './UploadControls';
export { uploadAttachment, type UploadContext } from './uploadAttachment';
