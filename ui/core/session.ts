// Sign-in and session: identification on every connect, the answers to a sign-in, logout, the
// authorization request of the desktop sign-in and the deep links that come back from it.
import { invoke, isHost, listen, type Unlisten } from './host';
import { alertDialog } from './messageBoxes';
import { LEGACY_CHANNEL_NAME, type LoginSuccess } from './records';
import { getScrambledItem, removeScrambledItem, setScrambledItem } from './scrambledStorage';
import { settings } from './settings';
import { socket as sharedSocket, type ChatSocket } from './socket';
import { PerUserKeys, StorageKeys } from '../resources/storageKeys';
import type { AppStore } from './store';
import i18n from '../resources/i18n';

export const DEEP_LINK_EVENT = 'deep-link://new-url';
/** The provider's scope for files the program itself created or opened. */
const DRIVE_FILE_SCOPE = 'https://www.googleapis.com/auth/drive.file';
const STATE_BYTES = 16;
/** A pending sign-in's state answers links for this long. */
export const OAUTH_STATE_LIFETIME_MS = 10 * 60 * 1000;

/**
 * Work of other areas that a sign-in, a drop or a deep link sets off. Each is optional so the
 * session runs before those areas are wired; they are called in the order of a sign-in's steps.
 */
export interface SessionHooks {
  /** The connection dropped: forget what only held for it. */
  onDisconnect?: () => void;
  /** The synced settings that came with the sign-in (empty when none came). */
  applySettings?: (settings: NonNullable<LoginSuccess['settings']>) => void;
  /** Read the user's stored places and preferences. */
  readStoredPlaces?: (username: string) => void;
  /** Load the newest cached message of every channel. */
  loadLastMessages?: (username: string) => void;
  /** Empty the visited channels, restore the stored guild, channel and preferences. */
  restorePlaces?: (username: string) => void;
  /** Status and custom text of the sign-in. */
  applyPresence?: (data: LoginSuccess) => void;
  /** Pick the voice channel to resume and join it soon. */
  resumeVoice?: (data: LoginSuccess) => void;
  /** A new provider access token was stored. */
  onAccessToken?: (accessToken: string) => void;
  /** A guild invite link arrived. */
  openJoinPrompt?: (guildId: string) => void;
  /** The page is going away: send what waits, before the logout goes. */
  onUnload?: () => void;
}

export interface SessionContext {
  socket: ChatSocket;
  store: AppStore;
  hooks: SessionHooks;
  setNeedsSignIn: (value: boolean) => void;
  setShowAuthWarning: (value: boolean) => void;
}

const storage = () => window.localStorage;

/** The room sent with an identify event: the stored last channel, else the legacy name. */
function identifyRoom(): string {
  return storage().getItem(StorageKeys.lastActiveChannel) || LEGACY_CHANNEL_NAME;
}

export function hasStoredCredential(): boolean {
  return (
    getScrambledItem(StorageKeys.sessionToken) !== null ||
    getScrambledItem(StorageKeys.googleIdToken) !== null
  );
}

/** Identifies this connection with whatever is stored; sends nothing when nothing is. */
export function reidentify(socket: ChatSocket = sharedSocket): void {
  const token = getScrambledItem(StorageKeys.sessionToken);
  const credential = getScrambledItem(StorageKeys.googleIdToken);
  if (token) {
    console.log('[AUTH] Re-identyfikacja sesją...');
    socket.emit('session-login', { token, roomId: identifyRoom() });
  } else if (credential) {
    console.log('[AUTH] Re-identyfikacja tokenem Google...');
    socket.emit('google-login', { credential, roomId: identifyRoom() });
  } else {
    return;
  }
  if (getScrambledItem(StorageKeys.googleAccessToken)) socket.emit('request-drive-quota');
}

