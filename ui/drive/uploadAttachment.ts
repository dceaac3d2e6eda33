import type { RoomMessage } from '../core/records';

export interface UploadContext {
  /** The channel open when the upload started. */
  channel: string;
  replyTo?: RoomMessage | null;
}

/** Stand-in until uploads land: nothing can be stored in a drive yet. */
export async function uploadAttachment(file: File, context: UploadContext): Promise<void> {
  void context;
  throw new Error(`Uploads are not available (${file.name})`);
}
