import type { FileData } from '../core/records';

export interface AudioPlayerProps {
  fileData: FileData;
  msgType: string;
}

/** Stand-in until the audio player lands: the file's name. */
export default function AudioPlayer({ fileData }: AudioPlayerProps) {
  return <div className="audio-player-placeholder">{fileData.name}</div>;
}
