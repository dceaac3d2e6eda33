import { useEffect, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { alertDialog } from '../core/messageBoxes';
import { useEscapeClose } from '../core/useEscapeClose';
import { formatTimestampToken } from '../core/sharedHelpers';
import { IconCalendar } from '../resources/icons';
import {
  MONTH_KEYS,
  TIMESTAMP_STYLES,
  WEEKDAY_KEYS,
  displayDateTime,
  localDateTimeMs,
  monthGrid,
  styleLabel,
  timestampToken,
  toLocalDateTime,
  withDate,
  withTime,
} from './timestamp';

export interface TimestampPickerProps {
  style: string;
  setStyle: (style: string) => void;
  onInsert: (token: string) => void;
  onClose: () => void;
}

/**
 * Closes a dropdown on a press outside it. It listens while the press goes down the page, since
 * the dialog stops the press on its way back up.
 */
function useCloseOutside(ref: RefObject<HTMLElement | null>, open: boolean, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, [ref, open, close]);
}

export default function TimestampPicker({
  style,
  setStyle,
  onInsert,
  onClose,
}: TimestampPickerProps) {
  const { t } = useTranslation();
  const [value, setValue] = useState(() => toLocalDateTime(new Date()));
  const [view, setView] = useState(() => {
    const now = new Date();
    return { year: now.getFullYear(), month: now.getMonth() };
  });
  const [calendarOpen, setCalendarOpen] = useState(false);
  const [formatOpen, setFormatOpen] = useState(false);
  const calendar = useRef<HTMLDivElement>(null);
  const format = useRef<HTMLDivElement>(null);
  useCloseOutside(calendar, calendarOpen, () => setCalendarOpen(false));
  useCloseOutside(format, formatOpen, () => setFormatOpen(false));
  useEscapeClose(onClose);

  const ms = localDateTimeMs(value);
  const chosen = Number.isNaN(ms) ? null : new Date(ms);
  const seconds = chosen ? Math.floor(ms / 1000) : NaN;
  const labelOf = (s: string) => styleLabel(value, s, t(`chat_area.ts_formats.${s}`));
  const step = (delta: number) =>
    setView(({ year, month }) => {
      const m = month + delta;
      return { year: year + Math.floor(m / 12), month: ((m % 12) + 12) % 12 };
    });
  const insert = () => {
    const token = timestampToken(value, style);
    if (token === null) {
      void alertDialog(t('chat_area.invalid_date'));
      return;
    }
    onInsert(token);
  };
  const accent = { fontWeight: 700, background: 'var(--accent-color)' };

  return (
    <div
      className="ts-modal-overlay"
      onMouseDown={(e) => {
        if (e.button === 0 && e.target === e.currentTarget) onClose();
      }}
    >
      <div
        className="ts-modal"
        onMouseDown={(e) => e.stopPropagation()}
        onContextMenu={(e) => e.preventDefault()}
      >
        <div className="ts-modal-header">
          {t('chat_area.timestamp_picker')}
          <button className="close-modal-btn" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="ts-modal-body">
          <label>{t('chat_area.date_and_time')}</label>
          <div ref={calendar} style={{ position: 'relative' }}>
            <div
              className="ts-preview-box"
              style={{
                display: 'flex',
                justifyContent: 'space-between',
                border: calendarOpen ? '1px solid var(--accent-color)' : '1px solid transparent',
              }}
            >
              <span>{displayDateTime(value) ?? t('chat_area.select_date_time')}</span>
              <span
                data-tooltip={t('chat_area.show_local_datetime_selector')}
                onClick={() => setCalendarOpen((open) => !open)}
                style={{ cursor: 'pointer' }}
              >
                <IconCalendar size={18} />
              </span>
            </div>
            {calendarOpen && (
              <div className="modal-dropdown-menu ts-calendar" style={{ width: 280 }}>
                <div style={{ display: 'flex', justifyContent: 'space-between' }}>
                  <button onClick={() => step(-1)}>◀</button>
                  <span>
                    {t(`chat_area.months.${MONTH_KEYS[view.month]}`)} {view.year}
                  </span>
                  <button onClick={() => step(1)}>▶</button>
                </div>
                <div style={{ display: 'grid', gridTemplateColumns: 'repeat(7, 1fr)' }}>
                  {WEEKDAY_KEYS.map((k) => (
                    <span key={k}>{t(`chat_area.weekdays.${k}`)}</span>
                  ))}
                  {monthGrid(view.year, view.month).map((d) => {
                    const selected =
                      chosen !== null &&
                      chosen.getFullYear() === d.year &&
                      chosen.getMonth() === d.month &&
                      chosen.getDate() === d.day;
                    return (
                      <span
                        key={`${d.year}-${d.month}-${d.day}`}
                        className={`ts-day${d.inMonth ? '' : ' other-month'}`}
                        onClick={() => setValue(withDate(value, d))}
                        style={{
                          cursor: 'pointer',
                          color: d.inMonth ? undefined : '#80848e',
                          ...(selected ? accent : {}),
                        }}
                      >
                        {d.day}
                      </span>
                    );
                  })}
                </div>
                <div>
                  {t('chat_area.time', 'Czas')}
                  <input
                    type="number"
                    min={0}
                    max={23}
                    value={chosen ? String(chosen.getHours()).padStart(2, '0') : '00'}
                    onChange={(e) => setValue(withTime(value, 'hours', e.target.value))}
                  />
                  <input
                    type="number"
                    min={0}
                    max={59}
                    value={chosen ? String(chosen.getMinutes()).padStart(2, '0') : '00'}
                    onChange={(e) => setValue(withTime(value, 'minutes', e.target.value))}
                  />
                </div>
              </div>
            )}
          </div>
          <label>{t('chat_area.format')}</label>
          <div ref={format} style={{ position: 'relative' }}>
            <div
              className={`modal-dropdown-trigger${formatOpen ? ' active' : ''}`}
              onClick={() => setFormatOpen((open) => !open)}
            >
              {labelOf(style)}
            </div>
            {formatOpen && (
              <div
                className="modal-dropdown-menu custom-green-scrollbar"
                style={{ maxHeight: 200, overflowY: 'auto' }}
              >
                <div>{t('chat_area.choose_format')}</div>
                {TIMESTAMP_STYLES.map((s) => (
                  <div
                    key={s}
                    className="ts-format-option"
                    style={s === style ? accent : undefined}
                    onClick={() => {
                      setStyle(s);
                      setFormatOpen(false);
                    }}
                  >
                    {labelOf(s)}
                  </div>
                ))}
              </div>
            )}
          </div>
          <label>{t('chat_area.preview')}</label>
          <div className="ts-preview-box">
            {chosen && (
              <span className="timestamp-badge" data-tooltip={formatTimestampToken(seconds, 'F')}>
                {formatTimestampToken(seconds, style)}
              </span>
            )}
          </div>
        </div>
        <div className="ts-modal-footer">
          <button className="cancel-modal-btn" onClick={onClose}>
            {t('chat_area.cancel')}
          </button>
          <button className="ts-insert-btn" onClick={insert}>
            {t('chat_area.insert')}
          </button>
        </div>
      </div>
    </div>
  );
}
