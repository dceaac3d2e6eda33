import { memo, useMemo, useRef, type CSSProperties } from 'react';
import {
  CODE_TEXT_STYLE,
  drawSegments,
  highlighterLanguage,
  PLAIN_LANGUAGE,
  segmentLines,
} from './highlighter';
import { useHighlight } from './useHighlight';

const GUTTER: CSSProperties = {
  flexShrink: 0,
  minWidth: '2.5em',
  paddingRight: '1em',
  textAlign: 'right',
  color: '#858585',
  userSelect: 'none',
};

interface CodeLinesProps {
  content: string;
  /** A format key of the text views, given to the highlighter as its language name. */
  format: string;
  fontSize: number;
  /** Grow to the longest line (at least the container's width) instead of the container's. */
  fitLongestLine?: boolean;
}

/**
 * A text file's content with line numbers, highlighted in its format. Plain text wraps its long
 * lines; code keeps every line whole and scrolls sideways.
 */
export const CodeLines = memo(function CodeLines({
  content,
  format,
  fontSize,
  fitLongestLine = false,
}: CodeLinesProps) {
  const box = useRef<HTMLDivElement>(null);
  const segments = useHighlight(content, highlighterLanguage(format), box);
  const lines = useMemo(() => segmentLines(segments), [segments]);
  const wraps = format === PLAIN_LANGUAGE;
  const block: CSSProperties = {
    ...CODE_TEXT_STYLE,
    margin: 0,
    background: 'transparent',
    fontSize,
    lineHeight: 1.5,
    ...(wraps
      ? { whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' }
      : { whiteSpace: 'pre', overflowX: 'auto' }),
    ...(fitLongestLine && !wraps ? { display: 'inline-block', minWidth: '100%' } : {}),
  };
  return (
    <div ref={box} className="custom-green-scrollbar" style={block}>
      {lines.map((line, i) => (
        <div key={i} style={{ display: 'flex' }}>
          <span style={GUTTER}>{i + 1}</span>
          <span style={{ flex: 1, minWidth: 0 }}>{drawSegments(line)}</span>
        </div>
      ))}
    </div>
  );
});
