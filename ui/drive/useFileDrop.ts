import { useMemo, type DragEvent } from 'react';
import type { RoomMessage } from '../core/records';
import { uploadAttachment } from './uploadAttachment';
import { uploadStore, useUploadState } from './uploadState';

const setDragOver = (dragOver: boolean) => uploadStore.setState({ dragOver });

/**
 * Dropping a file on the chat area uploads it (only the first of several). Answers the flag for
 * the `drag-over` class and the handlers to spread on the chat area.
 */
export function useFileDrop(context: { channel: string; replyTo: RoomMessage | null }) {
  const dragOver = useUploadState((s) => s.dragOver);
  const { channel, replyTo } = context;
  const handlers = useMemo(
    () => ({
      onDragOver: (e: DragEvent) => {
        e.preventDefault();
        setDragOver(true);
      },
      onDragEnter: (e: DragEvent) => {
        e.preventDefault();
        setDragOver(true);
      },
      onDragLeave: (e: DragEvent) => {
        e.preventDefault();
        const to = e.relatedTarget as Node | null;
        if (!to || !e.currentTarget.contains(to)) setDragOver(false);
      },
      onDrop: (e: DragEvent) => {
        e.preventDefault();
        setDragOver(false);
        const file = e.dataTransfer.files[0];
        if (file) void uploadAttachment(file, { channel, replyTo });
      },
    }),
    [channel, replyTo],
  );
  return { dragOver, handlers };
}
