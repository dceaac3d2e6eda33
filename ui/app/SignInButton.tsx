import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { isHost } from '../core/host';
import { loadProviderIdentity } from '../core/providerSignIn';
import { setScrambledItem } from '../core/scrambledStorage';
import { startHostSignIn } from '../core/session';
import { settings } from '../core/settings';
import { StorageKeys } from '../resources/storageKeys';

interface Props {
  onLogin: (credential: string) => void;
}

const baseStyle: CSSProperties = {
  width: '100%',
  height: 44,
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  gap: 10,
  background: '#ffffff',
  color: '#1f1f1f',
  border: '1px solid transparent',
  borderRadius: 8,
  fontSize: 15,
  fontWeight: 600,
  cursor: 'pointer',
  transition: 'background 0.15s, box-shadow 0.15s, transform 0.05s',
};

function ProviderMark() {
  return (
    <svg width="20" height="20" viewBox="0 0 48 48" aria-hidden="true">
      <path
        fill="#EA4335"
        d="M24 9.5c3.5 0 6.6 1.2 9.1 3.6l6.8-6.8C35.8 2.4 30.3 0 24 0 14.6 0 6.6 5.4 2.7 13.2l7.9 6.2C12.5 13.6 17.8 9.5 24 9.5z"
      />
      <path
        fill="#4285F4"
        d="M46.1 24.5c0-1.6-.1-3.1-.4-4.5H24v9h12.4c-.5 2.9-2.2 5.3-4.6 7l7.2 5.6c4.2-3.9 7.1-9.6 7.1-17.1z"
      />
      <path
        fill="#FBBC05"
        d="M10.5 28.6c-.5-1.4-.8-3-.8-4.6s.3-3.2.8-4.6l-7.9-6.2C1 16.5 0 20.1 0 24s1 7.5 2.7 10.8l7.8-6.2z"
      />
      <path
        fill="#34A853"
        d="M24 48c6.5 0 11.9-2.1 15.9-5.8l-7.2-5.6c-2.1 1.4-4.9 2.3-8.7 2.3-6.2 0-11.5-4.2-13.4-9.9l-7.9 6.2C6.6 42.6 14.6 48 24 48z"
      />
    </svg>
  );
}

/** Desktop form: opens the provider's page in the system browser; the answer returns by link. */
function HostSignInButton() {
  const { t } = useTranslation();
  const [hover, setHover] = useState(false);
  const [pressed, setPressed] = useState(false);
  const style: CSSProperties = {
    ...baseStyle,
    ...(hover && {
      background: '#f8fafd',
      borderColor: '#23a559',
      boxShadow: '0 0 0 3px rgba(35, 165, 89, 0.25)',
    }),
    ...(pressed && { transform: 'scale(0.99)' }),
  };
  return (
    <button
      type="button"
      className="sign-in-button"
      style={style}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => {
        setHover(false);
        setPressed(false);
      }}
      onMouseDown={() => setPressed(true)}
      onMouseUp={() => setPressed(false)}
      onClick={() => void startHostSignIn()}
    >
      <ProviderMark />
      <span>{t('login.google_login')}</span>
    </button>
  );
}

/** Browser form: the provider's own button; a still placeholder when its script cannot load. */
function BrowserSignInButton({ onLogin }: Props) {
  const { t } = useTranslation();
  const slot = useRef<HTMLDivElement>(null);
  const [unavailable, setUnavailable] = useState(false);
  const latest = useRef(onLogin);
  useEffect(() => {
    latest.current = onLogin;
  });

  useEffect(() => {
    let live = true;
    loadProviderIdentity()
      .then((id) => {
        if (!live || !slot.current) return;
        id.initialize({
          client_id: settings().oauthClientId,
          callback: ({ credential }) => {
            if (!credential) {
              console.error('Błąd logowania');
              return;
            }
            setScrambledItem(StorageKeys.googleIdToken, credential);
            latest.current(credential);
          },
        });
        id.renderButton(slot.current, { theme: 'filled_blue', shape: 'pill', size: 'large' });
      })
      .catch((error: unknown) => {
        console.error('Błąd logowania', error);
        if (live) setUnavailable(true);
      });
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="sign-in-provider">
      <div ref={slot} />
      {unavailable && (
        <button type="button" style={{ ...baseStyle, cursor: 'not-allowed' }} disabled>
          <ProviderMark />
          <span>{t('login.google_login')}</span>
        </button>
      )}
    </div>
  );
}

export default function SignInButton({ onLogin }: Props) {
  return isHost() ? <HostSignInButton /> : <BrowserSignInButton onLogin={onLogin} />;
}
