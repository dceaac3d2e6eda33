import type { UserContextMenuState } from '../core/records';

export interface MessageTextProps {
  text: string;
  onUrlClick?: (url: string) => void;
  authorId?: string;
  onTaskToggle?: (position: number, checked: boolean) => void;
  setUserContextMenu?: (menu: UserContextMenuState) => void;
  onDmClick?: (username: string) => void;
  onOpenLightbox?: (
    url: string,
    downloadUrl: string,
    preview: string,
    type: string,
    name: string,
  ) => void;
}

/** Stand-in until message rendering lands: the text as one text node. */
export default function MessageText({ text }: MessageTextProps) {
  return <>{text}</>;
}
