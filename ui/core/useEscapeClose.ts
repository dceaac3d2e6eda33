import { useLayoutEffect, useRef } from 'react';

// The dialogs shown now, oldest first: Escape closes only the last one opened, so a notice above
// another dialog goes first.
const shown: (() => void)[] = [];

function onKeyDown(e: KeyboardEvent): void {
  if (e.key !== 'Escape' || e.defaultPrevented || shown.length === 0) return;
  e.preventDefault();
  shown[shown.length - 1]();
}

/** While `active`, Escape runs `close` unless a dialog opened later is shown too. */
export function useEscapeClose(close: () => void, active = true): void {
  const latest = useRef(close);
  useLayoutEffect(() => {
    latest.current = close;
  });
  // At commit, not after paint: a key pressed as soon as the dialog shows must find it.
  useLayoutEffect(() => {
    if (!active) return;
    const entry = () => latest.current();
    shown.push(entry);
    if (shown.length === 1) window.addEventListener('keydown', onKeyDown);
    return () => {
      shown.splice(shown.indexOf(entry), 1);
      if (shown.length === 0) window.removeEventListener('keydown', onKeyDown);
    };
  }, [active]);
}
