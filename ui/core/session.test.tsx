// The connection and the session against the real stand-in chat server on a free port.
import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import type { StandIn } from '../../tests/server/server.js';
import { startStandIn } from '../../tests/server/server.js';
import type { ReceivedEvent } from '../../tests/server/server.js';
import { installFakeHost } from './testing/fakeHost';
import { resetSettingsForTests } from './settings';
import { StorageKeys } from '../resources/storageKeys';

type SessionModule = typeof import('./session');
type SocketModule = typeof import('./socket');
type StoreModule = typeof import('./store');
type Scrambled = typeof import('./scrambledStorage');

let server: StandIn;
let session: SessionModule;
let sockets: SocketModule;
let stores: StoreModule;
let scrambled: Scrambled;
const opened: { close(): unknown }[] = [];

const DRIVE_CHANNEL = '000000000000000001';
const WAIT = { timeout: 8000, interval: 20 };

beforeAll(async () => {
  // Reconnections wait up to 1.5 s by design.
  vi.setConfig({ testTimeout: 20000 });
  server = await startStandIn();
  window.__KOLVANE_SETTINGS__ = {
    chatServerUrl: server.url,
    signInRedirectUrl: `${server.url}/login`,
    googleAuthorizeUrl: `${server.url}/o/oauth2/v2/auth`,
    googleAccountsUrl: server.url,
  };
  resetSettingsForTests();
  [session, sockets, stores, scrambled] = await Promise.all([
    import('./session'),
    import('./socket'),
    import('./store'),
    import('./scrambledStorage'),
  ]);
  opened.push(sockets.socket);
});

afterEach(() => {
  for (const s of opened.splice(1)) s.close();
});

afterAll(async () => {
  sockets.socket.close();
  await server.close();
});

const eventsOf = (socketId: string | undefined): ReceivedEvent[] =>
  server.received.filter((e) => e.socketId === socketId);

/** A fresh connection with the session's handlers, as the root registers them. */
function startSession() {
  const socket = sockets.createChatSocket(server.url, sockets.handshakeFromStorage());
  opened.push(socket);
  const store = stores.createAppStore({ storage: window.localStorage, changeLanguage: () => {} });
  const flags = { needsSignIn: false, showAuthWarning: false };
  const hooks = { openJoinPrompt: vi.fn() };
  const cleanup = session.registerSession({
    socket,
    store,
    hooks,
    setNeedsSignIn: (v) => (flags.needsSignIn = v),
    setShowAuthWarning: (v) => (flags.showAuthWarning = v),
  });
  opened.push({ close: cleanup });
  return { socket, store, flags, hooks };
}

async function signedInSession(username = 'alice') {
  scrambled.setScrambledItem(
    StorageKeys.sessionToken,
    server.directory.issueSessionToken(username),
  );
  const s = startSession();
  await vi.waitFor(() => expect(s.store.getState().username).toBe(username), WAIT);
  return s;
}

/** Cuts the transport and waits until the session is identified on a new connection. */
async function reconnect(s: ReturnType<typeof startSession>, afterDrop: () => void = () => {}) {
  const before = s.socket.id;
  server.dropConnections();
  await vi.waitFor(() => expect(s.socket.connected).toBe(false), WAIT);
  afterDrop();
  await vi.waitFor(() => expect(s.socket.id && s.socket.id !== before).toBe(true), WAIT);
}

/** Signs in on the stand-in's authorization page; answers the deep link it hands back. */
async function authorizeLink(username: string, state: string): Promise<string> {
  const q = new URLSearchParams({
    client_id: server.google.clientId,
    redirect_uri: `${server.url}/login`,
    response_type: 'code',
    scope: 'openid email profile',
    state,
    account: server.directory.accountByUsername(username)!.sub,
  });
  const res = await fetch(`${server.url}/o/oauth2/v2/auth/approve`, {
    method: 'POST',
    body: q,
    redirect: 'manual',
  });
  return `kolvane://auth${new URL(res.headers.get('location')!).search}`;
}

