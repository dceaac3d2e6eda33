import type { FileData } from '../core/records';

export interface TextFilePreviewProps {
  fileData: FileData;
  onRequestDownload?: (fileHash: string) => void;
}

/** Stand-in until the text-file preview lands: the file's name. */
export default function TextFilePreview({ fileData }: TextFilePreviewProps) {
  return <div className="text-file-preview-placeholder">{fileData.name}</div>;
}
