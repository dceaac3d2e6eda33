import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import { StorageKeys } from '../resources/storageKeys';
import { clampChannelsWidth, readChannelsWidth, widthFromPointer } from './layoutRules';

/**
 * The channel column's width and its resizer. While dragging, the width is written to the
 * column's style directly, so the rest of the layout (the chat above all) is not drawn again
 * on every move; the drag's end commits it and stores it.
 */
export function useChannelsWidth() {
  const [channelsWidth, setWidth] = useState(() =>
    readChannelsWidth(localStorage.getItem(StorageKeys.channelsWidth)),
  );
  const stopDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => stopDrag.current?.(), []);

  const setChannelsWidth = useCallback((width: number) => setWidth(clampChannelsWidth(width)), []);

  /**
   * Starts a drag; `apply` puts a width on screen (the column's style), and the width commits
   * at release.
   */
  const startResize = useCallback(
    (
      event: ReactMouseEvent,
      apply: (width: number) => void,
      onDragging?: (on: boolean) => void,
    ) => {
      event.preventDefault();
      stopDrag.current?.();
      let width: number | null = null;
      const body = document.body;
      body.style.cursor = 'ew-resize';
      onDragging?.(true);
      const move = (e: MouseEvent) => {
        width = widthFromPointer(e.clientX);
        apply(width);
      };
      const stop = () => {
        window.removeEventListener('mousemove', move);
        window.removeEventListener('mouseup', release);
        body.style.cursor = '';
        onDragging?.(false);
        stopDrag.current = null;
      };
      const release = () => {
        stop();
        if (width === null) return;
        setWidth(width);
        localStorage.setItem(StorageKeys.channelsWidth, String(width));
      };
      window.addEventListener('mousemove', move);
      window.addEventListener('mouseup', release);
      stopDrag.current = stop;
    },
    [],
  );

  return { channelsWidth, setChannelsWidth, startResize };
}
