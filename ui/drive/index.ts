// Files in the user's Drive: uploads, the composer's upload controls, the target drive line, and
// the sharing rules and limits the settings' drive tab shows.
export { default as UploadControls, type UploadControlsProps } from './UploadControls';
export { default as TargetCloudLine } from './TargetCloudLine';
export { uploadAttachment, type UploadContext } from './uploadAttachment';
export { useFileDrop } from './useFileDrop';
export { useUploadState } from './uploadState';
export {
  fileSizeSteps,
  formatSizeLimit,
  nearestQuotaStep,
  nearestStepIndex,
  quotaGigabyteSteps,
  quotaScale,
  setFileStep,
  setQuotaStep,
  setQuotaTyped,
  shareView,
  toggleShare,
  type ShareContext,
  type ShareKind,
} from './driveSharing';
export { lenders } from './targetCloud';
export { cloudShares } from './cloudShares';
export { FRIEND_FILE_LIMIT, GIB } from './uploadRules';
