export { SettingsModal, type SettingsModalProps } from './SettingsModal';
export { TabIds, type TabId } from './tabs';
export type { UpdateStatus } from './updateStatus';
