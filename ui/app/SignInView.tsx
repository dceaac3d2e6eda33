import { useTranslation } from 'react-i18next';
import { sendGoogleLogin } from '../core/session';
import SignInButton from './SignInButton';

/** What a user sees until he signs in; the root draws the title bar above it. */
export default function SignInView() {
  const { t } = useTranslation();
  return (
    <div
      className="sign-in-view"
      style={{ display: 'flex', flexDirection: 'column', flex: 1, minHeight: 0 }}
    >
      <div style={{ flex: 1, display: 'flex', alignItems: 'center', justifyContent: 'center' }}>
        <div
          className="sign-in-card"
          style={{
            width: 440,
            maxWidth: '90vw',
            boxSizing: 'border-box',
            background: '#2b2d31',
            padding: '44px 40px',
            borderRadius: 14,
            border: '1px solid rgba(35, 165, 89, 0.25)',
            boxShadow: '0 8px 32px rgba(0, 0, 0, 0.45), 0 0 24px rgba(35, 165, 89, 0.08)',
          }}
        >
          <h1 style={{ display: 'flex', alignItems: 'center', gap: 10, marginTop: 0 }}>
            {t('login.welcome')}
            <img src="/kolvane-logo.png" alt="" width={28} height={28} />
          </h1>
          <p style={{ margin: '8px 0 24px', color: '#b5bac1' }}>{t('login.desc')}</p>
          <SignInButton onLogin={(credential) => sendGoogleLogin(credential)} />
        </div>
      </div>
    </div>
  );
}
