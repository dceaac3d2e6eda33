// The stand-in's voice rooms: membership, the relay of signalling only within one room, speaking,
// the reconnect grace, pings and file holders. Identity always comes from the session.
import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, test } from 'node:test';
import { SYSTEM_VOICE_CHANNEL_ID, SYSTEM_TEXT_CHANNEL_ID } from './ids.js';
import { startStandIn } from './server.js';
import { connect, sessionClient } from './testClients.js';

const GRACE_MS = 300;
const OTHER_VOICE = 'guild-voice-1';
const LOBBY = SYSTEM_VOICE_CHANNEL_ID;
let server;
const open = [];

beforeEach(async () => {
  server = await startStandIn({ voice: { graceMs: GRACE_MS } });
  // A guild with one voice channel that only alice and bob belong to.
  server.directory.guilds.set('guild-1', {
    id: 'guild-1',
    name: 'Prywatna',
    owner: 'alice',
    members: ['alice', 'bob'],
    channels: [{ id: OTHER_VOICE, name: 'Pokój', type: 'voice' }],
  });
});
afterEach(async () => {
  for (const s of open.splice(0)) s.close();
  await server.close();
});

/**
 * A client signed in by session (a new one, or `token`: the same device signing in again);
 * `events` keeps every server event it got since.
 */
async function client(username, token = server.directory.issueSessionToken(username)) {
  const c = await sessionClient(server, username, { token });
  c.token = token;
  open.push(c.socket);
  c.username = username;
  c.events = [];
  c.socket.onAny((event, payload) => c.events.push({ event, payload }));
  c.got = (event, pred = () => true) =>
    c.events.filter((e) => e.event === event && pred(e.payload));
  c.next = (event, pred = () => true) =>
    new Promise((resolve) => {
      const check = (payload) => {
        if (!pred(payload)) return;
        c.socket.off(event, check);
        resolve(payload);
      };
      c.socket.on(event, check);
    });
  return c;
}

/** Waits for a condition of the server's state (its events arrive over real sockets). */
async function until(check) {
  while (!check()) await new Promise((r) => setTimeout(r, 10));
}

const roundTrip = (clients) =>
  Promise.all(clients.map((c) => new Promise((r) => c.socket.emit('ping-server', r))));

/**
 * Two round trips: after the first the server has handled what these clients sent; after the
 * second each has received what the server sent it meanwhile.
 */
const settle = async (...clients) => {
  await roundTrip(clients);
  await roundTrip(clients);
};

const roomOf = (update, roomId) => update?.rooms?.[roomId] ?? [];
const lastUpdate = (c) => c.got('global-room-update').at(-1)?.payload;

async function joined(c, roomId = LOBBY) {
  const update = c.next('global-room-update', (u) =>
    roomOf(u, roomId).some((p) => p.username === c.username && !p.reconnecting),
  );
  c.socket.emit('join-room', { roomId, username: 'mallory' });
  await update;
}

