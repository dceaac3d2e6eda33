import { useTranslation } from 'react-i18next';
import { progressFigures } from './uploadRules';
import { cancelRunningTransfer, useUploadState } from './uploadState';

/** The progress of the running upload, above the composer, with its cancel button. */
export default function UploadStrip() {
  const { t } = useTranslation();
  const uploading = useUploadState((s) => s.uploading);
  const sent = useUploadState((s) => s.bytesSent);
  const total = useUploadState((s) => s.bytesTotal);
  if (!uploading) return null;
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
        alignItems: 'center',
        gap: 8,
        padding: '6px 12px',
        borderRadius: '8px 8px 0 0',
        background: '#383a40',
        color: '#dbdee1',
        fontSize: 13,
      }}
    >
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
      <button className="upload-cancel-btn" onClick={cancelRunningTransfer}>
        {t('chat_area.cancel', 'Anuluj')}
      </button>
    </div>
  );
}
