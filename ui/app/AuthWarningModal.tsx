import { useTranslation } from 'react-i18next';
import { PerUserKeys } from '../resources/storageKeys';
import { useAppStore } from '../core/store';

interface Props {
  showAuthWarning: boolean;
  setShowAuthWarning: (value: boolean) => void;
}

/** The early-development notice, shown once per web view session and user. */
export default function AuthWarningModal({ showAuthWarning, setShowAuthWarning }: Props) {
  const { t } = useTranslation();
  const username = useAppStore((s) => s.username);
  if (!showAuthWarning) return null;

  const confirm = () => {
    if (username) window.sessionStorage.setItem(PerUserKeys.authWarningShown(username), 'true');
    setShowAuthWarning(false);
  };

  return (
    <div className="settings-overlay" style={{ zIndex: 20000 }}>
      <div
        className="settings-modal server-modal warning-modal"
        role="dialog"
        aria-modal="true"
        style={{
          width: 800,
          height: 'auto',
          border: '1px solid #f0b232',
          background: '#313338',
          borderRadius: 8,
          padding: 0,
          overflow: 'hidden',
          display: 'flex',
          flexDirection: 'column',
        }}
      >
        <div style={{ padding: 32, textAlign: 'center' }}>
          <h2 style={{ color: '#f0b232', textAlign: 'center', margin: '0 0 16px' }}>
            {t('auth_warning.title')}
          </h2>
          <p style={{ color: '#dbdee1', margin: '0 0 12px', lineHeight: 1.5 }}>
            {t('auth_warning.p1')}
          </p>
          <p style={{ color: '#f23f43', fontWeight: 'bold', margin: '0 0 12px', lineHeight: 1.5 }}>
            {t('auth_warning.p2')}
          </p>
          <p style={{ color: '#949ba4', fontSize: 12, margin: 0 }}>{t('auth_warning.p3')}</p>
        </div>
        <div
          style={{ background: '#2b2d31', padding: 16, display: 'flex', justifyContent: 'center' }}
        >
          <button
            type="button"
            onClick={confirm}
            style={{
              background: '#f0b232',
              color: '#000',
              fontWeight: 'bold',
              padding: '10px 40px',
              borderRadius: 4,
              border: 'none',
              cursor: 'pointer',
            }}
          >
            {t('auth_warning.confirm')}
          </button>
        </div>
      </div>
    </div>
  );
}
