import { memo, useEffect, useRef, useState, type CSSProperties } from 'react';
import { invoke } from '../core/host';
import { webAddress } from './linkTarget';
import { useNearScreen } from './nearScreen';
import type { OpenLightbox } from '../media';

export type { OpenLightbox };

export interface LinkMetadata {
  title: string | null;
  description: string | null;
  image: string | null;
  site_name: string | null;
}

const text = (value: unknown): string | null =>
  typeof value === 'string' && value !== '' ? value : null;

/** The host's answer read by type: page texts stay texts, the image only as a web address. */
export function readLinkMetadata(answer: unknown): LinkMetadata {
  const record = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  return {
    title: text(record.title),
    description: text(record.description),
    image: webAddress(record.image),
    site_name: text(record.site_name),
  };
}

// Pages seen in this run; a failure is forgotten once it is in, so a card drawn later asks again.
const ANSWERS_KEPT = 500;
const answers = new Map<string, Promise<LinkMetadata>>();

/**
 * The host's reading of a page, asked once per address while its answer is pending or kept: a
 * channel opened again, or an address posted twice, costs no second fetch.
 */
function pageMetadata(url: string): Promise<LinkMetadata> {
  let answer = answers.get(url);
  if (!answer) {
    answer = invoke('fetch_link_metadata', { url }).then(readLinkMetadata);
    answers.set(url, answer);
    answer.catch(() => answers.get(url) === answer && answers.delete(url));
    if (answers.size > ANSWERS_KEPT) answers.delete(answers.keys().next().value as string);
  }
  return answer;
}

const CARD: CSSProperties = {
  marginTop: 10,
  width: '100%',
  maxWidth: 432,
  background: '#2b2d31',
  borderRadius: 4,
  borderLeft: '4px solid var(--accent-color)',
  padding: 16,
  overflow: 'hidden',
  display: 'flex',
  flexDirection: 'column',
  gap: 8,
};

const clamp = (lines: number): CSSProperties => ({
  display: '-webkit-box',
  WebkitLineClamp: lines,
  WebkitBoxOrient: 'vertical',
  overflow: 'hidden',
});

interface LinkPreviewProps {
  url: string;
  onOpenLightbox?: OpenLightbox;
}

/** The card of a web page's title, description and image, as the host reads them. */
export const LinkPreview = memo(function LinkPreview({ url, onOpenLightbox }: LinkPreviewProps) {
  const [metadata, setMetadata] = useState<LinkMetadata | null>(null);
  const [failed, setFailed] = useState(false);
  const [titleHovered, setTitleHovered] = useState(false);
  const [imageBroken, setImageBroken] = useState<string | null>(null);
  // Off screen the card asks nothing; its empty mark is watched until it comes near.
  const mark = useRef<HTMLDivElement>(null);
  const near = useNearScreen(mark);

  useEffect(() => {
    if (!near) return;
    let current = true;
    pageMetadata(url).then(
      (read) => {
        if (!current) return;
        if (read.title || read.image) setMetadata(read);
        else setFailed(true);
      },
      (error: unknown) => {
        console.error('Failed to fetch link metadata for', url, error);
        if (current) setFailed(true);
      },
    );
    // An answer for an address that is no longer shown, or after the card went away, is dropped.
    return () => {
      current = false;
    };
  }, [url, near]);

  if (failed) return null;
  if (!metadata) return <div ref={mark} />;
  const { title, description, image, site_name: siteName } = metadata;
  return (
    <div className="link-embed standard-link-embed" style={CARD}>
      {siteName && (
        <div style={{ fontSize: 12, fontWeight: 600, color: '#dbdee1' }}>{siteName}</div>
      )}
      {title && (
        <a
          href={webAddress(url) ?? '#'}
          target="_blank"
          rel="noreferrer"
          onMouseEnter={() => setTitleHovered(true)}
          onMouseLeave={() => setTitleHovered(false)}
          style={{
            ...clamp(2),
            fontSize: 16,
            fontWeight: 700,
            color: 'var(--accent-color)',
            textDecoration: titleHovered ? 'underline' : 'none',
          }}
        >
          {title}
        </a>
      )}
      {description && (
        <div style={{ ...clamp(3), fontSize: 14, color: '#dbdee1', marginTop: 4 }}>
          {description}
        </div>
      )}
      {image && imageBroken !== image && (
        <div
          className="embed-image-hover"
          style={{ marginTop: 12, borderRadius: 4, cursor: 'pointer' }}
          onClick={() => onOpenLightbox?.(image, image, image, 'image', '')}
        >
          <img
            src={image}
            alt="Link preview"
            onError={() => setImageBroken(image)}
            style={{ display: 'block', maxWidth: '100%', maxHeight: 400, objectFit: 'contain' }}
          />
        </div>
      )}
    </div>
  );
});
