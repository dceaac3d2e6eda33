// Guild previews and joining by invite in the stand-in: the asker alone gets the answer, the
// joiner is the session's user whatever the payload names, unknown or deleted guilds are refused.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startStandIn } from './server.js';
import { sessionClient, settled } from './testClients.js';

let server;
let live;
let gone;
const clients = [];

before(async () => {
  server = await startStandIn();
  live = server.guilds.addGuild({
    owner: 'bob',
    name: 'Bob <b>&</b>',
    icon: '🎲',
    members: ['karolina'],
  });
  gone = server.guilds.addGuild({ owner: 'bob', name: 'Gone', deleted: true });
});
after(async () => {
  for (const c of clients) c.socket.close();
  await server.close();
});

/** The first room update in which `member` belongs to the guild. */
const updateWith = (c, guildId, member) =>
  new Promise((resolve) => {
    const on = (update) => {
      if (!update.guilds[guildId]?.members.includes(member)) return;
      c.socket.off('global-room-update', on);
      resolve(update);
    };
    c.socket.on('global-room-update', on);
  });

async function client(name) {
  const c = await sessionClient(server, name);
  clients.push(c);
  return c;
}

test('a preview goes to the asker alone, with counts by presence; bad ids get an error', async () => {
  const alice = await client('alice');
  const bob = await client('bob');
  let bobHeard = 0;
  bob.socket.on('guild-preview', () => bobHeard++);
  bob.socket.on('guild-preview-error', () => bobHeard++);
  const preview = alice.next('guild-preview');
  alice.socket.emit('get-guild-preview', { guildId: live.id });
  assert.deepEqual(await preview, {
    id: live.id,
    name: 'Bob <b>&</b>',
    icon: '🎲',
    memberCount: 2,
    activeCount: 1, // bob is signed in, karolina is not
    inactiveCount: 1,
    channels: live.channels.map(({ id, name, type }) => ({ id, name, type })),
  });
  for (const guildId of [gone.id, '123', 'constructor', '000000000000000000', 7]) {
    const error = alice.next('guild-preview-error');
    alice.socket.emit('get-guild-preview', { guildId });
    assert.deepEqual(await error, { guildId: String(guildId), error: 'Guild not found' });
  }
  await settled(bob);
  assert.equal(bobHeard, 0);
});

test('joining adds the session user, not a payload name, and updates every member', async () => {
  const alice = await client('alice');
  const bob = await client('bob');
  const bobUpdate = updateWith(bob, live.id, 'alice');
  const aliceUpdate = updateWith(alice, live.id, 'alice');
  alice.socket.emit('join-guild', { guildId: live.id, username: 'mallory' });
  const [forBob, forAlice] = await Promise.all([bobUpdate, aliceUpdate]);
  for (const update of [forBob, forAlice]) {
    assert.deepEqual(update.guilds[live.id].members, ['bob', 'karolina', 'alice']);
  }
  alice.socket.emit('join-guild', { guildId: gone.id });
  await settled(alice);
  assert.equal(server.directory.guilds.get(gone.id).members.includes('alice'), false);
});
