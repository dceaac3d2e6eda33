import type { CSSProperties } from 'react';
import { IconFile } from '../resources/icons';
import { splitFileName } from './textFile';

interface FileIconProps {
  name: string;
  fontSize?: string;
  style?: CSSProperties;
}

/** A file's name on one line: the base name cut when too long, the extension always whole. */
export function FileIcon({ name, fontSize = '14px', style }: FileIconProps) {
  const { base, extension } = splitFileName(name);
  return (
    <div
      style={{
        display: 'flex',
        alignItems: 'center',
        minWidth: 0,
        fontWeight: 700,
        color: '#dbdee1',
        fontSize,
        ...style,
      }}
    >
      <IconFile size={16} style={{ marginRight: 6, flexShrink: 0 }} />
      <span style={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
        {base}
      </span>
      <span style={{ flexShrink: 0, whiteSpace: 'nowrap' }}>{extension}</span>
    </div>
  );
}
