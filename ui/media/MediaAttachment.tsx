import type { FileData } from '../core/records';

export interface MediaAttachmentProps {
  fileData: FileData;
  msgType: string;
  onOpenLightbox?: (
    url: string,
    downloadUrl: string,
    preview: string,
    type: string,
    name: string,
  ) => void;
  animateChatGifs?: boolean;
}

/** Stand-in until the media views land: the file's name. */
export default function MediaAttachment({ fileData }: MediaAttachmentProps) {
  return <div className="media-attachment-placeholder">{fileData.name}</div>;
}
