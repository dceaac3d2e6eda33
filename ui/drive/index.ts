// Files in the user's Drive: uploads, the composer's upload controls, the target drive line.
export { default as UploadControls, type UploadControlsProps } from './UploadControls';
export { default as TargetCloudLine } from './TargetCloudLine';
export { uploadAttachment, type UploadContext } from './uploadAttachment';
export { useFileDrop } from './useFileDrop';
export { useUploadState } from './uploadState';
export { default as DriveSharingTab } from './DriveSharingTab';
