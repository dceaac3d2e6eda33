import { useCallback, useEffect, useState } from 'react';
import { isHost } from '../core/host';
import type { UpdateStatus } from '../settings';
import { checkForUpdate, silentUpdate } from './updates';

// Once per page load, however often the root mounts; so is what it learnt.
let silentCheckStarted = false;
let knownOff = false;

const OFF_STATUS = 'settings.updates.status.off';

/**
 * The silent update at start, and the manual check with the status it reports; `updatesOff`
 * once either learnt that this build has no updates.
 */
export function useUpdates() {
  const [updateStatus, setUpdateStatus] = useState<UpdateStatus | null>(null);
  const [updatesOff, setUpdatesOff] = useState(knownOff);
  useEffect(() => {
    let mounted = true;
    if (isHost() && !silentCheckStarted) {
      silentCheckStarted = true;
      void silentUpdate().then((outcome) => {
        knownOff ||= outcome === 'off';
        if (mounted) setUpdatesOff(knownOff);
      });
    }
    return () => {
      mounted = false;
    };
  }, []);
  const handleCheckUpdate = useCallback(
    () =>
      checkForUpdate((status) => {
        if (status.key === OFF_STATUS) {
          knownOff = true;
          setUpdatesOff(true);
        }
        setUpdateStatus(status);
      }),
    [],
  );
  return { updateStatus, handleCheckUpdate, updatesOff };
}

/** Lets a test mount the root again as if the page had loaded anew. */
export function resetSilentUpdateForTests(): void {
  silentCheckStarted = false;
  knownOff = false;
}
