// The stand-in's message feed with raw clients: counters at sign-in, what a session missed,
// read and newest-message maps, and the test handles.
import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { SYSTEM_TEXT_CHANNEL_ID } from './ids.js';
import { startStandIn } from './server.js';
import { connect } from './testClients.js';

let server;
before(async () => {
  server = await startStandIn();
});
after(() => server.close());
beforeEach(() => {
  server.messages.broadcastBeforeAck = false;
  server.messages.refuseChatMessages = false;
});

const opened = [];
after(() => opened.forEach((s) => s.close()));

/** A raw client signed in by session, recording every event in arrival order. */
async function session(username, token = server.directory.issueSessionToken(username)) {
  const { socket, ack } = connect(server);
  opened.push(socket);
  const events = [];
  socket.onAny((event, payload) => events.push({ event, payload }));
  const waitFor = async (event, n = 1) => {
    for (let i = 0; i < 400; i += 1) {
      const found = events.filter((e) => e.event === event);
      if (found.length >= n) return found[n - 1].payload;
      await new Promise((r) => setTimeout(r, 10));
    }
    throw new Error(`no ${event}`);
  };
  socket.emit('session-login', { token, roomId: SYSTEM_TEXT_CHANNEL_ID });
  await waitFor('login-success');
  return { socket, token, events, ack, waitFor };
}

test('login-success is followed at once by the counters, then by the missed events', async () => {
  const bob = await session('bob');
  await bob.waitFor('DISPATCH_RESUME');
  const names = bob.events.map((e) => e.event);
  assert.deepEqual(names.slice(0, 3), ['login-success', 'notifications-init', 'DISPATCH_RESUME']);
});

test('a session that comes back gets what it missed once, counted in neither map twice', async () => {
  const karolina = await session('karolina');
  const token = karolina.token;
  karolina.socket.close();
  while (!server.messages.sessionEnds.has(token)) await new Promise((r) => setTimeout(r, 10));
  const alice = await session('alice');
  const [seen] = server.seedMessages(SYSTEM_TEXT_CHANNEL_ID, [{ author: 'bob', text: 'old' }]);
  server.directory.markRead('karolina', SYSTEM_TEXT_CHANNEL_ID, seen.id);
  const { id } = await alice.ack('chat-message', {
    roomId: SYSTEM_TEXT_CHANNEL_ID,
    id: 1,
    text: 'hi @karolina',
  });
  const back = await session('karolina', token);
  const resumed = await back.waitFor('DISPATCH_RESUME');
  assert.deepEqual(
    resumed.map((e) => [e.t, e.d.id]),
    [['MESSAGE_CREATE', id]],
  );
  const counts = await back.waitFor('notifications-init');
  assert.equal(
    counts.unreadMessages[SYSTEM_TEXT_CHANNEL_ID] ?? 0,
    0,
    'the resumed one is not counted',
  );
  assert.equal(counts.unreadPings[SYSTEM_TEXT_CHANNEL_ID] ?? 0, 0);
  back.socket.close();
  alice.socket.close();
});

test('counters count others’ live messages after the read marker; pings name the user', async () => {
  const room = server.directory.createDmRoom(['alice', 'bob']);
  const [first] = server.seedMessages(room.id, [
    { author: 'bob', text: 'read already' },
    { author: 'bob', text: 'hey @alice' },
    { author: 'bob', text: 'gone', deleted: true },
    { author: 'alice', text: 'mine' },
    { author: 'bob', text: 'plain' },
  ]);
  server.directory.markRead('alice', room.id, first.id);
  const alice = await session('alice');
  const counts = await alice.waitFor('notifications-init');
  assert.equal(counts.unreadMessages[room.id], 2);
  assert.equal(counts.unreadPings[room.id], 1);
  const karolina = await session('karolina');
  const other = await karolina.waitFor('notifications-init');
  assert.equal(other.unreadMessages[room.id], undefined, 'an unreadable room is not counted');
  alice.socket.close();
  karolina.socket.close();
});

