// A request made when the connection's heartbeat is overdue (the machine slept) goes once the
// session is identified again on the next connection, against the real stand-in.
import { afterAll, beforeAll, expect, test, vi } from 'vitest';
import type { StandIn } from '../../tests/server/server.js';
import { startStandIn } from '../../tests/server/server.js';
import { resetSettingsForTests } from './settings';
import { StorageKeys } from '../resources/storageKeys';

let server: StandIn;
const WAIT = { timeout: 10000, interval: 20 };

beforeAll(async () => {
  server = await startStandIn();
  window.__KOLVANE_SETTINGS__ = { chatServerUrl: server.url };
  resetSettingsForTests();
});
afterAll(() => server.close());

test('a message sent while the heartbeat is overdue is answered after the next sign-in', async () => {
  const [session, sockets, stores, scrambled] = await Promise.all([
    import('./session'),
    import('./socket'),
    import('./store'),
    import('./scrambledStorage'),
  ]);
  sockets.socket.close();
  scrambled.setScrambledItem(StorageKeys.sessionToken, server.directory.issueSessionToken('bob'));
  const socket = sockets.createChatSocket(server.url, sockets.handshakeFromStorage());
  const store = stores.createAppStore({ storage: localStorage, changeLanguage: () => {} });
  const stop = session.registerSession({
    socket,
    store,
    hooks: {},
    setNeedsSignIn: () => {},
    setShowAuthWarning: () => {},
  });
  try {
    await vi.waitFor(() => expect(socket.isIdentified).toBe(true), WAIT);
    const first = socket.id;
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.now() + 120_000);
    const answer = sockets.emitWithAck(
      'chat-message',
      {
        roomId: '000000000000000001',
        id: 7,
        author: 'bob',
        text: 'after a sleep',
        channel: '000000000000000001',
      },
      socket,
    );
    vi.useRealTimers();
    const { id } = (await answer) ?? {};
    expect(id).toBeTruthy();
    const arrived = server.received.find(
      (r) =>
        r.event === 'chat-message' && (r.payload as { text?: string }).text === 'after a sleep',
    );
    expect(arrived).toMatchObject({ username: 'bob' });
    expect(arrived?.socketId).not.toBe(first);
  } finally {
    vi.useRealTimers();
    stop();
    socket.close();
  }
}, 20000);
