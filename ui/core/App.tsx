import { useEffect } from 'react';
import AuthWarningModal from './AuthWarningModal';
import SignInView from './SignInView';
import { useAppStore } from './store';
import { STARTUP_WINDOW_DELAY_MS, applyStartupWindow } from './startupWindow';
import { useSession } from './useSession';

/** The application root; the session, navigation and chat areas are composed here. */
export default function App() {
  const { needsSignIn, showAuthWarning, setShowAuthWarning } = useSession();
  const username = useAppStore((s) => s.username);
  const isConnected = useAppStore((s) => s.isConnected);
  const signedIn = username !== '' && isConnected;
  useEffect(() => {
    const timer = setTimeout(() => void applyStartupWindow(), STARTUP_WINDOW_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div className="app-root">
      {!signedIn && needsSignIn && <SignInView />}
      <AuthWarningModal showAuthWarning={showAuthWarning} setShowAuthWarning={setShowAuthWarning} />
    </div>
  );
}
