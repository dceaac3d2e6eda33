import { useEffect, useRef, useState } from 'react';
import { registerSession, type SessionHooks } from './session';
import { socket } from './socket';
import { appStore } from './store';

/**
 * The root's session: registers the connection, sign-in, unload and deep-link handlers once for
 * the root's life and holds whether the sign-in view and the early-development notice are wanted.
 */
export function useSession(hooks: SessionHooks = {}) {
  const [needsSignIn, setNeedsSignIn] = useState(false);
  const [showAuthWarning, setShowAuthWarning] = useState(false);
  // Handlers stay registered for the root's life, so they reach the latest hooks through a ref.
  const latest = useRef(hooks);
  useEffect(() => {
    latest.current = hooks;
  });

  useEffect(() => {
    const forward = new Proxy({} as SessionHooks, {
      get: (_, key) => latest.current[key as keyof SessionHooks],
    });
    return registerSession({
      socket,
      store: appStore,
      hooks: forward,
      setNeedsSignIn,
      setShowAuthWarning,
    });
  }, []);

  return { needsSignIn, showAuthWarning, setShowAuthWarning };
}
