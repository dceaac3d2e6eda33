import { memo, useMemo } from 'react';
import type { ChatUser, UserContextMenuState } from '../core/records';
import { useAppStore } from '../core/store';
import { embedAddresses } from './embedRules';
import { LinkEmbed } from './LinkEmbed';
import type { OpenLightbox } from './LinkPreview';
import { MarkdownRenderer } from './MarkdownRenderer';
import { limitMarks } from '../core/userText';

export interface MessageTextProps {
  text: string;
  /** The root's `setExternalLinkToOpen`: links pass the confirmation. */
  onUrlClick?: (url: string) => void;
  authorId?: string;
  onTaskToggle?: (index: number, checked: boolean) => void;
  setUserContextMenu?: (menu: UserContextMenuState) => void;
  onDmClick?: (username: string) => void;
  onOpenLightbox?: OpenLightbox;
}

const NO_DIRECTORY: Record<string, ChatUser> = {};

function onChannelClick(name: string): void {
  console.log('Przejdź do kanału:', name);
}

/** A message's text in the dialect, with one embed for each distinct web address in it. */
export const MessageText = memo(function MessageText({
  text,
  onUrlClick,
  authorId,
  onTaskToggle,
  setUserContextMenu,
  onDmClick,
  onOpenLightbox,
}: MessageTextProps) {
  // Marks beyond a few on one character only stack out of the line, at a high cost of layout.
  const source = limitMarks(typeof text === 'string' ? text : '');
  const username = useAppStore((s) => s.username);
  // Only a text that can hold a mention follows the directory, so a directory update redraws
  // just those messages; for any other text the directory changes nothing.
  const mayMention = source.includes('@');
  const allUsers = useAppStore((s) => (mayMention ? s.allUsers : NO_DIRECTORY));

  const renderer = useMemo(
    () =>
      new MarkdownRenderer({
        authorId,
        currentUserId: username || undefined,
        onUrlClick,
        onChannelClick,
        onMentionClick: onDmClick,
        onMentionContextMenu: (name, x, y) =>
          setUserContextMenu?.({ x, y, username: name, isDMContext: false }),
        allUsers,
        onTaskToggle: (index, checked) => onTaskToggle?.(index, checked),
      }),
    [authorId, username, onUrlClick, onTaskToggle, setUserContextMenu, allUsers, onDmClick],
  );
  // The store's language switches the translation tables; reading it here is cheaper than a
  // translation hook in every message.
  const language = useAppStore((s) => s.language);
  // Timestamps are drawn in the current language, so a change of language draws them again.
  const { elements, addresses } = useMemo(
    () => {
      const elements = renderer.parse(source);
      // The embeds follow the links the reader sees, not every address-like run of the text.
      return { elements, addresses: embedAddresses(renderer.linkedAddresses()) };
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [renderer, source, language],
  );

  return (
    <div className="message-content-wrapper">
      <div className="message-text">{elements}</div>
      {addresses.map((url, i) => (
        <LinkEmbed key={i} url={url} onOpenLightbox={onOpenLightbox} />
      ))}
    </div>
  );
});
