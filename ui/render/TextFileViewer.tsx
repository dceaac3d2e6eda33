import { useState, type CSSProperties, type ReactNode } from 'react';
import { useEscapeClose } from '../core/useEscapeClose';
import { IconFile } from '../resources/icons';
import { TextFileActions } from './TextFileActions';
import { TextFileBody } from './TextFileBody';
import { textFileFormatLabels } from './textFile';

const OVERLAY: CSSProperties = { zIndex: 30000 };
const PANEL: CSSProperties = {
  display: 'flex',
  flexDirection: 'column',
  width: '80vw',
  maxWidth: 1200,
  height: '80vh',
  padding: 0,
  background: 'var(--background-secondary)',
  borderRadius: 8,
  overflow: 'hidden',
};
const HEADER: CSSProperties = {
  display: 'flex',
  alignItems: 'center',
  gap: 4,
  padding: '12px 16px',
  background: 'var(--background-tertiary)',
  borderBottom: '1px solid var(--background-secondary)',
};
const BODY: CSSProperties = {
  flex: 1,
  overflow: 'auto',
  padding: 16,
  background: '#2b2d31',
};
const MENU: CSSProperties = {
  top: 'calc(100% + 4px)',
  left: 0,
  width: 200,
  maxHeight: 250,
  overflowY: 'auto',
};
const MENU_HEADING: CSSProperties = {
  padding: '4px 8px',
  fontSize: 10,
  fontWeight: 700,
  textTransform: 'uppercase',
  color: '#949ba4',
};

function FormatPicker({ format, onChoose }: { format: string; onChoose: (f: string) => void }) {
  const [open, setOpen] = useState(false);
  const [hovered, setHovered] = useState<string | null>(null);
  return (
    <div style={{ position: 'relative' }}>
      <div
        className={open ? 'modal-dropdown-trigger active' : 'modal-dropdown-trigger'}
        style={{ height: 28, gap: 8, color: '#dbdee1' }}
        onClick={() => setOpen(!open)}
      >
        <span>{format === 'text' ? 'txt' : format}</span>
        <span style={{ transform: open ? 'none' : 'rotate(180deg)', fontSize: 10 }}>▼</span>
      </div>
      {open && (
        <div className="modal-dropdown-menu custom-green-scrollbar" style={MENU}>
          <div style={MENU_HEADING}>WYBIERZ FORMAT</div>
          {[...textFileFormatLabels].map(([key, label]) => {
            const current = key === format;
            return (
              <div
                key={key}
                data-format={key}
                onMouseEnter={() => setHovered(key)}
                onMouseLeave={() => setHovered(null)}
                onClick={() => {
                  onChoose(key);
                  setOpen(false);
                }}
                style={{
                  padding: '6px 8px',
                  borderRadius: 4,
                  cursor: 'pointer',
                  color: current ? '#ffffff' : '#dbdee1',
                  fontWeight: current ? 700 : 400,
                  background: current
                    ? 'var(--accent-color)'
                    : hovered === key
                      ? '#ffffff0d'
                      : 'transparent',
                }}
              >
                {label}
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}

interface TextFileViewerProps {
  baseName: string;
  content: string;
  format: string;
  onFormat: (format: string) => void;
  markdown: ReactNode[] | null;
  onCopy: () => void;
  onDownload: () => void;
  onClose: () => void;
  /** Said under the content: that it is only the file's start. */
  note?: ReactNode;
}

/** The large view of a text file, with the format shared with its card. */
export function TextFileViewer({
  baseName,
  content,
  format,
  onFormat,
  markdown,
  onCopy,
  onDownload,
  onClose,
  note,
}: TextFileViewerProps) {
  useEscapeClose(onClose);
  return (
    <div className="settings-overlay" style={OVERLAY} onClick={onClose}>
      <div className="settings-modal" style={PANEL} onClick={(e) => e.stopPropagation()}>
        <div style={HEADER}>
          <IconFile size={16} style={{ flexShrink: 0, marginRight: 4 }} />
          <span
            style={{
              fontWeight: 700,
              fontSize: 16,
              color: '#dbdee1',
              overflow: 'hidden',
              textOverflow: 'ellipsis',
              whiteSpace: 'nowrap',
            }}
          >
            {baseName}
          </span>
          <span style={{ fontWeight: 700, fontSize: 16, color: '#dbdee1' }}>.</span>
          {/* Closing the viewer unmounts the picker, which closes its menu. */}
          <FormatPicker format={format} onChoose={onFormat} />
          <div style={{ flex: 1 }} />
          <TextFileActions onCopy={onCopy} onDownload={onDownload} />
          <button
            type="button"
            className="close-modal-btn"
            style={{ position: 'static', marginLeft: 12 }}
            onClick={onClose}
          >
            ✕
          </button>
        </div>
        <div className="custom-green-scrollbar" style={BODY}>
          <TextFileBody
            content={content}
            format={format}
            markdown={markdown}
            fontSize={14}
            fitLongestLine
          />
          {note}
        </div>
      </div>
    </div>
  );
}
