import { useTranslation } from 'react-i18next';

interface Props {
  /** Drawn once per mount; picks the joke. */
  jokeIndex: number;
}

/** Shown while nobody is signed in or the connection is down. */
export default function LoadingScreen({ jokeIndex }: Props) {
  const { t } = useTranslation();
  const jokes = t('loading_jokes', { returnObjects: true }) as unknown;
  const list = Array.isArray(jokes) ? jokes.filter((j): j is string => typeof j === 'string') : [];
  return (
    <div className="modern-loading-screen" style={{ flex: 1, height: 'auto', minHeight: 0 }}>
      <div className="loading-logo-container">
        <img src="/kolvane-logo.png" alt="Kolvane Logo" className="loading-logo-image" />
      </div>
      <div className="modern-loading-text">{t('common.connecting')}</div>
      {list.length > 0 && (
        <div className="modern-loading-joke-container">
          <div className="modern-loading-joke-title">{t('loading_joke_title')}</div>
          <div className="modern-loading-joke-text">{list[jokeIndex % list.length]}</div>
        </div>
      )}
    </div>
  );
}
