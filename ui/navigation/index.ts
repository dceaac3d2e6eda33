export { default as FriendsPage } from './FriendsPage';
export { UserPanel, SOUND_TAB, type UserPanelProps } from './UserPanel';
export { deviceLabel, type AudioDeviceOption } from './DeviceMenu';