test('marking read and new messages send the complete maps to those concerned', async () => {
  const alice = await session('alice');
  const bob = await session('bob');
  const { id } = await alice.ack('chat-message', {
    roomId: SYSTEM_TEXT_CHANNEL_ID,
    id: 2,
    text: 'x',
  });
  const newest = await bob.waitFor('channel-last-messages-update');
  assert.equal(newest[SYSTEM_TEXT_CHANNEL_ID], id);
  bob.socket.emit('mark-channel-read', { channelId: SYSTEM_TEXT_CHANNEL_ID, messageId: id });
  const reads = await bob.waitFor('reads-update');
  assert.equal(reads[SYSTEM_TEXT_CHANNEL_ID], id);
  assert.ok(!alice.events.some((e) => e.event === 'reads-update'), 'only the reader’s sockets');
  alice.socket.close();
  bob.socket.close();
});

test('a read position moves only forward, and every session of the account hears of it', async () => {
  const alice = await session('alice');
  const [first, second] = [await session('bob'), await session('bob')];
  const ids = [];
  for (const text of ['older', 'newer']) {
    ids.push((await alice.ack('chat-message', { roomId: SYSTEM_TEXT_CHANNEL_ID, id: 3, text })).id);
  }
  first.socket.emit('mark-channel-read', { channelId: SYSTEM_TEXT_CHANNEL_ID, messageId: ids[1] });
  // The other device, behind, marks what it shows: the account has read further.
  await second.waitFor('reads-update');
  second.socket.emit('mark-channel-read', { channelId: SYSTEM_TEXT_CHANNEL_ID, messageId: ids[0] });
  for (const device of [first, second]) {
    assert.equal((await device.waitFor('reads-update', 2))[SYSTEM_TEXT_CHANNEL_ID], ids[1]);
  }
  for (const c of [alice, first, second]) c.socket.close();
});

test('beside each dispatch: news of a new message to the others, a change’s state to all', async () => {
  const alice = await session('alice');
  const bob = await session('bob');
  const { id } = await alice.ack('chat-message', {
    roomId: SYSTEM_TEXT_CHANNEL_ID,
    id: 5,
    text: 'before',
  });
  assert.deepEqual(await bob.waitFor('notification:change'), {
    author: 'alice',
    channelId: SYSTEM_TEXT_CHANNEL_ID,
  });
  alice.socket.emit('edit-message', { id, channel: SYSTEM_TEXT_CHANNEL_ID, newText: 'after' });
  alice.socket.emit('delete-message', { id, channel: SYSTEM_TEXT_CHANNEL_ID });
  for (const client of [alice, bob]) {
    const states = [
      await client.waitFor('message-updated'),
      await client.waitFor('message-updated', 2),
    ];
    assert.deepEqual(
      states.map((m) => [m.id, m.text, m.status]),
      [
        [id, 'after', 2],
        [id, '', 0],
      ],
    );
    // Each comes right behind its dispatch.
    const names = client.events
      .map((e) => e.event)
      .filter((e) => /DISPATCH|message-updated/.test(e));
    assert.deepEqual(names.slice(-4), [
      'DISPATCH',
      'message-updated',
      'DISPATCH',
      'message-updated',
    ]);
  }
  assert.ok(!alice.events.some((e) => e.event === 'notification:change'), 'no news of one’s own');
  alice.socket.close();
  bob.socket.close();
});

test('handles: the broadcast before the ack, and a refused message', async () => {
  const alice = await session('alice');
  server.messages.broadcastBeforeAck = true;
  const before = alice.events.length;
  await alice.ack('chat-message', { roomId: SYSTEM_TEXT_CHANNEL_ID, id: 3, text: 'first' });
  const dispatch = alice.events.slice(before).find((e) => e.event === 'DISPATCH');
  assert.ok(dispatch, 'the broadcast arrived before the acknowledgement');
  server.messages.refuseChatMessages = true;
  const refused = await alice.ack('chat-message', {
    roomId: SYSTEM_TEXT_CHANNEL_ID,
    id: 4,
    text: 'no',
  });
  assert.equal(refused.id, undefined);
  alice.socket.close();
});
