import { useEffect, useRef } from 'react';
import { isHost, listen, type HostEvent, type Unlisten } from '../core/host';

/** Listens to a host event for the component's life (inside the host only). */
export function useHostEvent<T>(event: string, handler: (event: HostEvent<T>) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    if (!isHost()) return;
    let stop: Unlisten | undefined;
    let removed = false;
    listen<T>(event, (e) => latest.current(e))
      .then((unlisten) => (removed ? unlisten() : (stop = unlisten)))
      .catch((error) => console.error(`listen ${event} error:`, error));
    return () => {
      removed = true;
      stop?.();
    };
  }, [event]);
}
