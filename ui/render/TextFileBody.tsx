import type { CSSProperties, ReactNode } from 'react';
import { CodeLines } from './CodeLines';

const MARKDOWN: CSSProperties = { lineHeight: 1.6, color: '#dbdee1', overflowX: 'auto' };

interface TextFileBodyProps {
  content: string;
  format: string;
  /** The dialect's elements of the content, when the format is markdown. */
  markdown: ReactNode[] | null;
  fontSize: number;
  fitLongestLine?: boolean;
}

/** A text file's content in its format: markdown through the dialect, the rest highlighted. */
export function TextFileBody({
  content,
  format,
  markdown,
  fontSize,
  fitLongestLine,
}: TextFileBodyProps) {
  if (markdown) {
    return (
      <div className="rendered-markdown-content custom-green-scrollbar" style={MARKDOWN}>
        {markdown}
      </div>
    );
  }
  return (
    <CodeLines
      content={content}
      format={format}
      fontSize={fontSize}
      fitLongestLine={fitLongestLine}
    />
  );
}
