// Socket.IO clients of the stand-in's own checks.
import { io } from 'socket.io-client';

/** A fresh connection with empty handshake tokens; `next` waits for an event, `ack` for an answer. */
export function connect(server) {
  const socket = io(server.url, {
    auth: { token: '', accessToken: '' },
    forceNew: true,
  });
  const next = (event) => new Promise((resolve) => socket.once(event, resolve));
  const ack = (event, payload) => new Promise((resolve) => socket.emit(event, payload, resolve));
  return { socket, next, ack };
}

/** A connection signed in by a stand-in session token; `login` is its login-success. */
export async function sessionClient(server, username, extra = {}) {
  const c = connect(server);
  const answered = c.next('login-success');
  c.socket.emit('session-login', {
    token: server.directory.issueSessionToken(username),
    roomId: 'Ogólny',
    ...extra,
  });
  c.login = await answered;
  return c;
}

/**
 * Resolves once the server has handled everything this client sent before: events of one
 * connection are handled in order, so an acknowledged request is a barrier.
 */
export const settled = (client) =>
  client.ack('fetch-messages-meta', { channel: '', beforeId: null, limit: 1 });
