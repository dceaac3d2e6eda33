// Message rendering: the dialect, code blocks, message text with embeds and previews, text-file
// attachments and invite cards.
export { CodeBlock } from './CodeBlock';
export { ExternalLinkModal } from './ExternalLinkModal';
export { FileIcon } from './FileIcon';
export { findScrollParent } from './findScrollParent';
export {
  CODE_THEME,
  CODE_TEXT_STYLE,
  drawSegments,
  highlighterLanguage,
  highlightSegments,
  knowsLanguage,
  segmentLines,
  type CodeSegment,
} from './highlighter';
export { CodeLines } from './CodeLines';
export { GuildTells, guildTells } from './GuildTells';
export { InviteCard, invitePreviewCache } from './InviteCard';
export { LinkEmbed } from './LinkEmbed';
export { LinkPreview, type LinkMetadata, type OpenLightbox } from './LinkPreview';
export { isUnsafeLink } from './linkTarget';
export { MarkdownRenderer, type MarkdownOptions, type MarkdownToken } from './MarkdownRenderer';
export { endsInSpoiler, hideSpoilers } from './markdownRules';
export { MessageText, type MessageTextProps } from './MessageText';
export { TextFilePreview } from './TextFilePreview';
export { textFileFormatLabels } from './textFile';