describe('connection', () => {
  test.each([
    ['nothing stored', {}, { token: '', accessToken: '' }],
    [
      'scrambled tokens',
      { app_session_token: 'sess-1', google_access_token: 'ya29.a' },
      { token: 'sess-1', accessToken: 'ya29.a' },
    ],
    [
      'a plain value of an earlier version',
      { app_session_token: 'plain-token' },
      { token: 'plain-token', accessToken: '' },
    ],
  ])('the script-load connection sends its handshake at once: %s', async (_, stored, auth) => {
    for (const [key, value] of Object.entries(stored)) {
      if (value === 'plain-token') window.localStorage.setItem(key, value);
      else scrambled.setScrambledItem(key, value);
    }
    vi.resetModules();
    const fresh: SocketModule = await import('./socket');
    opened.push(fresh.socket);
    await vi.waitFor(() => expect(fresh.socket.connected).toBe(true), WAIT);
    expect(server.handshakes.find((h) => h.socketId === fresh.socket.id)?.auth).toEqual(auth);
    expect(eventsOf(fresh.socket.id)).toEqual([]);
  });

  test('a new access token goes into the handshake of later reconnections', async () => {
    const s = await signedInSession('bob');
    s.socket.setHandshakeAccessToken('ya29.new');
    await reconnect(s);
    expect(server.handshakes.find((h) => h.socketId === s.socket.id)?.auth.accessToken).toBe(
      'ya29.new',
    );
  });

  test('a request waiting for its acknowledgement settles empty when the connection drops', async () => {
    const s = await signedInSession();
    server.stall('fetch-messages-meta');
    server.stall('chat-message');
    try {
      const meta = sockets.emitWithAck(
        'fetch-messages-meta',
        { channel: DRIVE_CHANNEL, beforeId: null, limit: 20 },
        s.socket,
      );
      const sent = new Promise((resolve) =>
        s.socket.emit(
          'chat-message',
          { roomId: DRIVE_CHANNEL, id: 1, author: 'alice', text: 'x', channel: DRIVE_CHANNEL },
          (answer) => resolve(['answered', answer]),
        ),
      );
      await vi.waitFor(() => expect(eventsOf(s.socket.id).length).toBeGreaterThanOrEqual(4), WAIT);
      server.dropConnections();
      await expect(meta).resolves.toBeUndefined();
      await expect(sent).resolves.toEqual(['answered', undefined]);
    } finally {
      server.unstall('fetch-messages-meta');
      server.unstall('chat-message');
    }
  });

  test('relay credentials come from the server, and the two STUN servers stand in on failure', async () => {
    const list = await sockets.fetchIceServers();
    expect(list[0]).toMatchObject({ urls: 'turn:127.0.0.1:3478' });
    window.__KOLVANE_SETTINGS__!.chatServerUrl = 'http://127.0.0.1:9';
    resetSettingsForTests();
    try {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const fallback = await sockets.fetchIceServers();
      expect(fallback.map((e) => e.urls)).toEqual([
        'stun:stun.l.google.com:19302',
        'stun:stun1.l.google.com:19302',
      ]);
    } finally {
      window.__KOLVANE_SETTINGS__!.chatServerUrl = server.url;
      resetSettingsForTests();
      vi.restoreAllMocks();
    }
  });
});

describe('identification', () => {
  test.each([
    ['the stored last channel', '000000000000000001'],
    ['"Ogólny" when none is stored', null],
  ])('every connect sends session-login with %s', async (_, stored) => {
    if (stored) window.localStorage.setItem(StorageKeys.lastActiveChannel, stored);
    const s = await signedInSession();
    const first = s.socket.id;
    await reconnect(s);
    await vi.waitFor(() => {
      for (const id of [first, s.socket.id]) {
        const logins = eventsOf(id).filter((e) => e.event === 'session-login');
        expect(logins.map((e) => (e.payload as { roomId: string }).roomId)).toEqual([
          stored ?? 'Ogólny',
        ]);
      }
    }, WAIT);
  });

  test('nothing sent while disconnected reaches the server before the session is identified', async () => {
    const s = await signedInSession();
    let answer: unknown = 'none';
    await reconnect(s, () => {
      s.socket.emit('mark-channel-read', { channelId: DRIVE_CHANNEL, messageId: '1' });
      s.socket.emit(
        'chat-message',
        { roomId: DRIVE_CHANNEL, id: 7, author: 'alice', text: 'offline', channel: DRIVE_CHANNEL },
        (a) => (answer = a),
      );
    });
    await vi.waitFor(() => expect(answer).toMatchObject({ id: expect.any(String) }), WAIT);
    const events = eventsOf(s.socket.id);
    expect(events[0].event).toBe('session-login');
    for (const e of events.slice(1)) expect(e.username).toBe('alice');
    expect(events.map((e) => e.event)).toEqual(
      expect.arrayContaining(['mark-channel-read', 'chat-message']),
    );
  });

  test('of the repeated requests held while disconnected only the latest of each goes out', async () => {
    const s = await signedInSession();
    await reconnect(s, () => {
      for (let i = 0; i < 240; i += 1) {
        s.socket.emit('request-room-state');
        s.socket.emit('update-afk', i % 2 === 0);
        s.socket.emit('refresh-drive-token');
        s.socket.emit('mark-channel-read', { channelId: DRIVE_CHANNEL, messageId: String(i) });
      }
    });
    // Events of one connection arrive in order: the answered ping comes after all of them.
    await new Promise((answered) => s.socket.emit('ping-server', () => answered(null)));
    const sent = (event: string) => eventsOf(s.socket.id).filter((e) => e.event === event);
    expect(sent('request-room-state')).toHaveLength(1);
    expect(sent('refresh-drive-token')).toHaveLength(1);
    expect(sent('update-afk').map((e) => e.payload)).toEqual([false]);
    expect(sent('mark-channel-read')).toHaveLength(240);
  });

  test('what was held is dropped, never sent, when the session is refused', async () => {
    const s = await signedInSession();
    let answer: unknown = 'none';
    await reconnect(s, () => {
      server.directory.sessions.clear();
      s.socket.emit(
        'chat-message',
        { roomId: DRIVE_CHANNEL, id: 8, author: 'alice', text: 'held', channel: DRIVE_CHANNEL },
        (a) => (answer = a),
      );
    });
    await vi.waitFor(() => expect(answer).toBeUndefined(), WAIT);
    expect(s.flags.needsSignIn).toBe(true);
    expect(eventsOf(s.socket.id).map((e) => e.event)).toEqual(['session-login']);
  });
});

