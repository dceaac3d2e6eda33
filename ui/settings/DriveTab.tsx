// The drive sharing tab is the Drive feature's own.
export { DriveSharingTab as DriveTab } from '../drive';
