// Call engines of several users in one test, each with its own connection to the stand-in chat
// server, its own store and its own fake web view.
import { expect, vi } from 'vitest';
import type { StandIn, StandInOptions } from '../../../tests/server/server.js';
import { startStandIn } from '../../../tests/server/server.js';
import type { LoginSuccess } from '../../core/records';
import { resetSettingsForTests } from '../../core/settings';
import type { ChatSocket } from '../../core/socket';
import type { AppStore } from '../../core/store';
import type { VoiceCall } from '../voiceCall';
import { FakePlatform } from './fakePlatform';

export const LOBBY = '000000000000000002';
/** A guild voice channel that every test user belongs to. */
export const SECOND_ROOM = 'test-voice-2';
export const VOICE_EVENTS = ['join-room', 'leave-room', 'update-mute-status'];

export interface CallClient {
  username: string;
  /** The session token it signed in with (its device's). */
  token: string;
  socket: ChatSocket;
  store: AppStore;
  platform: FakePlatform;
  call: VoiceCall;
  storage: Storage;
  saved: { name: string; bytes: number[] }[];
  login: LoginSuccess;
  /** Voice events this client's connection sent, in order, as the server got them. */
  sent(events?: string[]): { event: string; payload: unknown }[];
}

/** A Storage of its own for each user (the page's is shared by every client of a test). */
export function memoryStorage(): Storage {
  const map = new Map<string, string>();
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    getItem: (k) => map.get(k) ?? null,
    key: (i) => [...map.keys()][i] ?? null,
    removeItem: (k) => void map.delete(k),
    setItem: (k, v) => void map.set(k, String(v)),
  };
}

export async function startCallStandIn(options: StandInOptions = {}): Promise<StandIn> {
  const server = await startStandIn(options);
  const guilds = (server.directory as unknown as { guilds: Map<string, unknown> }).guilds;
  guilds.set('test-guild', {
    id: 'test-guild',
    name: 'Testowa',
    owner: 'alice',
    members: ['alice', 'bob', 'karolina'],
    channels: [{ id: SECOND_ROOM, name: 'Drugi', type: 'voice' }],
  });
  window.__KOLVANE_SETTINGS__ = { chatServerUrl: server.url };
  resetSettingsForTests();
  return server;
}

const open: { close(): Promise<void> }[] = [];

/** Closes every client made since the last call, each once its call is left. */
export async function closeClients(): Promise<void> {
  await Promise.all(open.splice(0).map((c) => c.close()));
}

/**
 * A user signed in by session (a new one unless `token` names one: the same device again), with a
 * call engine on a fake web view.
 */
export async function callClient(
  server: StandIn,
  username: string,
  {
    storage = memoryStorage(),
    platform = new FakePlatform(),
    token = server.directory.issueSessionToken(username),
  } = {},
): Promise<CallClient> {
  const [{ createChatSocket }, { createAppStore }, { VoiceCall }, { registerGlobalRoomUpdate }] =
    await Promise.all([
      import('../../core/socket'),
      import('../../core/store'),
      import('../voiceCall'),
      import('../../core/messageEvents'),
    ]);
  const socket = createChatSocket(server.url, { token, accessToken: '' });
  const store = createAppStore({ storage, changeLanguage: () => {} });
  const saved: CallClient['saved'] = [];
  const call = new VoiceCall({
    socket,
    store,
    storage,
    platform: () => platform,
    save: async (blob, name) => {
      saved.push({ name, bytes: [...new Uint8Array(await blob.arrayBuffer())] });
    },
  });
  call.start();
  call.attach();
  // The directory, as the root keeps it: who is in which room.
  registerGlobalRoomUpdate(socket, { store });
  // Every sign-in, the first and those after a reconnection, as the session does it.
  const login = new Promise<LoginSuccess>((resolve) =>
    socket.on('login-success', (data) => {
      store.getState().setUsername(data.username);
      call.resumeVoice(data);
      resolve(data);
    }),
  );
  // A refused session signs the user out, as the session does before the sign-in view shows.
  socket.on('session-login-error', () => store.getState().setUsername(''));
  socket.on('connect', () => socket.emit('session-login', { token, roomId: 'Ogólny' }));
  open.push({
    close: async () => {
      call.dispose();
      // The server ignores what arrives together with a disconnection: let the leave land first.
      if (socket.isIdentified)
        await new Promise((answered) => socket.emit('ping-server', answered));
      socket.close();
    },
  });
  const client: CallClient = {
    username,
    token,
    socket,
    store,
    platform,
    call,
    storage,
    saved,
    login: await login,
    sent: (events = VOICE_EVENTS) =>
      server.received
        .filter((e) => e.socketId === socket.id && events.includes(e.event))
        .map(({ event, payload }) => ({ event, payload })),
  };
  return client;
}

/** Waits until a condition holds (the stand-in answers over real sockets). */
export function eventually(check: () => void): Promise<void> {
  return vi.waitFor(check, { timeout: 5000, interval: 10 });
}

/** Joins `c` to `room` and waits until the stand-in lists him there. */
export async function joined(server: StandIn, c: CallClient, room = LOBBY): Promise<void> {
  await c.call.onJoinVoiceChannel(room);
  await eventually(() =>
    expect(
      server.voice
        .participants(room)
        .some((p) => p.username === c.username && p.socketId === c.socket.id),
    ).toBe(true),
  );
}

/**
 * Alice and bob in one room, with a connection each way through the stand-in, up (its ICE
 * connected) at both ends.
 */
export async function callPair(server: StandIn, room = LOBBY) {
  const alice = await callClient(server, 'alice');
  const bob = await callClient(server, 'bob');
  await joined(server, alice, room);
  await bob.call.onJoinVoiceChannel(room);
  await eventually(() => {
    expect(alice.platform.peers.at(-1)?.remoteDescription?.type).toBe('answer');
  });
  alice.platform.peers.at(-1)!.setIceState('connected');
  bob.platform.peers.at(-1)!.setIceState('connected');
  return { alice, bob };
}
