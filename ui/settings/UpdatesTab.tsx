import { useTranslation } from 'react-i18next';
import { isUpdateFailure, isUpdateRunning, type UpdateStatus } from './updateStatus';

export function UpdatesTab({
  handleCheckUpdate,
  updateStatus,
  updatesOff = false,
}: {
  handleCheckUpdate: () => void;
  updateStatus: UpdateStatus | null;
  /** The build has no updates: the intro says so rather than promise checks at start. */
  updatesOff?: boolean;
}) {
  const { t } = useTranslation();
  const running = isUpdateRunning(updateStatus);
  const failed = isUpdateFailure(updateStatus);
  return (
    <>
      <div className="settings-section-header">{t('settings.updates.header')}</div>
      <div style={{ color: '#b5bac1' }}>
        {t(updatesOff ? 'settings.updates.desc_off' : 'settings.updates.desc')}
      </div>
      <button
        type="button"
        disabled={running}
        onClick={() => {
          if (!running) handleCheckUpdate();
        }}
        style={{
          alignSelf: 'flex-start',
          padding: '10px 20px',
          border: 'none',
          borderRadius: 4,
          background: '#23a559',
          color: '#ffffff',
          fontWeight: 600,
          cursor: running ? 'not-allowed' : 'pointer',
          opacity: running ? 0.6 : 1,
        }}
      >
        {t('settings.updates.check_btn')}
      </button>
      {updateStatus && (
        <div
          className={`settings-update-status${failed ? ' failed' : ''}`}
          role={failed ? 'alert' : 'status'}
          style={{
            padding: 12,
            borderLeft: `4px solid ${failed ? '#f23f43' : 'var(--accent-color)'}`,
            borderRadius: 4,
            background: failed ? 'rgba(242, 63, 67, 0.1)' : '#1e1f22',
            color: failed ? '#f23f43' : '#dbdee1',
          }}
        >
          {t(updateStatus.key, updateStatus.params)}
        </div>
      )}
    </>
  );
}