describe('sign-in answers', () => {
  test('session-login-error drops the session token, keeps the ID token and uses it next', async () => {
    const account = server.directory.accountByUsername('karolina')!;
    scrambled.setScrambledItem(StorageKeys.sessionToken, 'f'.repeat(64));
    scrambled.setScrambledItem(
      StorageKeys.googleIdToken,
      server.google.issueIdToken(account, server.url),
    );
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const s = startSession();
    await vi.waitFor(() => expect(s.flags.needsSignIn).toBe(true), WAIT);
    expect(window.localStorage.getItem(StorageKeys.sessionToken)).toBeNull();
    expect(s.store.getState().username).toBe('');
    await reconnect(s);
    await vi.waitFor(() => expect(s.store.getState().username).toBe('karolina'), WAIT);
    expect(eventsOf(s.socket.id)[0].event).toBe('google-login');
    vi.restoreAllMocks();
  });

  test('login-error drops the provider tokens and asks for a sign-in', async () => {
    scrambled.setScrambledItem(StorageKeys.googleIdToken, 'not.a.token');
    scrambled.setScrambledItem(StorageKeys.googleAccessToken, 'ya29.old');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = startSession();
    await vi.waitFor(() => expect(s.flags.needsSignIn).toBe(true), WAIT);
    expect(window.localStorage.getItem(StorageKeys.googleIdToken)).toBeNull();
    expect(window.localStorage.getItem(StorageKeys.googleAccessToken)).toBeNull();
    expect(s.store.getState().username).toBe('');
    vi.restoreAllMocks();
  });
});