export function handleLoginSuccess(data: LoginSuccess, ctx: SessionContext): void {
  const { store, socket, hooks } = ctx;
  const state = store.getState();
  if (data.id) state.setMyId(data.id);
  if (data.lastReads) state.setLastReads(data.lastReads);
  if (data.channelLastMessageIds) state.setChannelLastMessageIds(data.channelLastMessageIds);

  console.log(
    `[AUTH] Zalogowano pomyślnie jako ${data.username}. Nick: ${data.nickname}, Data: ${data.registeredAt}`,
  );
  state.setUsername(data.username);

  hooks.applySettings?.(data.settings ?? {});
  socket.emit('SYNC_CHANNELS', { channels: store.getState().channelLastMessageIds ?? {} });
  if (data.cloudConfig) state.setCloudConfig(data.cloudConfig);
  state.setNickname(data.nickname || data.username || i18n.t('common.user_fallback'));
  state.setUserAvatar(data.avatar ?? '');
  if (data.status) {
    state.setUserStatus(data.status);
    storage().setItem(StorageKeys.userStatus, data.status);
  }
  if (!window.sessionStorage.getItem(PerUserKeys.authWarningShown(data.username))) {
    ctx.setShowAuthWarning(true);
  }
  hooks.readStoredPlaces?.(data.username);
  hooks.loadLastMessages?.(data.username);
  hooks.restorePlaces?.(data.username);
  hooks.applyPresence?.(data);
  hooks.resumeVoice?.(data);

  if (data.sessionToken) setScrambledItem(StorageKeys.sessionToken, data.sessionToken);
  storage().setItem(StorageKeys.appUsername, data.username);
  if (data.accessToken) {
    setScrambledItem(StorageKeys.googleAccessToken, data.accessToken);
    socket.setHandshakeAccessToken(data.accessToken);
    hooks.onAccessToken?.(data.accessToken);
    socket.emit('request-drive-quota');
  }
}

export function handleLoginError(data: { error: string } | undefined, ctx: SessionContext): void {
  console.error('[AUTH] Błąd logowania Google:', data?.error);
  removeScrambledItem(StorageKeys.googleIdToken);
  removeScrambledItem(StorageKeys.googleAccessToken);
  ctx.store.getState().setUsername('');
  ctx.setNeedsSignIn(true);
}

export function handleSessionLoginError(ctx: SessionContext): void {
  console.warn('Sesja wygasła, wymagane ponowne logowanie.');
  removeScrambledItem(StorageKeys.sessionToken);
  ctx.store.getState().setUsername('');
  ctx.setNeedsSignIn(true);
}

/** Forgets the stored identity and reloads; the unload then tells the server. */
export function handleLogout(reload: () => void = () => window.location.reload()): void {
  removeScrambledItem(StorageKeys.googleIdToken);
  removeScrambledItem(StorageKeys.googleAccessToken);
  removeScrambledItem(StorageKeys.sessionToken);
  for (const key of [StorageKeys.appUsername, StorageKeys.userStatus, StorageKeys.customStatus]) {
    storage().removeItem(key);
  }
  reload();
}

function deepLinkPrefix(kind: 'join/' | 'auth'): string {
  return `${String(settings().deepLinkScheme)}://${kind}`;
}

/** A sign-in link without its query, for the log. */
function loggable(url: string): string {
  return url.startsWith(deepLinkPrefix('auth')) ? url.split('?')[0] : url;
}

