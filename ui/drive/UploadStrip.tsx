import { useTranslation } from 'react-i18next';
import { progressFigures } from './uploadRules';
import { cancelUpload, useUploadState } from './uploadState';
import { cleanFileName } from '../core/userText';

/**
 * The progress of the running upload, above the composer, with its cancel button; above it each
 * file waiting for its turn, with its own.
 */
export default function UploadStrip() {
  const { t } = useTranslation();
  const uploads = useUploadState((s) => s.uploads);
  const sent = useUploadState((s) => s.bytesSent);
  const total = useUploadState((s) => s.bytesTotal);
  if (uploads.length === 0) return null;
  const running = uploads.find((u) => u.running);
  const waiting = uploads.filter((u) => !u.running);
  const figures = progressFigures(sent, total);
  return (
    <div
      className="upload-progress-strip"
      style={{
        position: 'absolute',
        left: 0,
        right: 0,
        bottom: '100%',
        display: 'flex',
        flexDirection: 'column',
        gap: 4,
        padding: '6px 12px',
        borderRadius: '8px 8px 0 0',
        background: '#383a40',
        color: '#dbdee1',
        fontSize: 13,
      }}
    >
      {waiting.map((upload) => (
        <div
          key={upload.id}
          className="upload-waiting"
          style={{ display: 'flex', alignItems: 'center', gap: 8 }}
        >
          <span
            style={{ flex: 1, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}
          >
            {cleanFileName(upload.name)}
          </span>
          <span style={{ color: '#949ba4' }}>{t('chat_area.upload_waiting')}</span>
          <button className="upload-cancel-btn" onClick={() => cancelUpload(upload.id)}>
            {t('chat_area.cancel', 'Anuluj')}
          </button>
        </div>
      ))}
      {running && (
        <div className="upload-running" style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
          <strong>{t('chat_area.uploading', 'Wysyłanie...')}</strong>
          <span>
            {t('chat_area.uploading_status', {
              progress: figures.progress,
              total: figures.total,
              percent: figures.percent,
            })}
          </span>
          <div
            style={{
              flex: 1,
              height: 6,
              marginLeft: 8,
              borderRadius: 3,
              background: '#111214',
              overflow: 'hidden',
            }}
          >
            <div
              className="upload-progress-fill"
              style={{
                width: `${figures.width}%`,
                height: '100%',
                background: 'var(--accent-color)',
                transition: 'width 0.2s',
              }}
            />
          </div>
          <button className="upload-cancel-btn" onClick={() => cancelUpload(running.id)}>
            {t('chat_area.cancel', 'Anuluj')}
          </button>
        </div>
      )}
    </div>
  );
}