describe('membership', () => {
  test('a join lists the session user, announces him to the others, and a repeat join again', async () => {
    const alice = await client('alice');
    const bob = await client('bob');
    await joined(alice);
    await joined(bob);
    await settle(alice);
    assert.deepEqual(
      alice.got('user-connected').map((e) => e.payload),
      [bob.socket.id],
    );
    assert.equal(bob.got('user-connected').length, 0);
    assert.deepEqual(
      roomOf(lastUpdate(alice), LOBBY).map((p) => p.username),
      ['alice', 'bob'],
    );
    assert.ok(!JSON.stringify(lastUpdate(alice)).includes('mallory'));

    bob.socket.emit('join-room', { roomId: LOBBY });
    await settle(bob, alice);
    assert.equal(alice.got('user-connected').length, 2);
  });

  test('text channels, unknown channels and guilds one is not in are no voice rooms', async () => {
    const karolina = await client('karolina');
    for (const roomId of [SYSTEM_TEXT_CHANNEL_ID, 'nope', OTHER_VOICE, 42]) {
      karolina.socket.emit('join-room', { roomId });
    }
    await settle(karolina);
    assert.deepEqual(server.voice.participants(OTHER_VOICE), []);
    assert.deepEqual(server.voice.participants(SYSTEM_TEXT_CHANNEL_ID), []);
    // Those who cannot see a room do not see who is in it.
    const alice = await client('alice');
    const seen = karolina.got('global-room-update').length;
    await joined(alice, OTHER_VOICE);
    await settle(karolina);
    assert.ok(karolina.got('global-room-update').length > seen, 'karolina told of the join');
    assert.deepEqual(roomOf(lastUpdate(karolina), OTHER_VOICE), []);
  });

  test('mute state takes booleans only; leaving removes the member', async () => {
    const alice = await client('alice');
    await joined(alice);
    alice.socket.emit('update-mute-status', { mic: 'yes', deaf: 1 });
    alice.socket.emit('update-mute-status', { mic: true, deaf: false });
    const muted = await alice.next('global-room-update', (u) =>
      roomOf(u, LOBBY).some((p) => p.username === 'alice' && p.mic),
    );
    assert.equal(roomOf(muted, LOBBY)[0].deaf, false);
    alice.socket.emit('leave-room', { roomId: OTHER_VOICE });
    alice.socket.emit('leave-room', { roomId: LOBBY });
    await alice.next('global-room-update', (u) => roomOf(u, LOBBY).length === 0);
    assert.deepEqual(server.voice.participants(LOBBY), []);
  });

  test('switching rooms moves the member', async () => {
    const alice = await client('alice');
    await joined(alice, LOBBY);
    await joined(alice, OTHER_VOICE);
    assert.deepEqual(server.voice.participants(LOBBY), []);
    assert.equal(server.voice.participants(OTHER_VOICE)[0].username, 'alice');
  });
});

describe('speaking', () => {
  test('only a member speaks, under his session name, to those who see the room', async () => {
    const alice = await client('alice');
    const bob = await client('bob');
    const karolina = await client('karolina');
    await joined(alice, OTHER_VOICE);
    alice.socket.emit('speaking', { roomId: OTHER_VOICE, speaking: true, username: 'karolina' });
    alice.socket.emit('speaking', { roomId: LOBBY, speaking: true });
    karolina.socket.emit('speaking', { roomId: OTHER_VOICE, speaking: true });
    alice.socket.emit('speaking', { roomId: OTHER_VOICE, speaking: 'loud' });
    await settle(alice, karolina, bob);
    assert.deepEqual(
      bob.got('user-speaking').map((e) => e.payload),
      [{ username: 'alice', speaking: true }],
    );
    assert.equal(karolina.got('user-speaking').length, 0);
  });

  test(
    'a member who leaves, moves or signs out while speaking is announced silent',
    {
      timeout: 20000,
    },
    async () => {
      const bob = await client('bob');
      const speakingThenGone = async (alice, gone) => {
        await joined(alice, OTHER_VOICE);
        alice.socket.emit('speaking', { roomId: OTHER_VOICE, speaking: true });
        await settle(alice, bob);
        const silent = bob.next('user-speaking', (p) => p.username === 'alice' && !p.speaking);
        gone(alice);
        await silent;
      };
      const alice = await client('alice');
      await speakingThenGone(alice, (a) => a.socket.emit('leave-room', { roomId: OTHER_VOICE }));
      await speakingThenGone(alice, (a) => a.socket.emit('join-room', { roomId: LOBBY }));
      await speakingThenGone(alice, (a) => a.socket.emit('explicit-logout'));
    },
  );
});