/** Handles the links of one deep-link event, in order. */
export function handleDeepLinks(urls: string[], ctx: SessionContext): void {
  console.log('[DEEP LINK] Otrzymano URL:', urls.map(loggable));
  for (const url of urls) {
    if (url.startsWith(deepLinkPrefix('join/'))) {
      const guildId = url.slice(deepLinkPrefix('join/').length).split(/[/?#]/)[0];
      if (guildId) ctx.hooks.openJoinPrompt?.(guildId);
      continue;
    }
    if (!url.startsWith(deepLinkPrefix('auth'))) continue;
    let query: URLSearchParams;
    try {
      query = new URL(url).searchParams;
    } catch (error) {
      console.error('Błąd parsowania URL z deep linka', error);
      continue;
    }
    // The pending sign-in's state answers one matching link within its time; a link that does not
    // match leaves it pending, so a foreign link cannot cancel a sign-in in progress.
    const saved = pendingOAuthState();
    const state = query.get('state');
    if (!state || !saved || state !== saved) {
      console.error('[AUTH] Niezgodność wektorów stanu (CSRF protection).', { received: state });
      continue;
    }
    forgetOAuthState();
    const code = query.get('code');
    if (!code) continue;
    console.log('[DEEP LINK] Wykryto kod logowania. Emituję google-code-login.');
    ctx.socket.emit('google-code-login', {
      code,
      roomId: ctx.store.getState().activeChannel || LEGACY_CHANNEL_NAME,
      redirectUri: settings().signInRedirectUrl,
    });
  }
}

function forgetOAuthState(): void {
  storage().removeItem(StorageKeys.oauthState);
  storage().removeItem(StorageKeys.oauthStateIssuedAt);
}

/** The stored state while it is still good; an expired one is forgotten. */
function pendingOAuthState(): string | null {
  const saved = storage().getItem(StorageKeys.oauthState);
  if (saved === null) return null;
  const age = Date.now() - Number(storage().getItem(StorageKeys.oauthStateIssuedAt));
  if (age >= 0 && age <= OAUTH_STATE_LIFETIME_MS) return saved;
  forgetOAuthState();
  return null;
}

function randomState(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(STATE_BYTES));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** The provider's authorization address for a new sign-in with `state`. */
export function authorizationUrl(state: string): string {
  const s = settings();
  const query = [
    ['client_id', s.oauthClientId],
    ['redirect_uri', s.signInRedirectUrl],
    ['response_type', 'code'],
    ['scope', ['openid', 'email', 'profile', DRIVE_FILE_SCOPE].join(' ')],
    ['access_type', 'offline'],
    ['prompt', 'consent'],
    ['state', state],
  ]
    .map(([k, v]) => `${k}=${encodeURIComponent(v)}`)
    .join('&');
  return `${s.googleAuthorizeUrl}?${query}`;
}

/** The desktop sign-in: a fresh state, then the provider's page in the system browser. */
export async function startHostSignIn(): Promise<void> {
  try {
    const state = randomState();
    storage().setItem(StorageKeys.oauthState, state);
    storage().setItem(StorageKeys.oauthStateIssuedAt, String(Date.now()));
    await invoke('plugin:opener|open_url', { url: authorizationUrl(state), with: null });
  } catch (error) {
    console.error('Błąd podczas otwierania URL autoryzacji', error);
    void alertDialog(`Błąd logowania: ${error instanceof Error ? error.message : String(error)}`);
  }
}

/** Identifies with the ID token of the browser sign-in. */
export function sendGoogleLogin(credential: string, socket: ChatSocket = sharedSocket): void {
  socket.emit('google-login', {
    credential,
    roomId: LEGACY_CHANNEL_NAME,
    status: storage().getItem(StorageKeys.userStatus) || 'online',
    customText: storage().getItem(StorageKeys.customStatus) || '',
  });
}

/**
 * Registers the session's handlers on the connection, the page and the host; answers the
 * function that removes them all.
 */
export function registerSession(ctx: SessionContext): () => void {
  const { socket, store, hooks } = ctx;
  const onConnect = () => {
    store.getState().setIsConnected(true);
    reidentify(socket);
  };
  const onDisconnect = () => {
    store.getState().setIsConnected(false);
    hooks.onDisconnect?.();
  };
  const onLoginSuccess = (data: LoginSuccess) => handleLoginSuccess(data, ctx);
  const onLoginError = (data: { error: string }) => handleLoginError(data, ctx);
  const onSessionLoginError = () => handleSessionLoginError(ctx);
  let loggedOut = false;
  const onUnload = () => {
    if (loggedOut) return;
    loggedOut = true;
    hooks.onUnload?.();
    socket.emit('explicit-logout');
  };

  socket.on('connect', onConnect);
  socket.on('disconnect', onDisconnect);
  socket.on('login-success', onLoginSuccess);
  socket.on('login-error', onLoginError);
  socket.on('session-login-error', onSessionLoginError);
  window.addEventListener('unload', onUnload);
  if (socket.connected) onConnect();
  else store.getState().setIsConnected(false);
  if (!hasStoredCredential()) ctx.setNeedsSignIn(true);

  let unlisten: Unlisten | undefined;
  let removed = false;
  if (isHost()) {
    listen<string[]>(DEEP_LINK_EVENT, (event) => handleDeepLinks(event.payload ?? [], ctx))
      .then((stop) => (removed ? stop() : (unlisten = stop)))
      .catch((error) => console.error('Błąd rejestracji nasłuchu deep linków:', error));
  }

  return () => {
    removed = true;
    unlisten?.();
    socket.off('connect', onConnect);
    socket.off('disconnect', onDisconnect);
    socket.off('login-success', onLoginSuccess);
    socket.off('login-error', onLoginError);
    socket.off('session-login-error', onSessionLoginError);
    window.removeEventListener('unload', onUnload);
  };
}
