import { memo, useMemo, type CSSProperties } from 'react';
import { embedFor, type PlayerEmbed } from './embedRules';
import { LinkPreview, type OpenLightbox } from './LinkPreview';

function boxStyle(embed: PlayerEmbed): CSSProperties {
  return {
    marginTop: 10,
    width: '100%',
    maxWidth: embed.maxWidth,
    aspectRatio: embed.aspectRatio,
    background: '#1e1f22',
    borderRadius: 8,
    overflow: 'hidden',
    contain: 'paint layout',
  };
}

interface LinkEmbedProps {
  url: string;
  onOpenLightbox?: OpenLightbox;
}

/** An embedded player for the video and streaming sites, else a preview card. */
export const LinkEmbed = memo(function LinkEmbed({ url, onOpenLightbox }: LinkEmbedProps) {
  const embed = useMemo(() => embedFor(url), [url]);
  if (embed.kind === 'none') return null;
  if (embed.kind === 'preview') return <LinkPreview url={url} onOpenLightbox={onOpenLightbox} />;
  return (
    <div className="link-embed" style={boxStyle(embed)}>
      <iframe
        src={embed.src}
        title={embed.title}
        allow={embed.allow}
        allowFullScreen={embed.allowFullScreen}
        scrolling={embed.noScrolling ? 'no' : undefined}
        style={{ display: 'block', width: '100%', height: '100%', border: 'none' }}
      />
    </div>
  );
});
