import AuthWarningModal from './AuthWarningModal';
import SignInView from './SignInView';
import { useAppStore } from './store';
import { useSession } from './useSession';

/** The application root; the session, navigation and chat areas are composed here. */
export default function App() {
  const { needsSignIn, showAuthWarning, setShowAuthWarning } = useSession();
  const username = useAppStore((s) => s.username);
  const isConnected = useAppStore((s) => s.isConnected);
  const signedIn = username !== '' && isConnected;
  return (
    <div className="app-root">
      {!signedIn && needsSignIn && <SignInView />}
      <AuthWarningModal showAuthWarning={showAuthWarning} setShowAuthWarning={setShowAuthWarning} />
    </div>
  );
}
