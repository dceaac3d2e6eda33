// The drive sharing tab is built with the Drive features; until then the slot stays empty.
export function DriveTab() {
  return null;
}
