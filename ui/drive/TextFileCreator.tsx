import { memo, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useEscapeClose } from '../core/useEscapeClose';
import { CodeLines, MarkdownRenderer, textFileFormatLabels } from '../render';
import { NAME_MAX, seededName, textFileName } from './fileNames';

export interface TextFileCreatorProps {
  isOpen: boolean;
  onClose: () => void;
  onSend: (file: File) => void;
  /** The composer's text when the dialog opened; copied, the composer keeps it. */
  initialContent: string;
}

const FORMATS = [...textFileFormatLabels.entries()];

/** A dialog to write a text, markdown or code file and send it as an attachment. */
function TextFileCreator(props: TextFileCreatorProps) {
  const { t } = useTranslation();
  const { initialContent } = props;
  const [seed, setSeed] = useState(initialContent);
  const [name, setName] = useState(() => seededName(initialContent));
  const [content, setContent] = useState(initialContent);
  const [format, setFormat] = useState('text');
  const [tab, setTab] = useState<'edit' | 'preview'>('edit');
  const [menuOpen, setMenuOpen] = useState(false);
  const renderer = useMemo(() => new MarkdownRenderer(), []);

  // A new composer text while open seeds the dialog again.
  if (seed !== initialContent) {
    setSeed(initialContent);
    setName(seededName(initialContent));
    setContent(initialContent);
  }
  useEscapeClose(props.onClose, props.isOpen);
  if (!props.isOpen) return null;

  const send = () => {
    const file = new File([content], textFileName(name, format, Date.now()), {
      type: 'text/plain',
    });
    props.onSend(file);
    props.onClose();
  };

  const tabStyle = (active: boolean) => ({
    padding: '8px 12px',
    border: 'none',
    background: 'none',
    cursor: 'pointer',
    color: active ? '#ffffff' : '#949ba4',
    borderBottom: `2px solid ${active ? 'var(--accent-color)' : 'transparent'}`,
  });

  // Built only while the preview tab shows: markdown is not parsed again at every keystroke.
  const preview = () =>
    format === 'md' ? (
      <div
        className="rendered-markdown-content custom-green-scrollbar"
        style={{ lineHeight: 1.6, overflowX: 'auto', padding: 16 }}
      >
        {renderer.parse(content || t('create_file.no_preview_md'))}
      </div>
    ) : (
      <div className="custom-green-scrollbar" style={{ padding: 16 }}>
        <CodeLines
          content={content || t('create_file.no_preview_code')}
          format={format}
          fontSize={13}
        />
      </div>
    );

  return (
    <div className="settings-overlay" style={{ zIndex: 30000 }} onClick={props.onClose}>
      <div
        className="settings-modal text-file-creator"
        onClick={(e) => e.stopPropagation()}
        style={{
          width: '80%',
          maxWidth: 1000,
          height: '80%',
          display: 'flex',
          flexDirection: 'column',
          borderRadius: 8,
          background: 'var(--background-secondary)',
          overflow: 'hidden',
        }}
      >
        <div
          style={{
            display: 'flex',
            justifyContent: 'space-between',
            alignItems: 'center',
            padding: '12px 16px',
            background: 'var(--background-tertiary)',
          }}
        >
          <span style={{ fontSize: 16, fontWeight: 700 }}>{t('create_file.title')}</span>
          <button className="close-modal-btn" onClick={props.onClose}>
            ✕
          </button>
        </div>
        <div
          style={{ display: 'flex', gap: 8, padding: '12px 16px', position: 'relative', zIndex: 2 }}
        >
          <input
            className="modal-text-input"
            style={{ flex: 1 }}
            maxLength={NAME_MAX}
            value={name}
            placeholder={t('create_file.filename_placeholder')}
            onChange={(e) => setName(e.target.value)}
          />
          <div style={{ position: 'relative', width: 200 }}>
            <div
              className={`modal-dropdown-trigger${menuOpen ? ' active' : ''}`}
              style={{ width: 200 }}
              onClick={() => setMenuOpen((open) => !open)}
            >
              <span>{textFileFormatLabels.get(format)}</span>
              <span
                style={{ display: 'inline-block', transform: menuOpen ? 'none' : 'rotate(180deg)' }}
              >
                ▼
              </span>
            </div>
            {menuOpen && (
              <div
                className="modal-dropdown-menu custom-green-scrollbar"
                style={{ width: 200, maxHeight: 250, overflowY: 'auto' }}
              >
                <div
                  style={{
                    fontSize: 10,
                    fontWeight: 700,
                    textTransform: 'uppercase',
                    color: '#949ba4',
                    userSelect: 'none',
                    padding: '6px 8px',
                  }}
                >
                  {t('create_file.choose_format')}
                </div>
                {FORMATS.map(([key, label]) => (
                  <div
                    key={key}
                    className="modal-dropdown-item"
                    style={
                      key === format
                        ? { background: 'var(--accent-color)', color: '#fff', fontWeight: 700 }
                        : undefined
                    }
                    onClick={() => {
                      setFormat(key);
                      setMenuOpen(false);
                    }}
                  >
                    {label}
                  </div>
                ))}
              </div>
            )}
          </div>
        </div>
        <div style={{ display: 'flex', gap: 4, padding: '0 16px' }}>
          <button style={tabStyle(tab === 'edit')} onClick={() => setTab('edit')}>
            {t('create_file.edit_tab')}
          </button>
          <button style={tabStyle(tab === 'preview')} onClick={() => setTab('preview')}>
            {t('create_file.preview_tab')}
          </button>
        </div>
        <div className="custom-green-scrollbar" style={{ flex: 1, overflow: 'auto' }}>
          {tab === 'edit' ? (
            <textarea
              value={content}
              placeholder={t('create_file.content_placeholder')}
              onChange={(e) => setContent(e.target.value)}
              style={{
                width: '100%',
                height: '100%',
                boxSizing: 'border-box',
                fontFamily: 'monospace',
                fontSize: 13,
                lineHeight: 1.5,
                padding: 16,
                resize: 'none',
                background: 'transparent',
                border: 'none',
                color: 'inherit',
                outline: 'none',
              }}
            />
          ) : (
            preview()
          )}
        </div>
        <div
          style={{
            display: 'flex',
            justifyContent: 'space-between',
            alignItems: 'center',
            padding: 16,
          }}
        >
          <button className="text-hover-underline cancel-modal-btn" onClick={props.onClose}>
            {t('create_file.cancel')}
          </button>
          <button
            className="btn-hover-effect"
            onClick={send}
            style={{
              background: 'var(--accent-color)',
              color: '#fff',
              fontWeight: 700,
              border: 'none',
              borderRadius: 4,
              padding: '8px 16px',
            }}
          >
            {t('create_file.send')}
          </button>
        </div>
      </div>
    </div>
  );
}

export default memo(TextFileCreator);
