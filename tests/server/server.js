// The local stand-in for the chat server and Google: one process, loopback only, in memory.
// Later features add their events to a ChatService-like module and their paths to the router.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Server } from 'socket.io';
import { installAvatars } from './avatars.js';
import { ChatService } from './chat.js';
import { DEFAULT_ACCOUNTS, Directory } from './directory.js';
import { installDrive } from './drive.js';
import { installDriveUploads } from './driveUploads.js';
import { GoogleStandIn } from './google.js';
import { MAX_PACKET_BYTES, installGuilds } from './guilds.js';
import { Router } from './http.js';
import { seedMessages } from './messages.js';
import { installPresence } from './presence.js';
import { installRelay } from './relay.js';
import { installVoice } from './voice.js';

const here = dirname(fileURLToPath(import.meta.url));
const SETTINGS = JSON.parse(readFileSync(join(here, '../../manifest/settings.json'), 'utf8'));
const LOOPBACK = '127.0.0.1';

/**
 * Starts the stand-in on 127.0.0.1 (port 0 = any free port) and resolves when it listens.
 * Tests use the returned handle: `received` logs every client event with the socket's signed-in
 * user at arrival, `handshakes` the connections' auth, `stall(event)` stops answering an event,
 * `cutOnRequest(event, username)` cuts the connection that next sends that request as that user,
 * leaving it unanswered (once), `dropConnections()` cuts every transport as a network failure
 * would, `stallServer()` holds every connection unanswered (reading and writing nothing, new ones
 * too) as a stopped server process would until `resumeServer()`, `restart()` forgets every session
 * and voice room and cuts every connection as a restarted server would (`heartbeat` sets the
 * Socket.IO `pingInterval`/`pingTimeout`, so a test sees a stall sooner), `refuseConnections()`
 * turns every new connection away (clients keep retrying) until `acceptConnections()`;
 * `presence.driveTokenError` set to a text makes `refresh-drive-token` answer
 * `drive-token-error` with it.
 * `drive` is the Drive stand-in (files, request log, offline switch, token expiry; drive.js);
 * `driveUploads` its folders, uploads, permissions, drive limits and cloud configs, with hooks
 * to fail, stall or throttle a Drive path (driveUploads.js).
 * `guilds.seed(...)` fills guilds, friends, requests and accounts (guilds.js); `avatarRequests`
 * logs the queries of the generated-avatar service stand-in. `voice` holds the voice rooms'
 * handles (`registerHolder`, `emitTo`, `participants`; option `voice.graceMs`).
 * standInProcess.js runs the stand-in in a child process that a test can stop and resume as a
 * whole (SIGSTOP and SIGCONT): even its timers stand still, as on a stopped machine.
 */
export async function startStandIn({
  port = 0,
  accounts = DEFAULT_ACCOUNTS,
  clientId = SETTINGS.oauthClientId,
  deepLinkScheme = SETTINGS.deepLinkScheme,
  redirectUris = [],
  relay = {},
  voice: voiceOptions = {},
  heartbeat = {},
} = {}) {
  const app = new Router();
  const httpServer = createServer((req, res) => app.handle(req, res));
  const hooks = {
    stalled: new Set(),
    serverStalled: false,
    cutOn: new Map(),
    voiceRooms: () => ({}),
    refusing: false,
  };
  // Handshakes that came during a stall, answered when it ends.
  const heldHandshakes = [];
  const io = new Server(httpServer, {
    cors: { origin: true },
    serveClient: false,
    // While refusing, every new connection attempt fails at its handshake and clients retry;
    // while stalled, it waits.
    allowRequest: (req, answer) => {
      const decide = () => answer(hooks.refusing ? 'refused' : null, !hooks.refusing);
      if (hooks.serverStalled) heldHandshakes.push(decide);
      else decide();
    },
    maxHttpBufferSize: MAX_PACKET_BYTES,
    ...heartbeat,
  });
  // Every raw connection, so a stall can hold them all as a stopped server process would (an
  // HTTP request's own parser reads past a pause, hence the held handshakes too).
  const connections = new Set();
  const hold = (c) => {
    c.pause();
    c.cork();
  };
  httpServer.on('connection', (c) => {
    connections.add(c);
    c.once('close', () => connections.delete(c));
    if (hooks.serverStalled) hold(c);
  });
  const directory = new Directory({ accounts });
  const google = new GoogleStandIn({
    directory,
    clientId,
    deepLinkScheme,
    redirectUris,
  });
  const received = [];
  const handshakes = [];

  io.on('connection', (socket) => {
    handshakes.push({
      socketId: socket.id,
      auth: { ...socket.handshake.auth },
    });
    socket.onAny((event, payload) =>
      received.push({
        socketId: socket.id,
        event,
        payload,
        username: socket.data.username,
      }),
    );
  });
  const chat = new ChatService({ io, directory, google, hooks });
  chat.install();
  const guilds = installGuilds({ io, directory, chat });
  const presence = installPresence(chat);
  const voice = installVoice({ io, directory, chat, hooks }, voiceOptions);
  google.install(app);
  installRelay(app, hooks, relay);
  const drive = installDrive({ app, io, directory });
  const driveUploads = installDriveUploads({ app, chat, drive });
  const avatarRequests = installAvatars(app);

  await new Promise((resolve, reject) => {
    httpServer.once('error', reject);
    httpServer.listen(port, LOOPBACK, resolve);
  });
  const actualPort = httpServer.address().port;
  const url = `http://localhost:${actualPort}`;
  app.origin = url;

  return {
    url,
    port: actualPort,
    io,
    app,
    directory,
    google,
    chat,
    voice,
    guilds,
    avatarRequests,
    drive,
    driveUploads,
    presence,
    hooks,
    received,
    handshakes,
    messages: chat.feed,
    seedMessages: (channel, entries) => seedMessages(directory, channel, entries),
    stall: (event) => hooks.stalled.add(event),
    unstall: (event) => hooks.stalled.delete(event),
    cutOnRequest: (event, username) => hooks.cutOn.set(event, username),
    refuseConnections: () => (hooks.refusing = true),
    acceptConnections: () => (hooks.refusing = false),
    dropConnections: () => {
      for (const s of io.of('/').sockets.values()) s.conn.close();
    },
    stallServer: () => {
      if (hooks.serverStalled) return;
      hooks.serverStalled = true;
      for (const c of connections) hold(c);
    },
    resumeServer: () => {
      if (!hooks.serverStalled) return;
      hooks.serverStalled = false;
      for (const c of connections) {
        c.uncork();
        c.resume();
      }
      for (const decide of heldHandshakes.splice(0)) decide();
    },
    restart: () => {
      // What a restarted server forgets: every session and who was in which call.
      directory.sessions.clear();
      voice.forget();
      for (const s of io.of('/').sockets.values()) s.conn.close();
    },
    close: () =>
      new Promise((resolve) => {
        io.close(() => resolve());
        httpServer.closeAllConnections?.();
      }),
  };
}
