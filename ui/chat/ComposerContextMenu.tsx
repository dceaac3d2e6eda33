import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { useTranslation } from 'react-i18next';
import {
  IconCircle,
  IconClipboard,
  IconCopy,
  IconEdit,
  IconEye,
  IconScissors,
  IconSparkle,
  IconWand,
} from '../resources/icons';
import { useEscapeClose } from '../core/useEscapeClose';

export type FormatType =
  | 'bold'
  | 'italic'
  | 'strike'
  | 'underline'
  | 'spoiler'
  | 'highlight'
  | 'color_red'
  | 'copy'
  | 'cut'
  | 'paste';

/** Markers each formatting type puts around the selection. */
export const FORMAT_MARKERS: Record<string, [string, string]> = {
  bold: ['**', '**'],
  italic: ['*', '*'],
  strike: ['~~', '~~'],
  underline: ['__', '__'],
  spoiler: ['||', '||'],
  highlight: ['==', '=='],
  color_red: ['#red:', '#'],
};

export const COMPOSER_MENU_Z = 10000;
const EDGE = 10;
const ABOVE_POINTER = 24;

/** Where the menu stands: above the pointer, kept inside the window by 10 px. */
export function composerMenuPlacement(
  x: number,
  y: number,
  w: number,
  h: number,
  windowWidth: number,
  windowHeight: number,
): { top: number; left: number } {
  let top = y - h - ABOVE_POINTER;
  let left = x;
  if (x > windowWidth / 2) left = x - w;
  if (top < EDGE) top = y;
  if (top + h > windowHeight) top = windowHeight - h - EDGE;
  if (left + w > windowWidth) left = windowWidth - w - EDGE;
  if (left < EDGE) left = EDGE;
  return { top, left };
}

export interface ComposerContextMenuProps {
  x: number;
  y: number;
  onClose: () => void;
  onFormat: (type: FormatType) => void;
  suggestions?: string[];
  onSuggestionClick: (suggestion: string) => void;
  hasSelection: boolean;
  hasText: boolean;
  isAutocorrectEnabled: boolean;
  onToggleAutocorrect: () => void;
}

export default function ComposerContextMenu(props: ComposerContextMenuProps) {
  const { t } = useTranslation();
  const { x, y, onClose, onFormat, suggestions = [] } = props;
  useEscapeClose(onClose);
  const box = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState({ top: y, left: x });

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const { width, height } = el.getBoundingClientRect();
    setPosition(composerMenuPlacement(x, y, width, height, window.innerWidth, window.innerHeight));
  }, [x, y]);

  // A press outside closes it; a right press in a text field reopens it there instead.
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const target = e.target as Element | null;
      if (box.current?.contains(target)) return;
      if (e.button === 2 && target?.closest('textarea, input')) return;
      onClose();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [onClose]);

  const title = (key: string) => (
    <div
      className="format-menu-title"
      style={{ fontSize: 11, fontWeight: 700, color: '#949ba4', textTransform: 'uppercase' }}
    >
      {t(key)}
    </div>
  );
  const separator = <div className="context-separator" />;
  const entry = (type: FormatType, label: ReactNode, icon: ReactNode, color?: string) => (
    <div
      key={type}
      className="format-menu-item"
      style={color ? { color } : undefined}
      onClick={() => {
        onFormat(type);
        onClose();
      }}
    >
      {icon}
      <span>{label}</span>
    </div>
  );
  const glyph = (text: string, style: CSSProperties) => (
    <span style={{ width: 14, textAlign: 'center', ...style }}>{text}</span>
  );

  return (
    <div
      ref={box}
      className="composer-context-menu"
      onMouseDown={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.preventDefault()}
      style={{
        position: 'fixed',
        top: position.top,
        left: position.left,
        zIndex: COMPOSER_MENU_Z,
        minWidth: 200,
        padding: 4,
        border: '1px solid #1e1f22',
        borderRadius: 8,
        background: '#111214',
        animation: 'menuIn 0.1s ease-out',
      }}
    >
      {suggestions.length > 0 && (
        <>
          {title('formatting_context_menu.suggestions')}
          {suggestions.map((s) => (
            <div
              key={s}
              className="format-menu-item suggestion-item"
              onClick={() => {
                props.onSuggestionClick(s);
                onClose();
              }}
            >
              <IconSparkle size={14} />
              <strong style={{ color: 'var(--accent-color)' }}>{s}</strong>
            </div>
          ))}
          {separator}
        </>
      )}
      {props.hasSelection && (
        <>
          {title('formatting_context_menu.formatting')}
          {entry('bold', t('formatting_context_menu.bold'), glyph('B', { fontWeight: 700 }))}
          {entry(
            'italic',
            t('formatting_context_menu.italic'),
            glyph('I', { fontStyle: 'italic' }),
          )}
          {entry(
            'strike',
            t('formatting_context_menu.strike'),
            glyph('S', { textDecoration: 'line-through' }),
          )}
          {entry(
            'underline',
            t('formatting_context_menu.underline'),
            glyph('U', { textDecoration: 'underline' }),
          )}
          {entry('spoiler', t('formatting_context_menu.spoiler'), <IconEye size={14} />)}
          {entry('highlight', t('formatting_context_menu.highlight'), <IconEdit size={14} />)}
          {entry(
            'color_red',
            t('formatting_context_menu.color_red'),
            <IconCircle size={14} style={{ color: '#ff4444' }} />,
            '#ff4444',
          )}
          {separator}
        </>
      )}
      {title('formatting_context_menu.edit')}
      {props.hasText && entry('copy', t('formatting_context_menu.copy'), <IconCopy size={14} />)}
      {props.hasText && entry('cut', t('formatting_context_menu.cut'), <IconScissors size={14} />)}
      {entry('paste', t('formatting_context_menu.paste'), <IconClipboard size={14} />)}
      {separator}
      {title('formatting_context_menu.system')}
      <div
        className="format-menu-item autocorrect-toggle"
        onClick={(e) => {
          e.stopPropagation();
          props.onToggleAutocorrect();
        }}
      >
        <IconWand size={14} />
        <span>
          {t('formatting_context_menu.autocorrect_label')}:{' '}
          {props.isAutocorrectEnabled ? t('common.on') : t('common.off')}
        </span>
      </div>
    </div>
  );
}
