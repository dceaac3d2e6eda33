export { default as FriendsPage } from './FriendsPage';
export { UserPanel, type UserPanelProps } from './UserPanel';
export { deviceLabel, type AudioDeviceOption } from './DeviceMenu';