describe('deep links', () => {
  const STATE = '0123456789abcdef0123456789abcdef';
  const MINUTE = 60 * 1000;
  test.each([
    ['a wrong state', 'f'.repeat(32), STATE, 0, 0],
    ['no state in the link', null, STATE, 0, 0],
    ['no state stored', STATE, null, 0, 0],
    ['the right state', STATE, STATE, 0, 1],
    ['the right state, nine minutes on', STATE, STATE, 9 * MINUTE, 1],
    ['the right state, expired', STATE, STATE, 11 * MINUTE, 0],
  ])('an auth link with %s', async (_, linkState, savedState, age, expected) => {
    const host = installFakeHost();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    if (savedState) {
      window.localStorage.setItem(StorageKeys.oauthState, savedState);
      window.localStorage.setItem(StorageKeys.oauthStateIssuedAt, String(Date.now() - age));
    }
    const s = startSession();
    await vi.waitFor(() => expect(s.socket.connected).toBe(true), WAIT);
    s.store.getState().setActiveChannel('000000000000000001');
    const link = await authorizeLink('bob', linkState ?? '');
    const url = linkState ? link : link.replace(/&?state=[^&]*/, '');
    host.emit('deep-link://new-url', [url, url]);
    // Used up by a match or by expiry; a link that does not match leaves it pending.
    const pending = savedState !== null && !expected && age < session.OAUTH_STATE_LIFETIME_MS;
    expect(window.localStorage.getItem(StorageKeys.oauthState)).toBe(pending ? savedState : null);

    if (expected) {
      await vi.waitFor(() => expect(s.store.getState().username).toBe('bob'), WAIT);
      const mine = eventsOf(s.socket.id).filter((e) => e.event === 'google-code-login');
      expect(mine).toHaveLength(1);
      expect(mine[0].payload).toMatchObject({
        roomId: '000000000000000001',
        redirectUri: `${server.url}/login`,
      });
      // Tokens are kept scrambled: hex text of twice the length that reads back to the value.
      for (const key of [StorageKeys.sessionToken, StorageKeys.googleAccessToken]) {
        const raw = window.localStorage.getItem(key)!;
        const value = scrambled.getScrambledItem(key)!;
        expect(raw).toMatch(/^[0-9a-f]+$/);
        expect(raw).toHaveLength(value.length * 2);
        expect(raw).not.toContain(value);
      }
      expect(
        server.directory.sessions.get(scrambled.getScrambledItem(StorageKeys.sessionToken)!),
      ).toBe('bob');
      expect(window.localStorage.getItem(StorageKeys.appUsername)).toBe('bob');
      expect(s.flags.showAuthWarning).toBe(true);
    } else {
      // Events arrive in order: once a later one is in, an earlier one would have been too.
      s.socket.emit('explicit-logout');
      await vi.waitFor(
        () => expect(eventsOf(s.socket.id).map((e) => e.event)).toContain('explicit-logout'),
        WAIT,
      );
      expect(eventsOf(s.socket.id).map((e) => e.event)).toEqual(['explicit-logout']);
      // The log names what arrived, never the state that was kept.
      if (savedState && linkState !== savedState) {
        expect(JSON.stringify(errors.mock.calls)).not.toContain(savedState);
      }
    }
    vi.restoreAllMocks();
  });

  test('a foreign link does not cancel the sign-in in progress', async () => {
    const host = installFakeHost();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    window.localStorage.setItem(StorageKeys.oauthState, STATE);
    window.localStorage.setItem(StorageKeys.oauthStateIssuedAt, String(Date.now()));
    const s = startSession();
    await vi.waitFor(() => expect(s.socket.connected).toBe(true), WAIT);
    host.emit('deep-link://new-url', [`kolvane://auth?code=x&state=${'e'.repeat(32)}`]);
    host.emit('deep-link://new-url', [await authorizeLink('bob', STATE)]);
    await vi.waitFor(() => expect(s.store.getState().username).toBe('bob'), WAIT);
    expect(window.localStorage.getItem(StorageKeys.oauthStateIssuedAt)).toBeNull();
    vi.restoreAllMocks();
  });

  test('a join link opens the join prompt for its guild', async () => {
    const host = installFakeHost();
    const s = startSession();
    await vi.waitFor(() => expect(s.socket.connected).toBe(true), WAIT);
    host.emit('deep-link://new-url', ['kolvane://join/578440135836762113']);
    expect(s.hooks.openJoinPrompt).toHaveBeenCalledWith('578440135836762113');
  });

  test('the sign-in button stores a fresh state and opens the authorization page', async () => {
    const host = installFakeHost({ 'plugin:opener|open_url': () => null });
    await session.startHostSignIn();
    const state = window.localStorage.getItem(StorageKeys.oauthState)!;
    expect(state).toMatch(/^[0-9a-f]{32}$/);
    const issued = Number(window.localStorage.getItem(StorageKeys.oauthStateIssuedAt));
    expect(Math.abs(Date.now() - issued)).toBeLessThan(60 * 1000);
    const { url } = host.calls[0].args as { url: string };
    const page = await fetch(url);
    expect(page.status).toBe(200);
    const q = new URL(url).searchParams;
    expect(Object.fromEntries(q)).toMatchObject({
      redirect_uri: `${server.url}/login`,
      response_type: 'code',
      access_type: 'offline',
      prompt: 'consent',
      state,
    });
    expect(url).toContain('scope=openid%20email%20profile%20');
  });
});

describe('logout and the notice', () => {
  test('logout removes the six keys and reloads; the next start asks for a sign-in', async () => {
    const keys = [
      StorageKeys.googleIdToken,
      StorageKeys.googleAccessToken,
      StorageKeys.sessionToken,
      StorageKeys.appUsername,
      StorageKeys.userStatus,
      StorageKeys.customStatus,
    ];
    for (const key of keys) window.localStorage.setItem(key, 'x');
    window.localStorage.setItem(StorageKeys.lastActiveChannel, '000000000000000001');
    const reload = vi.fn();
    session.handleLogout(reload);
    expect(reload).toHaveBeenCalledOnce();
    expect(keys.filter((k) => window.localStorage.getItem(k) !== null)).toEqual([]);
    expect(window.localStorage.getItem(StorageKeys.lastActiveChannel)).not.toBeNull();
    const s = startSession();
    expect(s.flags.needsSignIn).toBe(true);
  });

  test('the notice opens once per web view session and user', async () => {
    const s = await signedInSession('alice');
    expect(s.flags.showAuthWarning).toBe(true);
    s.flags.showAuthWarning = false;
    window.sessionStorage.setItem('kolv_auth_warning_shown_alice', 'true');
    await reconnect(s);
    await vi.waitFor(
      () => expect(eventsOf(s.socket.id).map((e) => e.event)).toContain('SYNC_CHANNELS'),
      WAIT,
    );
    expect(s.flags.showAuthWarning).toBe(false);
  });
});