describe('signalling', () => {
  const sdp = (type) => ({ type, sdp: `v=0\r\na=${type}\r\n` });

  test('relayed between members of one room with the sender as caller', async () => {
    const alice = await client('alice');
    const bob = await client('bob');
    await joined(alice);
    await joined(bob);
    const offer = bob.next('offer');
    alice.socket.emit('offer', { target: bob.socket.id, caller: 'forged', sdp: sdp('offer') });
    assert.deepEqual(await offer, { caller: alice.socket.id, sdp: sdp('offer') });
    const answer = alice.next('answer');
    bob.socket.emit('answer', { target: alice.socket.id, sdp: sdp('answer'), extra: 1 });
    assert.deepEqual(await answer, { caller: bob.socket.id, sdp: sdp('answer') });
    const candidate = alice.next('ice-candidate');
    const c = { candidate: 'candidate:1 1 udp 1 127.0.0.1 5000 typ host', sdpMid: '0', x: 1 };
    bob.socket.emit('ice-candidate', { target: alice.socket.id, candidate: c });
    assert.deepEqual(await candidate, {
      caller: bob.socket.id,
      candidate: { candidate: c.candidate, sdpMid: '0' },
    });
  });

  test('nothing reaches anyone outside the sender’s room or in a bad shape', async () => {
    const alice = await client('alice');
    const bob = await client('bob');
    const karolina = await client('karolina');
    await joined(alice, LOBBY);
    await joined(bob, OTHER_VOICE);
    // Not in a room at all.
    karolina.socket.emit('offer', { target: alice.socket.id, sdp: sdp('offer') });
    await settle(karolina);
    await joined(karolina, LOBBY);
    const cases = [
      // Members of different rooms.
      [bob, 'offer', { target: alice.socket.id, sdp: sdp('offer') }],
      [alice, 'ice-candidate', { target: bob.socket.id, candidate: { candidate: 'c' } }],
      // Bad shapes, sizes and targets.
      [karolina, 'offer', { target: alice.socket.id, sdp: sdp('answer') }],
      [karolina, 'offer', { target: alice.socket.id, sdp: { type: 'offer', sdp: 5 } }],
      [
        karolina,
        'offer',
        { target: alice.socket.id, sdp: { type: 'offer', sdp: 'x'.repeat(200_001) } },
      ],
      [karolina, 'answer', { target: alice.socket.id, sdp: 'v=0' }],
      [karolina, 'ice-candidate', { target: alice.socket.id, candidate: { candidate: 7 } }],
      [
        karolina,
        'ice-candidate',
        { target: alice.socket.id, candidate: { candidate: 'c', sdpMLineIndex: 'x' } },
      ],
      [karolina, 'offer', { target: karolina.socket.id, sdp: sdp('offer') }],
      [karolina, 'offer', { target: 'no-such-socket', sdp: sdp('offer') }],
    ];
    for (const [from, event, payload] of cases) from.socket.emit(event, payload);
    await settle(alice, bob, karolina);
    for (const c of [alice, bob, karolina]) {
      assert.equal(
        c.got('offer').length + c.got('answer').length + c.got('ice-candidate').length,
        0,
      );
    }
  });
});

describe('reconnection', () => {
  test('a dropped member stays reconnecting, is named at sign-in, and his rejoin replaces him', async () => {
    const alice = await client('alice');
    const bob = await client('bob');
    await joined(alice);
    await joined(bob);
    const reconnecting = alice.next('global-room-update', (u) =>
      roomOf(u, LOBBY).some((p) => p.username === 'bob' && p.reconnecting),
    );
    bob.socket.io.engine.close();
    await reconnecting;
    const again = await client('bob', bob.token);
    assert.equal(again.login.voiceRoomId, LOBBY);
    const announced = alice.next('user-connected');
    await joined(again);
    assert.equal(await announced, again.socket.id);
    assert.deepEqual(
      server.voice.participants(LOBBY).map((p) => [p.username, p.reconnecting]),
      [
        ['alice', false],
        ['bob', false],
      ],
    );
  });

  test('after the grace the member is gone; signing out leaves at once', async () => {
    const alice = await client('alice');
    const bob = await client('bob');
    await joined(alice);
    await joined(bob);
    bob.socket.io.engine.close();
    await alice.next(
      'global-room-update',
      (u) => !roomOf(u, LOBBY).some((p) => p.username === 'bob'),
    );
    const later = await client('bob', bob.token);
    assert.equal(later.login.voiceRoomId, undefined);
    const left = later.next('global-room-update', (u) => roomOf(u, LOBBY).length === 0);
    alice.socket.emit('explicit-logout');
    await left;
    assert.deepEqual(server.voice.participants(LOBBY), []);
  });
});

