import { useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { copyToClipboard } from '../core/sharedHelpers';
import {
  CODE_TEXT_STYLE,
  drawSegments,
  highlighterLanguage,
  highlightSegments,
  PLAIN_LANGUAGE,
} from './highlighter';
import { showToast } from '../core/windowEvents';

export const COPIED_MS = 2000;

const BOX: CSSProperties = {
  position: 'relative',
  margin: '4px 0',
  borderRadius: 4,
  background: '#2b2d31',
  border: '1px solid #1e1f22',
  overflow: 'hidden',
};

const HEADER: CSSProperties = {
  display: 'flex',
  alignItems: 'center',
  height: 28,
  padding: '4px 12px',
  background: '#1e1f22',
  borderBottom: '1px solid #2b2d31',
  color: '#ffffff',
  fontWeight: 700,
  fontSize: 12,
  lineHeight: '19px',
  userSelect: 'none',
};

const CODE: CSSProperties = {
  ...CODE_TEXT_STYLE,
  display: 'block',
  margin: 0,
  padding: 12,
  background: 'transparent',
  fontSize: 13,
  lineHeight: 1.5,
  // Long lines are not wrapped: the code area scrolls sideways.
  whiteSpace: 'pre',
  overflowX: 'auto',
};

function copyButtonStyle(copied: boolean, hovered: boolean): CSSProperties {
  return {
    position: 'absolute',
    right: 8,
    bottom: 8,
    border: 'none',
    color: '#ffffff',
    fontSize: 13,
    fontWeight: 500,
    padding: '6px 12px',
    borderRadius: 6,
    background: copied ? '#00a8fc' : '#2b2d31',
    opacity: copied || hovered ? 1 : 0.6,
    transition: 'opacity 0.2s, background 0.2s',
    cursor: 'pointer',
  };
}

/** The fence's language as written, its first character upper-cased. */
export function codeBlockHeader(language: string | undefined): string | null {
  if (!language || language.toLowerCase() === PLAIN_LANGUAGE) return null;
  return language.charAt(0).toUpperCase() + language.slice(1);
}

interface CodeBlockProps {
  language?: string;
  content?: string;
}

/** One fenced code block: header, highlighted code and a copy button. */
export function CodeBlock({ language = PLAIN_LANGUAGE, content = '' }: CodeBlockProps) {
  const { t } = useTranslation();
  const [copied, setCopied] = useState(false);
  const [hovered, setHovered] = useState(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const header = codeBlockHeader(language);
  const code = useMemo(
    () => drawSegments(highlightSegments(content, highlighterLanguage(language))),
    [content, language],
  );

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  const copy = () => {
    void copyToClipboard(content);
    setCopied(true);
    // Each click starts its own timer: a second click does not extend the first one's state.
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setCopied(false);
    }, COPIED_MS);
    timers.current.add(timer);
    showToast(t('common.copied', 'Skopiowano!'));
  };

  return (
    <div className="code-block-wrapper" style={BOX}>
      {header && <div style={HEADER}>{header}</div>}
      <div style={{ position: 'relative' }}>
        <code style={CODE}>{code}</code>
        <button
          type="button"
          style={copyButtonStyle(copied, hovered)}
          onClick={copy}
          onMouseEnter={() => setHovered(true)}
          onMouseLeave={() => setHovered(false)}
        >
          {copied ? t('common.copied', 'Skopiowano!') : t('common.copy', 'Kopiuj')}
        </button>
      </div>
    </div>
  );
}
