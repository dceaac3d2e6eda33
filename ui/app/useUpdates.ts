import { useCallback, useEffect, useState } from 'react';
import { isHost } from '../core/host';
import type { UpdateStatus } from '../settings';
import { checkForUpdate, silentUpdate } from './updates';

// Once per page load, however often the root mounts.
let silentCheckStarted = false;

/** The silent update at start, and the manual check with the status it reports. */
export function useUpdates() {
  const [updateStatus, setUpdateStatus] = useState<UpdateStatus | null>(null);
  useEffect(() => {
    if (!isHost() || silentCheckStarted) return;
    silentCheckStarted = true;
    void silentUpdate();
  }, []);
  const handleCheckUpdate = useCallback(() => checkForUpdate(setUpdateStatus), []);
  return { updateStatus, handleCheckUpdate };
}

/** Lets a test mount the root again as if the page had loaded anew. */
export function resetSilentUpdateForTests(): void {
  silentCheckStarted = false;
}