describe('one call per account', () => {
  test('a join from another device moves the call there and tells the earlier one', async () => {
    const phone = await client('alice');
    const bob = await client('bob');
    await joined(phone);
    await joined(bob);
    const moved = phone.next('voice-moved');
    const announced = bob.next('user-connected');
    const desk = await client('alice');
    await joined(desk);
    assert.deepEqual(await moved, { roomId: LOBBY });
    assert.equal(await announced, desk.socket.id);
    assert.deepEqual(
      server.voice.participants(LOBBY).map((p) => [p.username, p.socketId]),
      [
        ['bob', bob.socket.id],
        ['alice', desk.socket.id],
      ],
    );
    // The earlier device no longer speaks for the account: its leave and its signalling go
    // nowhere; the device in the call leaves for both.
    phone.socket.emit('leave-room', { roomId: LOBBY });
    phone.socket.emit('offer', { target: bob.socket.id, sdp: { type: 'offer', sdp: 'v=0' } });
    await settle(phone, bob);
    assert.equal(bob.got('offer').length, 0);
    assert.equal(server.voice.participants(LOBBY).length, 2);
    desk.socket.emit('leave-room', { roomId: LOBBY });
    await bob.next('global-room-update', (u) => roomOf(u, LOBBY).length === 1);
    assert.equal(desk.got('voice-moved').length + bob.got('voice-moved').length, 0);
  });

  test('a device away when its call moved hears of it at its return, and is offered no room', async () => {
    const phone = await client('alice');
    await joined(phone);
    phone.socket.io.engine.close();
    await until(() => server.voice.participants(LOBBY)[0]?.reconnecting);
    const desk = await client('alice');
    await joined(desk);
    // The phone signs in again with its own session: told after its sign-in, once.
    const signIn = async () => {
      const c = connect(server);
      open.push(c.socket);
      const got = [];
      c.socket.onAny((event, payload) => got.push({ event, payload }));
      c.socket.emit('session-login', { token: phone.token, roomId: 'Ogólny' });
      await c.next('login-success');
      await c.ack('ping-server');
      return got.filter((e) => ['login-success', 'voice-moved'].includes(e.event));
    };
    const back = await signIn();
    assert.deepEqual(
      back.map((e) => [e.event, e.payload.voiceRoomId ?? e.payload.roomId]),
      [
        ['login-success', undefined],
        ['voice-moved', LOBBY],
      ],
    );
    assert.deepEqual(
      (await signIn()).map((e) => e.event),
      ['login-success'],
    );
    // The device in the call is named its room when it signs in again.
    const deskAgain = await client('alice', desk.token);
    assert.equal(deskAgain.login.voiceRoomId, LOBBY);
  });
});

describe('restart', () => {
  test('a restart forgets every session and every room', async () => {
    const alice = await client('alice');
    await joined(alice);
    const refused = alice.next('session-login-error');
    alice.socket.on('connect', () =>
      alice.socket.emit('session-login', { token: alice.token, roomId: 'Ogólny' }),
    );
    server.restart();
    await refused;
    assert.deepEqual(server.voice.participants(LOBBY), []);
  });
});

describe('pings and file sources', () => {
  test('ping-server is acknowledged unless stalled', async () => {
    const alice = await client('alice');
    await settle(alice);
    server.stall('ping-server');
    let answered = false;
    alice.socket.emit('ping-server', () => (answered = true));
    // The room state answers after the stalled ping has been read.
    const state = alice.next('global-room-update');
    alice.socket.emit('request-room-state');
    await state;
    server.unstall('ping-server');
    await settle(alice);
    assert.equal(answered, false);
  });

  test('holders of a file, those of the asker’s room first, never the asker', async () => {
    const alice = await client('alice');
    const bob = await client('bob');
    const karolina = await client('karolina');
    await joined(alice);
    await joined(karolina);
    bob.socket.emit('register-file-owner', { fileHash: 'h1' });
    karolina.socket.emit('register-file-owner', { fileHash: 'h1' });
    alice.socket.emit('register-file-owner', { fileHash: 'h1' });
    alice.socket.emit('register-file-owner', { fileHash: { $gt: '' } });
    await settle(alice, bob, karolina);
    const answer = alice.next('file-sources');
    alice.socket.emit('request-file-sources', { fileHash: 'h1' });
    assert.deepEqual(await answer, {
      sources: [karolina.socket.id, bob.socket.id],
      fileHash: 'h1',
    });
    karolina.socket.close();
    await settle(alice);
    const after = alice.next('file-sources');
    alice.socket.emit('request-file-sources', { fileHash: 'h1' });
    assert.deepEqual((await after).sources, [bob.socket.id]);
  });
});
